// The invariant checker reads a board's files whole into memory with its own
// descriptors and never changes them; every walk is bounded by the number of
// slots (or entries), so a damaged file cannot make it loop or read outside
// what it loaded. The thread order the link index must hold is derived here
// from the reply tree on its own, by a plain recursive walk, so the checker
// does not share a fault with the index code it checks.
//
// The repair (MR_MendList, MR_RepairIndex) is the one part that writes: it
// mends what a writer killed between two of its writes leaves behind.
#include "store/check.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cgi/output.h"
#include "registry/idfile.h"
#include "store/layout.h"
#include "store/ldx.h"
#include "store/mrlist.h"
#include "util/fileblock.h"
#include "util/rawio.h"

namespace {

// Lines reported per kind of problem before the rest is summed up, so a board
// whose chain broke early does not print one line per slot.
constexpr int MAX_LINES_PER_KIND = 10;

class Report {
public:
    explicit Report(std::vector<std::string>& out) : out_(out) {}

    // Adds one problem line of kind `kind`.
    void add(const char* kind, const char* fmt, ...) __attribute__((format(printf, 3, 4))) {
        int& n = counts_[kind];
        ++n;
        if (n > MAX_LINES_PER_KIND) return;
        char buf[512];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        out_.push_back(buf);
    }

    // Adds the summary lines of kinds that had more problems than were shown.
    void finish() {
        for (const auto& kv : counts_)
            if (kv.second > MAX_LINES_PER_KIND) {
                char buf[160];
                snprintf(buf, sizeof buf, "... and %d more problems of the kind \"%s\"",
                         kv.second - MAX_LINES_PER_KIND, kv.first.c_str());
                out_.push_back(buf);
            }
    }

    size_t size() const { return out_.size(); }

private:
    std::vector<std::string>& out_;
    // Problems per kind, in the order the kinds first occurred.
    struct Counts {
        std::vector<std::pair<std::string, int>> v;
        int& operator[](const std::string& k) {
            for (auto& e : v)
                if (e.first == k) return e.second;
            v.emplace_back(k, 0);
            return v.back().second;
        }
        std::vector<std::pair<std::string, int>>::iterator begin() { return v.begin(); }
        std::vector<std::pair<std::string, int>>::iterator end() { return v.end(); }
    } counts_;
};

bool read_whole(const std::string& path, std::string& out) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    out.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, (size_t)n);
    }
    close(fd);
    return true;
}

// True when the zero-terminated text in `field` (at most `width` bytes) is `want`.
bool field_is(const char* field, size_t width, const char* want) {
    size_t n = strnlen(field, width);
    return n == strlen(want) && memcmp(field, want, n) == 0;
}

std::string shown(const char* field, size_t width) {
    std::string s(field, strnlen(field, width));
    for (char& c : s)
        if ((unsigned char)c < 32) c = '?';
    return s;
}

// Finds the board's registry entry; reports what keeps it from being found.
bool find_board(const char* id, _stIDRec* out, Report& rep) {
    std::string reg;
    if (!read_whole(ID_FNAME, reg)) {
        rep.add("registry", "%s: cannot be read", ID_FNAME);
        return false;
    }
    if (reg.size() < (size_t)ID_FIRST_ENTRY) {
        rep.add("registry", "%s: %zu bytes, shorter than its header", ID_FNAME, reg.size());
        return false;
    }
    _stIDHead h;
    memcpy(&h, reg.data() + 1, sizeof h);
    if (!field_is(h.version, sizeof h.version, MIDS_VERSION))
        rep.add("registry", "%s: version \"%s\" but \"%s\" expected", ID_FNAME,
                shown(h.version, sizeof h.version).c_str(), MIDS_VERSION);
    long entries = ((long)reg.size() - ID_FIRST_ENTRY) / ID_ENTRY_SIZE;
    if (h.id_count < 0 || h.id_count > entries)
        rep.add("registry", "%s: id_count %d but the file holds %ld entries", ID_FNAME,
                h.id_count, entries);
    long n = h.id_count < 0 ? 0 : (h.id_count < entries ? h.id_count : entries);
    for (long i = 0; i < n; ++i) {
        _stIDRec e;
        memcpy(&e, reg.data() + ID_FIRST_ENTRY + ID_ENTRY_SIZE * i, sizeof e);
        char eid[sizeof e.id + 1] = {0};
        memcpy(eid, e.id, sizeof e.id);
        if (strcasecmp(eid, id) == 0) {
            *out = e;
            return true;
        }
    }
    rep.add("registry", "%s: no board with the ID %s", ID_FNAME, id);
    return false;
}

// The board's list file in memory and what the checks learn about it.
struct ListView {
    _stMRHead head;
    std::vector<_stMRRec> recs;   // the slots present in the file
    std::vector<char> live;       // reached by the chain
    bool chain_ok = true;
    bool tree_ok = true;

    long nslots() const { return (long)recs.size(); }
    // Slot index of `fptr`, or -1 when it is not the start of a present slot.
    long index_of(long fptr) const {
        if (fptr < FirstRec_fptr || (fptr - FirstRec_fptr) % MR_REC_SIZE != 0) return -1;
        long k = (fptr - FirstRec_fptr) / MR_REC_SIZE;
        return k < nslots() ? k : -1;
    }
    bool is_live(long fptr) const {
        long k = index_of(fptr);
        return k >= 0 && live[k];
    }
    const _stMRRec& at(long fptr) const { return recs[index_of(fptr)]; }
};

std::string slot_name(long fptr) {
    char buf[64];
    if (fptr >= FirstRec_fptr && (fptr - FirstRec_fptr) % MR_REC_SIZE == 0)
        snprintf(buf, sizeof buf, "slot %ld (fptr %ld)", MR_FPtr2FNo(fptr), fptr);
    else
        snprintf(buf, sizeof buf, "fptr %ld", fptr);
    return buf;
}

bool load_list(const std::string& path, ListView& lv, Report& rep) {
    std::string data;
    if (!read_whole(path, data)) {
        rep.add("list", "%s: cannot be read", path.c_str());
        return false;
    }
    if (data.size() < (size_t)FirstRec_fptr) {
        rep.add("list", "%s: %zu bytes, shorter than its header and rank tables (%ld)",
                path.c_str(), data.size(), FirstRec_fptr);
        return false;
    }
    memcpy(&lv.head, data.data() + 1, sizeof lv.head);
    if (!field_is(lv.head.version, sizeof lv.head.version, MLST_VERSION)) {
        rep.add("list", "%s: version \"%s\" but \"%s\" expected", path.c_str(),
                shown(lv.head.version, sizeof lv.head.version).c_str(), MLST_VERSION);
        return false;
    }
    const _stMRHead& h = lv.head;
    if (h.slots < 0 || h.count < 0 || h.count > h.slots) {
        rep.add("list", "header: count %d, slots %d are impossible", h.count, h.slots);
        return false;
    }
    long present = ((long)data.size() - FirstRec_fptr) / MR_REC_SIZE;
    long need = FirstRec_fptr + MR_REC_SIZE * (long)h.slots;
    if ((long)data.size() < need)
        rep.add("list", "%s: %zu bytes but %d slots need %ld", path.c_str(), data.size(), h.slots,
                need);
    long n = present < h.slots ? present : h.slots;
    lv.recs.resize((size_t)n);
    for (long k = 0; k < n; ++k) {
        memcpy(&lv.recs[k], data.data() + FirstRec_fptr + MR_REC_SIZE * k, sizeof(_stMRRec));
        lv.recs[k].fptr = (int32_t)(FirstRec_fptr + MR_REC_SIZE * k);
    }
    lv.live.assign((size_t)n, 0);
    return true;
}

void check_chain(ListView& lv, Report& rep) {
    const _stMRHead& h = lv.head;
    size_t before = rep.size();
    long prev = 0, cur = h.first_fptr, steps = 0;
    const char* via = "first_fptr";
    while (cur != 0) {
        long k = lv.index_of(cur);
        if (k < 0) {
            rep.add("chain", "%s %ld of %s is not a slot of the file", via, cur,
                    prev ? slot_name(prev).c_str() : "the header");
            break;
        }
        if (lv.live[k]) {
            rep.add("chain", "%s %ld of %s leads back to %s: the chain has a cycle", via, cur,
                    prev ? slot_name(prev).c_str() : "the header", slot_name(cur).c_str());
            break;
        }
        const _stMRRec& r = lv.recs[k];
        if (r.serial == 0)
            rep.add("chain", "%s: in the chain but a free slot (serial 0)", slot_name(cur).c_str());
        if (r.prev_fptr != prev)
            rep.add("chain", "%s: prev_fptr %d but previous in chain is %ld",
                    slot_name(cur).c_str(), r.prev_fptr, prev);
        lv.live[k] = 1;
        ++steps;
        prev = cur;
        cur = r.next_fptr;
        via = "next_fptr";
    }
    if (prev != h.last_fptr)
        rep.add("chain", "the chain ends at %ld but last_fptr is %d", prev, h.last_fptr);
    if (steps != h.count)
        rep.add("chain", "the chain holds %ld records but count is %d", steps, h.count);
    lv.chain_ok = rep.size() == before;
}

void check_free(ListView& lv, Report& rep) {
    const _stMRHead& h = lv.head;
    std::vector<char> free_slot(lv.recs.size(), 0);
    long prev = 0, cur = h.free_fptr, nfree = 0;
    const char* via = "free_fptr";
    while (cur != 0) {
        long k = lv.index_of(cur);
        if (k < 0) {
            rep.add("free", "%s %ld of %s is not a slot of the file", via, cur,
                    prev ? slot_name(prev).c_str() : "the header");
            break;
        }
        if (free_slot[k]) {
            rep.add("free", "%s %ld of %s leads back to %s: the free list has a cycle", via, cur,
                    prev ? slot_name(prev).c_str() : "the header", slot_name(cur).c_str());
            break;
        }
        if (lv.live[k]) {
            rep.add("free", "%s: on the free list but a live post of the chain",
                    slot_name(cur).c_str());
            break;
        }
        // All zero but next_fptr; fptr is only a hint of the slot's own offset.
        _stMRRec z = lv.recs[k];
        z.next_fptr = 0;
        if (z.fptr == cur) z.fptr = 0;
        const unsigned char* b = (const unsigned char*)&z;
        for (size_t i = 0; i < sizeof z; ++i)
            if (b[i] != 0) {
                rep.add("free", "%s: free slot not zero (byte %zu is %u)", slot_name(cur).c_str(),
                        i, b[i]);
                break;
            }
        free_slot[k] = 1;
        ++nfree;
        prev = cur;
        cur = lv.recs[k].next_fptr;
        via = "next_fptr";
    }
    if ((long)h.count + nfree != h.slots)
        rep.add("free", "count %d + free slots %ld is not slots %d", h.count, nfree, h.slots);
    for (long k = 0; k < lv.nslots(); ++k)
        if (!lv.live[k] && !free_slot[k])
            rep.add("orphan", "%s: neither in the chain nor on the free list",
                    slot_name(lv.recs[k].fptr).c_str());
}

void check_tree(ListView& lv, Report& rep) {
    size_t before = rep.size();
    const long n = lv.nslots();
    std::vector<int> listed(lv.recs.size(), 0);   // times found in a reply list
    for (long k = 0; k < n; ++k) {
        if (!lv.live[k]) continue;
        const _stMRRec& r = lv.recs[k];
        std::string me = slot_name(r.fptr);
        if (r.parent_link == 0) {
            if (r.lev != 0) rep.add("tree", "%s: top post with lev %d", me.c_str(), r.lev);
            if (r.prev_link != 0 || r.next_link != 0)
                rep.add("tree", "%s: top post with sibling links prev_link %d, next_link %d",
                        me.c_str(), r.prev_link, r.next_link);
        } else if (!lv.is_live(r.parent_link)) {
            rep.add("tree", "%s: parent_link %d is not a live post", me.c_str(), r.parent_link);
        } else {
            const _stMRRec& p = lv.at(r.parent_link);
            if (r.lev != p.lev + 1)
                rep.add("tree", "%s: lev %d but its parent %s has lev %d", me.c_str(), r.lev,
                        slot_name(p.fptr).c_str(), p.lev);
        }
        if ((r.first_link == 0) != (r.last_link == 0))
            rep.add("tree", "%s: first_link %d but last_link %d", me.c_str(), r.first_link,
                    r.last_link);
        // The reply list of r.
        long prev = 0, steps = 0;
        for (long c = r.first_link; c != 0;) {
            if (++steps > n) {
                rep.add("tree", "replies of %s: the sibling links run in a cycle", me.c_str());
                break;
            }
            if (!lv.is_live(c)) {
                rep.add("tree", "replies of %s: %s %ld is not a live post", me.c_str(),
                        prev ? "next_link" : "first_link", c);
                break;
            }
            const _stMRRec& cr = lv.at(c);
            listed[lv.index_of(c)] += 1;
            if (cr.parent_link != r.fptr)
                rep.add("tree", "%s: among the replies of %s but parent_link is %d",
                        slot_name(c).c_str(), me.c_str(), cr.parent_link);
            if (cr.prev_link != prev)
                rep.add("tree", "%s: prev_link %d but previous reply of %s is %ld",
                        slot_name(c).c_str(), cr.prev_link, me.c_str(), prev);
            prev = c;
            c = cr.next_link;
        }
        if (steps <= n && prev != r.last_link)
            rep.add("tree", "%s: last_link %d but its replies end at %ld", me.c_str(), r.last_link,
                    prev);
    }
    for (long k = 0; k < n; ++k) {
        if (!lv.live[k]) continue;
        const _stMRRec& r = lv.recs[k];
        if (r.parent_link == 0 && listed[k] != 0)
            rep.add("tree", "%s: top post listed as a reply", slot_name(r.fptr).c_str());
        else if (r.parent_link != 0 && listed[k] == 0)
            rep.add("tree", "%s: not among the replies of its parent", slot_name(r.fptr).c_str());
        else if (listed[k] > 1)
            rep.add("tree", "%s: listed as a reply %d times", slot_name(r.fptr).c_str(),
                    listed[k]);
    }
    // Every live post is reached exactly once from the top posts.
    if (rep.size() == before) {
        std::vector<char> seen(lv.recs.size(), 0);
        std::vector<long> stack;
        for (long k = 0; k < n; ++k)
            if (lv.live[k] && lv.recs[k].parent_link == 0) stack.push_back(lv.recs[k].fptr);
        long visits = 0;
        while (!stack.empty() && visits <= n) {
            long f = stack.back();
            stack.pop_back();
            long k = lv.index_of(f);
            if (seen[k]) {
                rep.add("tree", "%s: reached twice from the top posts", slot_name(f).c_str());
                continue;
            }
            seen[k] = 1;
            ++visits;
            for (long c = lv.recs[k].first_link; c != 0; c = lv.at(c).next_link) stack.push_back(c);
        }
        for (long k = 0; k < n; ++k)
            if (lv.live[k] && !seen[k])
                rep.add("tree", "%s: not reachable from any top post",
                        slot_name(lv.recs[k].fptr).c_str());
    }
    lv.tree_ok = rep.size() == before;
}

// Appends `f` and its replies in the stored order of the board's options.
void derive_thread(const ListView& lv, long f, bool ascend, bool ascref, std::vector<long>& out) {
    std::vector<long> replies;
    for (long c = lv.at(f).first_link; c != 0; c = lv.at(c).next_link) replies.push_back(c);
    // ascend: the post before its replies, oldest first when ascref is set;
    // descend: the replies (newest first when ascref is set) before the post,
    // so that reading backwards shows the post first.
    bool oldest_first = ascend ? ascref : !ascref;
    if (!oldest_first) std::reverse(replies.begin(), replies.end());
    if (ascend) out.push_back(f);
    for (long c : replies) derive_thread(lv, c, ascend, ascref, out);
    if (!ascend) out.push_back(f);
}

std::vector<long> derive_order(const ListView& lv, uint8_t flags) {
    std::vector<long> out;
    bool ascend = flags & LDX_FLAG_ascend, ascref = flags & LDX_FLAG_ascref;
    // Threads in the insertion order of their top posts.
    long cur = lv.head.first_fptr;
    for (long i = 0; i < lv.head.count && cur != 0; ++i) {
        const _stMRRec& r = lv.at(cur);
        if (r.parent_link == 0) {
            if (flags & LDX_FLAG_nrl) out.push_back(cur);
            else derive_thread(lv, cur, ascend, ascref, out);
        }
        cur = r.next_fptr;
    }
    return out;
}

void check_index(const std::string& path, const ListView& lv, const _stIDRec& board,
                 Report& rep) {
    std::string data;
    if (!read_whole(path, data)) {
        rep.add("index", "%s: cannot be read", path.c_str());
        return;
    }
    if (data.size() < (size_t)LDX_FIRST_ENTRY) {
        rep.add("index", "%s: %zu bytes, shorter than its header", path.c_str(), data.size());
        return;
    }
    _stLDXHead lh;
    memcpy(&lh, data.data() + 1, sizeof lh);
    if (!field_is(lh.version, sizeof lh.version, MLDX_VERSION)) {
        rep.add("index", "%s: version \"%s\" but \"%s\" expected", path.c_str(),
                shown(lh.version, sizeof lh.version).c_str(), MLDX_VERSION);
        return;
    }
    const uint8_t want = LDX_FlagsOf(&board);
    const uint8_t mask = LDX_FLAG_ascend | LDX_FLAG_ascref | LDX_FLAG_nrl;
    if ((lh.flags & mask) != want)
        rep.add("index", "index flags %d but the board's options (ascend, ascref, nrl) call for %d",
                lh.flags & mask, want);
    long present = ((long)data.size() - LDX_FIRST_ENTRY) / 4;
    if (lh.count < 0 || lh.count > present) {
        rep.add("index", "index count %d but the file holds %ld entries", lh.count, present);
        return;
    }
    std::vector<long> entries((size_t)lh.count);
    std::vector<long> entry_of(lv.recs.size(), 0);
    for (long i = 0; i < lh.count; ++i) {
        int32_t v;
        memcpy(&v, data.data() + LDX_FIRST_ENTRY + 4 * i, 4);
        entries[i] = v;
        if (!lv.is_live(v)) {
            rep.add("index", "index entry %ld: %d is not a live post", i + 1, v);
            continue;
        }
        long k = lv.index_of(v);
        if (entry_of[k] != 0)
            rep.add("index", "index entry %ld: %s already at entry %ld", i + 1,
                    slot_name(v).c_str(), entry_of[k]);
        else
            entry_of[k] = i + 1;
    }
    // The order is compared only against a sound chain and tree.
    if (!lv.chain_ok || !lv.tree_ok) return;
    std::vector<long> expect = derive_order(lv, want);
    if ((long)expect.size() != lh.count)
        rep.add("index", "index count %d but the thread order has %zu entries", lh.count,
                expect.size());
    size_t n = expect.size() < entries.size() ? expect.size() : entries.size();
    for (size_t i = 0; i < n; ++i)
        if (entries[i] != expect[i]) {
            rep.add("index", "index entry %zu is %s but the thread order has %s there", i + 1,
                    slot_name(entries[i]).c_str(), slot_name(expect[i]).c_str());
            break;
        }
}

void check_text(const std::string& path, const ListView& lv, Report& rep) {
    std::string data;
    if (!read_whole(path, data)) {
        rep.add("text", "%s: cannot be read", path.c_str());
        return;
    }
    if (data.size() < (size_t)TX_FIRST_RECORD) {
        rep.add("text", "%s: %zu bytes, shorter than its header", path.c_str(), data.size());
        return;
    }
    _stMRTxtHead th;
    memcpy(&th, data.data() + 1, sizeof th);
    if (!field_is(th.version, sizeof th.version, MTXT_VERSION))
        rep.add("text", "%s: version \"%s\" but \"%s\" expected", path.c_str(),
                shown(th.version, sizeof th.version).c_str(), MTXT_VERSION);
    const long size = (long)data.size();
    for (long k = 0; k < lv.nslots(); ++k) {
        if (!lv.live[k]) continue;
        const _stMRRec& r = lv.recs[k];
        std::string me = slot_name(r.fptr);
        if (r.text_fptr == 0) {
            if (r.txtbyte != 0)
                rep.add("text", "%s: txtbyte %d without a body (text_fptr 0)", me.c_str(),
                        r.txtbyte);
            continue;
        }
        const long tp = r.text_fptr;
        if (tp < TX_FIRST_RECORD || tp + (long)sizeof(_stMRTxtRHead) > size) {
            rep.add("text", "%s: text_fptr %ld outside the text file (%ld bytes)", me.c_str(), tp,
                    size);
            continue;
        }
        _stMRTxtRHead rh;
        memcpy(&rh, data.data() + tp, sizeof rh);
        if (strncmp(rh.boundary, BoundaryString, sizeof rh.boundary) != 0) {
            rep.add("text", "%s: no record boundary at text_fptr %ld", me.c_str(), tp);
            continue;
        }
        if (r.txtbyte < 0 || r.txtbyte > rh.length)
            rep.add("text", "%s: txtbyte %d but the text record holds %d", me.c_str(), r.txtbyte,
                    rh.length);
        else if (tp + (long)sizeof rh + r.txtbyte > size)
            rep.add("text", "%s: body of %d bytes at %ld runs past the end of the text file",
                    me.c_str(), r.txtbyte, tp);
    }
}

}  // namespace

std::vector<std::string> MR_CheckBoard(const char* id) {
    std::vector<std::string> out;
    Report rep(out);
    _stIDRec board;
    if (!id || !find_board(id, &board, rep)) {
        rep.finish();
        return out;
    }
    char path[MR_PATH_MAX];
    ListView lv;
    if (load_list(MR_GenPath(MR_PATH_LIST, &board, path, nullptr), lv, rep)) {
        check_chain(lv, rep);
        check_free(lv, rep);
        check_tree(lv, rep);
        check_index(MR_GenPath(MR_PATH_LIDX, &board, path, nullptr), lv, board, rep);
        check_text(MR_GenPath(MR_PATH_TEXT, &board, path, nullptr), lv, rep);
    }
    rep.finish();
    return out;
}

namespace {

// The list file in memory for a mend: the header and every slot it counts
// (slots the file is too short for read as zeros), with the slots changed.
struct MendView {
    int lfd;
    _stMRHead head;
    std::vector<_stMRRec> recs;
    std::vector<char> dirty;
    std::vector<char> live;

    long n() const { return (long)recs.size(); }
    static long off(long k) { return FirstRec_fptr + MR_REC_SIZE * k; }
    // Slot index of `fptr`, or -1 when it is no slot of the header's.
    long index_of(long fptr) const {
        if (fptr < FirstRec_fptr || (fptr - FirstRec_fptr) % MR_REC_SIZE != 0) return -1;
        long k = (fptr - FirstRec_fptr) / MR_REC_SIZE;
        return k < n() ? k : -1;
    }
    long live_at(long fptr) const {
        long k = index_of(fptr);
        return k >= 0 && live[k] ? k : -1;
    }
    void set(long k, int32_t _stMRRec::*field, long v) {
        if (recs[k].*field != (int32_t)v) {
            recs[k].*field = (int32_t)v;
            dirty[k] = 1;
        }
    }
};

// A record's serial lies in the range the header has handed out.
bool committed(const _stMRRec& r, const _stMRHead& h) {
    return r.serial != 0 && h.serial > 0 && r.serial <= (uint32_t)h.serial;
}

bool read_slot(int lfd, long fptr, _stMRRec* r) {
    memset(r, 0, sizeof *r);
    return pread_full(lfd, r, sizeof *r, fptr) == (long)sizeof *r;
}

void write_slot(int lfd, long fptr, const _stMRRec& r) {
    lock_enter(MR_LOCKED, lfd, 3421);
    if (!pwrite_all(lfd, &r, sizeof r, fptr)) MHTMLIB_MSG(3410, true, nullptr, 0, nullptr);
    lock_leave(MR_LOCKED, lfd, 3421);
}

// The insertion chain: kept when it runs from first_fptr to last_fptr through
// exactly the live posts with matching back links; else relinked in serial
// order. Returns the chain in order.
std::vector<long> mend_chain(MendView& m, long nlive) {
    std::vector<long> order;
    std::vector<char> seen(m.recs.size(), 0);
    bool sound = true;
    long prev = 0;
    for (long cur = m.head.first_fptr; cur != 0;) {
        long k = m.live_at(cur);
        if (k < 0 || seen[k] || m.recs[k].prev_fptr != prev) {
            sound = false;
            break;
        }
        seen[k] = 1;
        order.push_back(k);
        prev = cur;
        cur = m.recs[k].next_fptr;
    }
    if (!sound || prev != m.head.last_fptr || (long)order.size() != nlive) {
        order.clear();
        for (long k = 0; k < m.n(); ++k)
            if (m.live[k]) order.push_back(k);
        std::stable_sort(order.begin(), order.end(),
                         [&](long a, long b) { return m.recs[a].serial < m.recs[b].serial; });
    }
    for (size_t i = 0; i < order.size(); ++i) {
        long k = order[i];
        m.set(k, &_stMRRec::prev_fptr, i > 0 ? MendView::off(order[i - 1]) : 0);
        m.set(k, &_stMRRec::next_fptr, i + 1 < order.size() ? MendView::off(order[i + 1]) : 0);
    }
    return order;
}

// The reply tree from the parent links (see MR_MendList).
void mend_tree(MendView& m) {
    const long n = m.n();
    std::vector<long> parent((size_t)n, -1);
    for (long k = 0; k < n; ++k) {
        if (!m.live[k]) continue;
        long p = m.live_at(m.recs[k].parent_link);
        parent[k] = p == k ? -1 : p;
    }
    // Depths; a cycle of parent links is cut where the walk closes it.
    std::vector<int> depth((size_t)n, -1);   // -1 unknown, -2 on the current walk
    std::vector<long> path;
    for (long k = 0; k < n; ++k) {
        if (!m.live[k] || depth[k] >= 0) continue;
        path.clear();
        long c = k;
        while (c >= 0 && depth[c] == -1) {
            depth[c] = -2;
            path.push_back(c);
            c = parent[c];
        }
        if (c >= 0 && depth[c] == -2) {
            parent[path.back()] = -1;   // its parent lies on this walk: a cycle
            c = -1;
        }
        int d = c >= 0 ? depth[c] : -1;
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            d = parent[*it] >= 0 ? d + 1 : 0;
            depth[*it] = d;
        }
    }
    std::vector<std::vector<long>> children((size_t)n);
    for (long k = 0; k < n; ++k)
        if (m.live[k] && parent[k] >= 0) children[parent[k]].push_back(k);
    std::vector<char> placed((size_t)n, 0);
    for (long k = 0; k < n; ++k) {
        if (!m.live[k]) continue;
        m.set(k, &_stMRRec::parent_link, parent[k] >= 0 ? MendView::off(parent[k]) : 0);
        uint8_t lev = (uint8_t)(depth[k] > 255 ? 255 : depth[k]);
        if (m.recs[k].lev != lev) {
            m.recs[k].lev = lev;
            m.dirty[k] = 1;
        }
        if (parent[k] < 0) {
            m.set(k, &_stMRRec::prev_link, 0);
            m.set(k, &_stMRRec::next_link, 0);
        }
        // The replies of k: the run the sibling links give from first_link,
        // then each reply they missed (oldest first) with the run it starts.
        std::vector<long>& kids = children[k];
        std::stable_sort(kids.begin(), kids.end(),
                         [&](long a, long b) { return m.recs[a].serial < m.recs[b].serial; });
        std::vector<long> order;
        auto run_from = [&](long fptr) {
            for (long c = m.live_at(fptr); c >= 0 && parent[c] == k && !placed[c];
                 c = m.live_at(m.recs[c].next_link)) {
                placed[c] = 1;
                order.push_back(c);
            }
        };
        run_from(m.recs[k].first_link);
        for (long c : kids)
            if (!placed[c]) run_from(MendView::off(c));
        for (size_t i = 0; i < order.size(); ++i) {
            long c = order[i];
            m.set(c, &_stMRRec::prev_link, i > 0 ? MendView::off(order[i - 1]) : 0);
            m.set(c, &_stMRRec::next_link, i + 1 < order.size() ? MendView::off(order[i + 1]) : 0);
        }
        m.set(k, &_stMRRec::first_link, order.empty() ? 0 : MendView::off(order.front()));
        m.set(k, &_stMRRec::last_link, order.empty() ? 0 : MendView::off(order.back()));
    }
}

// True when the slot is all zero but its next_fptr (and its own offset in fptr).
bool clean_free(const _stMRRec& r, long fptr) {
    _stMRRec z = r;
    z.next_fptr = 0;
    if (z.fptr == fptr) z.fptr = 0;
    const unsigned char* b = (const unsigned char*)&z;
    for (size_t i = 0; i < sizeof z; ++i)
        if (b[i] != 0) return false;
    return true;
}

// The free list: kept when it holds exactly the slots that are not live, each
// clean; else every such slot is zeroed and linked in slot order. Returns the
// list's head.
long mend_free(MendView& m, long nfree) {
    std::vector<char> seen(m.recs.size(), 0);
    long steps = 0, cur = m.head.free_fptr;
    bool sound = true;
    while (cur != 0) {
        long k = m.index_of(cur);
        if (k < 0 || m.live[k] || seen[k] || !clean_free(m.recs[k], cur)) {
            sound = false;
            break;
        }
        seen[k] = 1;
        ++steps;
        cur = m.recs[k].next_fptr;
    }
    if (sound && steps == nfree) return m.head.free_fptr;
    long next = 0;
    for (long k = m.n() - 1; k >= 0; --k) {
        if (m.live[k]) continue;
        _stMRRec z;
        memset(&z, 0, sizeof z);
        z.next_fptr = (int32_t)next;
        if (memcmp(&z, &m.recs[k], sizeof z) != 0) {
            m.recs[k] = z;
            m.dirty[k] = 1;
        }
        next = MendView::off(k);
    }
    return next;
}

}  // namespace

bool MR_HasUnfinishedAdd(int lfd, const _stMRHead* head) {
    if (lfd == -1 || !head || head->slots < 0) return false;
    long at = head->free_fptr != 0 ? head->free_fptr : MendView::off(head->slots);
    if (at < FirstRec_fptr || (at - FirstRec_fptr) % MR_REC_SIZE != 0) return false;
    _stMRRec r;
    if (!read_slot(lfd, at, &r)) return false;
    return r.serial != 0 && !committed(r, *head);
}

bool MR_MendList(int lfd) {
    lock_enter(MR_LOCKED, lfd, 3561);
    MendView m;
    m.lfd = lfd;
    MR_LoadHead(lfd, &m.head);
    const long slots = m.head.slots > 0 ? m.head.slots : 0;
    const long len = file_length(lfd);
    const long in_file = len > FirstRec_fptr ? (len - FirstRec_fptr) / MR_REC_SIZE : 0;
    // A header that claims more slots than the file could ever have been
    // given is not mended slot by slot: it only reaches as far as the file.
    const long n = slots <= in_file + 1 ? slots : in_file;
    m.recs.resize((size_t)n);
    m.dirty.assign((size_t)n, 0);
    m.live.assign((size_t)n, 0);
    long nlive = 0;
    for (long k = 0; k < n; ++k) {
        if (!read_slot(lfd, MendView::off(k), &m.recs[k])) m.dirty[k] = 1;   // missing: write it
        if (committed(m.recs[k], m.head)) {
            m.live[k] = 1;
            ++nlive;
        }
    }

    std::vector<long> chain = mend_chain(m, nlive);
    mend_tree(m);
    long free_head = mend_free(m, n - nlive);

    bool changed = false;
    for (long k = 0; k < n; ++k) {
        if (!m.dirty[k]) continue;
        write_slot(lfd, MendView::off(k), m.recs[k]);
        changed = true;
    }
    // A record an insertion wrote past the header's slots never became a post.
    _stMRRec past;
    if (read_slot(lfd, MendView::off(n), &past) && past.serial != 0 && !committed(past, m.head)) {
        memset(&past, 0, sizeof past);
        write_slot(lfd, MendView::off(n), past);
        changed = true;
    }
    _stMRHead h = m.head;
    h.slots = (int32_t)n;
    h.count = (int32_t)nlive;
    h.first_fptr = chain.empty() ? 0 : (int32_t)MendView::off(chain.front());
    h.last_fptr = chain.empty() ? 0 : (int32_t)MendView::off(chain.back());
    h.free_fptr = (int32_t)free_head;
    if (memcmp(&h, &m.head, sizeof h) != 0) {
        MR_SaveHead(lfd, &h);
        changed = true;
    }
    lock_leave(MR_LOCKED, lfd, 3561);
    return changed;
}

void MR_RepairIndex(const char* id) {
    std::vector<std::string> ignored;
    Report rep(ignored);
    _stIDRec board;
    if (!id || !find_board(id, &board, rep)) return;
    char path[MR_PATH_MAX];
    int lfd = open(MR_GenPath(MR_PATH_LIST, &board, path, nullptr), O_RDWR);
    if (lfd < 0) return;
    if (!has_version(lfd, MLST_VERSION)) {
        close(lfd);   // not a list file this program can rebuild from
        return;
    }
    // The list lock first, then the index lock inside the rebuild. The list is
    // mended first: the index is derived from its chain and reply tree.
    _stMRHead head;
    lock_enter(MR_LOCKED, lfd, 3561);
    MR_MendList(lfd);
    MR_LoadHead(lfd, &head);
    _stLDXHead lh;
    int xfd = LDX_Create(lfd, &board, &head, &lh);
    lock_leave(MR_LOCKED, lfd, 3561);
    close(xfd);
    close(lfd);
}
