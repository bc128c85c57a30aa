// The three rank tables of a list file (reads, downloads, votes): 100 entries
// each, held in ascending order of value.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "cgi/output.h"
#include "store/mrextra.h"
#include "store/mrlist.h"
#include "util/fileblock.h"

namespace {
constexpr int RANK_TABLES = 3;
constexpr int RANK_ENTRIES = 100;

void fail(int no) { MHTMLIB_MSG(no, true, nullptr, 0, nullptr); }

long rank_offset(int kind) { return MR_RANKS_FPTR + (long)sizeof(_stMRRanks) * kind; }

// The record counter a table ranks.
int32_t ranked_value(int kind, const _stMRRec& rec) {
    switch (kind) {
        case 0: return rec.rdcount;
        case 1: return rec.dncount;
        default: return rec.vocount;
    }
}
}  // namespace

void MR_LoadRanks(int kind, int lfd, _stMRRanks* ranks) {
    if (lfd == -1 || kind < 0 || kind >= RANK_TABLES || !ranks) fail(3040);
    long off = rank_offset(kind);
    if (lseek(lfd, off, SEEK_SET) != off || read(lfd, ranks, sizeof *ranks) != (ssize_t)sizeof *ranks)
        fail(3050);
}

void MR_SaveRanks(int kind, int lfd, _stMRRanks* ranks) {
    if (lfd == -1 || kind < 0 || kind >= RANK_TABLES || !ranks) fail(3060);
    long off = rank_offset(kind);
    if (lseek(lfd, off, SEEK_SET) != off) fail(3070);
    lock_enter(MR_LOCKED, lfd, 3071);
    if (write(lfd, ranks, sizeof *ranks) != (ssize_t)sizeof *ranks) fail(3070);
    lock_leave(MR_LOCKED, lfd, 3071);
}

int qsort_comp(const void* a, const void* b) {
    const _stMRRankEntry* x = (const _stMRRankEntry*)a;
    const _stMRRankEntry* y = (const _stMRRankEntry*)b;
    if (x->value != y->value) return x->value < y->value ? -1 : 1;
    if (x->fptr != y->fptr) return x->fptr < y->fptr ? -1 : 1;
    return 0;
}

// Brings the record's entry in table `kind` up to date: an entry it already
// has takes its current count; otherwise it displaces the smallest entry when
// its count is larger (empty entries count 0). The record and the table are
// read afresh inside the list lock, so concurrent counts are not lost.
void MR_UpdateRanks(int kind, int lfd, _stMRRec* rec) {
    if (lfd == -1 || kind < 0 || kind >= RANK_TABLES) fail(3060);
    if (!rec) return;
    lock_enter(MR_LOCKED, lfd, 3071);
    _stMRHead head;
    MR_LoadHead(lfd, &head);
    _stMRRec fresh;
    MR_LoadRec(lfd, &head, &fresh, rec->fptr);
    int32_t value = ranked_value(kind, fresh);

    _stMRRanks ranks;
    MR_LoadRanks(kind, lfd, &ranks);
    qsort(ranks.e, RANK_ENTRIES, sizeof ranks.e[0], qsort_comp);
    int at = -1;
    for (int i = 0; i < RANK_ENTRIES; ++i)
        if (ranks.e[i].fptr == fresh.fptr) at = i;
    bool changed = false;
    if (at >= 0) {
        changed = ranks.e[at].value != value;
        ranks.e[at].value = value;
    } else if (value > ranks.e[0].value) {
        ranks.e[0].value = value;
        ranks.e[0].fptr = fresh.fptr;
        changed = true;
    }
    if (changed) {
        qsort(ranks.e, RANK_ENTRIES, sizeof ranks.e[0], qsort_comp);
        MR_SaveRanks(kind, lfd, &ranks);
    }
    lock_leave(MR_LOCKED, lfd, 3071);
    *rec = fresh;
}
