// Template settings: "$_set_" keyword [index] "{'" value "'}".
//
// A setting stores a heap copy of its value for the rest of the request: the
// date picture, the row formats of the list renderers (five slots per kind),
// the page-navigation symbols, or the page length of the cursor. Every scan
// here is bounded by `avail`, the bytes left in the buffer being expanded.
#include <cstdlib>
#include <cstring>

#include "cgi/output.h"
#include "cursor/mrrec.h"
#include "entry/globals.h"
#include "template/template.h"

namespace {

const char* const DefaultPgnav[16] = {"◀", "◁", "0", "1", "2", "3", "4", "5",
                                      "6", "7", "8", "9", "▷", "▶", "▲", "/"};

// The value the navigation symbols point into (owned here; null while the
// defaults are in force).
char* PgnavCopy = nullptr;

enum SetCode { S_DATEF = 1, S_ALINE, S_ALIST, S_LPP, S_RHEADA, S_RHEADB, S_RHEADC, S_RHEADD,
               S_RLIST, S_PGNAV, S_DUMMY };

struct SetCmd {
    const char* keyword;
    unsigned char len;
    unsigned char code;
};

const SetCmd SetCmds[] = {
    {"datef", 5, S_DATEF},   {"aline", 5, S_ALINE},   {"alist", 5, S_ALIST},
    {"lpp", 3, S_LPP},       {"rheada", 6, S_RHEADA}, {"rheadb", 6, S_RHEADB},
    {"rheadc", 6, S_RHEADC}, {"rheadd", 6, S_RHEADD}, {"rlist", 5, S_RLIST},
    {"pgnav", 5, S_PGNAV},   {"dummy", 5, S_DUMMY},   {nullptr, 0, 0},
};

constexpr long INDEX_MAX = 29;  // longest slot index text kept

void set_default_pgnav() {
    for (int i = 0; i < 16; ++i) PTR_pgnav[i] = DefaultPgnav[i];
}

char** slots_of(int code) {
    switch (code) {
        case S_ALINE:
        case S_ALIST: return PTR_aline;
        case S_RHEADA: return PTR_rheada;
        case S_RHEADB: return PTR_rheadb;
        case S_RHEADC: return PTR_rheadc;
        case S_RHEADD: return PTR_rheadd;
        case S_RLIST: return PTR_rlist;
        default: return nullptr;
    }
}

// The number at the start of at most `n` bytes that need not be
// zero-terminated; -1 for one too large to name a slot.
int bounded_atoi(const char* text, long n) {
    char buf[32];
    long k = n < (long)sizeof buf - 1 ? n : (long)sizeof buf - 1;
    if (k < 0) k = 0;
    memcpy(buf, text, (size_t)k);
    buf[k] = '\0';
    const long v = strtol(buf, nullptr, 10);
    return v < -1000 || v > 1000 ? -1 : (int)v;
}

}  // namespace

const char* PTR_pgnav[16] = {"◀", "◁", "0", "1", "2", "3", "4", "5",
                             "6", "7", "8", "9", "▷", "▶", "▲", "/"};
int vPGNAV = 10;

bool tpl_match_keyword(const char* text, long avail, const char* keyword, int len) {
    if (len > avail) return false;
    for (int i = 0; i < len; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (c != keyword[i]) return false;
    }
    return true;
}

long tpl_cnt_until(const char* text, long avail, const char* open, const char* close) {
    const long open_len = open ? (long)strlen(open) : 0;
    const long close_len = (long)strlen(close);
    long depth = 0;
    long i = 0;
    long next_close = -1;   // the next byte from i on that begins `close`
    while (i < avail) {
        // Only a byte that begins the closing or the opening token matters:
        // skip to the next one.
        if (next_close < i) {
            const void* pc = memchr(text + i, close[0], (size_t)(avail - i));
            next_close = pc ? (const char*)pc - text : avail;
        }
        long next = next_close;
        if (open_len > 0 && next > i) {
            const void* po = memchr(text + i, open[0], (size_t)(next - i));
            if (po) next = (const char*)po - text;
        }
        i = next;
        if (i >= avail) break;
        if (text[i] == close[0]) {
            if (i + close_len <= avail && memcmp(text + i, close, (size_t)close_len) == 0) {
                if (depth == 0) return i;
                i += close_len;
                --depth;
                continue;
            }
            ++i;   // a byte that begins the closing token never opens a pair
            continue;
        }
        if (open_len > 0 && text[i] == open[0] && i + open_len <= avail &&
            memcmp(text + i, open, (size_t)open_len) == 0) {
            i += open_len;
            ++depth;
        } else {
            ++i;
        }
    }
    return avail;
}

int set_cmd(const char* text, long avail, char mode) {
    if (!text || avail <= 0) return 0;
    const SetCmd* cmd = nullptr;
    for (const SetCmd* c = SetCmds; c->keyword; ++c) {
        if (tpl_match_keyword(text, avail, c->keyword, c->len)) {
            cmd = c;
            break;
        }
    }
    if (!cmd) return 0;

    // Slot index: whatever stands between the keyword and "{'".
    long pos = cmd->len;
    long index_len = 0;
    if (pos < avail && text[pos] != '{') {
        const long until = tpl_cnt_until(text + pos, avail - pos, nullptr, "{'");
        index_len = until < INDEX_MAX ? until : INDEX_MAX;
    }
    const char* index_text = text + pos;
    pos += index_len + 2;  // the index and "{'"

    // The value runs to the "'}" that balances its "{'", or to the end.
    long value_len = 0;
    if (pos < avail) value_len = tpl_cnt_until(text + pos, avail - pos, "{'", "'}");
    const char* value = text + (pos < avail ? pos : avail);
    if (value_len < 1) MHTMLIB_MSG(1490, true, nullptr, 0, nullptr);

    long consumed = (long)cmd->len + index_len + value_len + 4;
    if (consumed > avail) consumed = avail;

    // The pre-scan applies only the page length, so it governs the whole page.
    if (mode == 0 && cmd->code != S_LPP) return (int)consumed;

    char* copy = (char*)malloc((size_t)value_len + 1);
    if (!copy) MHTMLIB_MSG(1500, true, nullptr, 0, nullptr);
    memcpy(copy, value, (size_t)value_len);
    copy[value_len] = '\0';

    switch (cmd->code) {
        case S_DATEF:
            if (PTR_datef != DEF_datef) free(const_cast<char*>(PTR_datef));
            PTR_datef = copy;
            break;
        case S_LPP:
            PubMRRec.set_vLPP(atoi(copy));
            if (PubMRRec.LPP < 1) PubMRRec.LPP = 15;
            free(copy);
            break;
        case S_PGNAV:
            set_PGNAV(copy);
            free(PgnavCopy);
            PgnavCopy = copy;
            break;
        case S_DUMMY: free(copy); break;
        default: {
            char** slots = slots_of(cmd->code);
            int index = bounded_atoi(index_text, index_len);
            if (index < 0 || index > 4) index = 0;
            free(slots[index]);
            slots[index] = copy;
            break;
        }
    }
    return (int)consumed;
}

void set_PGNAV(char* value) {
    char* p = value;
    for (int k = 0; k < 16; ++k) {
        if (!p || !*p) {
            PTR_pgnav[k] = "";
            continue;
        }
        PTR_pgnav[k] = p;
        // The first byte always belongs to the symbol, even a comma.
        char* q = p + 1;
        while (*q && *q != ',') ++q;
        if (*q == ',') {
            *q = '\0';
            p = q + 1;
        } else {
            p = q;
        }
    }
}

void TPL_ReleaseSettings() {
    if (PTR_datef != DEF_datef) free(const_cast<char*>(PTR_datef));
    PTR_datef = DEF_datef;
    char** arrays[] = {PTR_aline, PTR_rlist, PTR_rheada, PTR_rheadb, PTR_rheadc, PTR_rheadd};
    for (char** a : arrays) {
        for (int i = 0; i < 5; ++i) {
            free(a[i]);
            a[i] = nullptr;
        }
    }
    set_default_pgnav();
    free(PgnavCopy);
    PgnavCopy = nullptr;
    vPGNAV = 10;
}
