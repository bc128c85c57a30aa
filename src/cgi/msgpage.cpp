// The content-type header and the numbered message page.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cgi/output.h"
#include "util/strutil.h"

const char* pMSG = nullptr;
const char* pURL = nullptr;
const char* MHTMLIB_MSG_DIR = "mr_message";
bool IsMSIE = true;
const char* TAG_space = "&nbsp;";
const char* MHTMLIB_VERSION = "4.20";
const char* pCGINAME = "mirel.cgi";
MHTMLIB_ConvertFn MHTMLIB_convert_hook = nullptr;
void (*MHTMLIB_cleanup_hook)() = nullptr;

namespace {
bool header_sent = false;
int msg_depth = 0;   // message pages under way (one inside another on a failure)

void default_exit(int) {
    fflush(stdout);
    exit(0);
}

// The refresh URL must not leave its attribute: quotes and angle brackets become
// character references; '&' stays, since the only '&' are parameter separators.
void put_refresh_url(const char* url) {
    for (const char* p = url; *p; ++p) {
        switch (*p) {
            case '"': fputs("&#34;", stdout); break;
            case '\'': fputs("&#39;", stdout); break;
            case '<': fputs("&lt;", stdout); break;
            case '>': fputs("&gt;", stdout); break;
            default: putchar(*p);
        }
    }
}
}  // namespace

MHTMLIB_ExitFn MHTMLIB_exit_hook = default_exit;

void send_TEXT_HTML() {
    if (header_sent) return;
    header_sent = true;
    fputs("content-type:text/html\n\n\n", stdout);
}

bool MHTMLIB_HeaderSent() { return header_sent; }
void MHTMLIB_ResetHeader() { header_sent = false; }

const char* get_getenv(const char* name) {
    const char* v = getenv(name);
    return v ? v : "";
}

char* load_FileToMem(long* len, const char* path) {
    // The path may come from the request ("html"): it is shown escaped. The
    // text stays valid while the message page shows it.
    static char text[128];
    char shown[96];
    if (!path) path = "";
    // The file's own name must mark it as a page: a folder on the way whose name
    // has "htm" (a web root such as ".../html/") does not make the registry or a
    // board's data files beside it loadable as a template.
    const char* slash = strrchr(path, '/');
    const char* filename = slash ? slash + 1 : path;
    if (!stristr(filename, "htm")) {
        snprintf(text, sizeof text, ".htm or .html file only. (%s)",
                 MHTMLIB_EscapeTo(shown, sizeof shown, path));
        MHTMLIB_MSG(9117, true, text, 0, nullptr);
    }
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        snprintf(text, sizeof text, "File:%s", MHTMLIB_EscapeTo(shown, sizeof shown, path));
        MHTMLIB_MSG(9115, true, text, 0, nullptr);
    }
    struct stat st;
    off_t size = fstat(fd, &st) == 0 ? st.st_size : 0;
    if (size < 0) size = 0;
    if (len) *len = (long)size;
    // One spare byte so that an empty file still yields a valid allocation.
    char* buf = (char*)malloc((size_t)size + 1);
    if (!buf) {
        close(fd);
        MHTMLIB_MSG(9116, true, nullptr, 0, nullptr);
    }
    ssize_t got = size > 0 ? pread(fd, buf, (size_t)size, 0) : 0;
    close(fd);
    if (got != size) {
        free(buf);
        MHTMLIB_MSG(9117, true, nullptr, 0, nullptr);
    }
    return buf;
}

void MHTMLIB_MSG(int no, bool exit_flag, const char* msg, int refresh, const char* url) {
    pMSG = msg;
    pURL = url;
    char path[256];
    snprintf(path, sizeof path, "%s/%d.html", MHTMLIB_MSG_DIR, no);
    // A page raised while a message file is being shown (the file failed to
    // load or expand) is the built-in one, so a broken file cannot recurse.
    struct Nesting {
        Nesting() { ++msg_depth; }
        ~Nesting() { --msg_depth; }
    } nesting;
    bool has_file = msg_depth == 1 && MHTMLIB_convert_hook != nullptr && access(path, R_OK) == 0;
    send_TEXT_HTML();
    if (!has_file) {
        fputs("<HTML><HEAD><TITLE>MHTMLIB MESSAGE</TITLE><META HTTP-EQUIV=\"Content-Type\" "
              "CONTENT=\"text/html; charset=euc-kr\">",
              stdout);
        if (url) {
            printf("<META HTTP-EQUIV=\"refresh\" CONTENT=\"%d;URL='", refresh);
            put_refresh_url(url);
            fputs("'\">", stdout);
        }
        fputs("</HEAD><BODY BGCOLOR=\"#FFFFFF\">", stdout);
        printf("<P ALIGN=\"CENTER\"><FONT FACE=\"굴림\" SIZE=\"2\">Ostrel CGI Message No.<B>%d</B>"
               "<BR><BR>",
               no);
        if (msg) printf("<FONT COLOR=\"#FF6600\">%s</FONT><BR><BR>", msg);
        fputs("<FONT SIZE=\"1\" COLOR=\"#999999\">Mirel bulletin board - Ostrel Korea</FONT>"
              "</FONT></P></BODY></HTML>",
              stdout);
    } else {
        long len = 0;
        // Freed however the expansion ends (tests end message pages by unwinding).
        std::unique_ptr<char, void (*)(void*)> buf(load_FileToMem(&len, path), free);
        MHTMLIB_convert_hook(buf.get(), len, nullptr, nullptr);
    }
    if (exit_flag) {
        fflush(stdout);
        // Once only, even if the clean-up itself ends in a message page.
        if (void (*cleanup)() = MHTMLIB_cleanup_hook) {
            MHTMLIB_cleanup_hook = nullptr;
            cleanup();
        }
        MHTMLIB_exit_hook(no);
        exit(0);  // an exit hook must not return; make sure the request ends
    }
    // The texts may live in the caller's buffers; they are not shown any more.
    pMSG = nullptr;
    pURL = nullptr;
}
