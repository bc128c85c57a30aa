// The file download response: its own header block, then the file's bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "cgi/output.h"

namespace {
constexpr size_t DOWNLOAD_CHUNK = 10240;

// The download name comes from a stored attachment name, which came from a
// visitor: a control character would end the header line, so it becomes '_'.
void put_header_text(const char* text) {
    for (const char* p = text; *p; ++p) {
        unsigned char c = (unsigned char)*p;
        putchar(c < 32 || c == 127 ? '_' : c);
    }
}
}  // namespace

long send_bfile(const char* path, const char* name) {
    if (!path || !*path || !name || !*name) return 0;
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        static char text[10240];
        char shown[8192];
        MHTMLIB_EscapeTo(shown, sizeof shown, path);
        snprintf(text, sizeof text, "<b>%s</b> 파일이 없습니다.", shown);
        MHTMLIB_MSG(0, true, text, 0, nullptr);
    }
    off_t size = lseek(fd, 0, SEEK_END);
    if (size < 0) size = 0;
    printf("Content-Length: %ld\n", (long)size);
    fputs(IsMSIE ? "Content-Type: application/octet-stream; Name=" : "Content-Type: www/unknown; Name=",
          stdout);
    put_header_text(name);
    fputs("\nContent-Disposition: file; filename=", stdout);
    put_header_text(name);
    fputs("\n\n", stdout);

    lseek(fd, 0, SEEK_SET);
    char buf[DOWNLOAD_CHUNK];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;  // the end of the file, or a read error: the download ends
        if (fwrite(buf, 1, (size_t)n, stdout) != (size_t)n) {
            close(fd);
            MHTMLIB_MSG(0, true, "file download error!", 0, nullptr);
        }
        if ((size_t)n != sizeof buf) break;
    }
    close(fd);
    return (long)size;
}
