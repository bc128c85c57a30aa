// The link index: stored thread orders, insertion in place against a full
// rebuild, removal, the search window, rebuilds of unusable indexes, stale
// windows, the lock order and damaged reply trees.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "hand_board.h"
#include "lock_probe.h"
#include "store/ldx.h"
#include "store/mrlist.h"
#include "testutil.h"
#include "util/fileblock.h"

namespace {

// A board whose posts carry one-letter labels, given as "A B:A C:A": A is a
// top post, B and C reply to A.
struct Tree {
    HandBoard hb;
    std::map<std::string, long> at;
    std::map<long, std::string> name;

    explicit Tree(uint8_t flags) : hb(flags) {}

    long add(const std::string& label, const std::string& parent) {
        long f = hb.add(parent.empty() ? 0 : at.at(parent));
        at[label] = f;
        name[f] = label;
        return f;
    }
    void add_all(const std::string& posts, const std::function<void(long)>& after = nullptr) {
        size_t i = 0;
        while (i < posts.size()) {
            size_t sp = posts.find(' ', i);
            std::string item = posts.substr(i, sp == std::string::npos ? std::string::npos : sp - i);
            size_t colon = item.find(':');
            long f = colon == std::string::npos ? add(item, "")
                                                : add(item.substr(0, colon), item.substr(colon + 1));
            if (after) after(f);
            if (sp == std::string::npos) break;
            i = sp + 1;
        }
    }
    std::string idx() { return hb.path(MR_PATH_LIDX); }
    std::string order() {
        std::string s;
        for (long f : read_index(idx())) s += name.count(f) ? name[f] : "?";
        return s;
    }
    void rebuild() {
        _stLDXHead lh;
        int xfd = LDX_Create(hb.lfd, &hb.board, &hb.head, &lh);
        close(xfd);
    }
};

// An index that grows by insertions only: opened on the empty board, then one
// LDX_InsertRec per new post.
struct Inserting {
    Tree& t;
    _stLDXHead lh;
    int xfd;
    explicit Inserting(Tree& tree) : t(tree) {
        xfd = LDX_Open(t.hb.lfd, &t.hb.board, &t.hb.head, &lh);
    }
    ~Inserting() { close(xfd); }
    void insert(long fptr) {
        _stMRRec rec = t.hb.load(fptr);
        LDX_InsertRec(&xfd, &lh, t.hb.lfd, &t.hb.board, &t.hb.head, &rec);
    }
};

// Appends bytes beyond the counted entries: they survive an insertion in place
// (moved along) and vanish in a rebuild, which truncates the file.
const std::string kStale = "\xEE\xEE\xEE\xEE\xEE\xEE\xEE\xEE";
void append_stale(const std::string& path) { write_file(path, read_file(path) + kStale); }
bool stale_kept(const std::string& path) {
    std::string data = read_file(path);
    return data.size() == 21 + 4 * (size_t)index_count(path) + kStale.size() &&
           data.compare(data.size() - kStale.size(), kStale.size(), kStale) == 0;
}

// The stored order derived independently from the reply tree: each thread in
// display order is the post followed by its replies (oldest first with ascref,
// newest first without), each with its own replies; with ascend a thread is
// stored as displayed, without it reversed; threads oldest first; with nrl
// top posts only.
struct Model {
    std::vector<long> tops;
    std::map<long, std::vector<long>> kids;
    void add(long f, long parent) {
        if (parent) kids[parent].push_back(f);
        else tops.push_back(f);
    }
    void display(long f, bool ascref, std::vector<long>& out) const {
        out.push_back(f);
        auto it = kids.find(f);
        if (it == kids.end()) return;
        std::vector<long> k = it->second;
        if (!ascref) std::reverse(k.begin(), k.end());
        for (long c : k) display(c, ascref, out);
    }
    std::vector<long> stored(uint8_t flags) const {
        std::vector<long> out;
        for (long t : tops) {
            if (flags & ID_FLAG_nrl) {
                out.push_back(t);
                continue;
            }
            std::vector<long> thread;
            display(t, (flags & ID_FLAG_ascref) != 0, thread);
            if (!(flags & ID_FLAG_ascend)) std::reverse(thread.begin(), thread.end());
            out.insert(out.end(), thread.begin(), thread.end());
        }
        return out;
    }
};

const uint8_t kAsc = ID_FLAG_ascend, kRef = ID_FLAG_ascref, kNrl = ID_FLAG_nrl;

}  // namespace

TEST(LinkIndex, FirstPostOnEmptyBoard) {
    Tree t(0);
    Inserting ins(t);
    EXPECT_EQ(file_size(t.idx()), 21);
    EXPECT_EQ(file_mode(t.idx()), 0600);
    ins.insert(t.add("A", ""));
    std::string data = read_file(t.idx());
    ASSERT_EQ(data.size(), 25u);
    EXPECT_EQ(data[0], '\0');
    EXPECT_EQ(data.substr(1, 8), std::string("MRX1.01\0", 8));
    EXPECT_EQ(index_count(t.idx()), 1);
    EXPECT_EQ(read_index(t.idx()), std::vector<long>{FirstRec_fptr});
    EXPECT_EQ(ins.lh.count, 1);
}

TEST(LinkIndex, StoredOrderByBoardOptions) {
    struct Case {
        uint8_t flags;
        const char* posts;
        const char* stored;
    } cases[] = {
        {0, "A B:A C:A", "BCA"},
        {kRef, "A B:A C:A", "CBA"},
        {kAsc | kRef, "A B:A D:B C:A", "ABDC"},
        {kAsc, "A B:A D:B C:A", "ACBD"},
        {0, "A B:A D:B C:A", "DBCA"},
        {kRef, "A B:A D:B C:A", "CDBA"},
        {kAsc | kRef, "A B:A E F:E G:B", "ABGEF"},
        {0, "A B:A E F:E G:B", "GBAFE"},
        {kAsc | kRef, "A B:A C:B D:C E:A F:B", "ABCDFE"},
        {kRef, "A B:A C:B D:C E:A F:B", "EFDCBA"},
        {kAsc | kNrl, "A B:A E F:E", "AE"},
        {kNrl, "A B:A E F:E G", "AEG"},
        {kAsc | kRef | kNrl, "A B:A C:B", "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.posts) + " flags " + std::to_string(c.flags));
        {
            Tree t(c.flags);
            t.add_all(c.posts);
            t.rebuild();
            EXPECT_EQ(t.order(), c.stored) << "rebuilt";
            _stLDXHead lh;
            int xfd = LDX_Open(t.hb.lfd, &t.hb.board, &t.hb.head, &lh);
            EXPECT_EQ(lh.flags, LDX_FlagsOf(&t.hb.board));
            EXPECT_EQ(lh.count, (int32_t)strlen(c.stored));
            close(xfd);
        }
        {
            Tree t(c.flags);
            Inserting ins(t);
            t.add_all(c.posts, [&](long f) { ins.insert(f); });
            EXPECT_EQ(t.order(), c.stored) << "inserted one by one";
        }
    }
}

TEST(LinkIndex, FlagBitsFollowTheBoardOptions) {
    struct Case {
        uint8_t board;
        uint8_t index;
    } cases[] = {
        {0, 0}, {kAsc, LDX_FLAG_ascend}, {kRef, LDX_FLAG_ascref}, {kNrl, LDX_FLAG_nrl},
        {(uint8_t)(kAsc | kRef | kNrl | ID_FLAG_prpo | ID_FLAG_allowsel), 7},
    };
    for (const Case& c : cases) {
        _stIDRec b;
        memset(&b, 0, sizeof b);
        b.flags = c.board;
        EXPECT_EQ(LDX_FlagsOf(&b), c.index) << (int)c.board;
    }
}

// The strongest check of insertion: on random trees, every insertion in place
// gives exactly what a full rebuild gives, and both match the order derived
// from the tree by the model.
TEST(LinkIndex, InsertionInPlaceMatchesRebuildOnRandomTrees) {
    std::mt19937 rng(20240611);
    for (uint8_t combo = 0; combo < 8; ++combo) {
        uint8_t flags = (uint8_t)(((combo & 1) ? kAsc : 0) | ((combo & 2) ? kRef : 0) |
                                  ((combo & 4) ? kNrl : 0));
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE("flags " + std::to_string(flags) + " round " + std::to_string(round));
            Tree t(flags);
            Inserting ins(t);
            Model model;
            std::vector<long> posts;
            bool any_reply = false;
            for (int step = 0; step < 30; ++step) {
                long parent = 0;
                if (!posts.empty() && rng() % 10 < 6) {
                    parent = posts[rng() % posts.size()];
                    if (t.hb.load(parent).lev >= 8) parent = 0;
                }
                append_stale(t.idx());
                long f = t.hb.add(parent);
                posts.push_back(f);
                model.add(f, parent);
                ins.insert(f);
                std::vector<long> inserted = read_index(t.idx());
                // Without nrl every insertion happens in place (no rebuild); with
                // nrl the index holds fewer entries than the list once a reply
                // exists, and each later insertion rebuilds.
                if (!(flags & kNrl) || !any_reply) {
                    EXPECT_TRUE(stale_kept(t.idx())) << "step " << step;
                }
                any_reply = any_reply || parent != 0;
                t.rebuild();
                ASSERT_EQ(inserted, read_index(t.idx())) << "step " << step;
                ASSERT_EQ(inserted, model.stored(flags)) << "step " << step;
            }
        }
    }
}

TEST(LinkIndex, RemovalMovesTheTailDownWithoutShrinking) {
    Tree t(kAsc | kRef);
    t.add_all("A B:A C");
    t.rebuild();
    ASSERT_EQ(t.order(), "ABC");
    _stLDXHead lh;
    int xfd = LDX_Open(t.hb.lfd, &t.hb.board, &t.hb.head, &lh);
    _stMRRec b = t.hb.load(t.at["B"]);
    LDX_RemoveRec(xfd, &lh, &b);
    EXPECT_EQ(t.order(), "AC");
    EXPECT_EQ(lh.count, 2);
    EXPECT_EQ(file_size(t.idx()), 33);

    // A record without an entry leaves every byte as it was.
    std::string before = read_file(t.idx());
    LDX_RemoveRec(xfd, &lh, &b);
    _stMRRec absent;
    memset(&absent, 0, sizeof absent);
    absent.fptr = 99999;
    LDX_RemoveRec(xfd, &lh, &absent);
    EXPECT_EQ(read_file(t.idx()), before);
    EXPECT_EQ(lh.count, 2);
    EXPECT_EQ(LX_LOCKED, 0);
    close(xfd);
}

TEST(LinkIndex, ReplyOnTopPostsOnlyBoardHasNoEntry) {
    Tree t(kNrl);
    t.add_all("A B:A");
    t.rebuild();
    _stLDXHead lh;
    int xfd = LDX_Open(t.hb.lfd, &t.hb.board, &t.hb.head, &lh);
    std::string before = read_file(t.idx());
    _stMRRec b = t.hb.load(t.at["B"]);
    LDX_RemoveRec(xfd, &lh, &b);
    EXPECT_EQ(read_file(t.idx()), before);
    close(xfd);
}

TEST(LinkIndex, WindowSearchFindsEveryEntryOfALargeIndex) {
    TempDir dir;
    const long count = 5000;
    std::string data(21, '\0');
    memcpy(&data[1], "MRX1.01", 7);
    int32_t c = (int32_t)count;
    memcpy(&data[13], &c, 4);
    for (long n = 1; n <= count; ++n) {
        int32_t v = (int32_t)(100000 + 7 * n);
        data.append((const char*)&v, 4);
    }
    write_file("idx", data);
    int xfd = open("idx", O_RDWR);
    _stLDXHead lh;
    LDX_LoadHead(xfd, &lh);
    ASSERT_EQ(lh.count, count);
    auto fptr_of = [](long n) { return 100000 + 7 * n; };
    LDX_DiscardWindow();
    // Entry 10 lies far before the newest window that is searched first; then
    // entries at and around the window edges, in an order that moves the
    // window back and forth.
    for (long n : {10L, 5000L, 2953L, 2952L, 1L, 2048L, 2049L, 4999L, 905L, 10L}) {
        EXPECT_EQ(LDX_FindMRFPtr(xfd, &lh, fptr_of(n)), n);
        EXPECT_EQ(LDX_FindRNo(xfd, &lh, n), fptr_of(n));
    }
    EXPECT_EQ(LDX_FindMRFPtr(xfd, &lh, 42), 0);
    EXPECT_EQ(LDX_FindMRFPtr(xfd, &lh, fptr_of(5001)), 0);
    EXPECT_EQ(LDX_FindRNo(xfd, &lh, 5001), 0);
    EXPECT_FALSE(LDX_LoadBUFFER(xfd, &lh, 5001));

    // A count below the stored entries limits the search.
    _stLDXHead small = lh;
    small.count = 2048;
    LDX_DiscardWindow();
    EXPECT_EQ(LDX_FindMRFPtr(xfd, &small, fptr_of(2048)), 2048);
    EXPECT_EQ(LDX_FindMRFPtr(xfd, &small, fptr_of(2049)), 0);
    EXPECT_EQ(LDX_FindMRFPtr(xfd, &lh, fptr_of(4000)), 4000);
    close(xfd);
    LDX_DiscardWindow();
}

TEST(LinkIndex, OpenRebuildsAnIndexItCannotUse) {
    struct Case {
        const char* what;
        std::function<void(Tree&)> spoil;
        uint8_t flags_after;
        const char* stored;
    } cases[] = {
        {"older version", [](Tree& t) {
             std::string d = read_file(t.idx());
             d[6] = '0';
             write_file(t.idx(), d);
         }, kAsc, "ABCD"},
        {"options changed to top posts only", [](Tree&) {}, kAsc | kNrl, "AC"},
        {"reply order changed", [](Tree&) {}, kAsc | kRef, "ABCD"},
        {"display order changed", [](Tree&) {}, 0, "BADC"},
        {"short index left by an interrupted rebuild", [](Tree& t) {
             std::string d = read_file(t.idx());
             int32_t one = 1;
             memcpy(&d[13], &one, 4);
             write_file(t.idx(), d.substr(0, 25));
         }, kAsc, "ABCD"},
        {"count of zero", [](Tree& t) {
             std::string d = read_file(t.idx());
             memset(&d[13], 0, 4);
             write_file(t.idx(), d);
         }, kAsc, "ABCD"},
        {"count beyond the file", [](Tree& t) {
             std::string d = read_file(t.idx());
             int32_t many = 4;
             memcpy(&d[13], &many, 4);
             write_file(t.idx(), d.substr(0, 29));
         }, kAsc, "ABCD"},
        {"truncated header", [](Tree& t) { write_file(t.idx(), read_file(t.idx()).substr(0, 15)); },
         kAsc, "ABCD"},
        {"missing file", [](Tree& t) { unlink(t.idx().c_str()); }, kAsc, "ABCD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t(kAsc);
        t.add_all("A B:A C D:C");
        t.rebuild();
        c.spoil(t);
        t.hb.board.flags = (uint8_t)((t.hb.board.flags & ~(kAsc | kRef | kNrl)) | c.flags_after);
        _stLDXHead lh;
        int xfd = LDX_Open(t.hb.lfd, &t.hb.board, &t.hb.head, &lh);
        EXPECT_EQ(t.order(), c.stored);
        EXPECT_EQ(lh.count, (int32_t)strlen(c.stored));
        EXPECT_EQ(lh.flags, LDX_FlagsOf(&t.hb.board));
        EXPECT_EQ(read_file(t.idx()).substr(1, 7), "MRX1.01");
        EXPECT_EQ(MR_LOCKED + LX_LOCKED, 0);
        close(xfd);
    }
}

TEST(LinkIndex, OpenKeepsASoundIndex) {
    for (uint8_t flags : {(uint8_t)kAsc, (uint8_t)(kAsc | kNrl), (uint8_t)0}) {
        Tree t(flags);
        t.add_all("A B:A C D:C");
        t.rebuild();
        append_stale(t.idx());
        _stLDXHead lh;
        int xfd = LDX_Open(t.hb.lfd, &t.hb.board, &t.hb.head, &lh);
        EXPECT_TRUE(stale_kept(t.idx())) << (int)flags;
        close(xfd);
    }
}

// A request that opens the board while another one is halfway through adding
// a post (list count raised, index entry not yet written, list lock held) sees
// the index one entry short. It must wait for the writer and then use the index
// as the writer left it, not rebuild it: a rebuild empties the file under the
// readers of other requests and, with many visitors, runs once per visitor.
TEST(LinkIndex, OpenDuringAnInsertionByAnotherProcessKeepsTheIndex) {
    Tree t(kAsc);
    t.add_all("A B:A");
    t.rebuild();
    append_stale(t.idx());
    long c = t.add("C", "");   // the writer's record is in the list already
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The writer: holds the list lock, finishes its insertion, lets go.
        int lfd = open(t.hb.path(MR_PATH_LIST).c_str(), O_RDWR);
        int xfd = open(t.idx().c_str(), O_RDWR);
        bool ok = lfd >= 0 && xfd >= 0 && lockf(lfd, F_LOCK, 1) == 0;
        char r = ok ? 'r' : 'x';
        if (write(ready[1], &r, 1) != 1 || !ok) _exit(1);
        usleep(300 * 1000);
        int32_t v = (int32_t)c, three = 3;
        ok = ins_fileblock(xfd, 29, 4) && pwrite(xfd, &v, 4, 29) == 4 &&
             pwrite(xfd, &three, 4, 13) == 4;
        lseek(lfd, 0, SEEK_SET);
        lockf(lfd, F_ULOCK, 1);
        _exit(ok ? 0 : 1);
    }
    close(ready[1]);
    char r = 0;
    ASSERT_EQ(read(ready[0], &r, 1), 1);
    close(ready[0]);
    ASSERT_EQ(r, 'r');
    _stLDXHead lh;
    int xfd = LDX_Open(t.hb.lfd, &t.hb.board, &t.hb.head, &lh);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(t.order(), "ABC");
    EXPECT_EQ(lh.count, 3);
    EXPECT_TRUE(stale_kept(t.idx())) << "the index was rebuilt";
    EXPECT_EQ(MR_LOCKED + LX_LOCKED, 0);
    close(xfd);
}

// A parent without an entry, or a missing bound of its replies' subtree, means
// the index is out of step: the insertion rebuilds it instead of writing at a
// position derived from the missing entry (for a descending board, one inside
// the header).
TEST(LinkIndex, InsertionRebuildsWhenTheParentOrItsSubtreeIsMissing) {
    struct Case {
        uint8_t flags;
        const char* posts;
        const char* overwrite;  // entry replaced
        const char* with;
        const char* reply;      // label:parent of the new post
        const char* stored;
    } cases[] = {
        {kAsc, "A Z", "A", "Z", "B:A", "ABZ"},
        {0, "A Z", "A", "Z", "B:A", "BAZ"},
        {kRef, "A Z", "A", "Z", "B:A", "BAZ"},
        {kAsc | kRef, "A B:A Z", "B", "Z", "C:A", "ABCZ"},
        {kRef, "A B:A Z", "B", "Z", "C:A", "CBAZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.posts) + " + " + c.reply + " flags " + std::to_string(c.flags));
        Tree t(c.flags);
        t.add_all(c.posts);
        t.rebuild();
        std::string d = read_file(t.idx());
        std::vector<long> e = read_index(t.idx());
        long k = std::find(e.begin(), e.end(), t.at[c.overwrite]) - e.begin();
        int32_t v = (int32_t)t.at[c.with];
        memcpy(&d[21 + 4 * k], &v, 4);
        write_file(t.idx(), d);

        Inserting ins(t);
        std::string r = c.reply;
        ins.insert(t.add(r.substr(0, 1), r.substr(2)));
        EXPECT_EQ(t.order(), c.stored);
        std::string after = read_file(t.idx());
        EXPECT_EQ(after.substr(0, 8), std::string("\0MRX1.01", 8));
        EXPECT_EQ(index_count(t.idx()), (long)strlen(c.stored));
    }
}

// Another process may shift the entries after this process loaded its search
// window; the insertion and the removal must find positions afresh.
TEST(LinkIndex, StaleWindowIsNeverUsedForAChange) {
    Tree t(kAsc);
    t.add_all("A C");
    t.rebuild();
    Inserting ins(t);
    ASSERT_EQ(LDX_FindMRFPtr(ins.xfd, &ins.lh, t.at["C"]), 2);  // window: A C

    // The other process adds B, a reply to A, and inserts it after A.
    t.add("B", "A");
    {
        int fd = open(t.idx().c_str(), O_RDWR);
        ASSERT_TRUE(ins_fileblock(fd, 25, 4));
        int32_t b = (int32_t)t.at["B"], three = 3;
        ASSERT_EQ(pwrite(fd, &b, 4, 25), 4);
        ASSERT_EQ(pwrite(fd, &three, 4, 13), 4);
        close(fd);
    }
    ins.insert(t.add("D", "C"));
    EXPECT_EQ(t.order(), "ABCD");

    ASSERT_EQ(LDX_FindMRFPtr(ins.xfd, &ins.lh, t.at["D"]), 4);  // window: A B C D
    // The other process removes A's entry and adds a top post E: the count
    // stays 4 while every entry moved.
    t.add("E", "");
    {
        int fd = open(t.idx().c_str(), O_RDWR);
        ASSERT_TRUE(del_fileblock(fd, 21, 4));
        int32_t e = (int32_t)t.at["E"];
        ASSERT_EQ(pwrite(fd, &e, 4, 21 + 12), 4);
        close(fd);
    }
    ASSERT_EQ(t.order(), "BCDE");
    _stMRRec b = t.hb.load(t.at["B"]);
    LDX_RemoveRec(ins.xfd, &ins.lh, &b);
    EXPECT_EQ(t.order(), "CDE");
}

TEST(LinkIndex, OpeningAnotherIndexForgetsTheWindow) {
    Tree one(kAsc);
    one.add_all("A B:A");
    one.rebuild();
    _stLDXHead lh1;
    int x1 = LDX_Open(one.hb.lfd, &one.hb.board, &one.hb.head, &lh1);
    long second = one.at["B"];

    Tree two(0);  // same offsets, stored the other way round
    two.add_all("P Q:P");
    two.rebuild();
    ASSERT_EQ(two.at["Q"], second);
    ASSERT_EQ(LDX_FindMRFPtr(x1, &lh1, second), 2);  // window: board one's entries
    _stLDXHead lh2;
    int x2 = LDX_Open(two.hb.lfd, &two.hb.board, &two.hb.head, &lh2);
    EXPECT_EQ(LDX_FindMRFPtr(x2, &lh2, second), 1);
    close(x2);
    close(x1);
}

// The store takes the list lock before the index lock: while another process
// holds the index lock, a rebuild or an insertion waits for it already holding
// the list lock, gives up with its lock message, and leaves the index as it was
// (the file is emptied only once locked).
TEST(LinkIndex, ListLockIsTakenBeforeTheIndexLock) {
    int saved_wait = LockFile_WaitMs;
    LockFile_WaitMs = 300;
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which == 0 ? "LDX_Create" : "LDX_InsertRec");
        Tree t(kAsc);
        t.add_all("A B:A");
        t.rebuild();
        Inserting ins(t);
        long c = t.add("C", "");
        std::string before = read_file(t.idx());
        bool list_held = watched_locked_during(t.idx(), t.hb.path(MR_PATH_LIST), [&] {
            if (which == 0) {
                _stLDXHead lh;
                EXPECT_MSG(LDX_Create(t.hb.lfd, &t.hb.board, &t.hb.head, &lh), 3561);
            } else {
                EXPECT_MSG(ins.insert(c), 3532);
            }
        });
        EXPECT_TRUE(list_held);
        EXPECT_EQ(read_file(t.idx()), before);
        UnLockFile(t.hb.lfd);
        UseThrowingExit();
    }
    LockFile_WaitMs = saved_wait;
}

TEST(LinkIndex, DamagedReplyTreeEndsWithAMessage) {
    struct Case {
        const char* what;
        uint8_t flags;
        std::function<void(Tree&)> spoil;
    } cases[] = {
        {"sibling cycle", kAsc | kRef, [](Tree& t) {
             _stMRRec c = t.hb.load(t.at["C"]);
             c.next_link = (int32_t)t.at["B"];
             t.hb.save(c);
         }},
        {"sibling cycle backwards", kRef, [](Tree& t) {
             _stMRRec b = t.hb.load(t.at["B"]);
             b.prev_link = (int32_t)t.at["C"];
             t.hb.save(b);
         }},
        {"reply that answers its own reply", kAsc | kRef, [](Tree& t) {
             _stMRRec b = t.hb.load(t.at["B"]);
             b.first_link = (int32_t)t.at["A"];
             t.hb.save(b);
         }},
        {"reply link to itself", 0, [](Tree& t) {
             _stMRRec b = t.hb.load(t.at["B"]);
             b.first_link = (int32_t)t.at["B"];
             t.hb.save(b);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t(c.flags);
        t.add_all("A B:A C:A");
        c.spoil(t);
        _stLDXHead lh;
        EXPECT_MSG(LDX_Create(t.hb.lfd, &t.hb.board, &t.hb.head, &lh), 0);
        UseThrowingExit();
        UnLockFile(t.hb.lfd);
    }
}

TEST(LinkIndex, ClosedDescriptorMessages) {
    Tree t(0);
    t.add_all("A");
    _stLDXHead lh;
    _stMRRec a = t.hb.load(t.at["A"]);
    int closed = -1;
    EXPECT_MSG(LDX_InsertRec(&closed, &lh, t.hb.lfd, &t.hb.board, &t.hb.head, &a), 3500);
    EXPECT_MSG(LDX_RemoveRec(-1, &lh, &a), 3570);
    EXPECT_MSG(LDX_Create(-1, &t.hb.board, &t.hb.head, &lh), 3550);
}
