// The record cursor: board selection, the search filter, the three numbers of
// a post (file position, slot number, display number) and page arithmetic.
#include "cursor/mrrec.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cgi/output.h"
#include "store/ldx.h"
#include "store/mrlist.h"
#include "store/mrtext.h"
#include "util/strutil.h"

MRRecClass PubMRRec;

namespace {
constexpr int DEFAULT_LPP = 15;

// Lines per page actually used: page arithmetic needs at least one line.
int usable_lpp(long lpp) { return lpp >= 1 ? (int)lpp : DEFAULT_LPP; }

bool has_flag(const _stIDRec& board, uint8_t flag) { return (board.flags & flag) != 0; }

// Substring test ignoring ASCII letter case; an empty field or pattern never matches.
bool contains(const char* field, const char* pattern) {
    if (!field || !pattern || !*field || !*pattern) return false;
    return stristr(field, pattern) != nullptr;
}

void close_fd(int& fd) {
    if (fd != -1) {
        close(fd);
        fd = -1;
    }
}

// A slot number read from the files (an index entry, a reply link) may name a
// slot that another request added after this one loaded the list header: the
// header is loaded again before the number counts as past the end.
void see_new_slots(int fd, _stMRHead* head, long fno) {
    if (fno > head->slots) MR_LoadHead(fd, head);
}

// Index entries of the page being listed (read_PageEntries): display numbers
// first .. first+n-1 of the cursor `owner`.
constexpr long PAGE_ENTRIES_MAX = 1024;
struct PageEntries {
    const MRRecClass* owner = nullptr;
    long first = 0;
    long n = 0;
    int32_t e[PAGE_ENTRIES_MAX];
};
PageEntries page_entries;

// The blocks read ahead belong to the descriptors being closed.
void forget_read_ahead() {
    MR_DiscardAhead();
    TX_DiscardAhead();
}
}  // namespace

MRRecClass::MRRecClass()
    : fdID(-1), fdList(-1), fdText(-1), fdLIdx(-1), LPP(DEFAULT_LPP), FilterCode(0),
      pFilter(nullptr), FNo(0), RNo(0), vLPP(0), BkRNo(0), pBkID(nullptr) {
    memset(&IDHead, 0, sizeof IDHead);
    memset(&IDRec, 0, sizeof IDRec);
    memset(&ListHead, 0, sizeof ListHead);
    memset(&CurRec, 0, sizeof CurRec);
    memset(&LIdxHead, 0, sizeof LIdxHead);
    memset(&BkRec, 0, sizeof BkRec);
}

MRRecClass::~MRRecClass() {
    Release();
    free(pBkID);
    pBkID = nullptr;
}

void MRRecClass::Release() {
    close_fd(fdID);
    close_fd(fdList);
    close_fd(fdText);
    _LDX_Close();
    forget_read_ahead();
}

bool MRRecClass::check() {
    if (fdID != -1 && fdList != -1 && ListHead.count != 0) return true;
    FNo = 0;
    RNo = 0;
    memset(&CurRec, 0, sizeof CurRec);
    return false;
}

void MRRecClass::LoadIDHead() {
    if (fdID != -1) return;
    fdID = open_IDFile();
    load_IDHead(fdID, &IDHead);
}

void MRRecClass::set_ID(const char* id, const char* filter, int filtercode) {
    LoadIDHead();

    close_fd(fdList);
    close_fd(fdText);
    _LDX_Close();
    forget_read_ahead();

    if (id)
        load_ID(fdID, id, &IDRec);
    else
        load_FirstID(fdID, &IDRec);

    if (has_flag(IDRec, ID_FLAG_urpath)) {
        // The board keeps its own copies of the default templates in relpath.
        struct {
            char* field;
            size_t width;
            const char* name;
        } names[] = {{IDRec.mainhtml, sizeof IDRec.mainhtml, DEF_MAIN_HTML},
                     {IDRec.viewhtml, sizeof IDRec.viewhtml, DEF_VIEW_HTML},
                     {IDRec.edithtml, sizeof IDRec.edithtml, DEF_EDIT_HTML},
                     {IDRec.passhtml, sizeof IDRec.passhtml, DEF_PASS_HTML}};
        char path[sizeof IDRec.relpath + 128];
        for (auto& n : names) {
            snprintf(path, sizeof path, "%s/%s", IDRec.relpath, n.name);
            copy_field(n.field, n.width, path);
        }
    }

    // A template's request wins over the board's setting; neither may leave
    // the page arithmetic without a line per page.
    LPP = vLPP != 0 ? usable_lpp(vLPP) : usable_lpp(IDRec.deflpp);

    fdList = MR_Open(&IDRec, &ListHead);
    fdText = TX_FileOpen(fdList, &IDRec);
    _LDX_Open(&IDRec, &ListHead);

    memset(&CurRec, 0, sizeof CurRec);
    FNo = 0;
    RNo = 0;
    pFilter = filter;
    FilterCode = filtercode;

    MR_IncAccessCount(fdList, &ListHead);
    go_LastRec();
}

void MRRecClass::clear_Filter() {
    pFilter = nullptr;
    FilterCode = 0;
}

bool MRRecClass::FilterCheck() {
    if (!check()) return false;
    if (!pFilter || FilterCode == 0) return true;
    const bool all = FilterCode == 6;
    if ((all || FilterCode == 1) && contains(CurRec.name, pFilter)) return true;
    if ((all || FilterCode == 2) && contains(CurRec.id, pFilter)) return true;
    if ((all || FilterCode == 3) && contains(CurRec.title, pFilter)) return true;
    if ((all || FilterCode == 5) &&
        (contains(CurRec.file, pFilter) || contains(CurRec.exfile, pFilter)))
        return true;
    // The body is searched last: it is the only test that reads the text file.
    if ((all || FilterCode == 4) && *pFilter)
        return TX_TextSearch(fdText, fdList, &IDRec, &CurRec, pFilter);
    return false;
}

long MRRecClass::get_RNo(int code) {
    if (!check()) return 0;
    const long t = LIdxHead.count;
    const long r = RNo;
    const long L = usable_lpp(LPP);
    const bool asc = has_flag(IDRec, ID_FLAG_ascend);
    // Top of the page holding r (display numbers run from the list head).
    const long top = asc ? ((r - 1) / L) * L + 1 : (t - r) % L + r;
    long n;
    switch (code) {
        case POS_FIRST: n = asc ? t : (t > 0 ? 1 : 0); break;
        case POS_LAST: n = asc ? (t > 0 ? 1 : 0) : t; break;
        case POS_NEXT:
            if (asc)
                n = r > 1 ? r - 1 : 0;
            else
                n = r < t ? r + 1 : 0;
            break;
        case POS_PREV:
            if (asc)
                n = r < t ? r + 1 : 0;
            else
                n = r > 1 ? r - 1 : 0;
            break;
        case POS_PREVPG:
            if (asc)
                n = top + L <= t ? top + L : 0;
            else
                n = top - L >= 0 ? top - L : 0;
            break;
        case POS_NEXTPG:
            if (asc)
                n = top - L >= 0 ? top - L : 0;
            else
                n = top + L <= t ? top + L : 0;
            break;
        case POS_CURRPG: n = top; break;
        default: n = r; break;
    }
    // Only entries of the index are display numbers; anything else means none.
    return n >= 1 && n <= t ? n : 0;
}

long MRRecClass::get_FNo(int code, int pgno) {
    if (!check()) return 0;
    const long t = LIdxHead.count;
    const long L = usable_lpp(LPP);
    const bool asc = has_flag(IDRec, ID_FLAG_ascend);
    const bool ascref = has_flag(IDRec, ID_FLAG_ascref);
    long b;
    switch (code) {
        case POS_FIRST:
        case POS_LAST:
        case POS_NEXT:
        case POS_PREV:
        case POS_PREVPG:
        case POS_NEXTPG: b = get_RNo(code); break;
        case POS_TOPPG: b = asc ? 1 : t; break;
        case POS_ENDPG:
            if (asc)
                b = ((long)get_EndPgNo() - 1) * L + 1;
            else
                b = t % L == 0 ? L : t % L;
            break;
        case POS_PAGE: b = asc ? ((long)pgno - 1) * L + 1 : t - ((long)pgno - 1) * L; break;
        case POS_FLINK: return MR_FPtr2FNo(ascref ? CurRec.first_link : CurRec.last_link);
        case POS_LLINK: return MR_FPtr2FNo(ascref ? CurRec.last_link : CurRec.first_link);
        case POS_RLINK: return MR_FPtr2FNo(CurRec.parent_link);
        case POS_PLINK: return MR_FPtr2FNo(ascref ? CurRec.prev_link : CurRec.next_link);
        case POS_NLINK: return MR_FPtr2FNo(ascref ? CurRec.next_link : CurRec.prev_link);
        default: return FNo;
    }
    if (b < 1 || b > t) return 0;
    return MR_FPtr2FNo(_LDX_FindRNo(&IDRec, b));
}

void MRRecClass::get_PageFNos(int first, int last, long* out) {
    if (last < first) return;
    // A search reads the index through its window; page tops are each
    // looked up the same way there.
    if (!check() || (pFilter && FilterCode != 0)) {
        for (int q = first; q <= last; ++q) out[q - first] = get_FNo(POS_PAGE, q);
        return;
    }
    if (fdLIdx == -1) MHTMLIB_MSG(3750, true, nullptr, 0, nullptr);
    const long t = LIdxHead.count;
    const long L = usable_lpp(LPP);
    const bool asc = has_flag(IDRec, ID_FLAG_ascend);
    auto top = [&](long q) { return asc ? (q - 1) * L + 1 : t - (q - 1) * L; };
    // The tops of neighbouring pages lie L entries apart: a stretch of pages
    // whose entries fit in the buffer is read at once.
    constexpr long SPAN = 4096;
    static int32_t entries[SPAN];
    const long per_read = L < SPAN ? SPAN / L : 1;
    for (long q0 = first; q0 <= last;) {
        const long q1 = q0 + per_read - 1 < last ? q0 + per_read - 1 : last;
        long lo = asc ? top(q0) : top(q1);
        long hi = asc ? top(q1) : top(q0);
        if (lo < 1) lo = 1;
        if (hi > t) hi = t;
        // At most SPAN entries: (per_read - 1) * L + 1 <= SPAN.
        const long got = lo <= hi ? LDX_ReadEntries(fdLIdx, lo, hi - lo + 1, entries) : 0;
        for (long q = q0; q <= q1; ++q) {
            // A top outside the index, or an entry the file no longer holds,
            // names no post.
            const long b = top(q);
            const long fptr = b >= 1 && b <= t && b >= lo && b < lo + got ? entries[b - lo] : 0;
            out[q - first] = MR_FPtr2FNo(fptr);
        }
        q0 = q1 + 1;
    }
}

long MRRecClass::get_FNoLevel0() {
    const long f = get_FNo(POS_CURR, 0);
    if (CurRec.parent_link == 0) return f;
    // Replies are never deeper than MR_MAX_LEV, so a longer chain of parents
    // can only be a loop in a damaged file (whose header may claim any number
    // of slots): stop there instead of walking on.
    long steps = 0;
    while (CurRec.parent_link != 0) {
        if (++steps > MR_MAX_LEV + 1 || !go_ParentLink())
            MHTMLIB_MSG(1670, true, nullptr, 0, nullptr);
    }
    const long top = FNo;
    set_FNo(f);
    return top;
}

long MRRecClass::get_FPtr() {
    if (!check()) return 0;
    if (has_flag(IDRec, ID_FLAG_nrl) && CurRec.lev != 0) return MR_FNo2FPtr(FNo);
    // A post without an index entry (the index is being rebuilt) is still at
    // its own slot.
    if (RNo < 1 || RNo > LIdxHead.count) return MR_FNo2FPtr(FNo);
    return _LDX_FindRNo(&IDRec, RNo);
}

int MRRecClass::get_PgNo() {
    if (!check()) return 0;
    const long t = LIdxHead.count;
    const long L = usable_lpp(LPP);
    if (has_flag(IDRec, ID_FLAG_ascend)) return (int)((RNo + L - 1) / L);
    return (int)((t - RNo) / L + 1);
}

int MRRecClass::get_EndPgNo() {
    if (!check()) return 0;
    const long L = usable_lpp(LPP);
    return (int)(((long)LIdxHead.count + L - 1) / L);
}

void MRRecClass::load_rec(long fptr, _stMRRec* rec) {
    // A search walks through many records: it reads them in blocks of
    // neighbouring slots. A page without a filter reads each of its few records
    // as the file holds it now.
    if (pFilter && FilterCode != 0)
        MR_LoadRecAhead(fdList, &ListHead, rec, fptr);
    else
        MR_LoadRec(fdList, &ListHead, rec, fptr);
}

void MRRecClass::set_FNO_MRRec(long fptr) {
    FNo = MR_FPtr2FNo(fptr);
    load_rec(fptr, &CurRec);
}

bool MRRecClass::set_FNo(long fno) {
    if (!check() || fno < 1) return false;
    _stMRRec rec;
    see_new_slots(fdList, &ListHead, fno);
    if (fno > ListHead.slots) {
        // No slot carries this number: the list file refuses the position
        // past its last slot, which ends the request.
        MR_LoadRec(fdList, &ListHead, &rec, MR_FNo2FPtr((long)ListHead.slots + 1));
        return false;
    }
    const long fptr = MR_FNo2FPtr(fno);
    if (fptr == 0) return false;
    load_rec(fptr, &rec);
    // A free slot holds no post (serial 0): the cursor stays where it was.
    if (rec.serial == 0) return false;
    FNo = fno;
    RNo = _LDX_FindMRFPtr(&IDRec, fptr);
    CurRec = rec;
    return true;
}

bool MRRecClass::set_RNo(long rno) {
    if (!check() || rno < 1 || rno > LIdxHead.count) return false;
    const long fptr = _LDX_FindRNo(&IDRec, rno);
    // An entry that cannot be read (another request is rebuilding the index
    // this one counted) names no post: the cursor stays where it was.
    if (fptr == 0) return false;
    see_new_slots(fdList, &ListHead, MR_FPtr2FNo(fptr));
    RNo = rno;
    set_FNO_MRRec(fptr);
    return true;
}

bool MRRecClass::set_FPtr(long fptr) {
    if (!check()) return false;
    RNo = _LDX_FindMRFPtr(&IDRec, fptr);
    return RNo != 0;
}

void MRRecClass::_LDX_Open(_stIDRec* board, _stMRHead* head) {
    _LDX_Close();
    fdLIdx = LDX_Open(fdList, board, head, &LIdxHead);
}

void MRRecClass::_LDX_Create(_stIDRec* board, _stMRHead* head) {
    _LDX_Close();
    fdLIdx = LDX_Create(fdList, board, head, &LIdxHead);
}

void MRRecClass::_LDX_Close() {
    close_fd(fdLIdx);
    forget_PageEntries();
    // The search window holds entries of the index just closed; another
    // board's index must never be searched through it.
    LDX_DiscardWindow();
}

long MRRecClass::_LDX_FindMRFPtr(_stIDRec*, long fptr) {
    if (fdLIdx == -1) MHTMLIB_MSG(3750, true, nullptr, 0, nullptr);
    // The index lists threads in the order they were started, so a post's slot
    // number tells roughly where its entry is; the search starts there.
    const long count = LIdxHead.count;
    const long near = ListHead.slots > 0
                          ? (long)((double)count * MR_FPtr2FNo(fptr) / ListHead.slots)
                          : count;
    return LDX_FindMRFPtrNear(fdLIdx, &LIdxHead, fptr, near);
}

long MRRecClass::_LDX_FindRNo(_stIDRec*, long rno) {
    if (fdLIdx == -1) MHTMLIB_MSG(3750, true, nullptr, 0, nullptr);
    if (page_entries.owner == this && rno >= page_entries.first &&
        rno < page_entries.first + page_entries.n)
        return page_entries.e[rno - page_entries.first];
    // A search walks through many entries: it reads them in blocks. A page
    // without a filter reads each of its few entries as the file holds it now.
    if (pFilter && FilterCode != 0) return LDX_FindRNoAhead(fdLIdx, &LIdxHead, rno);
    return LDX_FindRNo(fdLIdx, &LIdxHead, rno);
}

void MRRecClass::_LDX_InsertRec(_stIDRec* board, _stMRHead* head, _stMRRec* rec) {
    if (fdLIdx == -1) MHTMLIB_MSG(3750, true, nullptr, 0, nullptr);
    forget_PageEntries();
    LDX_InsertRec(&fdLIdx, &LIdxHead, fdList, board, head, rec);
}

void MRRecClass::_LDX_RemoveRec(_stIDRec*, _stMRRec* rec) {
    if (fdLIdx == -1) MHTMLIB_MSG(3750, true, nullptr, 0, nullptr);
    forget_PageEntries();
    LDX_RemoveRec(fdLIdx, &LIdxHead, rec);
}

void MRRecClass::read_PageEntries() {
    forget_PageEntries();
    if (!check() || fdLIdx == -1 || (pFilter && FilterCode != 0)) return;
    const long t = LIdxHead.count;
    const long L = usable_lpp(LPP) < PAGE_ENTRIES_MAX ? usable_lpp(LPP) : PAGE_ENTRIES_MAX;
    // go_PrevRec walks towards display number 1, or towards t on a board
    // that lists the oldest first.
    long lo = has_flag(IDRec, ID_FLAG_ascend) ? RNo : RNo - L + 1;
    long hi = lo + L - 1;
    if (lo < 1) lo = 1;
    if (hi > t) hi = t;
    if (lo > hi) return;
    page_entries.n = LDX_ReadEntries(fdLIdx, lo, hi - lo + 1, page_entries.e);
    page_entries.first = lo;
    page_entries.owner = this;
}

void MRRecClass::forget_PageEntries() {
    if (page_entries.owner != this) return;
    page_entries.owner = nullptr;
    page_entries.n = 0;
}
