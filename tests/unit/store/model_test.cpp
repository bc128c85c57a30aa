// Long random sequences of new posts, replies, edits and deletions on a board,
// for every combination of the thread-order options, compared after every
// step with a plain in-memory model of the threads and checked with the
// invariant checker.
#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <sstream>

#include "ops_board.h"
#include "store/check.h"
#include "store/mrlist.h"
#include "store/mrrecops.h"
#include "testutil.h"
#include "util/strutil.h"

namespace {

// The board as threads: who answers whom, in which order, and which slots are
// free. Knows nothing of the files.
struct ThreadModel {
    // A post of the model, keyed by its slot offset. parent is 0 for a top-level post, and lev is
    // the depth below its thread's top post.
    struct Post {
        long parent = 0;
        std::vector<long> replies;   // oldest first
        int lev = 0;
        long body = 0;               // body length
    };
    std::map<long, Post> posts;
    std::vector<long> chain;         // insertion order
    // Used as a stack: the slot freed last is the first reused.
    std::vector<long> freed;         // most recently freed last
    // The number of slots ever taken. Reusing a freed slot does not raise it.
    long slots = 0;

    // Example: with no freed slots and slots at 3, the next post takes FirstRec_fptr + 3 *
    // MR_REC_SIZE.
    long next_slot() const {
        return freed.empty() ? FirstRec_fptr + MR_REC_SIZE * slots : freed.back();
    }

    // f is expected to be the value next_slot gave, which the test asserts against the store
    // before calling this.
    void add(long f, long parent, long body) {
        if (freed.empty()) ++slots;
        else freed.pop_back();
        Post p;
        p.parent = parent;
        p.lev = parent ? posts[parent].lev + 1 : 0;
        p.body = body;
        if (parent) posts[parent].replies.push_back(f);
        posts[f] = p;
        chain.push_back(f);
    }

    // Lowers f and its whole subtree by one level.
    void lower(long f) {
        posts[f].lev -= 1;
        for (long c : posts[f].replies) lower(c);
    }

    // The replies of the deleted post move up one level and take its place among its parent's
    // replies, in their own order. Example: siblings x, f, y, where f has replies c1 and c2,
    // become x, c1, c2, y. Replies of a top-level post become top-level posts and are listed at
    // their own place in chain.
    void del(long f) {
        Post d = posts[f];
        for (long c : d.replies) {
            posts[c].parent = d.parent;
            lower(c);
        }
        if (d.parent) {
            std::vector<long>& sib = posts[d.parent].replies;
            auto it = std::find(sib.begin(), sib.end(), f);
            it = sib.erase(it);
            sib.insert(it, d.replies.begin(), d.replies.end());
        }
        chain.erase(std::find(chain.begin(), chain.end(), f));
        posts.erase(f);
        freed.push_back(f);
    }

    // Stored order: threads oldest first; with ascend a post before its
    // replies, else after them; replies oldest first when ascend and ascref
    // agree, newest first otherwise (so that the display shows them as asked).
    void thread(long f, bool ascend, bool ascref, std::vector<long>& out) const {
        // Example, for a post P with replies a then b: ascend and ascref give P a b, ascend alone
        // gives P b a, neither gives a b P, and ascref alone gives b a P.
        std::vector<long> r = posts.at(f).replies;
        if (ascend != ascref) std::reverse(r.begin(), r.end());
        if (ascend) out.push_back(f);
        for (long c : r) thread(c, ascend, ascref, out);
        if (!ascend) out.push_back(f);
    }

    // With ID_FLAG_nrl only top-level posts are listed, in insertion order, and replies are left
    // out.
    std::vector<long> order(uint8_t flags) const {
        std::vector<long> out;
        for (long f : chain) {
            if (posts.at(f).parent != 0) continue;
            if (flags & ID_FLAG_nrl) out.push_back(f);
            else thread(f, flags & ID_FLAG_ascend, flags & ID_FLAG_ascref, out);
        }
        return out;
    }
};

std::string list(const std::vector<long>& v) {
    std::ostringstream s;
    // Printed as post numbers rather than offsets, so a failing diff is readable.
    for (long x : v) s << MR_FPtr2FNo(x) << ' ';
    return s.str();
}

// Differences between the stored board and the model ("" when none).
std::string compare(OpsBoard& b, const ThreadModel& m, uint8_t flags) {
    std::ostringstream d;
    if (b.head.count != (long)m.posts.size())
        d << "count " << b.head.count << " vs " << m.posts.size() << "\n";
    if (b.head.slots != m.slots) d << "slots " << b.head.slots << " vs " << m.slots << "\n";
    // The stored free list should start at the slot freed last, or be 0 when nothing is free.
    long free_head = m.freed.empty() ? 0 : m.freed.back();
    if (b.head.free_fptr != free_head) d << "free_fptr " << b.head.free_fptr << " vs " << free_head << "\n";
    std::vector<long> want = m.order(flags), got = b.index_entries();
    if (got != want) d << "index " << list(got) << "\n model " << list(want) << "\n";
    long prev = 0;
    // Per record, checks the chain neighbours in insertion order, the parent, the first and last
    // reply, the neighbours among the parent's replies, the level, and the body length in bytes.
    for (size_t i = 0; i < m.chain.size(); ++i) {
        long f = m.chain[i];
        const ThreadModel::Post& p = m.posts.at(f);
        _stMRRec r = b.load(f);
        long next = i + 1 < m.chain.size() ? m.chain[i + 1] : 0;
        long first = p.replies.empty() ? 0 : p.replies.front();
        long last = p.replies.empty() ? 0 : p.replies.back();
        long ps = 0, ns = 0;
        if (p.parent) {
            const std::vector<long>& sib = m.posts.at(p.parent).replies;
            size_t k = std::find(sib.begin(), sib.end(), f) - sib.begin();
            ps = k > 0 ? sib[k - 1] : 0;
            ns = k + 1 < sib.size() ? sib[k + 1] : 0;
        }
        if (r.prev_fptr != prev || r.next_fptr != next || r.parent_link != p.parent ||
            r.first_link != first || r.last_link != last || r.prev_link != ps ||
            r.next_link != ns || r.lev != p.lev || r.txtbyte != p.body)
            d << "post " << MR_FPtr2FNo(f) << " differs from the model\n";
        prev = f;
    }
    return d.str();
}

std::string body_of(std::mt19937& rng) {
    std::string s;
    // Up to 299 pieces. About 1 in 40 is CRLF and 4 in 40 are a multibyte Hangul syllable. The
    // rest are letters, so the byte length differs from the piece count.
    long n = rng() % 300;
    for (long i = 0; i < n; ++i) {
        unsigned v = rng() % 40;
        if (v == 0) s += "\r\n";
        else if (v < 5) s += "한";
        else s += (char)('a' + v % 26);
    }
    return s;
}

class ModelRun : public ::testing::TestWithParam<uint8_t> {};

TEST_P(ModelRun, StoreFollowsTheThreadModel) {
    const uint8_t flags = GetParam();
    constexpr int kOps = 2500;
    constexpr size_t kMaxLive = 60;
    // The seed comes from the flags, so each instance is reproducible, and SCOPED_TRACE prints the
    // seed on failure.
    const unsigned seed = 20240 + flags;
    SCOPED_TRACE("seed " + std::to_string(seed));
    TempDir dir;
    OpsBoard b(flags);
    ThreadModel m;
    std::mt19937 rng(seed);
    std::vector<long> live;   // offsets of live posts, any order

    for (int step = 0; step < kOps; ++step) {
        // Odds per step: 25 new posts, 45 replies, 8 updates and 22 deletions out of 100. With
        // more than 60 live posts every step deletes, and an empty board always gets a new post.
        unsigned r = rng() % 100;
        std::string what;
        bool shrink = m.posts.size() > kMaxLive;
        if (m.posts.empty() || (!shrink && r < 25)) {
            std::string body = rng() % 3 == 0 ? body_of(rng) : "";
            long want = m.next_slot();
            long f = b.add("top", 0, body.empty() ? nullptr : body.c_str());
            ASSERT_EQ(f, want) << "step " << step;
            m.add(f, 0, (long)body.size());
            live.push_back(f);
            what = "new " + std::to_string(MR_FPtr2FNo(f));
        } else if (!shrink && r < 70) {
            // Reply to the newest post now and then, so threads grow deep.
            long parent = rng() % 3 == 0 ? m.chain.back() : live[rng() % live.size()];
            std::string body = rng() % 3 == 0 ? body_of(rng) : "";
            // A reply below the deepest level is refused. Nothing changes, so the model and the
            // comparison are skipped for this step.
            if (m.posts[parent].lev >= MR_MAX_LEV) {
                EXPECT_MSG(b.add("re", parent), MR_MSG_TOO_DEEP);
                UseThrowingExit();
                continue;
            }
            long want = m.next_slot();
            long f = b.add("re", parent, body.empty() ? nullptr : body.c_str());
            ASSERT_EQ(f, want) << "step " << step;
            m.add(f, parent, (long)body.size());
            live.push_back(f);
            what = "reply " + std::to_string(MR_FPtr2FNo(f)) + " to " +
                   std::to_string(MR_FPtr2FNo(parent));
        } else if (!shrink && r < 78) {
            // An edit of the body, or a vote.
            long f = live[rng() % live.size()];
            _stMRRec cur = b.load(f);
            std::string body = body_of(rng);
            bool edit = rng() % 2 == 0 && !body.empty();
            // The vote is always cast but not modelled. Only an edit changes the modelled body
            // length, and nullptr keeps the stored text.
            MR_IncVoteCount(b.lfd, &b.head, &cur, f, 1);
            MR_UpdateRec(b.lfd, b.tfd, &b.board, &b.head, f, &cur, edit ? body.c_str() : nullptr,
                         nullptr, nullptr);
            if (edit) m.posts[f].body = (long)body.size();
            what = "update " + std::to_string(MR_FPtr2FNo(f));
        } else {
            size_t k = rng() % live.size();
            long f = live[k];
            b.del(f);
            m.del(f);
            live.erase(live.begin() + (long)k);
            what = "delete " + std::to_string(MR_FPtr2FNo(f));
        }
        std::string diff = compare(b, m, flags);
        ASSERT_EQ(diff, "") << "step " << step << " (" << what << ")";
        std::vector<std::string> problems = MR_CheckBoard("TEST");
        // The streamed problems[0] is evaluated only when the assertion fails, which is exactly
        // when problems is not empty.
        ASSERT_TRUE(problems.empty()) << "step " << step << " (" << what << "): " << problems[0];
    }
}

// All eight combinations of the three flags. The name is built from the bits, so ID_FLAG_nrl |
// ID_FLAG_ascend becomes AscendRepliesNewestFirstTopOnly.
INSTANTIATE_TEST_SUITE_P(AllOrders, ModelRun,
                         ::testing::Values(0, ID_FLAG_ascend, ID_FLAG_ascref,
                                           ID_FLAG_ascend | ID_FLAG_ascref, ID_FLAG_nrl,
                                           ID_FLAG_nrl | ID_FLAG_ascend,
                                           ID_FLAG_nrl | ID_FLAG_ascref,
                                           ID_FLAG_nrl | ID_FLAG_ascend | ID_FLAG_ascref),
                         [](const ::testing::TestParamInfo<uint8_t>& info) {
                             std::string s;
                             s += info.param & ID_FLAG_ascend ? "Ascend" : "Descend";
                             s += info.param & ID_FLAG_ascref ? "RepliesOldestFirst" : "RepliesNewestFirst";
                             if (info.param & ID_FLAG_nrl) s += "TopOnly";
                             return s;
                         });

}  // namespace
