// The template engine: expansion of page templates to standard output.
//
// Every scan is bounded: the engine keeps the bounds of the buffer being
// expanded (the page template, an included file, a setting value, an
// argument copy) and no step reads past its end. `TPL_Avail(p)` tells how many
// bytes are left from `p` to the end of that buffer; the scanners of settings,
// commands and conditionals take it as their `avail` argument.
#pragma once
#include <cstdio>
#include <ctime>

typedef void (*HiddenFn)();

// ---- expansion core (expand.cpp) ----------------------------------------
// Renders one page: header, pre-scan, expansion, banner and trailer.
void analysis_send_html(const char* path, HiddenFn fn);
// Writes the content-type header, loads the template once and applies the
// page length set anywhere in it.
void analysis_html(const char* path);
void send_html(const char* path, HiddenFn fn);
// Expands `len` bytes of `text`; returns the number of bytes consumed.
long convert_put(const char* text, long len, const char* path, HiddenFn fn);
void include_file(const char* path, const char* caller_path, HiddenFn fn);
// Writes the directory prefix after a path tag when the quoted value that
// follows is relative; returns the bytes of `text` consumed.
int put_absdir(const char* text, long avail, const char* prefix);
// Bytes from `p` to the end of the buffer being expanded (0 outside one).
long TPL_Avail(const char* p);

extern long PUB_HTMLSIZE;
extern char pID_Buff[21];
extern const char* FICON_DIR;        // "mr_ficon"
extern const char* FMTSTR_checkbox;  // checkbox widget format
extern const char* STR_checked;      // "checked"
extern const char* STR_selected;     // "selected"
constexpr int TPL_INCLUDE_DEPTH = 16;  // deepest $_include nesting
constexpr int TPL_PREFIX_MAX = 92;     // longest directory prefix kept
constexpr int TPL_ARG_MAX = 1023;      // longest token argument kept

// One entry of the variable table: keyword, its length and its code.
struct _stCvtCmd {
    const char* keyword;
    unsigned char len;
    unsigned char code;
};
// The variable table in lookup order (longer keywords ahead of their
// prefixes), ended by an entry with a null keyword.
extern const _stCvtCmd CvtCmds[];
// The first variable whose keyword starts `text` (letter case ignored), with
// at most `avail` bytes readable; null when none does.
const _stCvtCmd* find_CvtCmd(const char* text, long avail);
// Handles the token of `cmd`; `text` points right after its keyword and
// `avail` bytes of it may be read. Returns the bytes consumed after the keyword.
long put_CvtCmd(const _stCvtCmd* cmd, const char* text, long avail, const char* path,
                HiddenFn fn);
// Writes a number in decimal to the page (what printf's "%ld" writes).
void TPL_PutLong(long v);
// Writes `n` bytes to the page: short pieces byte by byte into the stdio
// buffer, which costs less than a call through fwrite, longer ones at once.
inline void TPL_PutBytes(const char* p, size_t n) {
    if (n > 24) {
        fwrite_unlocked(p, 1, n, stdout);
        return;
    }
    for (size_t i = 0; i < n; ++i) putchar_unlocked(p[i]);
}
// Writes a short zero-terminated text to the page.
inline void TPL_PutText(const char* text) {
    for (; *text; ++text) putchar_unlocked(*text);
}
// The banner comment written after every page.
extern const char* TPL_BANNER;

// ---- conditionals (cond.cpp) -----------------------------------------------
// `text` points after "$_if(" (either form); returns the bytes consumed.
int if_cmd(const char* text, long avail, const char* path, HiddenFn fn);
bool ifchk_rec();
bool ifchk_home();
bool ifchk_email();
bool ifchk_file();
bool ifchk_exfile();
bool ifchk_pgup();
bool ifchk_pgdn();
bool ifchk_up();
bool ifchk_down();
bool ifchk_plink();
bool ifchk_nlink();
bool ifchk_flink();
bool ifchk_llink();
bool ifchk_rlink();
bool ifchk_rlist();
bool ifchk_linknew();
bool ifchk_curr();
bool ifchk_new();
bool ifchk_today();
bool ifchk_nrl();

// ---- settings and commands (settings.cpp, commands.cpp) -------------------
// `mode` 0: the pre-scan (only the page length applies); 1: expansion.
int set_cmd(const char* text, long avail, char mode);
void set_PGNAV(char* value);
int run_cmd(const char* text, long avail);
int cmd_cmd(const char* text, long avail, const char* path);
// Releases every setting string and restores the defaults (request end).
void TPL_ReleaseSettings();
extern const char* PTR_pgnav[16];
extern int vPGNAV;
// Whether `keyword` (lower case, `len` bytes) stands at `text`, letter case
// ignored, within the `avail` bytes left.
bool tpl_match_keyword(const char* text, long avail, const char* keyword, int len);
// Bytes of `text` before the `close` token that balances the start, every
// `open` token (may be null) opening a nested pair; `avail` when there is none.
// Never reads past `avail` bytes.
long tpl_cnt_until(const char* text, long avail, const char* open, const char* close);

// ---- dates (datefmt.cpp) ---------------------------------------------------
void put_DateByFormat(const char* format, const time_t* when);

// ---- list and navigation renderers (lists.cpp) ----------------------------
void put_autolist(const char* path, HiddenFn fn);
void put_randlist(const char* path, HiddenFn fn);
void put_rlist(int type, const char* path, HiddenFn fn);
void put_rhead(const char* path, HiddenFn fn);
void put_pgnav(const char* path, HiddenFn fn);
void put_idlist(const char* target);
void put_idlist2();
void put_pglist(const char* target);
extern int _ALineLoop;
extern char _PreLevels[100];
