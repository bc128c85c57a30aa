// Routines shared by the handlers: hidden form fields, the redirect page, the
// filter code and the termination-signal handler.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "cgi/output.h"
#include "entry/globals.h"
#include "util/fileblock.h"

// Handler for SIGHUP and SIGTERM. It uses _exit so no exit-time clean-up runs when the process
// stops between updates.
void terminate(int) {
    // Never cut a file update short: while any store file is locked the signal
    // is ignored and the request finishes its update.
    if (MR_LOCKED == 0 && ID_LOCKED == 0 && TX_LOCKED == 0 && LX_LOCKED == 0) _exit(0);
}

// Writes the number as decimal text into a hidden field; 32 bytes hold any long or int with its
// sign.
void sub_pub_hidden(const char* name, long value) {
    char buf[32];
    snprintf(buf, sizeof buf, "%ld", value);
    put_HiddenElement(name, buf);
}

void sub_pub_hidden(const char* name, int value) {
    char buf[32];
    snprintf(buf, sizeof buf, "%d", value);
    put_HiddenElement(name, buf);
}

// Callback that page templates call to write hidden fields. Only fields set beforehand are
// written, and lev and fno only when positive, so a cleared value leaves its field out.
void pub_hidden() {
    if (pPUBHIDDEN_type) put_HiddenElement("type", pPUBHIDDEN_type);
    if (pPUBHIDDEN_id) put_HiddenElement("id", pPUBHIDDEN_id);
    if (pPUBHIDDEN_chkpass) put_HiddenElement("chkpass", pPUBHIDDEN_chkpass);
    if (pPUBHIDDEN_chkname) put_HiddenElement("chkname", pPUBHIDDEN_chkname);
    if (vPUBHIDDEN_lev > 0) sub_pub_hidden("lev", vPUBHIDDEN_lev);
    if (vPUBHIDDEN_fno > 0) sub_pub_hidden("fno", vPUBHIDDEN_fno);
}

namespace {
// Limit for the whole redirect URL, terminating null included.
constexpr size_t AUTOURL_MAX = 1024;

// Appends "<sep>name=value" with the value percent-encoded, when it fits whole.
void add_param(char* url, bool& first, const char* name, const char* value) {
    char piece[AUTOURL_MAX];
    size_t n = (size_t)snprintf(piece, sizeof piece, "%c%s=", first ? '?' : '&', name);
    static const char hex[] = "0123456789ABCDEF";
    // Stops while four bytes remain, which fits one three-byte escape and the null. A long value
    // is cut short rather than overrun; a space becomes "%20".
    for (const unsigned char* p = (const unsigned char*)value; *p && n + 4 < sizeof piece; ++p) {
        unsigned char c = *p;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            piece[n++] = (char)c;
        } else {
            piece[n++] = '%';
            piece[n++] = hex[c >> 4];
            piece[n++] = hex[c & 15];
        }
    }
    piece[n] = 0;
    size_t used = strlen(url);
    // When a piece is dropped, first stays true, so the next parameter still opens with '?'.
    if (used + n + 1 > AUTOURL_MAX) return;  // never overrun: drop what does not fit
    memcpy(url + used, piece, n + 1);
    first = false;
}
}  // namespace

// Builds the CGI URL with parameters in a fixed order; fno and lev are added only when nonzero.
// For example, id "A B" and type "list" give "<cgi>?id=A%20B&type=list".
void pub_AutoURL(int no, int refresh, const char* msg) {
    char url[AUTOURL_MAX];
    snprintf(url, sizeof url, "%s", pCGINAME ? pCGINAME : "");
    bool first = true;
    char num[32];
    if (pPUBAUTOURL_id) add_param(url, first, "id", pPUBAUTOURL_id);
    if (pPUBAUTOURL_type) add_param(url, first, "type", pPUBAUTOURL_type);
    if (pPUBAUTOURL_chkpass) add_param(url, first, "chkpass", pPUBAUTOURL_chkpass);
    if (pPUBAUTOURL_chkname) add_param(url, first, "chkname", pPUBAUTOURL_chkname);
    if (pPUBAUTOURL_html) add_param(url, first, "html", pPUBAUTOURL_html);
    if (vPUBAUTOURL_fno != 0) {
        snprintf(num, sizeof num, "%ld", vPUBAUTOURL_fno);
        add_param(url, first, "fno", num);
    }
    if (vPUBAUTOURL_lev != 0) {
        snprintf(num, sizeof num, "%d", vPUBAUTOURL_lev);
        add_param(url, first, "lev", num);
    }
    MHTMLIB_MSG(no, false, msg, refresh, url);
}

// Takes a filter word or a leading digit. For "2abc", index 1 matches on '2' and gives 2; null, ""
// or an unknown word gives 0.
char get_FilterByCode(const char* text) {
    static const char* const words[] = {"name", "id", "title", "text", "file", "all"};
    if (!text) return 0;
    for (int i = 0; i < 6; ++i)
        if (strcmp(text, words[i]) == 0 || text[0] == '1' + i) return (char)(i + 1);
    return 0;
}
