// Conditionals: "$_if(K)" ... "$_else(K)" ... "$_endif(K)" and the predicates.
//
// The markers may also be written as HTML comments ("<!--$_if(K)-->" and so
// on) so that a template opened in an HTML editor keeps them out of sight.
// The end and else markers are searched for through the rest of the buffer
// being expanded, never past its end (`avail`).
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "cursor/mrrec.h"
#include "entry/globals.h"
#include "template/template.h"

namespace {

typedef bool (*IfPredicate)();

struct IfCmd {
    const char* keyword;
    unsigned char len;
    IfPredicate check;
};

const IfCmd* if_table() {
    static const IfCmd IfCmds[] = {
        {"rec", 3, ifchk_rec},         {"home", 4, ifchk_home},     {"email", 5, ifchk_email},
        {"file", 4, ifchk_file},       {"exfile", 6, ifchk_exfile}, {"newpg", 5, ifchk_pgup},
        {"oldpg", 5, ifchk_pgdn},      {"pgup", 4, ifchk_pgup},     {"pgdn", 4, ifchk_pgdn},
        {"tonew", 5, ifchk_up},        {"new", 3, ifchk_new},       {"up", 2, ifchk_up},
        {"down", 4, ifchk_down},       {"toold", 5, ifchk_down},    {"plink", 5, ifchk_plink},
        {"nlink", 5, ifchk_nlink},     {"flink", 5, ifchk_flink},   {"rlink", 5, ifchk_rlink},
        {"llink", 5, ifchk_llink},     {"rlist", 5, ifchk_rlist},   {"linknew", 7, ifchk_linknew},
        {"curr", 4, ifchk_curr},       {"today", 5, ifchk_today},   {"nrl", 3, ifchk_nrl},
        {nullptr, 0, nullptr},
    };
    return IfCmds;
}

// First occurrence of `pat` in [text + from, text + avail), as an offset from
// `text`; -1 when there is none.
long find_marker(const char* text, long avail, long from, const char* pat, long pat_len) {
    if (from < 0 || from + pat_len > avail) return -1;
    // Markers begin with "$", which is rare in page text: look for it and
    // compare there.
    const char* p = text + from;
    const char* last = text + avail - pat_len;   // last place a marker can start
    while (p <= last) {
        p = (const char*)memchr(p, pat[0], (size_t)(last - p + 1));
        if (!p) return -1;
        if (memcmp(p, pat, (size_t)pat_len) == 0) return p - text;
        ++p;
    }
    return -1;
}

// "$_endif(K)" or "$_else(K)" for the keyword of `cmd`, in `dst` (32 bytes,
// more than the longest marker); returns its length.
long make_marker(char* dst, const char* start, long start_len, const IfCmd* cmd) {
    memcpy(dst, start, (size_t)start_len);
    memcpy(dst + start_len, cmd->keyword, cmd->len);
    dst[start_len + cmd->len] = ')';
    dst[start_len + cmd->len + 1] = '\0';
    return start_len + cmd->len + 1;
}

// Whether the marker at `at` is the comment-wrapped form: "<!--" right before
// it and after `floor` (the start of the part it closes).
bool comment_before(const char* text, long at, long floor) {
    return at - 4 >= floor && memcmp(text + at - 4, "<!--", 4) == 0;
}

// The current record when the cursor has one; null otherwise (no board open,
// a board without posts, or a record since removed from the count).
const _stMRRec* current_rec() {
    if (!PubMRRec.check() || PubMRRec.CurRec.fptr == 0) return nullptr;
    return &PubMRRec.CurRec;
}

bool has_text(const char* field) { return field[0] != '\0'; }

// A reply on a board that lists top-level posts only has no place in the
// page order, so the page and neighbour links do not apply to it.
bool nrl_blocked() {
    const _stMRRec* r = current_rec();
    return (PubMRRec.IDRec.flags & ID_FLAG_nrl) && r && r->lev != 0;
}

}  // namespace

int if_cmd(const char* text, long avail, const char* path, HiddenFn fn) {
    if (!text || avail <= 0) return 0;
    const IfCmd* cmd = nullptr;
    for (const IfCmd* c = if_table(); c->keyword; ++c) {
        if (c->len < avail && text[0] == c->keyword[0] && memcmp(text, c->keyword, c->len) == 0 &&
            text[c->len] == ')') {
            cmd = c;
            break;
        }
    }
    if (!cmd) return 0;

    long head = cmd->len + 1;
    if (head + 3 <= avail && memcmp(text + head, "-->", 3) == 0) head += 3;

    char marker[32];
    const long end_len = make_marker(marker, "$_endif(", 8, cmd);
    long end_at = find_marker(text, avail, head, marker, end_len);
    if (end_at < 0) return (int)head;  // no end: only the opening is dropped
    long end_stop = end_at + end_len;  // first byte after the end marker
    if (comment_before(text, end_at, head)) {
        end_at -= 4;
        end_stop += 3;  // the "-->" that closes the comment
        if (end_stop > avail) end_stop = avail;
    }

    long then_len = end_at - head;
    const char* else_part = nullptr;
    long else_len = 0;
    const long else_mlen = make_marker(marker, "$_else(", 7, cmd);
    // Only an else marker before the end marker counts: the search stops there.
    long else_at = find_marker(text, end_at, head, marker, else_mlen);
    if (else_at >= 0 && else_at < end_at) {
        long else_stop = else_at + else_mlen;
        if (comment_before(text, else_at, head)) {
            else_at -= 4;
            else_stop += 3;
        }
        if (else_stop > end_at) else_stop = end_at;
        then_len = else_at - head;
        else_part = text + else_stop;
        else_len = end_at - else_stop;
    }

    if (cmd->check()) {
        if (then_len > 0) convert_put(text + head, then_len, path, fn);
    } else if (else_part && else_len > 0) {
        convert_put(else_part, else_len, path, fn);
    }
    return (int)end_stop;
}

bool ifchk_rec() { return current_rec() != nullptr; }

bool ifchk_home() {
    const _stMRRec* r = current_rec();
    return r && has_text(r->home);
}

bool ifchk_email() {
    const _stMRRec* r = current_rec();
    return r && has_text(r->email);
}

bool ifchk_file() {
    const _stMRRec* r = current_rec();
    return r && has_text(r->file);
}

bool ifchk_exfile() {
    const _stMRRec* r = current_rec();
    return r && has_text(r->exfile);
}

bool ifchk_pgup() { return !nrl_blocked() && PubMRRec.get_RNo(POS_NEXTPG) != 0; }
bool ifchk_pgdn() { return !nrl_blocked() && PubMRRec.get_RNo(POS_PREVPG) != 0; }
bool ifchk_up() { return !nrl_blocked() && PubMRRec.get_RNo(POS_NEXT) != 0; }
bool ifchk_down() { return !nrl_blocked() && PubMRRec.get_RNo(POS_PREV) != 0; }

bool ifchk_plink() { return PubMRRec.get_FNo(POS_PLINK, 0) != 0; }
bool ifchk_nlink() { return PubMRRec.get_FNo(POS_NLINK, 0) != 0; }
bool ifchk_flink() { return PubMRRec.get_FNo(POS_FLINK, 0) != 0; }
bool ifchk_llink() { return PubMRRec.get_FNo(POS_LLINK, 0) != 0; }

bool ifchk_rlink() {
    const _stMRRec* r = current_rec();
    return r && r->parent_link != 0;
}

bool ifchk_rlist() {
    const _stMRRec* r = current_rec();
    return r && (r->parent_link != 0 || r->first_link != 0);
}

bool ifchk_linknew() { return pTYPE && strcasecmp(pTYPE, "linknew") == 0; }

// Without a current record there is nothing to be the requested record.
bool ifchk_curr() {
    const long fno = PubMRRec.get_FNo(POS_CURR, 0);
    return fno != 0 && fno == vCalledFNo;
}

// Posts of the board's last `nrlimit` days; the window is computed in 64 bits
// so that a large day count cannot wrap around.
bool ifchk_new() {
    const _stMRRec* r = current_rec();
    if (!r) return false;
    const long long since = (long long)StartTime - (long long)PubMRRec.IDHead.nrlimit * 86400LL;
    return (long long)r->date >= since;
}

// The last 24 hours, not the calendar day.
bool ifchk_today() {
    const _stMRRec* r = current_rec();
    return r && (long long)r->date >= (long long)StartTime - 86400LL;
}

bool ifchk_nrl() { return (PubMRRec.IDRec.flags & ID_FLAG_nrl) != 0; }
