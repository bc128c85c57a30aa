// Request cookies (HTTP_COOKIE) and the Set-Cookie header lines.
#include "cgi/cookie.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

#include "cgi/output.h"

_stCookie ACookie;

namespace {
bool is_control(unsigned char c) { return c < 32 || c == 127; }

// The first `n` bytes of `text` that come before its first control character
// (CR and LF included), so that nothing can start a new header line.
int safe_len(const char* text) {
    int n = 0;
    while (text[n] && !is_control((unsigned char)text[n])) ++n;
    return n;
}

// True when the text has a byte other than spaces and control characters.
bool has_visible(const char* text, int n) {
    for (int i = 0; i < n; ++i)
        if ((unsigned char)text[i] > 32) return true;
    return false;
}

const char* const WEEKDAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}  // namespace

int GetCookie(_stCookie* c) {
    if (!c) return 0;
    memset(c, 0, sizeof *c);
    const char* header = getenv("HTTP_COOKIE");
    if (!header) return 0;
    c->pBuf = strdup(header);
    if (!c->pBuf) MHTMLIB_MSG(9118, true, nullptr, 0, nullptr);
    char* p = c->pBuf;
    while (c->count < COOKIE_MAX) {
        // A cookie without any "=" after it ends the list.
        char* eq = strchr(p, '=');
        if (!eq) break;
        *eq = '\0';
        char* value = eq + 1;
        c->pName[c->count] = p;
        c->pValue[c->count] = value;
        ++c->count;
        char* sep = strstr(value, "; ");
        if (c->count >= COOKIE_MAX || !sep) break;
        *sep = '\0';
        p = sep + 2;
    }
    return c->count;
}

const char* pget_CValue(const char* name, _stCookie* c) {
    if (!name || !c) return nullptr;
    for (int i = 0; i < c->count; ++i)
        if (strcmp(c->pName[i], name) == 0) return c->pValue[i];
    return nullptr;
}

const char* pget_CValueXNull(const char* name, _stCookie* c) {
    const char* v = pget_CValue(name, c);
    return v ? v : "";
}

bool chk_Cookie(_stCookie* c, const char* name, const char* value) {
    return strcasecmp(pget_CValueXNull(name, c), value ? value : "") == 0;
}

char* mgets_expdays(int days) {
    if (days == 0) return nullptr;
    time_t when = time(nullptr) + (time_t)days * 86400;
    struct tm tm;
    if (!gmtime_r(&when, &tm)) return nullptr;
    char* text = (char*)malloc(256);
    if (!text) return nullptr;
    snprintf(text, 256, "%s, %2d-%s-%04d %02d:%02d:%02d GMT", WEEKDAYS[tm.tm_wday % 7],
             tm.tm_mday, MONTHS[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
             tm.tm_sec);
    return text;
}

// Cookie texts come partly from the visitor (a posted name or e-mail): each is
// cut at its first control character, so no text can end the header line and
// start another. Once the content-type header is out a Set-Cookie line would
// land in the page body, so it is dropped.
static void write_Cookie(const char* name, const char* value, const char* path, int days,
                         bool http_only) {
    if (!name || !value || MHTMLIB_HeaderSent()) return;
    int nl = safe_len(name);
    int vl = safe_len(value);
    if (nl == 0 || !has_visible(value, vl)) return;
    char* expires = days != 0 ? mgets_expdays(days) : nullptr;
    printf("Set-Cookie:%.*s=%.*s;", nl, name, vl, value);
    if (path) printf(" path=%.*s;", safe_len(path), path);
    if (expires) printf(" expires=%s;", expires);
    if (http_only) fputs(" HttpOnly;", stdout);
    fputs("\r\n", stdout);
    free(expires);
}

void set_Cookie(const char* name, const char* value, const char* path, int days) {
    write_Cookie(name, value, path, days, false);
}

void set_Cookie_HttpOnly(const char* name, const char* value, const char* path, int days) {
    write_Cookie(name, value, path, days, true);
}

void del_Cookie(const char* name, const char* value, const char* expires) {
    if (!expires) MHTMLIB_MSG(9119, true, nullptr, 0, nullptr);
    if (!name || MHTMLIB_HeaderSent()) return;
    const char* v = value ? value : "";
    int nl = safe_len(name);
    if (nl == 0) return;
    printf("Set-Cookie:%.*s=%.*s; expires=%.*s\r\n", nl, name, safe_len(v), v, safe_len(expires),
           expires);
}

void free_Cookie(_stCookie* c) {
    if (!c) return;
    free(c->pBuf);
    memset(c, 0, sizeof *c);
}
