// Turning the submitted post form into a list record and storing it.
#include "entry/post_save.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "cgi/cookie.h"
#include "cgi/output.h"
#include "cgi/query.h"
#include "cursor/mrrec.h"
#include "store/mrlist.h"
#include "store/mrrecops.h"
#include "util/strutil.h"

namespace {
// Longest title taken from the first word of the body.
constexpr size_t TITLE_FROM_TEXT_MAX = 89;

const char* param(const char* name) { return pget_Value(name, &AQuery, nullptr); }

bool is_blank(const char* text) {
    if (!text) return true;
    while (*text == ' ' || *text == '\t') ++text;
    return *text == '\0';
}

// Dotted decimal parts into `ip`; each part's number is kept to its low 8
// bits and a missing part stays 0.
void parse_dotted(const char* p, uint8_t ip[4]) {
    for (int i = 0; i < 4 && *p; ++i) {
        unsigned v = 0;
        for (; *p >= '0' && *p <= '9'; ++p) v = (v * 10 + (unsigned)(*p - '0')) & 0xff;
        ip[i] = (uint8_t)v;
        p = strchr(p, '.');
        if (!p) break;
        ++p;
    }
}
}  // namespace

bool cred_matches(const char* given, const char* stored, size_t width) {
    if (!given || !stored || stored[0] == '\0') return false;
    char cut[128];
    if (width > sizeof cut) width = sizeof cut;
    copy_field(cut, width, given);
    return strncmp(cut, stored, width) == 0;
}

void poster_address(const char* addr, uint8_t ip[4]) {
    memset(ip, 0, 4);
    if (!addr) return;
    if (strchr(addr, ':')) {
        // IPv6 has no room in the four bytes; only an IPv4-mapped address
        // names an IPv4 poster.
        const char* v4 = addr + 7;
        if (strncasecmp(addr, "::ffff:", 7) == 0 && !strchr(v4, ':') && strchr(v4, '.'))
            parse_dotted(v4, ip);
        return;
    }
    parse_dotted(addr, ip);
}

long record_save(char mode) {
    MRRecClass& c = PubMRRec;
    const char* file = param("file");
    const char* exfile = param("exfile");
    const char* text = param("text");
    const char* pass = param("pass");
    const char* refmail = param("refmail");

    // An edit starts from the post as loaded, so everything the form does not
    // carry (counters, dates, links, attachments) stays.
    _stMRRec rec;
    if (mode == 1)
        rec = c.CurRec;
    else
        memset(&rec, 0, sizeof rec);

    copy_field(rec.title, sizeof rec.title, param("title"));
    if (is_blank(rec.title)) {
        if (is_blank(text))
            MHTMLIB_MSG(1330, true, "제목과 내용이 모두 없으면 저장되지 않습니다.", 0, nullptr);
        // No title: the body's first word (up to the first space) stands in.
        size_t n = strcspn(text, " ");
        if (n > TITLE_FROM_TEXT_MAX) n = TITLE_FROM_TEXT_MAX;
        n = (size_t)euckr_cut(text, (int)n);
        memcpy(rec.title, text, n);
        rec.title[n] = '\0';
    }
    copy_field(rec.name, sizeof rec.name, param("name"));
    copy_field(rec.home, sizeof rec.home, param("home"));
    copy_field(rec.email, sizeof rec.email, param("email"));
    // Without a password of its own the post takes the administrator's, so
    // only the administrator can change it later.
    copy_field(rec.pass, sizeof rec.pass, pass ? pass : c.IDRec.adpass);
    if (refmail)
        rec.flags |= MR_FLAG_refmail;
    else
        rec.flags &= (uint8_t)~MR_FLAG_refmail;

    // Remember the visitor for the next form. The administrator's password,
    // filled in for a post saved without one, is never handed out; the
    // visitor's own is kept from scripts on pages, which may show posts' HTML.
    if (rec.name[0]) set_Cookie("uid", rec.name, nullptr, 0);
    if (pass && rec.pass[0]) set_Cookie_HttpOnly("upass", rec.pass, nullptr, 0);
    if (rec.email[0]) set_Cookie("uemail", rec.email, nullptr, 0);
    if (rec.home[0]) set_Cookie("uhome", rec.home, nullptr, 0);

    poster_address(get_getenv("REMOTE_ADDR"), rec.ip);

    if (mode == 1) {
        MR_UpdateRec(c.fdList, c.fdText, &c.IDRec, &c.ListHead, rec.fptr, &rec, text, file, exfile);
    } else {
        // A reply hangs under the post the cursor stands on: the one whose
        // number the request named.
        if (mode == 2) rec.parent_link = c.check() ? (int32_t)MR_FNo2FPtr(c.FNo) : 0;
        MR_AddRec(c.fdList, c.fdText, &c.fdLIdx, &c.LIdxHead, &c.IDRec, &c.ListHead, &rec, text,
                  file, exfile);
    }
    return MR_FPtr2FNo(rec.fptr);
}
