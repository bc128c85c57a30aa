// Moving the record cursor: filtered steps in display order, page tops, the
// reply tree, and saving and restoring the cursor around a visit to another
// board.
#include <cstdlib>
#include <cstring>

#include "cursor/mrrec.h"
#include "store/mrlist.h"

bool MRRecClass::go_PrevRec() {
    for (;;) {
        const long r = get_RNo(POS_PREV);
        if (r == 0 || !set_RNo(r)) return false;
        if (FilterCheck()) return true;
    }
}

bool MRRecClass::go_NextRec() {
    for (;;) {
        const long r = get_RNo(POS_NEXT);
        if (r == 0 || !set_RNo(r)) return false;
        if (FilterCheck()) return true;
    }
}

bool MRRecClass::go_LastRec() {
    if (!check()) return false;
    if (!set_RNo(get_RNo(POS_LAST))) return false;
    return FilterCheck() || go_PrevRec();
}

bool MRRecClass::go_FirstRec() {
    if (!check()) return false;
    if (!set_RNo(get_RNo(POS_FIRST))) return false;
    return FilterCheck() || go_NextRec();
}

bool MRRecClass::go_CurrRec() {
    if (!check()) return false;
    return FilterCheck() || go_PrevRec();
}

// Page tops are positions in the unfiltered list; the filter is applied by
// whoever walks on from there.
bool MRRecClass::go_CurrPgTop() {
    const long r = get_RNo(POS_CURRPG);
    return r != 0 && set_RNo(r);
}

bool MRRecClass::go_PrevPgTop() {
    const long r = get_RNo(POS_PREVPG);
    return r != 0 && set_RNo(r);
}

bool MRRecClass::go_NextPgTop() {
    const long r = get_RNo(POS_NEXTPG);
    return r != 0 && set_RNo(r);
}

bool MRRecClass::go_SomeLink(int code) {
    if (!check()) return false;
    const long f = get_FNo(code, 0);
    if (f == 0) return false;
    return set_FNo(f);
}

bool MRRecClass::go_FirstLink() { return go_SomeLink(POS_FLINK); }
bool MRRecClass::go_ParentLink() { return go_SomeLink(POS_RLINK); }
bool MRRecClass::go_PrevLink() { return go_SomeLink(POS_PLINK); }
bool MRRecClass::go_NextLink() { return go_SomeLink(POS_NLINK); }

void MRRecClass::Backup() {
    BkRNo = RNo;
    free(pBkID);
    pBkID = strdup(IDRec.id);   // no copy, no backup held
    BkRec = CurRec;
}

void MRRecClass::Restore() {
    if (!pBkID) return;
    set_ID(pBkID, nullptr, 0);
    // A post without a display number (a reply on a board that lists top
    // posts only) is found again by its slot, so that the numbers name the
    // restored record.
    if (!set_RNo(BkRNo) && BkRec.fptr != 0) set_FNo(MR_FPtr2FNo(BkRec.fptr));
    free(pBkID);
    pBkID = nullptr;
    CurRec = BkRec;
}

bool MRRecClass::Backuped() { return pBkID != nullptr; }

void MRRecClass::set_vLPP(int lpp) {
    vLPP = lpp;
    LPP = lpp >= 1 ? lpp : 15;
}
