// Insertions and deletions that die between two of their writes: for every
// write boundary of each operation, a child process runs the operation and
// ends right before its n-th write. The state it leaves must be brought back
// by the checker's repair to a sound board that still holds every post
// stored before (the post being added or deleted may be there or not), and
// an insertion must also work on it without the repair.
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include "ops_board.h"
#include "store/check.h"
#include "store/ldx.h"
#include "store/mrlist.h"
#include "testutil.h"

// Write budget of a child process: when it is used up, the next write ends
// the process before anything is written, as a kill at that moment would.
// -1: no budget (every write goes through).
static long g_write_budget = -1;

static void spend_write() {
    if (g_write_budget < 0) return;
    if (g_write_budget == 0) _exit(42);
    --g_write_budget;
}

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
    spend_write();
    return syscall(SYS_write, fd, buf, n);
}

extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
    spend_write();
    return syscall(SYS_pwrite64, fd, buf, n, off);
}

extern "C" ssize_t pwrite64(int fd, const void* buf, size_t n, off_t off) {
    spend_write();
    return syscall(SYS_pwrite64, fd, buf, n, off);
}

namespace {

constexpr int DIED = 42;

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& l : v) s += l + "\n";
    return s;
}

// Titles of the posts reached by the insertion chain (bounded by the slots).
std::multiset<std::string> chain_titles(OpsBoard& b) {
    std::multiset<std::string> out;
    MR_LoadHead(b.lfd, &b.head);
    _stMRRec r;
    long left = b.head.slots;
    for (bool more = MR_FirstRec(b.lfd, &b.head, &r); more && left-- > 0;
         more = MR_NextRec(b.lfd, &b.head, &r))
        out.insert(r.title);
    return out;
}

struct Files {
    std::string list, text, index;
};

Files save(OpsBoard& b) { return {read_file(b.path(2)), read_file(b.path(3)), read_file(b.path(4))}; }

void restore(OpsBoard& b, const Files& f) {
    write_file(b.path(2), f.list);
    write_file(b.path(3), f.text);
    write_file(b.path(4), f.index);
    LDX_DiscardWindow();
}

// Runs `op` in a child whose `budget`-th write ends it. Returns DIED when the
// budget ran out, 0 when the operation completed, anything else on failure.
template <class Op>
int run_child(long budget, Op op) {
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        g_write_budget = budget;
        try {
            op();
        } catch (const MsgRaised& m) {
            _exit(3);
        }
        _exit(0);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 100 + WTERMSIG(st);
}

// The board every case starts from (replies oldest first, threads in order):
//   A(1) with replies B(2) [B has reply D(4)] and C(3); E(5) top;
//   F(6) top with reply G(7); slot 8 freed.
// `with_free`: the freed slot is the free list's head, else it was taken again
// by H(8), so an insertion appends a slot.
class Interrupted : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        A = b.add("A", 0, "body A");
        B = b.add("B", A, "body B");
        C = b.add("C", A);
        D = b.add("D", B, "body D");
        E = b.add("E");
        F = b.add("F");
        G = b.add("G", F);
        long x = b.add("x");
        b.del(x);
        if (!GetParam()) b.add("H");
        ASSERT_EQ(joined(MR_CheckBoard("TEST")), "");
        before = chain_titles(b);
        initial = save(b);
    }

    // Runs `op` on the starting board, ending before each of its writes in
    // turn; `what` names the
    // post the operation adds or deletes, whose presence is not required.
    // When `then_add` is set, a new post is also added to every interrupted
    // state without the repair.
    template <class Op>
    void each_boundary(Op op, const std::string& what, bool then_add) {
        long n = 0;
        for (;; ++n) {
            SCOPED_TRACE("ended before write " + std::to_string(n + 1));
            restore(b, initial);
            int rc = run_child(n, op);
            ASSERT_TRUE(rc == DIED || rc == 0) << "child ended with " << rc;
            const Files broken = save(b);

            MR_RepairIndex("TEST");
            EXPECT_EQ(joined(MR_CheckBoard("TEST")), "");
            expect_kept(what);
            // Reads work: the index agrees with the list once opened.
            _stLDXHead lh;
            int xfd = LDX_Open(b.lfd, &b.board, &b.head, &lh);
            EXPECT_EQ(lh.count, b.head.count);
            if (xfd != b.xfd) close(xfd);

            if (then_add) {
                restore(b, broken);
                b.add("after", 0, "body after");
                EXPECT_EQ(joined(MR_CheckBoard("TEST")), "");
                EXPECT_EQ(chain_titles(b).count("after"), 1u);
                expect_kept(what);
            }
            if (rc == 0) break;
        }
        EXPECT_GT(n, 3) << "the operation made too few writes to test";
    }

    void expect_kept(const std::string& what) {
        std::multiset<std::string> now = chain_titles(b);
        for (const std::string& t : before)
            if (t != what) {
                EXPECT_EQ(now.count(t), 1u) << "post " << t << " is lost";
            }
        EXPECT_LE(now.count(what), 1u);
    }

    TempDir dir;
    OpsBoard b{ID_FLAG_ascend | ID_FLAG_ascref};
    long A, B, C, D, E, F, G;
    std::multiset<std::string> before;
    Files initial;
};

TEST_P(Interrupted, Insertion) {
    struct Case {
        const char* what;
        char parent;   // 0: a top post
    };
    const Case cases[] = {
        {"a top post", 0},
        {"a first reply", 'E'},
        {"a reply after others", 'A'},
        {"a reply to a reply", 'D'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        long parent = c.parent == 'E' ? E : c.parent == 'A' ? A : c.parent == 'D' ? D : 0;
        each_boundary([&] { b.add("new", parent, "body new"); }, "new", true);
    }
}

TEST_P(Interrupted, Deletion) {
    struct Case {
        const char* what;
        char victim;
    };
    const Case cases[] = {
        {"a reply with a reply, between siblings", 'B'},
        {"a top post with replies", 'A'},
        {"a reply of the newest thread", 'G'},
        {"a top post in the middle of the chain", 'E'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restore(b, initial);
        long v = c.victim == 'B' ? B : c.victim == 'A' ? A : c.victim == 'G' ? G : E;
        std::string title = b.load(v).title;
        each_boundary([&] { b.del(v); }, title, false);
    }
}

INSTANTIATE_TEST_SUITE_P(Slots, Interrupted, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "ReusingAFreeSlot" : "AppendingASlot");
                         });

// A board whose header claims fewer posts than its chain holds keeps them all;
// a reply list that misses a reply gets it back; a slot outside chain and free
// list is freed.
TEST(MendList, LinksThatDisagreeAreBroughtIntoLine) {
    TempDir dir;
    OpsBoard b(ID_FLAG_ascend | ID_FLAG_ascref);
    long a = b.add("A");
    long r1 = b.add("R1", a);
    long r2 = b.add("R2", a);
    long z = b.add("Z");
    b.del(z);
    poke32(b.path(2), a + 24, (int32_t)r1);    // A.last_link = R1: R2 missed
    poke32(b.path(2), r1 + 32, 0);             // R1.next_link = 0
    poke32(b.path(2), 1 + 52, 0);              // the free slot left off the free list
    EXPECT_NE(joined(MR_CheckBoard("TEST")), "");
    EXPECT_TRUE(MR_MendList(b.lfd));
    EXPECT_FALSE(MR_MendList(b.lfd));          // nothing left to change
    MR_RepairIndex("TEST");
    EXPECT_EQ(joined(MR_CheckBoard("TEST")), "");
    EXPECT_EQ(b.load(a).last_link, r2);
    EXPECT_EQ(b.index_entries(), std::vector<long>({a, r1, r2}));
}

}  // namespace
