/*
 * Loops write, pwrite and pread over the whole length, repeating calls that fail with EINTR and
 * stopping at a zero return or any other error. The version helpers read bytes 1 to 10 of a store
 * file through pread_full and compare them as text.
 */
#include "util/rawio.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

long write_some(int fd, const void* buf, long len) {
    const char* p = (const char*)buf;
    long done = 0;
    while (done < len) {
        ssize_t n = write(fd, p + done, (size_t)(len - done));
        // An interrupted call wrote nothing, so it is repeated with the same remainder.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

bool write_all(int fd, const void* buf, long len) { return write_some(fd, buf, len) == len; }

bool pwrite_all(int fd, const void* buf, long len, long off) {
    const char* p = (const char*)buf;
    while (len > 0) {
        ssize_t n = pwrite(fd, p, (size_t)len, off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        off += n;
        len -= n;
    }
    return true;
}

long pread_full(int fd, void* buf, long len, long off) {
    char* p = (char*)buf;
    long done = 0;
    while (done < len) {
        ssize_t n = pread(fd, p + done, (size_t)(len - done), off + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

long file_length(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    return (long)st.st_size;
}

void read_version(int fd, char ver[11]) {
    memset(ver, 0, 11);
    long n = pread_full(fd, ver, 10, 1);
    // n is 0 to 10, so the terminator lands inside the 11 bytes; a file shorter than 11 bytes
    // gives a shorter or empty text.
    ver[n > 0 ? n : 0] = '\0';
}

bool has_version(int fd, const char* version) {
    char ver[11];
    read_version(fd, ver);
    return strcmp(ver, version) == 0;
}
