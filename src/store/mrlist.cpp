// A board's directory and paths, and its list file: creation, upgrade of the
// previous layout, header and record I/O, insertion-chain walks and counters.
#include "store/mrlist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cgi/output.h"
#include "store/mrextra.h"
#include "util/fileblock.h"
#include "util/rawio.h"
#include "util/readahead.h"
#include "util/strutil.h"

const char* MLST_VERSION = "MRL1.00";
const char* MLDX_VERSION = "MRX1.01";
const char* MTXT_VERSION = "MRT1.01";
const char* BoundaryString = ">>--<<k68a12n14gm>>--<<";

namespace {
// The previous layout: no lead byte, a 32-byte header (the current header from
// `count` on) and three rank tables of 50 entries. The upgrade inserts the lead
// byte and the 24-byte version (25 bytes), and 400 bytes after each table.
constexpr long OLD_HEAD_GAP = 25;
constexpr long OLD_RANK_SIZE = 400;
constexpr int OLD_RANK_ENTRIES = 50;
constexpr long UPGRADE_SHIFT = OLD_HEAD_GAP + 3 * OLD_RANK_SIZE;   // 1225

void fail(int no) { MHTMLIB_MSG(no, true, nullptr, 0, nullptr); }

// Blocks of list slots read ahead for the cursor's reads (MR_LoadRecAhead): a
// search reads a block of neighbouring slots instead of one slot a read, and
// keeps blocks of a stretch of some 500 slots, since a walk in thread order
// moves between a thread's first post and its later replies. Every write of the list through
// this file forgets them.
constexpr long AHEAD_SLOTS = 16;
constexpr int AHEAD_BLOCKS = 32;
char ahead_store[AHEAD_BLOCKS * AHEAD_SLOTS * MR_REC_SIZE];
ReadAhead ahead(ahead_store, AHEAD_BLOCKS, AHEAD_SLOTS * MR_REC_SIZE, AHEAD_SLOTS * MR_REC_SIZE,
                FirstRec_fptr);

void forget_ahead() { ahead.forget(); }

// True when `fptr` is the offset of one of the header's slots.
bool slot_ok(const _stMRHead& head, long fptr) {
    if (fptr < FirstRec_fptr || head.slots < 0) return false;
    long k = fptr - FirstRec_fptr;
    return k % MR_REC_SIZE == 0 && k / MR_REC_SIZE < head.slots;
}

void make_dir(const char* path) {
    if (mkdir(path, 0711) == 0) chmod(path, 0711);
}

// Writes a new, empty list file. Runs inside the list lock section.
void init_list(int fd, _stMRHead* head) {
    memset(head, 0, sizeof *head);
    copy_field(head->version, sizeof head->version, MLST_VERSION);
    char lead = 0;
    if (pwrite(fd, &lead, 1, 0) != 1) fail(3111);
    MR_SaveHead(fd, head);
    _stMRRanks ranks;
    memset(&ranks, 0, sizeof ranks);
    for (int k = 0; k < 3; ++k) MR_SaveRanks(k, fd, &ranks);
}

long shifted(long off) { return off ? off + UPGRADE_SHIFT : 0; }

// Converts a list file of the previous layout in place and moves every stored
// offset (record links, header chain ends, rank entries) by the bytes inserted
// in front of the slots. Runs inside the list lock section.
void upgrade_list(int fd, _stMRHead* head) {
    char zero[OLD_RANK_SIZE];
    memset(zero, 0, sizeof zero);
    if (!ins_fileblock(fd, 0, OLD_HEAD_GAP)) fail(3111);
    if (pwrite(fd, zero, OLD_HEAD_GAP, 0) != OLD_HEAD_GAP) fail(3111);
    if (pwrite(fd, MLST_VERSION, strlen(MLST_VERSION), 1) != (ssize_t)strlen(MLST_VERSION))
        fail(3111);
    MR_LoadHead(fd, head);

    for (int k = 0; k < 3; ++k) {
        long gap = MR_RANKS_FPTR + (long)sizeof(_stMRRanks) * k + OLD_RANK_SIZE;
        if (!ins_fileblock(fd, gap, OLD_RANK_SIZE)) fail(3111);
        if (pwrite(fd, zero, OLD_RANK_SIZE, gap) != OLD_RANK_SIZE) fail(3111);
    }
    for (int k = 0; k < 3; ++k) {
        _stMRRanks ranks;
        MR_LoadRanks(k, fd, &ranks);
        for (int i = 0; i < OLD_RANK_ENTRIES; ++i) ranks.e[i].fptr = (int32_t)shifted(ranks.e[i].fptr);
        MR_SaveRanks(k, fd, &ranks);
    }

    _stMRRec rec;
    for (long s = 0; s < head->slots; ++s) {
        long off = FirstRec_fptr + s * MR_REC_SIZE;
        if (pread(fd, &rec, sizeof rec, off) != (ssize_t)sizeof rec) break;
        rec.prev_fptr = (int32_t)shifted(rec.prev_fptr);
        rec.next_fptr = (int32_t)shifted(rec.next_fptr);
        rec.parent_link = (int32_t)shifted(rec.parent_link);
        rec.first_link = (int32_t)shifted(rec.first_link);
        rec.last_link = (int32_t)shifted(rec.last_link);
        rec.prev_link = (int32_t)shifted(rec.prev_link);
        rec.next_link = (int32_t)shifted(rec.next_link);
        if (lseek(fd, off, SEEK_SET) != off) fail(3111);
        MR_SaveRec_curpos(fd, &rec);
    }
    head->first_fptr = (int32_t)shifted(head->first_fptr);
    head->last_fptr = (int32_t)shifted(head->last_fptr);
    head->free_fptr = (int32_t)shifted(head->free_fptr);
    MR_SaveHead(fd, head);
}

// Re-reads `cur` (and the header) from the file, for a walk step that found
// the caller's copy out of step with its neighbour. True when the fresh copy
// gives the walk something new to follow.
bool refresh(int fd, _stMRHead* head, _stMRRec* cur) {
    _stMRHead h;
    MR_LoadHead(fd, &h);
    if (!slot_ok(h, cur->fptr)) return false;
    _stMRRec fresh;
    if (pread(fd, &fresh, sizeof fresh, cur->fptr) != (ssize_t)sizeof fresh) return false;
    fresh.fptr = cur->fptr;
    bool changed = fresh.next_fptr != cur->next_fptr || fresh.prev_fptr != cur->prev_fptr ||
                   h.first_fptr != head->first_fptr || h.last_fptr != head->last_fptr ||
                   h.slots != head->slots;
    *head = h;
    *cur = fresh;
    return changed;
}

// One step of a chain walk. `forward` follows next_fptr, else prev_fptr. The
// neighbour must be a slot of the file, must link back to the record and must
// not be the chain's far end (the oldest record has no predecessor, the newest
// no successor). So a damaged chain ends with a message instead of a stray
// read, and a walk from either end cannot run in a circle: with every step
// confirmed by its back link, a circle could only close at the starting end.
bool walk_step(int fd, const _stMRHead* head, _stMRRec* rec, bool forward) {
    const int msg_fd = forward ? 3320 : 3290;
    const int msg_broken = forward ? 3330 : 3300;
    const int msg_range = forward ? 3340 : 3310;
    if (fd == -1) fail(msg_fd);
    if (!head || !rec) fail(msg_broken);
    if (head->count == 0) return false;
    _stMRHead h = *head;
    _stMRRec cur = *rec;
    for (int attempt = 0;; ++attempt) {
        long link = forward ? cur.next_fptr : cur.prev_fptr;
        long end = forward ? h.last_fptr : h.first_fptr;
        int bad = 0;
        if (link == 0) {
            if (cur.fptr == end) return false;
            bad = msg_broken;
        } else if (!slot_ok(h, link)) {
            bad = msg_range;
        } else {
            _stMRRec n;
            if (pread(fd, &n, sizeof n, link) != (ssize_t)sizeof n) fail(msg_range);
            n.fptr = (int32_t)link;
            long back = forward ? n.prev_fptr : n.next_fptr;
            long start = forward ? h.first_fptr : h.last_fptr;
            if (back == cur.fptr && link != start) {
                lseek(fd, link + MR_REC_SIZE, SEEK_SET);
                *rec = n;
                return true;
            }
            bad = msg_broken;
        }
        if (attempt > 0 || !refresh(fd, &h, &cur)) fail(bad);
    }
}

// Re-reads the record at `fptr` inside the list lock, lets `change` update it
// and writes it back, so that a count another process made meanwhile is kept;
// the caller's copy receives the stored values. When the slot no longer holds
// the caller's post (deleted meanwhile: a free slot, or another post's serial)
// nothing is written and the caller's copy stays as it was, so a free slot is
// never dirtied and no other post is counted.
template <class Change>
void bump_record(int fd, _stMRRec* rec, long fptr, Change change) {
    if (!rec) return;
    lock_enter(MR_LOCKED, fd, 3421);
    _stMRHead h;
    MR_LoadHead(fd, &h);
    _stMRRec fresh;
    MR_LoadRec(fd, &h, &fresh, fptr);
    if (fresh.serial == 0 || fresh.serial != rec->serial) {
        lock_leave(MR_LOCKED, fd, 3421);
        return;
    }
    change(fresh);
    MR_SaveRec(fd, &h, &fresh, fptr);
    lock_leave(MR_LOCKED, fd, 3421);
    *rec = fresh;
}
}  // namespace

char* MR_GenPath(char kind, const _stIDRec* board, char* dst, const char* name) {
    if (!dst) return dst;
    const char* suffix = "";
    switch (kind) {
        case MR_PATH_UPDIR:
        case MR_PATH_UPFILE: suffix = "/UP_FILES"; break;
        case MR_PATH_LIST: suffix = "/MR_LIST.cgi"; break;
        case MR_PATH_TEXT: suffix = "/MR_TEXT.cgi"; break;
        case MR_PATH_LIDX: suffix = "/MR_LIDX.cgi"; break;
        default: break;
    }
    char id[sizeof board->id + 1] = {0};
    if (board) memcpy(id, board->id, sizeof board->id);
    if (name)
        snprintf(dst, MR_PATH_MAX, "ID_%s%s/%s", id, suffix, name);
    else
        snprintf(dst, MR_PATH_MAX, "ID_%s%s", id, suffix);
    return dst;
}

int MR_Open(_stIDRec* board, _stMRHead* head) {
    forget_ahead();
    _stMRHead local;
    if (!head) head = &local;
    char path[MR_PATH_MAX];
    MR_GenPath(MR_PATH_LIST, board, path, nullptr);
    int fd = open(path, O_RDWR);
    if (fd < 0) {
        char dir[MR_PATH_MAX];
        make_dir(MR_GenPath(MR_PATH_DIR, board, dir, nullptr));
        make_dir(MR_GenPath(MR_PATH_UPDIR, board, dir, nullptr));
        // O_EXCL: of two first requests racing, one creates and the other opens.
        fd = open(path, O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0)
            chmod(path, 0600);
        else if (errno == EEXIST)
            fd = open(path, O_RDWR);
        if (fd < 0) fail(3080);
    }
    if (!has_version(fd, MLST_VERSION)) {
        // Empty (new, or still being filled by another process) or of the
        // previous layout: decide under the lock, once the other is done.
        lock_enter(MR_LOCKED, fd, 3111);
        if (!has_version(fd, MLST_VERSION)) {
            struct stat st;
            if (fstat(fd, &st) != 0) fail(3111);
            if (st.st_size == 0)
                init_list(fd, head);
            else
                upgrade_list(fd, head);
        }
        lock_leave(MR_LOCKED, fd, 3111);
    }
    MR_LoadHead(fd, head);
    return fd;
}

void MR_LoadHead(int fd, _stMRHead* head) {
    if (fd == -1) fail(3000);
    if (!head || pread_full(fd, head, sizeof *head, 1) != (long)sizeof *head) fail(3010);
}

void MR_SaveHead(int fd, _stMRHead* head) {
    if (fd == -1) fail(3020);
    if (!head) fail(3030);
    forget_ahead();
    lock_enter(MR_LOCKED, fd, 3031);
    if (!pwrite_all(fd, head, sizeof *head, 1)) fail(3030);
    lock_leave(MR_LOCKED, fd, 3031);
}

bool MR_FPtrCheck(int fd, const _stMRHead* head, long fptr) {
    if (fd == -1) {
        MHTMLIB_MSG(3430, false, nullptr, 0, nullptr);
        return false;
    }
    if (!head || !slot_ok(*head, fptr)) {
        MHTMLIB_MSG(3440, false, nullptr, 0, nullptr);
        return false;
    }
    return true;
}

long MR_LoadRec(int fd, const _stMRHead* head, _stMRRec* rec, long fptr) {
    if (!MR_FPtrCheck(fd, head, fptr) || !rec) fail(3380);
    // One positioned read; the file position is left where it was. A
    // descriptor that cannot be positioned fails as a seek would have.
    ssize_t n;
    do {
        n = pread(fd, rec, sizeof *rec, fptr);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EBADF || errno == ESPIPE || errno == EINVAL)) fail(3360);
    if (n != (ssize_t)sizeof *rec) fail(3370);
    rec->fptr = (int32_t)fptr;
    return fptr + MR_REC_SIZE;
}

long MR_LoadRecAhead(int fd, const _stMRHead* head, _stMRRec* rec, long fptr) {
    if (!MR_FPtrCheck(fd, head, fptr) || !rec) fail(3380);
    const char* p = ahead.get(fd, fptr, MR_REC_SIZE);
    // A slot the file does not hold in whole is read the plain way, which
    // reports it.
    if (!p) return MR_LoadRec(fd, head, rec, fptr);
    memcpy(rec, p, sizeof *rec);
    // A slot that was free when the block was read may hold a post by now.
    if (rec->serial == 0) return MR_LoadRec(fd, head, rec, fptr);
    rec->fptr = (int32_t)fptr;
    return fptr + MR_REC_SIZE;
}

void MR_DiscardAhead() { forget_ahead(); }

void MR_SaveRec(int fd, const _stMRHead* head, _stMRRec* rec, long fptr) {
    if (!MR_FPtrCheck(fd, head, fptr) || !rec) fail(3420);
    rec->fptr = (int32_t)fptr;
    forget_ahead();
    lock_enter(MR_LOCKED, fd, 3421);
    if (!pwrite_all(fd, rec, sizeof *rec, fptr)) fail(3410);
    lock_leave(MR_LOCKED, fd, 3421);
}

long MR_LoadRec_curpos(int fd, _stMRRec* rec) {
    off_t pos = lseek(fd, 0, SEEK_CUR);
    if (pos < 0 || !rec || read(fd, rec, sizeof *rec) != (ssize_t)sizeof *rec) fail(3350);
    rec->fptr = (int32_t)pos;
    return (long)pos + MR_REC_SIZE;
}

void MR_SaveRec_curpos(int fd, _stMRRec* rec) {
    off_t pos = lseek(fd, 0, SEEK_CUR);
    if (pos < 0 || !rec) fail(3390);
    rec->fptr = (int32_t)pos;
    forget_ahead();
    lock_enter(MR_LOCKED, fd, 3391);
    if (pwrite(fd, rec, sizeof *rec, pos) != (ssize_t)sizeof *rec) fail(3390);
    lseek(fd, pos + MR_REC_SIZE, SEEK_SET);
    lock_leave(MR_LOCKED, fd, 3391);
}

bool MR_FirstRec(int fd, const _stMRHead* head, _stMRRec* rec) {
    if (fd == -1) fail(3270);
    if (!head || head->first_fptr == 0) return false;
    MR_LoadRec(fd, head, rec, head->first_fptr);
    return true;
}

bool MR_LastRec(int fd, const _stMRHead* head, _stMRRec* rec) {
    if (fd == -1) fail(3280);
    if (!head || head->last_fptr == 0) return false;
    MR_LoadRec(fd, head, rec, head->last_fptr);
    return true;
}

bool MR_NextRec(int fd, const _stMRHead* head, _stMRRec* rec) {
    return walk_step(fd, head, rec, true);
}

bool MR_PrevRec(int fd, const _stMRHead* head, _stMRRec* rec) {
    return walk_step(fd, head, rec, false);
}

void MR_IncReadCount(int fd, _stMRHead*, _stMRRec* rec, long fptr) {
    bump_record(fd, rec, fptr, [](_stMRRec& r) { r.rdcount++; });
}

void MR_IncDownCount(int fd, _stMRHead*, _stMRRec* rec, long fptr) {
    bump_record(fd, rec, fptr, [](_stMRRec& r) { r.dncount++; });
}

void MR_IncVoteCount(int fd, _stMRHead*, _stMRRec* rec, long fptr, int value) {
    // Visitors choose the vote value: the sum (and the count) stop at the
    // limits of their 32-bit fields instead of wrapping to the other sign.
    auto add = [](int32_t a, int64_t b) {
        int64_t s = (int64_t)a + b;
        return (int32_t)(s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : s);
    };
    bump_record(fd, rec, fptr, [value, add](_stMRRec& r) {
        r.vocount = add(r.vocount, 1);
        r.vovalue = add(r.vovalue, value);
    });
}

void MR_IncAccessCount(int fd, _stMRHead* head) {
    if (fd == -1 || !head) return;
    lock_enter(MR_LOCKED, fd, 3031);
    _stMRHead fresh;
    MR_LoadHead(fd, &fresh);
    fresh.account++;
    MR_SaveHead(fd, &fresh);
    lock_leave(MR_LOCKED, fd, 3031);
    *head = fresh;
}

long MR_FNo2FPtr(long fno) {
    // Offsets are stored as 32-bit numbers: a slot number beyond the last one
    // such an offset reaches names no post (and would overflow here).
    constexpr long max_fno = (INT32_MAX - FirstRec_fptr) / MR_REC_SIZE + 1;
    return fno > 0 && fno <= max_fno ? FirstRec_fptr + (fno - 1) * MR_REC_SIZE : 0;
}

long MR_FPtr2FNo(long fptr) { return fptr >= FirstRec_fptr ? (fptr - FirstRec_fptr) / MR_REC_SIZE + 1 : 0; }
