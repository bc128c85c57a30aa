#include "util/fileblock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cgi/output.h"
#include "util/rawio.h"

volatile sig_atomic_t MR_LOCKED = 0;
volatile sig_atomic_t ID_LOCKED = 0;
volatile sig_atomic_t TX_LOCKED = 0;
volatile sig_atomic_t LX_LOCKED = 0;

int LockFile_WaitMs = 5000;

namespace {
// Moves of a file's tail (inserting or deleting bytes in the middle of an index)
// go in pieces of this size: a few reads and writes even for a large index.
constexpr long BLOCK_SIZE = 65536;
constexpr long COPY_SIZE = 20480;
constexpr long LOCK_POLL_MS = 20;

void sleep_ms(long ms) {
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
}  // namespace

// The lock of a store file is a POSIX record lock on its first byte, the lock
// lockf(F_TLOCK / F_ULOCK, 1) takes with the file at offset 0. It is set
// through fcntl with the offset given, so the file position is never moved.
static int set_lock_byte(int fd, short type) {
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    return fcntl(fd, F_SETLK, &fl);
}

bool LockFile(int fd) {
    // Another process may hold the lock for a short update: poll for a bounded
    // time instead of failing at once, and never block without bound.
    long waited = 0;
    for (;;) {
        if (set_lock_byte(fd, F_WRLCK) == 0) break;
        if (errno != EACCES && errno != EAGAIN && errno != EINTR) return false;
        if (waited >= LockFile_WaitMs) return false;
        sleep_ms(LOCK_POLL_MS);
        waited += LOCK_POLL_MS;
    }
    return true;
}

bool UnLockFile(int fd) { return set_lock_byte(fd, F_UNLCK) == 0; }

void lock_enter(volatile sig_atomic_t& counter, int fd, int msgno) {
    if (counter == 0 && !LockFile(fd)) MHTMLIB_MSG(msgno, true, nullptr, 0, nullptr);
    counter = counter + 1;
}

void lock_leave(volatile sig_atomic_t& counter, int fd, int msgno) {
    if (counter > 0) counter = counter - 1;
    if (counter == 0 && !UnLockFile(fd)) MHTMLIB_MSG(msgno, true, nullptr, 0, nullptr);
}

bool ins_fileblock(int fd, long off, long len) {
    if (fd == -1 || len < 0) return false;
    if (off == -1) off = lseek(fd, 0, SEEK_CUR);
    long end = lseek(fd, 0, SEEK_END);
    if (off < 0 || end < 0 || off > end) return false;
    if (len == 0) return true;
    char* buf = (char*)calloc(1, BLOCK_SIZE);
    if (!buf) return false;
    bool ok = true;
    // Grow the file by len bytes (in pieces, so any gap length works), then move
    // the tail up block by block from the end, so no byte is overwritten before
    // it has been moved.
    for (long left = len; left > 0 && ok;) {
        long n = left < BLOCK_SIZE ? left : BLOCK_SIZE;
        ok = write_all(fd, buf, n);
        left -= n;
    }
    long cur = end;  // bytes [off, cur) still to move up by len
    while (ok && cur > off) {
        long size = cur - off < BLOCK_SIZE ? cur - off : BLOCK_SIZE;
        if (pread(fd, buf, (size_t)size, cur - size) != size) { ok = false; break; }
        if (pwrite(fd, buf, (size_t)size, cur - size + len) != size) { ok = false; break; }
        cur -= size;
    }
    free(buf);
    if (ok) lseek(fd, off, SEEK_SET);
    return ok;
}

bool del_fileblock(int fd, long off, long len) {
    if (fd == -1 || len < 0) return false;
    char* buf = (char*)malloc(BLOCK_SIZE);
    if (!buf) return false;
    if (off == -1) off = lseek(fd, 0, SEEK_CUR);
    bool ok = off >= 0;
    long src = off + len;
    long dst = off;
    while (ok) {
        ssize_t n = pread(fd, buf, BLOCK_SIZE, src);
        if (n <= 0) break;
        if (pwrite(fd, buf, (size_t)n, dst) != n) ok = false;
        src += n;
        dst += n;
    }
    free(buf);
    if (ok) lseek(fd, off, SEEK_SET);
    return ok;
}

int filecopy(const char* src, const char* dst, int mode) {
    int in = open(src, O_RDONLY);
    if (in < 0) return 0;
    int out = open(dst, O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (out < 0) {
        close(in);
        return 0;
    }
    char* buf = (char*)malloc(COPY_SIZE);
    long total = 0;
    if (buf) {
        for (;;) {
            ssize_t n = read(in, buf, COPY_SIZE);
            if (n <= 0) break;
            if (!write_all(out, buf, n)) {
                total = 0;
                break;
            }
            total += n;
        }
        free(buf);
    }
    close(in);
    close(out);
    chmod(dst, (mode_t)mode);
    return (int)total;
}

bool is_exist(const char* path) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) return false;
    close(fd);
    return true;
}
