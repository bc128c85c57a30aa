// Cursor commands ("$_run_") and link commands ("$_cmd_").
//
// A cursor command moves the global record cursor before the variables that
// follow it are expanded; a link command writes the URL of a request about
// the current record or board. Both read at most `avail` bytes of `text`.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cgi/output.h"
#include "cursor/mrrec.h"
#include "entry/globals.h"
#include "template/template.h"

namespace {

constexpr long RUN_ARG_MAX = 29;    // longest repeat count text kept
constexpr long VOTE_ARG_MAX = 127;  // longest vote value text kept

// The parenthesised argument right after a keyword of `kwlen` bytes: its text
// (cut to `max` bytes into `buf`) and the bytes the parentheses take in all.
// Returns false, consuming nothing, when no "(" follows.
bool read_paren_arg(const char* text, long avail, long kwlen, long max, char* buf,
                    long* consumed) {
    buf[0] = '\0';
    *consumed = 0;
    if (kwlen >= avail || text[kwlen] != '(') return false;
    const char* arg = text + kwlen + 1;
    const long left = avail - kwlen - 1;
    const long n = tpl_cnt_until(arg, left, "(", ")");
    const long keep = n < max ? n : max;
    memcpy(buf, arg, (size_t)keep);
    buf[keep] = '\0';
    *consumed = n + 2;
    if (kwlen + *consumed > avail) *consumed = avail - kwlen;  // no closing ")"
    return true;
}

enum RunAct { R_OLDONE, R_NEWONE, R_TOOLD, R_TONEW, R_PGTOP, R_RESTORE, R_BACKUP, R_RLINK,
              R_PLINK, R_FLINK, R_NLINK, R_UP, R_DOWN };

struct RunCmd {
    const char* keyword;
    unsigned char len;
    RunAct act;
};

const RunCmd RunCmds[] = {
    {"oldone", 6, R_OLDONE}, {"newone", 6, R_NEWONE},   {"toold", 5, R_TOOLD},
    {"tonew", 5, R_TONEW},   {"pgtop", 5, R_PGTOP},     {"restore", 7, R_RESTORE},
    {"backup", 6, R_BACKUP}, {"rlink", 5, R_RLINK},     {"plink", 5, R_PLINK},
    {"flink", 5, R_FLINK},   {"nlink", 5, R_NLINK},     {"up", 2, R_UP},
    {"down", 4, R_DOWN},     {nullptr, 0, R_OLDONE},
};

enum UrlForm { U_RECORD, U_BOARD, U_TOP, U_LIST };

struct CmdCmd {
    const char* keyword;
    unsigned char len;
    UrlForm form;
    const char* type;
    int pos;
};

// "newone" stands before "new" and "listtop" before "list" so that each
// keyword can be reached.
const CmdCmd CmdCmds[] = {
    {"del", 3, U_RECORD, "del", POS_CURR},
    {"edit", 4, U_RECORD, "edit", POS_CURR},
    {"view", 4, U_RECORD, "view", POS_CURR},
    {"linknew", 7, U_RECORD, "linknew", POS_CURR},
    {"reply", 5, U_RECORD, "reply", POS_CURR},
    {"addel", 5, U_RECORD, "addel", POS_CURR},
    {"adedit", 6, U_RECORD, "adedit", POS_CURR},
    {"dnfile", 6, U_RECORD, "dnfile", POS_CURR},
    {"dnexfile", 8, U_RECORD, "dnexfile", POS_CURR},
    {"admin", 5, U_BOARD, "admin", 0},
    {"newpg", 5, U_RECORD, "list", POS_NEXTPG},
    {"pgup", 4, U_RECORD, "list", POS_NEXTPG},
    {"oldpg", 5, U_RECORD, "list", POS_PREVPG},
    {"pgdn", 4, U_RECORD, "list", POS_PREVPG},
    {"newone", 6, U_RECORD, "view", POS_LAST},
    {"new", 3, U_BOARD, "new", 0},
    {"root", 4, U_BOARD, "root", 0},
    {"oldone", 6, U_RECORD, "view", POS_FIRST},
    {"top", 3, U_RECORD, "view", POS_LAST},
    {"bottom", 6, U_RECORD, "view", POS_FIRST},
    {"tonew", 5, U_RECORD, "view", POS_NEXT},
    {"toold", 5, U_RECORD, "view", POS_PREV},
    {"up", 2, U_RECORD, "view", POS_NEXT},
    {"down", 4, U_RECORD, "view", POS_PREV},
    {"adnew", 5, U_BOARD, "adnew", 0},
    {"plink", 5, U_RECORD, "view", POS_PLINK},
    {"nlink", 5, U_RECORD, "view", POS_NLINK},
    {"flink", 5, U_RECORD, "view", POS_FLINK},
    {"rlink", 5, U_RECORD, "view", POS_RLINK},
    {"llink", 5, U_RECORD, "view", POS_LLINK},
    {"listtop", 7, U_TOP, nullptr, 0},
    {"list", 4, U_LIST, "list", 0},
    {"vote", 4, U_RECORD, "vote", POS_CURR},
    {nullptr, 0, U_RECORD, nullptr, 0},
};

inline bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
}

// The filter text as a query value: every byte that is not an unreserved URL
// character is percent-encoded, so "&", "#", quotes and Korean text can
// neither end the value nor break out of the attribute the URL stands in.
void put_URLValue(const char* text) {
    for (const unsigned char* p = (const unsigned char*)text; *p; ++p) {
        if (is_unreserved(*p))
            putchar_unlocked(*p);
        else
            printf("%%%02X", *p);
    }
}

}  // namespace

int run_cmd(const char* text, long avail) {
    if (!text || avail <= 0) return 0;
    const RunCmd* cmd = nullptr;
    for (const RunCmd* c = RunCmds; c->keyword; ++c) {
        if (tpl_match_keyword(text, avail, c->keyword, c->len)) {
            cmd = c;
            break;
        }
    }
    if (!cmd) return 0;

    char arg[RUN_ARG_MAX + 1];
    long arg_len = 0;
    int n = 1;
    if (read_paren_arg(text, avail, cmd->len, RUN_ARG_MAX, arg, &arg_len)) n = atoi(arg);
    if (n < 1) n = 1;

    // A move that is not possible leaves the cursor where the cursor's rules
    // put it, and every further step from there fails the same way, so a
    // repeated step stops at the first failure.
    MRRecClass& c = PubMRRec;
    switch (cmd->act) {
        case R_OLDONE: c.go_FirstRec(); break;
        case R_NEWONE: c.go_LastRec(); break;
        case R_TOOLD:
        case R_DOWN:
            for (int i = 0; i < n && c.go_PrevRec(); ++i) {}
            break;
        case R_TONEW:
        case R_UP:
            for (int i = 0; i < n && c.go_NextRec(); ++i) {}
            break;
        case R_PGTOP: c.go_CurrPgTop(); break;
        case R_RESTORE: c.Restore(); break;
        case R_BACKUP: c.Backup(); break;
        case R_RLINK: c.go_ParentLink(); break;
        case R_PLINK: c.go_PrevLink(); break;
        case R_FLINK: c.go_FirstLink(); break;
        case R_NLINK: c.go_NextLink(); break;
    }
    return (int)(cmd->len + arg_len);
}

int cmd_cmd(const char* text, long avail, const char*) {
    if (!text || avail <= 0) return 0;
    const CmdCmd* cmd = nullptr;
    for (const CmdCmd* c = CmdCmds; c->keyword; ++c) {
        if (tpl_match_keyword(text, avail, c->keyword, c->len)) {
            cmd = c;
            break;
        }
    }
    if (!cmd) return 0;

    MRRecClass& c = PubMRRec;
    const char* cgi = pCGINAME ? pCGINAME : CGI_NAME;
    const char* id = c.IDRec.id;
    const bool is_vote = strcmp(cmd->keyword, "vote") == 0;

    long arg_len = 0;
    int vote_value = 1;
    if (is_vote) {
        char arg[VOTE_ARG_MAX + 1];
        if (read_paren_arg(text, avail, cmd->len, VOTE_ARG_MAX, arg, &arg_len))
            vote_value = atoi(arg);
    }

    auto put = [](const char* text) { TPL_PutText(text); };
    // cgi "?type=" type "&id=" id "&fno=" fno
    auto put_record_url = [&](const char* type, long fno) {
        put(cgi);
        put("?type=");
        put(type);
        put("&id=");
        put(id);
        put("&fno=");
        TPL_PutLong(fno);
    };
    switch (cmd->form) {
        case U_BOARD:
            put(cgi);
            put("?type=");
            put(cmd->keyword);
            put("&id=");
            put(id);
            break;
        case U_TOP:
            put(cgi);
            put("?id=");
            put(id);
            break;
        case U_LIST: {
            const long fno = (c.IDRec.flags & ID_FLAG_nrl) ? c.get_FNoLevel0()
                                                            : c.get_FNo(POS_CURR, 0);
            put_record_url(cmd->type, fno);
            break;
        }
        case U_RECORD:
            if (c.get_FNo(POS_CURR, 0) != 0) {
                put_record_url(cmd->type, c.get_FNo(cmd->pos, 0));
                if (is_vote) {
                    put("&vovalue=");
                    TPL_PutLong(vote_value);
                }
            }
            break;
    }
    if (c.pFilter && c.FilterCode != 0) {
        put("&filter=");
        put_URLValue(c.pFilter);
        put("&filtby=");
        TPL_PutLong(c.FilterCode);
    }
    return (int)(cmd->len + arg_len);
}
