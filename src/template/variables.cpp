// The template variables: the keyword table, argument reading and the output
// of every variable, including the file icons, the board switch and the
// administration form widgets.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cgi/output.h"
#include "cgi/query.h"
#include "cursor/mrrec.h"
#include "entry/globals.h"
#include "store/mrlist.h"
#include "store/mrtext.h"
#include "template/template.h"
#include "util/fileblock.h"
#include "util/strutil.h"

// Codes of the variables.
enum {
    // Codes are one byte wide because the table stores them as unsigned char. Some numbers (21,
    // 35, 50, 64) have no code, and CV_DE_R stands apart at 100.
    CV_RUN = 1, CV_SET = 2, CV_CMD = 3, CV_IF = 4, CV_CGINAME = 5, CV_VERSION = 6, CV_HIDDEN = 7,
    CV_IDNAME = 8, CV_ID = 9, CV_SETID = 10, CV_RUNTIME = 11, CV_INCLUDE = 12, CV_COUNT = 13,
    CV_ACCOUNT = 14, CV_RDCOUNT = 15, CV_DNCOUNT = 16, CV_ROOTNAME = 17, CV_ROOTPASS = 18,
    CV_ROOTHOME = 19, CV_ROOTMAIL = 20, CV_IDLIST = 22, CV_PGLIST = 23, CV_SERIAL = 24,
    CV_NAME = 25, CV_DATE = 26, CV_PASS = 27, CV_EMAIL = 28, CV_HOME = 29, CV_FILEBYTE = 30,
    CV_FILEKBYTE = 31, CV_FILE = 32, CV_EXFILE = 33, CV_TITLE = 34, CV_TEXT = 36,
    CV_AUTOLIST = 37, CV_ADNAME = 38, CV_ADPASS = 39, CV_ADHOME = 40, CV_ADEMAIL = 41,
    CV_MAINHTML = 42, CV_EDITHTML = 43, CV_VIEWHTML = 44, CV_PASSHTML = 45, CV_MSGHTML = 46,
    CV_HTML = 47, CV_LPP = 48, CV_LTYPESEL = 49, CV_ALLOWSEL = 51, CV_EXFILEBYTE = 52,
    CV_EXFILEKBYTE = 53, CV_ALIST = 54, CV_PGNO = 55, CV_ENDPGNO = 56, CV_RNO = 57, CV_RHEAD = 58,
    CV_FNO = 59, CV_PGNAV = 60, CV_RLIST = 61, CV_FILED = 62, CV_EXFILED = 63, CV_FILTER = 65,
    CV_NRLIMIT = 66, CV_RELPATH = 67, CV_URPATH = 68, CV_PRPO = 69, CV_TXTBYTE = 70,
    CV_ASCEND = 71, CV_ASCREF = 72, CV_IP = 73, CV_FICON = 74, CV_EXFICON = 75, CV_FVIEW = 76,
    CV_EXFVIEW = 77, CV_TODAY = 78, CV_UPLIMIT = 79, CV_MSG = 80, CV_URL = 81, CV_RANDLIST = 82,
    CV_TXTLINE = 83, CV_VOCOUNT = 84, CV_VOVALUE = 85, CV_NRL = 86, CV_DE_R = 100
};

// The length comes from the literal's size minus its terminator. For example, sizeof("run_") is 5,
// so len is 4.
#define CVT(word, code) {word, (unsigned char)(sizeof(word) - 1), code}
// Order matters: find_CvtCmd returns the first entry in table order whose keyword starts the text.
// A longer keyword must therefore come ahead of its prefix. "filebyte", "filekbyte" and "filed"
// precede "file", and "nrlimit" precedes "nrl", so "$_filed" is not read as "file" followed by
// "d".
const _stCvtCmd CvtCmds[] = {
    CVT("run_", CV_RUN),           CVT("set_", CV_SET),
    CVT("cmd_", CV_CMD),           CVT("if(", CV_IF),
    CVT("cginame", CV_CGINAME),    CVT("version", CV_VERSION),
    CVT("hidden", CV_HIDDEN),      CVT("runtime", CV_RUNTIME),
    CVT("include", CV_INCLUDE),    CVT("mainhtml", CV_MAINHTML),
    CVT("edithtml", CV_EDITHTML),  CVT("viewhtml", CV_VIEWHTML),
    CVT("passhtml", CV_PASSHTML),  CVT("msghtml", CV_MSGHTML),
    CVT("randlist", CV_RANDLIST),  CVT("fno", CV_FNO),
    CVT("rno", CV_RNO),            CVT("setid", CV_SETID),
    CVT("idname", CV_IDNAME),      CVT("count", CV_COUNT),
    CVT("account", CV_ACCOUNT),    CVT("rdcount", CV_RDCOUNT),
    CVT("dncount", CV_DNCOUNT),    CVT("rootname", CV_ROOTNAME),
    CVT("rootpass", CV_ROOTPASS),  CVT("roothome", CV_ROOTHOME),
    CVT("rootmail", CV_ROOTMAIL),  CVT("idlist", CV_IDLIST),
    CVT("pglist", CV_PGLIST),      CVT("serial", CV_SERIAL),
    CVT("name", CV_NAME),          CVT("date", CV_DATE),
    CVT("pass", CV_PASS),          CVT("email", CV_EMAIL),
    CVT("home", CV_HOME),          CVT("ficon", CV_FICON),
    CVT("fview", CV_FVIEW),        CVT("filebyte", CV_FILEBYTE),
    CVT("filekbyte", CV_FILEKBYTE), CVT("exfilebyte", CV_EXFILEBYTE),
    CVT("exfilekbyte", CV_EXFILEKBYTE), CVT("filed", CV_FILED),
    CVT("exfiled", CV_EXFILED),    CVT("file", CV_FILE),
    CVT("exfile", CV_EXFILE),      CVT("exficon", CV_EXFICON),
    CVT("exfview", CV_EXFVIEW),    CVT("title", CV_TITLE),
    CVT("text", CV_TEXT),          CVT("txtbyte", CV_TXTBYTE),
    CVT("txtline", CV_TXTLINE),    CVT("alist", CV_ALIST),
    CVT("autolist", CV_AUTOLIST),  CVT("adname", CV_ADNAME),
    CVT("adpass", CV_ADPASS),      CVT("adhome", CV_ADHOME),
    CVT("ademail", CV_ADEMAIL),    CVT("html", CV_HTML),
    CVT("ltypesel", CV_LTYPESEL),  CVT("allowsel", CV_ALLOWSEL),
    CVT("lpp", CV_LPP),            CVT("id", CV_ID),
    CVT("ip", CV_IP),              CVT("pgno", CV_PGNO),
    CVT("endpgno", CV_ENDPGNO),    CVT("rhead", CV_RHEAD),
    CVT("pgnav", CV_PGNAV),        CVT("rlist", CV_RLIST),
    CVT("filter", CV_FILTER),      CVT("nrlimit", CV_NRLIMIT),
    CVT("relpath", CV_RELPATH),    CVT("urpath", CV_URPATH),
    CVT("prpo", CV_PRPO),          CVT("ascend", CV_ASCEND),
    CVT("ascref", CV_ASCREF),      CVT("today", CV_TODAY),
    CVT("uplimit", CV_UPLIMIT),    CVT("vocount", CV_VOCOUNT),
    CVT("vovalue", CV_VOVALUE),    CVT("nrl", CV_NRL),
    CVT("de_r", CV_DE_R),          CVT("msg", CV_MSG),
    CVT("url", CV_URL),            {nullptr, 0, 0},
};
#undef CVT
// With 84 entries, every index fits the signed char slots of the lookup chains in find_CvtCmd,
// which must stay at most 127 entries.
static_assert(sizeof CvtCmds / sizeof CvtCmds[0] == 84, "83 variables and the terminator");

namespace {

// Folds ASCII letters only. Bytes of 0x80 and above, such as EUC-KR bytes, pass unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

// A fixed record field: written up to its terminator, never past its width.
void put_field(const char* field, size_t width) {
    // strnlen stops at the field width, so a field filled to its full size with no terminator is
    // still read only within its array.
    TPL_PutBytes(field, strnlen(field, width));
}
// sizeof gives the field's width only when the argument is an array member. A pointer would yield
// the pointer's size.
#define PUT_FIELD(f) put_field((f), sizeof(f))

// What follows a keyword: a variant digit 1-9 and a parenthesised argument.
struct TokenTail {
    // Holds the digit's value 1-9. A leading '0' is not taken as a variant.
    int variant = 0;       // 0: none
    long variant_len = 0;  // 1 when there is a variant digit
    bool has_arg = false;
    // Bytes read_tail consumed after the keyword. put_CvtCmd returns this for the variables that
    // take an argument.
    long extent = 0;       // variant digit and argument with its parentheses
    char arg[TPL_ARG_MAX + 1];   // zero-terminated; empty without an argument
    TokenTail() { arg[0] = '\0'; }
};

// Reads the variant digit and argument after a keyword, never past `avail`
// bytes. The argument runs to the ")" that balances its "(" (to the end of
// the text without one). Only its first TPL_ARG_MAX bytes are kept, cut at a
// whole EUC-KR character; the rest is consumed with the token all the same.
void read_tail(const char* text, long avail, TokenTail* t) {
    // A single digit directly after the keyword is the variant, as in "$_idlist2".
    long k = 0;
    if (avail > 0 && text[0] >= '1' && text[0] <= '9') {
        t->variant = text[0] - '0';
        t->variant_len = 1;
        k = 1;
    }
    t->extent = k;
    // Without "(" the extent is just the variant digit (0 or 1), and arg stays empty.
    if (k >= avail || text[k] != '(') return;
    t->has_arg = true;
    const char* a = text + k + 1;
    const long room = avail - k - 1;
    long n = 0, depth = 0;
    bool closed = false;
    // Parentheses nest. For "(a(b)c)", the inner ")" only lowers the depth, the loop stops with n
    // = 5 at the outer ")", arg becomes "a(b)c", and extent is 7.
    while (n < room) {
        if (a[n] == ')') {
            if (depth == 0) {
                closed = true;
                break;
            }
            --depth;
        } else if (a[n] == '(') {
            ++depth;
        }
        ++n;
    }
    // A byte of 0x80 or above starts a two-byte character. A pair that would cross n or
    // TPL_ARG_MAX is dropped whole. For 1024 bytes of such pairs, keep stops at 1022, because the
    // next pair would end at 1024 > 1023.
    long keep = 0;
    while (keep < n && keep < TPL_ARG_MAX) {
        long step = ((unsigned char)a[keep] >= 0x80) ? 2 : 1;
        if (keep + step > n || keep + step > TPL_ARG_MAX) break;
        keep += step;
    }
    memcpy(t->arg, a, (size_t)keep);
    t->arg[keep] = '\0';
    // The closing ")" counts only when found. An unclosed argument consumes everything up to
    // avail.
    t->extent = k + 1 + n + (closed ? 1 : 0);
}

// Uses the current date picture, which a "$_set_datef" earlier in the page may have replaced.
void put_date(time_t when) { put_DateByFormat(PTR_datef, &when); }

// The detailed form adds the raw clock difference and the divisor in brackets. For example,
// 1230000 ticks gives "1.23[1230000.000/1000000.0]".
void put_runtime(bool detailed) {
    if (detailed) {
        double raw = (double)(clock() - StartClock);
        double secs = (double)(clock() - StartClock) / 1000000;
        printf("%.2f[%.3f/%.1f]", secs, raw, 1000000.0);
    } else {
        printf("%.2f", (double)(clock() - StartClock) / 1000000);
    }
}

bool board_flag(uint8_t mask) { return (PubMRRec.IDRec.flags & mask) != 0; }

// Option "0" is marked selected when the flag bit is clear and option "1" when it is set, so the
// form echoes the board's current setting.
void put_flagsel(const char* name, uint8_t mask, const char* off_text, const char* on_text) {
    bool on = board_flag(mask);
    printf("<SELECT name=%s>", name);
    printf("<OPTION value=\"0\" %s>%s</OPTION>", on ? "" : STR_selected, off_text);
    printf("<OPTION value=\"1\" %s>%s</OPTION></SELECT>", on ? STR_selected : "", on_text);
}

// FMTSTR_checkbox receives the field name and then either STR_checked or an empty string.
void put_checkbox(const char* name, uint8_t mask) {
    printf(FMTSTR_checkbox, name, board_flag(mask) ? STR_checked : "");
}

// Extra attributes written into an icon or preview element.
void put_attr_arg(const char* arg) {
    // The argument is expanded as template text with no path and no hidden callback, so variables
    // inside it are replaced before they reach the element.
    if (*arg) convert_put(arg, (long)strlen(arg), nullptr, nullptr);
}

// The icon of an attachment: the first existing "mr_ficon/<candidate>.gif",
// the board's copy ahead of the common one.
void put_ficon(const char* file, size_t width, const char* arg) {
    // Candidates are tried in order: the file's extension, then "unknown". An empty file field
    // tries only "none".
    char ext[32];
    const char* candidates[2];
    int ncand = 0;
    if (strnlen(file, width) == 0) {
        candidates[ncand++] = "none";
    } else {
        char name[128];
        size_t n = strnlen(file, width);
        // The name is cut to 127 bytes so it fits with its terminator.
        if (n >= sizeof name) n = sizeof name - 1;
        memcpy(name, file, n);
        name[n] = '\0';
        copy_field(ext, sizeof ext, gets_ext(name));
        candidates[ncand++] = ext;
        candidates[ncand++] = "unknown";
    }
    const _stIDRec& board = PubMRRec.IDRec;
    // For each candidate, such as extension "zip" giving FICON_DIR + "/zip.gif", the board's own
    // copy is checked first and the common relative path second.
    for (int i = 0; i < ncand; ++i) {
        char rel[64];
        snprintf(rel, sizeof rel, "%s/%s.gif", FICON_DIR, candidates[i]);
        char own[MR_PATH_MAX];
        // With the urpath flag, the board's relpath text is prefixed directly. Otherwise
        // MR_GenPath builds the board path.
        if (board_flag(ID_FLAG_urpath)) {
            snprintf(own, sizeof own, "%.*s/%s", (int)strnlen(board.relpath, sizeof board.relpath),
                     board.relpath, rel);
        } else {
            MR_GenPath(0, &board, own, rel);
        }
        const char* found = is_exist(own) ? own : (is_exist(rel) ? rel : nullptr);
        if (found) {
            printf("<img src=\"%s\"", found);
            put_attr_arg(arg);
            putchar('>');
            return;
        }
    }
    // When no candidate file exists, TAG_space is written so the page layout keeps its place.
    fputs(TAG_space, stdout);
}

// Writes a file path as a URL path. Attachment names are the visitors' own
// file names: a quote would end the attribute the path stands in, and spaces,
// "#", "?", "%" or Korean bytes would not reach the file. Every byte but
// letters, digits, "-", ".", "_", "~" and "/" is percent-encoded; the web
// server decodes the path back to the stored name.
void put_url_path(const char* path) {
    static const char hex[] = "0123456789ABCDEF";
    for (const unsigned char* p = (const unsigned char*)path; *p; ++p) {
        unsigned char c = *p;
        // A space becomes "%20" and an EUC-KR byte 0xB0 becomes "%B0". Slashes stay, so the
        // directory structure of the path survives.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            putchar(c);
        } else {
            putchar('%');
            putchar(hex[c >> 4]);
            putchar(hex[c & 15]);
        }
    }
}

// The preview element of an attachment: an image or an embedded player,
// nothing for other kinds of file.
void put_fview(const char* file, size_t width, const char* arg) {
    char name[128];
    size_t n = strnlen(file, width);
    if (n >= sizeof name) n = sizeof name - 1;
    memcpy(name, file, n);
    name[n] = '\0';
    // img_tag4preview gives the element name for previewable extensions and null otherwise. For
    // null, nothing is written.
    const char* tag = img_tag4preview(gets_ext(name));
    if (!tag) return;
    char path[MR_PATH_MAX];
    // The path is built with the same MR_GenPath mode as put_filed, so the preview and the link
    // name the same file.
    MR_GenPath(5, &PubMRRec.IDRec, path, name);
    printf("<%s src=\"", tag);
    put_url_path(path);
    putchar('"');
    put_attr_arg(arg);
    putchar('>');
}

void put_filed(const char* file, size_t width) {
    char name[128];
    size_t n = strnlen(file, width);
    if (n >= sizeof name) n = sizeof name - 1;
    memcpy(name, file, n);
    name[n] = '\0';
    char path[MR_PATH_MAX];
    // Writes only the encoded path, leaving the surrounding link markup to the template.
    put_url_path(MR_GenPath(5, &PubMRRec.IDRec, path, name));
}

// "$_setid(ID)" shows another board's posts; "$_setid()" comes back to the
// board and post of the request.
void do_setid(const char* arg) {
    // At most 20 bytes of the argument are kept in pID_Buff, which is 21 bytes.
    copy_field(pID_Buff, sizeof pID_Buff, arg);
    MRRecClass& cur = PubMRRec;
    if (pID_Buff[0]) {
        // A backup is taken only when none is held, so a second "$_setid(ID)" keeps the state
        // saved before the first one, and Restore returns to the request's own board.
        if (IS_backup4setid && !cur.Backuped()) cur.Backup();
        cur.set_ID(pID_Buff, nullptr, 0);
        cur.go_LastRec();
        return;
    }
    // Without a held backup, the board is reselected from the request's own id, filter and filtby
    // values.
    if (IS_backup4setid && cur.Backuped()) {
        cur.Restore();
        return;
    }
    const char* filter = pget_Value("filter", &AQuery, nullptr);
    int filtby = get_FilterByCode(pget_ValueXNull("filtby", &AQuery, nullptr));
    if (pID) {
        // set_ID runs only when the ids differ, ignoring case. Otherwise the cursor keeps its
        // board and only the post number is reset below.
        if (strcasecmp(cur.IDRec.id, pID) != 0) cur.set_ID(pID, filter, filtby);
    } else {
        // The request named no board: it was served by the first one.
        _stIDRec first;
        load_FirstID(cur.fdID, &first);
        if (strcasecmp(cur.IDRec.id, first.id) != 0) cur.set_ID(nullptr, filter, filtby);
    }
    // Brings the cursor back to the post the request called for.
    cur.set_FNo(vCalledFNo);
}

void put_de_r() {
    const _stMRRec& r = PubMRRec.CurRec;
    const _stMRHead& h = PubMRRec.ListHead;
    // Dumps the list head counters and every link of the current record as labelled numbers.
    printf("Cnt(%ld)HF(%ld)HL(%ld)Curr(%ld)Prev(%ld)Next(%ld)RL(%ld)FL(%ld)LL(%ld)PL(%ld)NL(%ld)",
           (long)h.count, (long)h.first_fptr, (long)h.last_fptr, (long)r.fptr, (long)r.prev_fptr,
           (long)r.next_fptr, (long)r.parent_link, (long)r.first_link, (long)r.last_link,
           (long)r.prev_link, (long)r.next_link);
}

}  // namespace

void TPL_PutLong(long v) {
    char buf[24];
    char* p = buf + sizeof buf;
    // Negating in unsigned arithmetic handles the most negative long too. For -305, u is 305, the
    // digits '5', '0', '3' are written backwards, and then '-' is added.
    unsigned long u = v < 0 ? 0UL - (unsigned long)v : (unsigned long)v;
    do {
        *--p = (char)('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0) *--p = '-';
    // The 24-byte buffer holds the 20 digits of the largest unsigned long plus a sign.
    TPL_PutBytes(p, (size_t)(buf + sizeof buf - p));
}

const _stCvtCmd* find_CvtCmd(const char* text, long avail) {
    // Only keywords that begin with the text's first letter can match; they
    // are chained in table order, so the first of them that matches is the
    // table's first match.
    struct ByFirst {
        signed char head[256];
        signed char next[sizeof CvtCmds / sizeof CvtCmds[0]];
        // The chains are built once, on the first call. Each head[b] links the entries starting
        // with byte b in table order. For 'f' the chain runs fno, ficon, fview, filebyte,
        // filekbyte, filed, file.
        ByFirst() {
            memset(head, -1, sizeof head);
            memset(next, -1, sizeof next);
            signed char* tail[256];
            for (int b = 0; b < 256; ++b) tail[b] = &head[b];
            for (int i = 0; CvtCmds[i].keyword; ++i) {
                const unsigned char b = (unsigned char)CvtCmds[i].keyword[0];
                *tail[b] = (signed char)i;
                tail[b] = &next[i];
            }
        }
    };
    static const ByFirst index;
    if (avail < 1) return nullptr;
    // Only the text is folded to lower case, so the table's keywords must stay lower case to be
    // found.
    for (int i = index.head[(unsigned char)lower(text[0])]; i >= 0; i = index.next[i]) {
        const _stCvtCmd* c = &CvtCmds[i];
        // A keyword longer than the readable bytes is skipped rather than compared past avail.
        if (avail < c->len) continue;
        long k = 1;
        while (k < c->len && lower(text[k]) == c->keyword[k]) ++k;
        if (k == c->len) return c;
    }
    return nullptr;
}

// Returns the bytes consumed after the keyword. A return of 0 leaves any variant digit or argument
// in the page as plain text.
long put_CvtCmd(const _stCvtCmd* cmd, const char* text, long avail, const char* path,
                HiddenFn fn) {
    MRRecClass& cur = PubMRRec;
    const _stIDRec& board = cur.IDRec;
    const _stIDHead& head = cur.IDHead;
    const _stMRRec& rec = cur.CurRec;

    switch (cmd->code) {
        // These four parse their own syntax, so they run before read_tail. They use
        // TPL_Avail(text) rather than avail.
        case CV_RUN: return run_cmd(text, TPL_Avail(text));
        case CV_SET: return set_cmd(text, TPL_Avail(text), 1);
        case CV_CMD: return cmd_cmd(text, TPL_Avail(text), path);
        case CV_IF: return if_cmd(text, TPL_Avail(text), path, fn);
        // Handled before read_tail, so a "(" or digit after them is written as text.
        case CV_MSG:
            if (pMSG) fputs(pMSG, stdout);
            return 0;
        case CV_URL:
            if (pURL) fputs(pURL, stdout);
            return 0;
        default: break;
    }

    // Every remaining variable reads its tail. Many still return 0, so for example "$_name(x)"
    // writes the name and then "(x)".
    TokenTail tail;
    read_tail(text, avail, &tail);
    const long all = tail.extent;

    switch (cmd->code) {
        case CV_CGINAME: fputs(CGI_NAME, stdout); return 0;
        case CV_VERSION: fputs(CGI_VERSION, stdout); return 0;
        case CV_HIDDEN:
            if (fn) fn();
            return 0;
        // Only the variant digit is consumed. An argument after it stays in the output.
        case CV_RUNTIME: put_runtime(tail.variant != 0); return tail.variant_len;
        case CV_INCLUDE: include_file(tail.arg, path, fn); return all;
        case CV_MAINHTML: PUT_FIELD(board.mainhtml); return 0;
        case CV_EDITHTML: PUT_FIELD(board.edithtml); return 0;
        case CV_VIEWHTML: PUT_FIELD(board.viewhtml); return 0;
        case CV_PASSHTML: PUT_FIELD(board.passhtml); return 0;
        case CV_MSGHTML: return 0;
        case CV_RANDLIST: put_randlist(path, fn); return 0;
        case CV_FNO: TPL_PutLong(cur.get_FNo(POS_CURR, 0)); return 0;
        case CV_RNO: TPL_PutLong(cur.get_RNo(POS_CURR)); return 0;
        case CV_SETID: do_setid(tail.arg); return all;
        case CV_IDNAME: PUT_FIELD(board.idname); return 0;
        case CV_COUNT: TPL_PutLong((long)cur.ListHead.count); return 0;
        case CV_ACCOUNT: TPL_PutLong((long)cur.ListHead.account); return 0;
        case CV_RDCOUNT: TPL_PutLong((int)rec.rdcount); return 0;
        case CV_DNCOUNT: TPL_PutLong((int)rec.dncount); return 0;
        case CV_ROOTNAME: PUT_FIELD(head.rootname); return 0;
        case CV_ROOTPASS: PUT_FIELD(head.rootpass); return 0;
        // The field is copied into a terminated buffer of the same width before put_URL.
        case CV_ROOTHOME: {
            char url[sizeof head.roothome];
            put_URL(copy_field(url, sizeof url, head.roothome));
            return 0;
        }
        case CV_ROOTMAIL: PUT_FIELD(head.rootmail); return 0;
        case CV_IDLIST:
            // Variant 2 ignores the argument, but the whole tail is consumed either way.
            if (tail.variant == 2)
                put_idlist2();
            else
                put_idlist(tail.arg);
            return all;
        case CV_PGLIST: put_pglist(tail.arg); return all;
        case CV_SERIAL: TPL_PutLong((long)rec.serial); return 0;
        case CV_NAME: PUT_FIELD(rec.name); return 0;
        case CV_DATE: put_date((time_t)rec.date); return 0;
        // Outside the "edit" and "adedit" pages nothing is written, and the keyword alone is
        // consumed.
        case CV_PASS:
            // The stored password goes only into the edit forms.
            if (pTYPE && (strcmp(pTYPE, "edit") == 0 || strcmp(pTYPE, "adedit") == 0))
                PUT_FIELD(rec.pass);
            return 0;
        case CV_EMAIL: PUT_FIELD(rec.email); return 0;
        case CV_HOME:
            // Variant 2 writes the raw field and consumes the digit. Other forms pass the address
            // through put_URL and consume nothing.
            if (tail.variant == 2) {
                PUT_FIELD(rec.home);
                return 1;
            } else {
                char url[sizeof rec.home];
                put_URL(copy_field(url, sizeof url, rec.home));
            }
            return 0;
        case CV_FICON: put_ficon(rec.file, sizeof rec.file, tail.arg); return all;
        case CV_FVIEW: put_fview(rec.file, sizeof rec.file, tail.arg); return all;
        case CV_EXFICON: put_ficon(rec.exfile, sizeof rec.exfile, tail.arg); return all;
        case CV_EXFVIEW: put_fview(rec.exfile, sizeof rec.exfile, tail.arg); return all;
        case CV_FILEBYTE: TPL_PutLong((long)rec.filebyte); return 0;
        // Kilobytes with one decimal. For example, 1536 bytes gives "1.5".
        case CV_FILEKBYTE: printf("%.1f", (double)rec.filebyte / 1024); return 0;
        case CV_EXFILEBYTE: TPL_PutLong((long)rec.exfilebyte); return 0;
        case CV_EXFILEKBYTE: printf("%.1f", (double)rec.exfilebyte / 1024); return 0;
        case CV_FILED: put_filed(rec.file, sizeof rec.file); return all;
        case CV_EXFILED: put_filed(rec.exfile, sizeof rec.exfile); return all;
        case CV_FILE: PUT_FIELD(rec.file); return 0;
        case CV_EXFILE: PUT_FIELD(rec.exfile); return 0;
        case CV_TITLE:
            // With a digit or argument, the title is cut to atoi(arg) by putsn. For "$_title(20)"
            // that is 20. A digit with no argument gives a limit of 0, so nothing is written.
            if (tail.variant || tail.has_arg) {
                int limit = atoi(tail.arg);
                if (limit > 0) {
                    char title[sizeof rec.title];
                    putsn(copy_field(title, sizeof title, rec.title), limit);
                }
            } else {
                PUT_FIELD(rec.title);
            }
            return all;
        case CV_TEXT: {
            int limit = atoi(tail.arg);
            if (limit < 0) limit = 0;
            // TX_PutText receives a copy of the record, so whatever it changes in the record
            // leaves CurRec as it was.
            _stMRRec copy = rec;
            TX_PutText(cur.fdText, cur.fdList, &cur.IDRec, &copy, tail.variant, limit, stdout);
            return all;
        }
        case CV_TXTBYTE: TPL_PutLong((long)rec.txtbyte); return 0;
        case CV_TXTLINE: TPL_PutLong((long)rec.txtline); return 0;
        case CV_ALIST:
        case CV_AUTOLIST: put_autolist(path, fn); return 0;
        case CV_ADNAME: PUT_FIELD(board.adname); return 0;
        case CV_ADPASS: PUT_FIELD(board.adpass); return 0;
        case CV_ADHOME: {
            char url[sizeof board.adhome];
            put_URL(copy_field(url, sizeof url, board.adhome));
            return 0;
        }
        case CV_ADEMAIL: PUT_FIELD(board.ademail); return 0;
        case CV_HTML:
            // The path can come from the request.
            if (path) put_HTMLAttr(path, stdout);
            return 0;
        case CV_LTYPESEL:
            // The first text labels option 0 and the second option 1. The same holds for the
            // allowsel selector.
            put_flagsel("ltypesel", ID_FLAG_ltypesel, "단계없는 리스트 방식", "다단계 리스트 방식");
            return 0;
        case CV_ALLOWSEL:
            put_flagsel("allowsel", ID_FLAG_allowsel, "모두에게 쓰기 허용", "관리자만 쓰기 허용");
            return 0;
        case CV_LPP: TPL_PutLong(cur.LPP); return 0;
        case CV_ID: PUT_FIELD(board.id); return 0;
        // The four stored address bytes are written in dotted decimal.
        case CV_IP: printf("%d.%d.%d.%d", rec.ip[0], rec.ip[1], rec.ip[2], rec.ip[3]); return 0;
        case CV_PGNO: TPL_PutLong(cur.get_PgNo()); return 0;
        case CV_ENDPGNO: TPL_PutLong(cur.get_EndPgNo()); return 0;
        case CV_RHEAD:
            // Only boards with the ltypesel flag set get the header rows.
            if (board_flag(ID_FLAG_ltypesel)) put_rhead(path, fn);
            return 0;
        case CV_PGNAV: {
            long used = 0;
            if (tail.arg[0]) {
                // The value stays in force for the rest of the request, until TPL_ReleaseSettings
                // restores 10. A value below 1 also gives 10.
                vPGNAV = atoi(tail.arg);
                if (vPGNAV < 1) vPGNAV = 10;
                // With an empty or missing argument nothing is consumed, so "$_pgnav()" leaves
                // "()" in the page.
                used = all;
            }
            put_pgnav(path, fn);
            return used;
        }
        case CV_RLIST:
            // The list is drawn only when ifchk_rlist holds, but the tail is consumed either way.
            if (ifchk_rlist()) put_rlist(tail.variant, path, fn);
            return all;
        case CV_FILTER:
            // The filter comes from the request and is shown in form fields.
            if (cur.pFilter) put_HTMLAttr(cur.pFilter, stdout);
            return 0;
        case CV_NRLIMIT: TPL_PutLong((int)head.nrlimit); return 0;
        case CV_RELPATH: PUT_FIELD(board.relpath); return 0;
        case CV_URPATH: put_checkbox("urpath", ID_FLAG_urpath); return 0;
        case CV_PRPO: put_checkbox("prpo", ID_FLAG_prpo); return 0;
        case CV_ASCEND: put_checkbox("ascend", ID_FLAG_ascend); return 0;
        case CV_ASCREF: put_checkbox("ascref", ID_FLAG_ascref); return 0;
        case CV_NRL: put_checkbox("nrl", ID_FLAG_nrl); return 0;
        // StartTime is the request's start, so every "$_today" on a page shows the same moment.
        case CV_TODAY: put_date(StartTime); return 0;
        case CV_UPLIMIT: TPL_PutLong((long)head.uplimit); return 0;
        case CV_VOCOUNT: TPL_PutLong((long)rec.vocount); return 0;
        case CV_VOVALUE: TPL_PutLong((long)rec.vovalue); return 0;
        case CV_DE_R: put_de_r(); return 0;
        default: return 0;
    }
}
