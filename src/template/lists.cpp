// List and navigation renderers: page of posts, random posts, reply lists,
// tree heads, page navigation and the board and page selects.
//
// Row layouts come from the five-slot row formats of the settings; every row
// is expanded by convert_put with the cursor standing on that row's post, so
// record variables and conditionals work inside rows.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "cgi/output.h"
#include "cursor/mrrec.h"
#include "entry/globals.h"
#include "registry/idfile.h"
#include "template/template.h"
#include "util/rawio.h"

int _ALineLoop = 0;
char _PreLevels[100] = {};

namespace {

// Deepest reply level a reply list descends to; a sound tree stays below it,
// so only a damaged list file (a link cycle) reaches it.
constexpr int RLIST_MAX_DEPTH = 100;

// How deeply the list renderers may run inside each other's rows (a reply
// list inside a row of the page list is the usual case). A row that names its
// own list would otherwise recurse without end.
constexpr int LIST_NEST_MAX = 4;
int list_nesting = 0;

// Rows written since the outermost list began. Lists inside rows multiply:
// four levels of a thousand rows each would be a trillion rows, so past this
// many the remaining rows of that list are left out.
constexpr long LIST_ROWS_MAX = 100000;
long list_rows = 0;

struct NestGuard {
    bool ok;
    NestGuard() : ok(list_nesting < LIST_NEST_MAX) {
        if (ok && list_nesting == 0) list_rows = 0;
        if (ok) ++list_nesting;
    }
    ~NestGuard() {
        if (ok) --list_nesting;
    }
};

// The cursor could not follow a reply link: the list cannot go on.
[[noreturn]] void rlist_fail() {
    MHTMLIB_MSG(1670, true, nullptr, 0, nullptr);
    abort();   // not reached: the message page ends the request
}

void measure(char* const slots[5], long lens[5]) {
    for (int i = 0; i < 5; ++i) lens[i] = slots[i] ? (long)strlen(slots[i]) : 0;
}

// Expands the row format at _ALineLoop and moves on to the next format;
// back to the first when the next slot is unset or past the last.
// The row is expanded from a copy of its format: a row may set the very
// format it came from (or a longer or shorter one in another slot), which
// frees the stored text while it is being expanded.
void put_row(char* const slots[5], const long*, const char* path, HiddenFn fn) {
    if (_ALineLoop < 0 || _ALineLoop > 4) _ALineLoop = 0;
    const int k = _ALineLoop;
    if (slots[k] && ++list_rows <= LIST_ROWS_MAX) {
        const std::string row(slots[k]);
        convert_put(row.data(), (long)row.size(), path, fn);
    }
    // The row may have run another list that left _ALineLoop anywhere.
    _ALineLoop = k + 1;
    if (_ALineLoop > 4 || !slots[_ALineLoop]) _ALineLoop = 0;
}

// Page links looked up together (their index entries are read at once).
constexpr int PGNAV_BATCH = 128;

const char* sym(int k) { return PTR_pgnav[k] ? PTR_pgnav[k] : ""; }


void put_page_digits(int q) {
    char digits[16];
    snprintf(digits, sizeof digits, "%d", q);
    for (const char* d = digits; *d; ++d) TPL_PutText(sym(2 + (*d - '0')));
}

// Percent-encodes every byte but letters, digits and - . _ ~ / so the text
// can stand inside a quoted script string in an attribute.
void put_URLPart(const char* text) {
    for (const unsigned char* s = (const unsigned char*)text; *s; ++s) {
        const unsigned char c = *s;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~' || c == '/')
            putchar_unlocked(c);
        else
            printf("%%%02X", c);
    }
}

void put_attr(const char* text) { put_HTMLAttr(text, stdout); }

// The start of a page link; the board ID is percent-encoded, so an ID with
// quotes or "&" neither leaves the attribute nor splits the query.
void put_pgnav_href(long fno) {
    TPL_PutText("<a href=\"");
    TPL_PutText(CGI_NAME);
    TPL_PutText("?id=");
    put_URLPart(PubMRRec.IDRec.id);
    TPL_PutText("&fno=");
    TPL_PutLong(fno);
    TPL_PutText("\">");
}

void put_pgnav_link(long fno, const char* symbol) {
    put_pgnav_href(fno);
    TPL_PutText(symbol);
    TPL_PutText("</a>");
}

// Walks the registry entries in file order, reading them a block at a time.
template <typename F>
void for_each_board(F each) {
    MRRecClass& cur = PubMRRec;
    const long count = cur.IDHead.id_count;
    if (count <= 0) return;
    if (cur.fdID == -1) {
        _stIDRec rec;
        _load_IDRec_curpos(cur.fdID, &rec);   // reports the missing registry
        return;
    }
    constexpr long BLOCK = 16;
    _stIDRec block[BLOCK];
    for (long i = 0; i < count; i += BLOCK) {
        const long n = count - i < BLOCK ? count - i : BLOCK;
        const long off = ID_FIRST_ENTRY + i * ID_ENTRY_SIZE;
        const long got = pread_full(cur.fdID, block, n * ID_ENTRY_SIZE, off) / ID_ENTRY_SIZE;
        for (long j = 0; j < got; ++j) {
            block[j].fptr = (int32_t)(off + j * ID_ENTRY_SIZE);
            each(block[j]);
        }
        // An entry the file does not hold in whole.
        if (got < n) MHTMLIB_MSG(1600, true, nullptr, 0, nullptr);
    }
}

// Lists one reply level from the cursor's post, with the levels below it for
// the variants that list whole subtrees. `budget` counts the rows still
// allowed.
void sub_put_rlist(const long* lens, int type, const char* path, HiddenFn fn, int depth,
                   long* budget) {
    MRRecClass& cur = PubMRRec;
    if (depth >= RLIST_MAX_DEPTH) return;
    const bool subtrees = type != 3 && type != 4;
    for (;;) {
        if (*budget <= 0) return;
        --*budget;
        put_row(PTR_rlist, lens, path, fn);
        if (subtrees && cur.CurRec.first_link != 0) {
            const long here = cur.get_FNo(POS_CURR, 0);
            // The post the replies hang from, as the cursor read it a moment
            // ago: while the cursor stays on its board it comes back from here
            // instead of being read again.
            const _stMRRec here_rec = cur.CurRec;
            const long here_rno = cur.RNo;
            char board[sizeof cur.IDRec.id];
            memcpy(board, cur.IDRec.id, sizeof board);
            if (!cur.go_FirstLink()) rlist_fail();
            sub_put_rlist(lens, type, path, fn, depth + 1, budget);
            if (here != 0 && memcmp(board, cur.IDRec.id, sizeof board) == 0 && cur.check()) {
                cur.FNo = here;
                cur.RNo = here_rno;
                cur.CurRec = here_rec;
            } else {
                cur.set_FNo(here);
            }
        }
        if (!cur.go_NextLink()) return;
    }
}

}  // namespace

void put_autolist(const char* path, HiddenFn fn) {
    NestGuard nest;
    if (!nest.ok) return;
    MRRecClass& cur = PubMRRec;
    long lens[5];
    measure(PTR_aline, lens);
    _ALineLoop = 0;
    int count = 0;
    bool more = cur.go_CurrRec();
    // The page's index entries are read together; the moves below take them
    // from there.
    struct Forget {
        MRRecClass& cur;
        ~Forget() { cur.forget_PageEntries(); }
    } forget{cur};
    if (more) cur.read_PageEntries();
    while (more) {
        put_row(PTR_aline, lens, path, fn);
        if (++count >= cur.LPP) break;
        more = cur.go_PrevRec();
    }
}

void put_randlist(const char* path, HiddenFn fn) {
    NestGuard nest;
    if (!nest.ok) return;
    MRRecClass& cur = PubMRRec;
    srand((unsigned)time(nullptr));
    long lens[5];
    measure(PTR_aline, lens);
    _ALineLoop = 0;
    if (!cur.go_CurrRec()) return;
    const long total = cur.LIdxHead.count;
    if (total <= 0) return;   // nothing to draw from
    for (int count = 0; count < cur.LPP; ++count) {
        if (!cur.set_RNo(rand() % total + 1)) return;
        put_row(PTR_aline, lens, path, fn);
    }
}

void put_rlist(int type, const char* path, HiddenFn fn) {
    NestGuard nest;
    if (!nest.ok) return;
    MRRecClass& cur = PubMRRec;
    const long start_fno = cur.get_FNo(POS_CURR, 0);
    const int start_loop = _ALineLoop;
    long lens[5];
    measure(PTR_rlist, lens);

    // A sound list never shows more posts than its file has slots; a link
    // cycle in a damaged file ends there instead of running on. The slots
    // counted are those the file really holds: a damaged header may claim
    // billions.
    long budget = cur.ListHead.slots > 0 ? cur.ListHead.slots : 1;
    struct stat st;
    if (cur.fdList != -1 && fstat(cur.fdList, &st) == 0) {
        const long in_file =
            st.st_size > FirstRec_fptr ? (st.st_size - FirstRec_fptr + MR_REC_SIZE - 1) / MR_REC_SIZE : 1;
        if (budget > in_file) budget = in_file;
    }

    switch (type) {
    case 0:
        if (cur.CurRec.parent_link != 0 && !cur.go_ParentLink()) rlist_fail();
        break;
    case 1:
    case 3:
        // Back to the first sibling in display order, whichever way the
        // board orders its replies.
        for (long steps = budget; steps > 0 && cur.get_FNo(POS_PLINK, 0) != 0; --steps)
            if (!cur.go_PrevLink()) rlist_fail();
        break;
    case 2:
    case 4:
        if (cur.get_FNo(POS_FLINK, 0) == 0) return;
        if (!cur.go_FirstLink()) rlist_fail();
        break;
    default:
        break;
    }

    sub_put_rlist(lens, type, path, fn, 0, &budget);

    cur.set_FNo(start_fno);
    _ALineLoop = start_loop;
}

void put_rhead(const char* path, HiddenFn) {
    MRRecClass& cur = PubMRRec;
    if (cur.CurRec.parent_link == 0) return;
    // Counts as a list: a head format that writes a head would recurse
    // without end.
    NestGuard nest;
    if (!nest.ok) return;
    const int k = (_ALineLoop >= 0 && _ALineLoop <= 4) ? _ALineLoop : 0;
    // Copies of the formats: a head may set the head formats while it is
    // expanded, which frees the stored texts.
    // Formats are short: a copy lives in the object itself, a longer one on
    // the heap.
    struct Fmt {
        bool set = false;
        char small[120];
        std::string big;
        const char* data = nullptr;
        size_t len = 0;
        Fmt() = default;
        Fmt(const Fmt& o) { *this = o; }
        Fmt& operator=(const Fmt& o) {
            if (this != &o) {
                set = o.set;
                big = o.big;
                len = o.len;
                if (o.data == o.small) memcpy(small, o.small, len + 1);
                data = o.data == o.small ? small : big.data();
            }
            return *this;
        }
    };
    auto pick = [k](char* const slots[5]) {
        Fmt f;
        const char* s = slots[k] ? slots[k] : slots[0];
        if (s) {
            f.set = true;
            f.len = strlen(s);
            if (f.len < sizeof f.small) {
                memcpy(f.small, s, f.len + 1);
                f.data = f.small;
            } else {
                f.big = s;
                f.data = f.big.data();
            }
        }
        return f;
    };
    const Fmt last_fmt = pick(PTR_rheada);
    const Fmt ended_fmt = pick(PTR_rheadb);
    Fmt more_fmt = pick(PTR_rheadc);
    Fmt goes_on_fmt = pick(PTR_rheadd);
    if (!more_fmt.set) more_fmt = last_fmt;
    if (!goes_on_fmt.set) goes_on_fmt = ended_fmt;
    const Fmt* last = last_fmt.set ? &last_fmt : nullptr;
    const Fmt* ended = ended_fmt.set ? &ended_fmt : nullptr;
    const Fmt* more = more_fmt.set ? &more_fmt : nullptr;
    const Fmt* goes_on = goes_on_fmt.set ? &goes_on_fmt : nullptr;

    const int lev = cur.CurRec.lev;
    auto put = [path](const Fmt* fmt) {
        convert_put(fmt->data, (long)fmt->len, path, pub_hidden);
    };

    // Only depths below 100 have a flag; deeper ones draw no filler.
    if (ended && goes_on) {
        for (int i = 1; i < lev && i < (int)sizeof _PreLevels; ++i)
            put(_PreLevels[i] ? goes_on : ended);
    }
    if (last) {
        const bool ascref = (cur.IDRec.flags & ID_FLAG_ascref) != 0;
        const bool followed = (ascref ? cur.CurRec.next_link : cur.CurRec.prev_link) != 0;
        put(followed ? more : last);
        if (lev < (int)sizeof _PreLevels) _PreLevels[lev] = followed ? 1 : 0;
    }
}

void put_pgnav(const char*, HiddenFn) {
    MRRecClass& cur = PubMRRec;
    const int p = cur.get_PgNo();
    const int e = cur.get_EndPgNo();
    const int n = vPGNAV >= 1 ? vPGNAV : 10;
    // Group bounds in 64 bits: a template may ask for groups of up to
    // INT_MAX pages, and the end of such a group lies beyond int.
    const long long s = ((long long)(p - 1) / n) * n + 1;

    if (s > 1) {
        put_pgnav_link(cur.get_FNo(POS_TOPPG, 0), sym(0));
        put_pgnav_link(cur.get_FNo(POS_PAGE, (int)(s - 1)), sym(1));
    }
    // The page tops of the group, read together.
    const long long last = s + n - 1 < e ? s + n - 1 : e;
    long tops[PGNAV_BATCH];
    for (long long q = s; q <= last; ++q) {
        if ((q - s) % PGNAV_BATCH == 0) {
            const long long to = q + PGNAV_BATCH - 1 < last ? q + PGNAV_BATCH - 1 : last;
            cur.get_PageFNos((int)q, (int)to, tops);
        }
        put_pgnav_href(tops[(q - s) % PGNAV_BATCH]);
        put_page_digits((int)q);
        if (q == p) TPL_PutText(sym(14));
        TPL_PutText("</a>");
        TPL_PutText(sym(15));
    }
    if (e >= s + n) {
        put_pgnav_link(cur.get_FNo(POS_PAGE, (int)(s + n)), sym(12));
        put_pgnav_link(cur.get_FNo(POS_ENDPG, 0), sym(13));
    }
}

void put_idlist(const char* target) {
    const char* win = (target && *target) ? target : "_self";
    printf("<SELECT NAME='idlist' onChange=\"window.open(this.options[this.selectedIndex].value, "
           "'%s');\">",
           win);
    const char* current = PubMRRec.IDRec.id;
    for_each_board([current](const _stIDRec& rec) {
        printf("<OPTION %s VALUE='%s?id=", strcmp(rec.id, current) == 0 ? "SELECTED" : "",
               CGI_NAME);
        put_attr(rec.id);
        fputs("'>", stdout);
        put_attr(rec.idname);
        fputs("</OPTION>\n", stdout);
    });
    fputs("</SELECT>\n", stdout);
}

void put_idlist2() {
    printf("<SELECT NAME='%s'>", "idstr");
    const char* current = PubMRRec.IDRec.id;
    for_each_board([current](const _stIDRec& rec) {
        printf("<OPTION %s VALUE='", strcmp(rec.id, current) == 0 ? "selected" : "");
        put_attr(rec.id);
        fputs("'>", stdout);
        put_attr(rec.id);
        putchar('[');
        put_attr(rec.idname);
        fputs("]</OPTION>\n", stdout);
    });
    fputs("</SELECT>\n", stdout);
}

void put_pglist(const char* target) {
    MRRecClass& cur = PubMRRec;
    const int p = cur.get_PgNo();
    const int e = cur.get_EndPgNo();
    const int f = p - 50 < 1 ? 1 : p - 50;
    const int t = e - p <= 50 ? e : p + 50;
    const char* win = (target && *target) ? target : "_self";
    const char* html = (pHTML && *pHTML) ? pHTML : cur.IDRec.mainhtml;

    printf("<SELECT NAME='pglist' onChange=\"window.open('%s?id=", CGI_NAME);
    put_URLPart(cur.IDRec.id);
    fputs("&html=", stdout);
    put_URLPart(html);
    printf("&fno='+this.options[this.selectedIndex].value, '%s');\">", win);
    long tops[PGNAV_BATCH];
    for (int q = f; q <= t; ++q) {
        if ((q - f) % PGNAV_BATCH == 0)
            cur.get_PageFNos(q, (long)q + PGNAV_BATCH - 1 < t ? q + PGNAV_BATCH - 1 : t, tops);
        const char* mark = "";
        if (q == f && f != 1)
            mark = "△";
        else if (q == p)
            mark = "◁";
        else if (q == t && t != e)
            mark = "▽";
        TPL_PutText(q == p ? "<OPTION SELECTED VALUE='" : "<OPTION  VALUE='");
        TPL_PutLong(tops[(q - f) % PGNAV_BATCH]);
        TPL_PutText("'>");
        TPL_PutLong(q);
        putchar_unlocked('/');
        TPL_PutLong(e);
        TPL_PutText(" PAGE ");
        TPL_PutText(mark);
        TPL_PutText("</OPTION>\n");
    }
    fputs("</SELECT>\n", stdout);
}
