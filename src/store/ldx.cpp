// The link index "MR_LIDX.cgi": a lead byte, a 20-byte header and one 4-byte
// record offset per entry, in stored thread order. The index is derived from
// the list file: it is rebuilt whenever it disagrees with the list or the
// board's options, and updated in place by insertions and removals.
#include "store/ldx.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cgi/output.h"
#include "store/mrlist.h"
#include "util/fileblock.h"
#include "util/rawio.h"

namespace {
const char* const LDX_MSG_INSERT = "LDX_InsertRec() LDX 파일 관리 오류";
const char* const LDX_MSG_DAMAGED = "게시물 연결 정보가 손상되어 링크 인덱스를 만들 수 없음";
const char* const LDX_MSG_REMOVE = "링크 인덱스에서 게시물을 지울 수 없음";
constexpr long LDX_HEAD_SIZE = (long)sizeof(_stLDXHead);
constexpr uint8_t LDX_FLAG_MASK = LDX_FLAG_ascend | LDX_FLAG_ascref | LDX_FLAG_nrl;
// Deepest reply nesting a thread walk follows (lev is one byte).
constexpr int LDX_MAX_DEPTH = 255;

// The search window: consecutive entries of the index, shared by all lookups
// of the process. A search for a record offset fills all of it (64 KiB per
// read); a lookup by entry number through the window (LDX_FindRNoAhead) loads
// a smaller part around the entry, so a walk through thousands of entries
// costs a read per 2048 of them. win_n 0 means empty.
constexpr long LDX_WINDOW = 16384;
constexpr long LDX_RNO_WINDOW = 2048;
int32_t win_buf[LDX_WINDOW];
long win_first = 0;  // entry number of win_buf[0]
long win_n = 0;      // entries held

long entry_off(long n) { return LDX_FIRST_ENTRY + 4 * (n - 1); }

// Reads the header of an index and tells whether the file is one this program
// can use as it stands: the current version, a sane count and every counted
// entry inside the file.
bool read_usable_head(int xfd, _stLDXHead* lh) {
    _stLDXHead h;
    if (pread_full(xfd, &h, LDX_HEAD_SIZE, 1) != LDX_HEAD_SIZE) return false;
    char ver[11];
    memcpy(ver, h.version, 10);
    ver[10] = '\0';
    if (strcmp(ver, MLDX_VERSION) != 0) return false;
    if (h.count < 0 || entry_off((long)h.count + 1) > file_length(xfd)) return false;
    *lh = h;
    return true;
}

// State of one rebuild walk: every entry written counts against the list's
// slot count, so a cycle in a damaged reply tree ends with a message instead
// of an endless walk.
struct GenWalk {
    int lfd;
    int xfd;
    const _stMRHead* head;
    uint8_t flags;
    long written;
    long limit;  // slots the list really has (see walk_limit)
};

// The slot count that bounds a walk: the header's, but never more than the
// slots the file holds. A damaged header may claim two billion slots, and a
// cycle would then write that many entries.
long walk_limit(int lfd, const _stMRHead* head) {
    const long len = file_length(lfd);
    const long in_file = len > FirstRec_fptr ? (len - FirstRec_fptr + MR_REC_SIZE - 1) / MR_REC_SIZE : 0;
    return head->slots < in_file ? (head->slots > 0 ? head->slots : 0) : in_file;
}

void gen_put(GenWalk& w, int32_t fptr) {
    if (++w.written > w.limit) MHTMLIB_MSG(0, true, LDX_MSG_DAMAGED, 0, nullptr);
    if (!write_all(w.xfd, &fptr, 4)) MHTMLIB_MSG(3540, true, nullptr, 0, nullptr);
}

// Writes `rec` and, for a reply, its following siblings in the board's order,
// each followed (ascend) or preceded (descend) by its own replies.
int gen_thread(GenWalk& w, const _stMRRec* rec, int depth) {
    if (depth > LDX_MAX_DEPTH) MHTMLIB_MSG(0, true, LDX_MSG_DAMAGED, 0, nullptr);
    bool ascend = (w.flags & LDX_FLAG_ascend) != 0;
    bool ascref = (w.flags & LDX_FLAG_ascref) != 0;
    _stMRRec cur = *rec;
    _stMRRec child;
    int n = 0;
    for (;;) {
        ++n;
        if (ascend) gen_put(w, cur.fptr);
        int32_t down = ascend ? (ascref ? cur.first_link : cur.last_link)
                              : (ascref ? cur.last_link : cur.first_link);
        if (down != 0) {
            MR_LoadRec(w.lfd, w.head, &child, down);
            n += gen_thread(w, &child, depth + 1);
        }
        if (!ascend) gen_put(w, cur.fptr);
        if (rec->lev == 0) break;  // a top post's siblings are other threads
        int32_t next = ascend ? (ascref ? cur.next_link : cur.prev_link)
                              : (ascref ? cur.prev_link : cur.next_link);
        if (next == 0) break;
        MR_LoadRec(w.lfd, w.head, &cur, next);
    }
    return n;
}

// Rebuilds the index in the open descriptor `xfd` from the list file, under
// the list lock and then the index lock (the store's one lock order). The
// file is truncated only while locked, and the list header is read afresh
// under the list lock so the walk sees the list as it is.
void rebuild(int lfd, int xfd, _stIDRec* board, _stMRHead* head, _stLDXHead* lh) {
    lock_enter(MR_LOCKED, lfd, 3561);
    lock_enter(LX_LOCKED, xfd, 3561);
    LDX_DiscardWindow();
    MR_LoadHead(lfd, head);
    if (ftruncate(xfd, 0) != 0) MHTMLIB_MSG(3560, true, nullptr, 0, nullptr);
    char lead = 0;
    if (!pwrite_all(xfd, &lead, 1, 0)) MHTMLIB_MSG(3540, true, nullptr, 0, nullptr);
    memset(lh, 0, sizeof *lh);
    memcpy(lh->version, MLDX_VERSION, strlen(MLDX_VERSION));
    lh->flags = LDX_FlagsOf(board);
    LDX_SaveHead(xfd, lh);
    if (lseek(xfd, LDX_FIRST_ENTRY, SEEK_SET) != LDX_FIRST_ENTRY)
        MHTMLIB_MSG(3540, true, nullptr, 0, nullptr);

    GenWalk w{lfd, xfd, head, lh->flags, 0, walk_limit(lfd, head)};
    _stMRRec rec;
    long steps = 0;
    if (MR_FirstRec(lfd, head, &rec)) {
        do {
            // The insertion chain holds at most `slots` records.
            if (++steps > w.limit) MHTMLIB_MSG(0, true, LDX_MSG_DAMAGED, 0, nullptr);
            if (rec.lev != 0) continue;
            if (lh->flags & LDX_FLAG_nrl) {
                gen_put(w, rec.fptr);
                lh->count += 1;
            } else {
                lh->count += gen_thread(w, &rec, 0);
            }
        } while (MR_NextRec(lfd, head, &rec));
    }
    LDX_SaveHead(xfd, lh);
    LDX_DiscardWindow();
    lock_leave(LX_LOCKED, xfd, 3561);
    lock_leave(MR_LOCKED, lfd, 3561);
}

// True when the index in `xfd` can be used as it stands for the board and the
// list as stored now: usable header, the board's options, and as many entries
// as the list holds posts (a short index is what an interrupted rebuild
// leaves; with top posts only it can never hold more). Fills `lh`.
bool index_in_step(int lfd, int xfd, const _stIDRec* board, _stLDXHead* lh) {
    if (!read_usable_head(xfd, lh) || (lh->flags & LDX_FLAG_MASK) != LDX_FlagsOf(board))
        return false;
    _stMRHead fresh;
    MR_LoadHead(lfd, &fresh);
    if (lh->flags & LDX_FLAG_nrl) return lh->count <= fresh.count;
    return lh->count == fresh.count;
}

// Entry number of T, the entry that bounds a new reply's place, searched from
// entry `from` towards `step` (+1 or -1) and never beyond 1..count. 0 when
// absent.
long scan_for(int xfd, long count, long from, int step, int32_t target) {
    // Read in blocks of entries in the walk's direction, not one entry a read.
    constexpr long BLOCK = 1024;
    int32_t buf[BLOCK];
    for (long n = from; n >= 1 && n <= count;) {
        long first = step > 0 ? n : (n - BLOCK + 1 > 1 ? n - BLOCK + 1 : 1);
        long last = step > 0 ? (n + BLOCK - 1 < count ? n + BLOCK - 1 : count) : n;
        long got = pread_full(xfd, buf, 4 * (last - first + 1), entry_off(first)) / 4;
        if (got <= 0) return 0;
        long have_last = first + got - 1;  // a short read holds fewer entries
        if (step > 0) {
            for (long e = first; e <= have_last; ++e)
                if (buf[e - first] == target) return e;
            if (have_last < last) return 0;
            n = last + 1;
        } else {
            if (have_last < last) return 0;
            for (long e = last; e >= first; --e)
                if (buf[e - first] == target) return e;
            n = first - 1;
        }
    }
    return 0;
}

// Number of entries that precede a new reply `rec` to parent `p` found at
// entry k, or -1 when the index does not hold what the tree says it must.
long reply_position(int xfd, const _stLDXHead* lh, int lfd, const _stMRHead* head,
                    const _stMRRec* rec, const _stMRRec* p, long k) {
    bool ascend = (lh->flags & LDX_FLAG_ascend) != 0;
    bool ascref = (lh->flags & LDX_FLAG_ascref) != 0;
    if (p->first_link == p->last_link) {
        if (p->first_link != rec->fptr) MHTMLIB_MSG(3531, true, nullptr, 0, nullptr);
        return ascend ? k : k - 1;
    }
    // Newest replies shown first: the new one goes right next to its parent.
    if (!ascref) return ascend ? k : k - 1;
    // Oldest replies first: the new one goes past the subtree of the previous
    // last reply Q. T is the last post of that subtree in walk order.
    if (rec->prev_link == 0) return -1;
    _stMRRec t;
    MR_LoadRec(lfd, head, &t, rec->prev_link);
    for (int depth = 0; t.last_link != 0; ++depth) {
        if (depth > LDX_MAX_DEPTH) return -1;
        MR_LoadRec(lfd, head, &t, t.last_link);
    }
    if (ascend) {
        long n = scan_for(xfd, lh->count, k + 1, +1, t.fptr);
        return n == 0 ? -1 : n;
    }
    long n = scan_for(xfd, lh->count, k - 1, -1, t.fptr);
    return n == 0 ? -1 : n - 1;
}

// Loads up to `want` entries from entry `n` on (never past `count`) into the
// window. False when nothing could be read.
bool load_window(int xfd, long count, long n, long want) {
    if (n < 1 || n > count) return false;
    if (want > LDX_WINDOW) want = LDX_WINDOW;
    if (n + want - 1 > count) want = count - n + 1;
    long got = pread_full(xfd, win_buf, 4 * want, entry_off(n));
    if (got < 4) {
        win_n = 0;
        return false;
    }
    win_first = n;
    win_n = got / 4;
    return true;
}

// Entry number of `fptr` among the window's entries that lie inside 1..count; 0
// when absent.
long find_in_window(long count, long fptr) {
    long last = win_first + win_n - 1 < count ? win_first + win_n - 1 : count;
    const int32_t v = (int32_t)fptr;
    if (v != fptr) return 0;   // no entry holds a value out of its range
    const long n = last - win_first + 1;
    // Blocks of entries are tested whole (the compiler does that with vector
    // compares); the block that holds the value is then searched entry by entry.
    constexpr long BLOCK = 16;
    long i = 0;
    for (; i + BLOCK <= n; i += BLOCK) {
        int hit = 0;
        for (long k = 0; k < BLOCK; ++k) hit |= win_buf[i + k] == v;
        if (hit) break;
    }
    for (; i < n; ++i)
        if (win_buf[i] == v) return win_first + i;
    return 0;
}
}  // namespace

void LDX_DiscardWindow() {
    win_first = 0;
    win_n = 0;
}

uint8_t LDX_FlagsOf(const _stIDRec* board) {
    uint8_t f = 0;
    if (!board) return f;
    if (board->flags & ID_FLAG_ascend) f |= LDX_FLAG_ascend;
    if (board->flags & ID_FLAG_ascref) f |= LDX_FLAG_ascref;
    if (board->flags & ID_FLAG_nrl) f |= LDX_FLAG_nrl;
    return f;
}

int LDX_Open(int lfd, _stIDRec* board, _stMRHead* head, _stLDXHead* lh) {
    // Another index (another board, or a rebuilt file) may have filled the window.
    LDX_DiscardWindow();
    char path[MR_PATH_MAX];
    MR_GenPath(MR_PATH_LIDX, board, path, nullptr);
    int xfd = open(path, O_RDWR);
    if (xfd < 0) return LDX_Create(lfd, board, head, lh);
    if (!index_in_step(lfd, xfd, board, lh)) {
        // Read without a lock, the index may only look out of step because
        // another request is halfway through adding or deleting a post (list
        // header written, index entry not yet). Decide again once that request
        // has let go of the list, and rebuild only an index that is still out
        // of step. Rebuilt in the same descriptor: no second descriptor of the
        // file is opened and closed, so no lock of this process can be dropped
        // by accident.
        lock_enter(MR_LOCKED, lfd, 3561);
        lock_enter(LX_LOCKED, xfd, 3561);
        if (!index_in_step(lfd, xfd, board, lh)) rebuild(lfd, xfd, board, head, lh);
        lock_leave(LX_LOCKED, xfd, 3561);
        lock_leave(MR_LOCKED, lfd, 3561);
    }
    return xfd;
}

int LDX_Create(int lfd, _stIDRec* board, _stMRHead* head, _stLDXHead* lh) {
    if (lfd == -1) MHTMLIB_MSG(3550, true, nullptr, 0, nullptr);
    char path[MR_PATH_MAX];
    MR_GenPath(MR_PATH_LIDX, board, path, nullptr);
    // No O_TRUNC: the file is emptied only once its lock is held.
    int xfd = open(path, O_RDWR | O_CREAT, 0600);
    if (xfd < 0) MHTMLIB_MSG(3560, true, nullptr, 0, nullptr);
    chmod(path, 0600);
    rebuild(lfd, xfd, board, head, lh);
    return xfd;
}

int LDX_GenSaveARec(int lfd, int xfd, _stLDXHead* lh, _stMRHead* head, _stMRRec* rec) {
    GenWalk w{lfd, xfd, head, lh->flags, 0, walk_limit(lfd, head)};
    return gen_thread(w, rec, 0);
}

void LDX_LoadHead(int xfd, _stLDXHead* lh) {
    if (pread_full(xfd, lh, LDX_HEAD_SIZE, 1) != LDX_HEAD_SIZE)
        MHTMLIB_MSG(3700, true, nullptr, 0, nullptr);
}

void LDX_SaveHead(int xfd, _stLDXHead* lh) {
    lock_enter(LX_LOCKED, xfd, 3691);
    if (!pwrite_all(xfd, lh, LDX_HEAD_SIZE, 1)) MHTMLIB_MSG(3690, true, nullptr, 0, nullptr);
    lock_leave(LX_LOCKED, xfd, 3691);
}

bool LDX_LoadBUFFER(int xfd, _stLDXHead* lh, long n) {
    if (n < 1 || n > lh->count) return false;
    return load_window(xfd, lh->count, n, LDX_WINDOW);
}

long LDX_FindMRFPtr(int xfd, _stLDXHead* lh, long fptr) {
    // Without a better guess the search starts at the newest entries, where
    // most lookups fall.
    return LDX_FindMRFPtrNear(xfd, lh, fptr, lh ? lh->count : 0);
}

long LDX_FindMRFPtrNear(int xfd, _stLDXHead* lh, long fptr, long near) {
    long count = lh->count;
    if (count <= 0 || xfd == -1) return 0;
    // Lookups of one page or thread mostly fall into the window already held.
    if (win_n > 0 && win_first >= 1 && win_first <= count) {
        long e = find_in_window(count, fptr);
        if (e != 0) return e;
    }
    // Then the whole index, in windows alternately after and before `near`, so
    // a good guess costs one read whatever the size of the index. The window
    // where the entry is found stays loaded for the lookups that follow.
    if (near < 1) near = 1;
    if (near > count) near = count;
    // The first, small window is centred on the guess, the following ones are
    // whole windows; entries [lo, hi) have been searched.
    long lo = near - LDX_RNO_WINDOW / 2 > 1 ? near - LDX_RNO_WINDOW / 2 : 1;
    long hi = lo;
    long want = LDX_RNO_WINDOW;
    while (lo > 1 || hi <= count) {
        if (hi <= count) {
            const bool loaded = load_window(xfd, count, hi, want);
            want = LDX_WINDOW;
            if (!loaded) {
                hi = count + 1;  // the file ends before the counted entries
            } else {
                long e = find_in_window(count, fptr);
                if (e != 0) return e;
                hi = win_first + win_n;
            }
        }
        if (lo > 1) {
            long from = lo - LDX_WINDOW > 1 ? lo - LDX_WINDOW : 1;
            if (!load_window(xfd, count, from, lo - from)) break;
            long e = find_in_window(count, fptr);
            if (e != 0) return e;
            lo = from;
        }
    }
    return 0;
}

long LDX_FindRNo(int xfd, _stLDXHead* lh, long n) {
    (void)lh;
    if (n < 1 || xfd == -1) return 0;
    int32_t v;
    if (pread_full(xfd, &v, 4, entry_off(n)) != 4) return 0;
    return v;
}

long LDX_ReadEntries(int xfd, long first, long n, int32_t* out) {
    if (first < 1 || n <= 0 || xfd == -1 || !out) return 0;
    return pread_full(xfd, out, 4 * n, entry_off(first)) / 4;
}

long LDX_FindRNoAhead(int xfd, _stLDXHead* lh, long n) {
    if (n < 1 || xfd == -1) return 0;
    if (lh && n <= lh->count) {
        if (win_n == 0 || n < win_first || n >= win_first + win_n) {
            // Walks go both ways: a lookup below the window loads the part that
            // ends at the entry, any other the part that starts there.
            long from = n;
            if (win_n > 0 && n < win_first)
                from = n - LDX_RNO_WINDOW + 1 > 1 ? n - LDX_RNO_WINDOW + 1 : 1;
            load_window(xfd, lh->count, from, LDX_RNO_WINDOW);
        }
        if (win_n > 0 && n >= win_first && n < win_first + win_n) return win_buf[n - win_first];
    }
    return LDX_FindRNo(xfd, lh, n);
}

void LDX_InsertRec(int* xfd, _stLDXHead* lh, int lfd, _stIDRec* board, _stMRHead* head,
                   _stMRRec* rec) {
    if (!xfd || *xfd == -1) MHTMLIB_MSG(3500, true, nullptr, 0, nullptr);
    int fd = *xfd;
    lock_enter(MR_LOCKED, lfd, 3532);
    lock_enter(LX_LOCKED, fd, 3532);
    // Another process may have moved entries since the window was loaded.
    LDX_DiscardWindow();
    MR_LoadHead(lfd, head);
    long before = head->count - 1;
    uint8_t want = LDX_FlagsOf(board);
    bool need_rebuild = !read_usable_head(fd, lh) || lh->count != before ||
                        (lh->flags & LDX_FLAG_MASK) != want;

    long pos = -1;  // entries preceding the new one; -1 none to add
    if (!need_rebuild) {
        if (rec->parent_link != 0 && (want & LDX_FLAG_nrl)) {
            // Only top posts are listed.
        } else if (before == 0 || rec->parent_link == 0) {
            pos = lh->count;
        } else {
            _stMRRec p;
            MR_LoadRec(lfd, head, &p, rec->parent_link);
            // Entries follow the list's insertion order by thread: the
            // parent's slot number tells roughly where its entry is.
            long guess = head->slots > 0
                             ? (long)((double)lh->count * MR_FPtr2FNo(p.fptr) / head->slots)
                             : lh->count;
            long k = LDX_FindMRFPtrNear(fd, lh, p.fptr, guess);
            if (k == 0) {
                need_rebuild = true;  // the parent is missing: the index is out of step
            } else {
                pos = reply_position(fd, lh, lfd, head, rec, &p, k);
                if (pos < 0 || pos > lh->count) need_rebuild = true;
            }
        }
    }

    if (need_rebuild) {
        rebuild(lfd, fd, board, head, lh);
    } else if (pos >= 0) {
        long off = entry_off(pos + 1);
        if (!ins_fileblock(fd, off, 4)) MHTMLIB_MSG(0, true, LDX_MSG_INSERT, 0, nullptr);
        int32_t v = rec->fptr;
        if (!pwrite_all(fd, &v, 4, off)) MHTMLIB_MSG(3530, true, nullptr, 0, nullptr);
        lh->count += 1;
        LDX_SaveHead(fd, lh);
    }
    LDX_DiscardWindow();
    lock_leave(LX_LOCKED, fd, 3532);
    lock_leave(MR_LOCKED, lfd, 3532);
}

void LDX_RemoveRec(int xfd, _stLDXHead* lh, _stMRRec* rec) {
    if (xfd == -1) MHTMLIB_MSG(3570, true, nullptr, 0, nullptr);
    lock_enter(LX_LOCKED, xfd, 3580);
    LDX_DiscardWindow();
    LDX_LoadHead(xfd, lh);
    long k = LDX_FindMRFPtr(xfd, lh, rec->fptr);
    if (k != 0) {
        if (!del_fileblock(xfd, entry_off(k), 4)) MHTMLIB_MSG(0, true, LDX_MSG_REMOVE, 0, nullptr);
        lh->count -= 1;
        LDX_SaveHead(xfd, lh);
    }
    LDX_DiscardWindow();
    lock_leave(LX_LOCKED, xfd, 3580);
}
