// Adding, updating and deleting posts: slots and free list, chain, reply tree,
// index, stale copies of other requests, depth limit, damaged files, reply mail.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "ops_board.h"
#include "store/check.h"
#include "store/ldx.h"
#include "store/mrlist.h"
#include "store/mrrecops.h"
#include "testutil.h"
#include "util/fileblock.h"
#include "util/strutil.h"

namespace {

// File offsets of the first six record slots in the list file. Each is 612 bytes after the
// previous one, which is the record size the tests below check against the file length.
constexpr long S1 = 2457, S2 = 3069, S3 = 3681, S4 = 4293, S5 = 4905, S6 = 5517;

// All eight combinations of the three index flags, so tests that loop over this array check the
// same behaviour under every index ordering.
const uint8_t kAllFlagSets[] = {
    0,
    ID_FLAG_ascend,
    ID_FLAG_ascref,
    ID_FLAG_ascend | ID_FLAG_ascref,
    ID_FLAG_nrl,
    ID_FLAG_nrl | ID_FLAG_ascend,
    ID_FLAG_nrl | ID_FLAG_ascref,
    ID_FLAG_nrl | ID_FLAG_ascend | ID_FLAG_ascref,
};

// Puts the checker's findings one per line, so a failing comparison with "" prints every problem
// found.
std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& l : v) s += l + "\n";
    return s;
}

// Passes only when MR_CheckBoard reports nothing for the board with this id.
#define EXPECT_BOARD_SOUND(id) EXPECT_EQ(joined(MR_CheckBoard(id)), "")

// The replies of `p` along first_link / next_link.
std::vector<long> replies_of(OpsBoard& b, long p) {
    std::vector<long> out;
    // The cap of 100 ends the walk if a damaged reply list runs in a cycle, so the test fails
    // instead of hanging.
    for (long c = b.load(p).first_link; c != 0 && out.size() < 100; c = b.load(c).next_link)
        out.push_back(c);
    return out;
}

class RecOps : public ::testing::Test {
protected:
    TempDir dir;
};

// With ascend set, a single top post is written into the first slot, fills the header's chain ends
// and gets serial 1.
TEST_F(RecOps, FirstPostOnEmptyBoard) {
    OpsBoard b(ID_FLAG_ascend);
    // Taken before the add, so the stored date must be at least this value.
    long before = time(nullptr);
    long f = b.add("hello", 0, "body\r\nline");
    EXPECT_EQ(f, S1);
    EXPECT_EQ(b.head.count, 1);
    EXPECT_EQ(b.head.slots, 1);
    EXPECT_EQ(b.head.serial, 1);
    EXPECT_EQ(b.head.first_fptr, S1);
    EXPECT_EQ(b.head.last_fptr, S1);
    EXPECT_EQ(b.head.free_fptr, 0);
    // The list file ends right after the one 612-byte record that starts at S1.
    EXPECT_EQ(file_size(b.path(2)), S1 + 612);
    _stMRRec r = b.load(S1);
    EXPECT_EQ(r.serial, 1u);
    EXPECT_STREQ(r.title, "hello");
    EXPECT_GE(r.date, before);
    EXPECT_EQ(r.mdate, r.date);
    // "body\r\nline" is 10 bytes, and the CRLF splits it into 2 lines.
    EXPECT_EQ(r.txtbyte, 10);
    EXPECT_EQ(r.txtline, 2);
    EXPECT_EQ(b.index_entries(), std::vector<long>({S1}));
    EXPECT_BOARD_SOUND("TEST");
}

TEST_F(RecOps, NewPostStartsCleanWhateverTheBufferHeld) {
    // A reused working record must not carry the previous post's body,
    // attachments or counters into the new one.
    OpsBoard b;
    _stMRRec r;
    memset(&r, 0, sizeof r);
    copy_field(r.title, sizeof r.title, "one");
    b.add_rec(r, "first body");
    // From here the buffer is made dirty with a text pointer, an attachment, counters and links,
    // as if it still held an earlier post. The add below must clear all of them.
    r.text_fptr = 49;
    r.txtbyte = 10;
    copy_field(r.file, sizeof r.file, "other.jpg");
    r.filebyte = 7;
    r.rdcount = r.dncount = r.vocount = r.vovalue = 9;
    r.first_link = r.next_fptr = S1;
    long f = b.add_rec(r);
    _stMRRec s = b.load(f);
    EXPECT_EQ(s.text_fptr, 0);
    EXPECT_EQ(s.txtbyte, 0);
    EXPECT_STREQ(s.file, "");
    EXPECT_EQ(s.filebyte, 0);
    EXPECT_EQ(s.rdcount + s.dncount + s.vocount + s.vovalue, 0);
    EXPECT_EQ(s.first_link, 0);
    EXPECT_EQ(s.next_fptr, 0);
    EXPECT_BOARD_SOUND("TEST");
}

// Deleting the last post empties the chain and puts its slot at the head of the free list. The
// slot count stays at 1.
TEST_F(RecOps, DeletingTheOnlyPostFreesItsSlotForTheNext) {
    OpsBoard b;
    b.add("only");
    b.del(S1);
    EXPECT_EQ(b.head.count, 0);
    EXPECT_EQ(b.head.first_fptr, 0);
    EXPECT_EQ(b.head.last_fptr, 0);
    EXPECT_EQ(b.head.free_fptr, S1);
    EXPECT_EQ(b.head.slots, 1);
    // The free slot is all zero.
    EXPECT_EQ(read_file(b.path(2)).substr(S1), std::string(612, '\0'));
    EXPECT_TRUE(b.index_entries().empty());
    EXPECT_BOARD_SOUND("TEST");

    // The freed slot is taken again, so no slot is appended. The serial still grows to 2, so
    // serials are not reused.
    EXPECT_EQ(b.add("again"), S1);
    EXPECT_EQ(b.head.free_fptr, 0);
    EXPECT_EQ(b.head.slots, 1);
    EXPECT_EQ(b.head.serial, 2);
    EXPECT_BOARD_SOUND("TEST");
}

// Deleting S1 and then S3 leaves S3 at the head of the free list, linked to S1 through next_fptr.
// Adds take S3, then S1, and only then append S4.
TEST_F(RecOps, FreedSlotsAreReusedNewestFreedFirst) {
    OpsBoard b;
    b.add("a");
    b.add("b");
    b.add("c");
    b.del(S1);
    b.del(S3);
    EXPECT_EQ(b.head.free_fptr, S3);
    EXPECT_EQ(b.load(S3).next_fptr, S1);
    EXPECT_EQ(b.add("d"), S3);
    EXPECT_EQ(b.add("e"), S1);
    EXPECT_EQ(b.add("f"), S4);
    EXPECT_EQ(b.head.slots, 4);
    // Insertion order, not slot order: b, d, e, f.
    EXPECT_EQ(b.head.first_fptr, S2);
    EXPECT_EQ(b.load(S2).next_fptr, S3);
    EXPECT_EQ(b.load(S3).next_fptr, S1);
    EXPECT_EQ(b.load(S1).next_fptr, S4);
    EXPECT_BOARD_SOUND("TEST");
}

// Replies are appended at the parent's last_link, and each reply's level is its parent's level
// plus one.
TEST_F(RecOps, ReplyIsLinkedAfterTheLastReply) {
    OpsBoard b(ID_FLAG_ascend | ID_FLAG_ascref);
    long a = b.add("A");
    long r1 = b.add("B", a);
    long r2 = b.add("C", a);
    long r3 = b.add("D", a);
    _stMRRec pa = b.load(a), c = b.load(r2), d = b.load(r3);
    EXPECT_EQ(pa.first_link, r1);
    EXPECT_EQ(pa.last_link, r3);
    EXPECT_EQ(c.next_link, r3);
    EXPECT_EQ(d.prev_link, r2);
    EXPECT_EQ(d.next_link, 0);
    EXPECT_EQ(d.parent_link, a);
    EXPECT_EQ(d.lev, 1);
    long deep = b.add("E", r3);
    EXPECT_EQ(b.load(deep).lev, 2);
    // With ascend and ascref set, the index lists the thread in order: the top post, its replies
    // oldest first, then E under D.
    EXPECT_EQ(b.index_entries(), std::vector<long>({a, r1, r2, r3, deep}));
    EXPECT_BOARD_SOUND("TEST");
}

// A(1) with replies B(2), C(3); B with replies D(4), E(5); D with reply F(6).
struct Thread {
    long a, b, c, d, e, f;
};
// Builds the tree described above, in insertion order. Levels are A 0, B and C 1, D and E 2, F 3.
Thread build_thread(OpsBoard& bd) {
    Thread t;
    t.a = bd.add("A");
    t.b = bd.add("B", t.a);
    t.c = bd.add("C", t.a);
    t.d = bd.add("D", t.b);
    t.e = bd.add("E", t.b);
    t.f = bd.add("F", t.d);
    return t;
}

// Each flag set gets its own temporary directory and a new board.
TEST_F(RecOps, DeletingAReplyHangsItsRepliesInItsPlace) {
    for (uint8_t flags : kAllFlagSets) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        TempDir d;
        OpsBoard b(flags);
        Thread t = build_thread(b);
        b.del(t.b);
        // B's replies D and E take B's place, ahead of C. D and E move from level 2 to 1 under A,
        // and F moves from level 3 to 2 but stays under D.
        EXPECT_EQ(replies_of(b, t.a), std::vector<long>({t.d, t.e, t.c}));
        _stMRRec d1 = b.load(t.d), e1 = b.load(t.e), f1 = b.load(t.f), c1 = b.load(t.c);
        EXPECT_EQ(d1.parent_link, t.a);
        EXPECT_EQ(e1.parent_link, t.a);
        EXPECT_EQ(d1.lev, 1);
        EXPECT_EQ(e1.lev, 1);
        EXPECT_EQ(f1.parent_link, t.d);
        EXPECT_EQ(f1.lev, 2);
        EXPECT_EQ(d1.prev_link, 0);
        EXPECT_EQ(c1.prev_link, t.e);
        EXPECT_EQ(b.load(t.a).last_link, t.c);
        EXPECT_EQ(b.head.count, 5);
        EXPECT_BOARD_SOUND("TEST");
    }
}

TEST_F(RecOps, DeletingAMiddleReplyWithoutRepliesJoinsItsSiblings) {
    OpsBoard b(ID_FLAG_ascend | ID_FLAG_ascref);
    long a = b.add("A");
    long x = b.add("x", a), y = b.add("y", a), z = b.add("z", a);
    b.del(y);
    EXPECT_EQ(replies_of(b, a), std::vector<long>({x, z}));
    EXPECT_EQ(b.load(z).prev_link, x);
    EXPECT_EQ(b.index_entries(), std::vector<long>({a, x, z}));
    EXPECT_BOARD_SOUND("TEST");
}

// X gives the chain another thread after A's, so the new top posts have to be placed relative to
// it.
TEST_F(RecOps, DeletingATopPostMakesItsRepliesTopPosts) {
    for (uint8_t flags : kAllFlagSets) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        TempDir d;
        OpsBoard b(flags);
        Thread t = build_thread(b);
        long x = b.add("X");
        b.del(t.a);
        for (long top : {t.b, t.c}) {
            _stMRRec r = b.load(top);
            EXPECT_EQ(r.parent_link, 0);
            EXPECT_EQ(r.lev, 0);
            EXPECT_EQ(r.prev_link, 0);
            EXPECT_EQ(r.next_link, 0);
        }
        // B keeps its own replies, one level up.
        EXPECT_EQ(replies_of(b, t.b), std::vector<long>({t.d, t.e}));
        EXPECT_EQ(b.load(t.d).lev, 1);
        EXPECT_EQ(b.load(t.f).lev, 2);
        // The former replies now head threads of their own, in the order of
        // their insertion among the other threads.
        if (flags == (ID_FLAG_ascend | ID_FLAG_ascref)) {
            // The index has B's whole thread (B, D, F, E), then C, then X.
            EXPECT_EQ(b.index_entries(), std::vector<long>({t.b, t.d, t.f, t.e, t.c, x}));
        }
        // With nrl set, the expected index holds only top posts.
        if (flags & ID_FLAG_nrl) {
            EXPECT_EQ(b.index_entries(), std::vector<long>({t.b, t.c, x}));
        }
        EXPECT_BOARD_SOUND("TEST");
        // A later insertion finds the index in step.
        long y = b.add("Y", t.c);
        EXPECT_EQ(b.load(y).lev, 1);
        EXPECT_BOARD_SOUND("TEST");
    }
}

TEST_F(RecOps, VoteThroughUpdateChangesMdateNotDate) {
    OpsBoard b;
    long f = b.add("post", 0, "body");
    // Both dates are set to 1000, so a refreshed mdate shows up against the current time.
    poke32(b.path(2), f + 60, 1000);   // mdate
    poke32(b.path(2), f + 64, 1000);   // date
    _stMRRec cur = b.load(f);
    long before = time(nullptr);
    // The vote changes only the caller's copy. It reaches the file through the update call that
    // follows.
    MR_IncVoteCount(b.lfd, &b.head, &cur, f, 5);
    MR_UpdateRec(b.lfd, b.tfd, &b.board, &b.head, f, &cur, nullptr, nullptr, nullptr);
    _stMRRec s = b.load(f);
    EXPECT_EQ(s.vocount, 1);
    EXPECT_EQ(s.vovalue, 5);
    EXPECT_EQ(s.date, 1000);
    EXPECT_GE(s.mdate, before);
    EXPECT_EQ(s.txtbyte, 4);
    EXPECT_EQ(cur.mdate, s.mdate);
    EXPECT_BOARD_SOUND("TEST");
}

// A stale copy's update must be refused whether the slot is free now or holds a different post.
TEST_F(RecOps, UpdateOfAPostThatIsGoneWritesNothing) {
    struct Case {
        const char* what;
        bool reuse;   // the slot holds another post by now
    };
    // The reuse case only holds if the add takes the slot just freed, which the ASSERT checks.
    for (Case c : {Case{"freed", false}, Case{"reused by another post", true}}) {
        SCOPED_TRACE(c.what);
        TempDir d;
        OpsBoard b;
        b.add("keep");
        long f = b.add("victim");
        _stMRRec stale = b.load(f);   // the editing request's copy
        b.del(f);
        if (c.reuse) {
            ASSERT_EQ(b.add("newcomer"), f);
        }
        std::string before = board_bytes(b);
        copy_field(stale.title, sizeof stale.title, "edited");
        EXPECT_MSG(MR_UpdateRec(b.lfd, b.tfd, &b.board, &b.head, f, &stale, "new body", nullptr,
                                nullptr),
                   MR_MSG_UPD_GONE);
        UseThrowingExit();
        EXPECT_EQ(board_bytes(b), before);
        EXPECT_BOARD_SOUND("TEST");
    }
}

// A view, download or vote counted from a copy loaded before the post was
// deleted must neither dirty the free slot nor count for the post that took
// the slot since; the caller keeps its copy.
TEST_F(RecOps, CountsOnAPostThatIsGoneWriteNothing) {
    // Read, download and vote share one signature, so every kind of count runs through the same
    // loop.
    struct Count {
        const char* what;
        void (*inc)(int, _stMRHead*, _stMRRec*, long);
    };
    const Count counts[] = {
        {"read", MR_IncReadCount},
        {"download", MR_IncDownCount},
        {"vote", [](int fd, _stMRHead* h, _stMRRec* r, long f) { MR_IncVoteCount(fd, h, r, f, 7); }},
    };
    for (bool reuse : {false, true}) {
        for (const Count& c : counts) {
            SCOPED_TRACE(std::string(c.what) + (reuse ? ", slot reused" : ", slot freed"));
            TempDir d;
            OpsBoard b;
            b.add("keep");
            long f = b.add("victim");
            _stMRRec stale = b.load(f);   // the viewing request's copy
            b.del(f);
            if (reuse) {
                ASSERT_EQ(b.add("newcomer"), f);
            }
            std::string before = board_bytes(b);
            c.inc(b.lfd, &b.head, &stale, f);
            // Compared with == so that a failure does not print the whole content of the store
            // files.
            EXPECT_TRUE(board_bytes(b) == before) << "the store files changed";
            EXPECT_STREQ(stale.title, "victim");
            EXPECT_EQ(MR_LOCKED, 0);
            EXPECT_BOARD_SOUND("TEST");
        }
    }
}

// b and other act as two requests on the same board. b's copy of A is loaded before other replies
// to A, counts a read and edits the body.
TEST_F(RecOps, UpdateKeepsWhatOtherRequestsChangedMeanwhile) {
    OpsBoard b(ID_FLAG_ascend | ID_FLAG_ascref);
    long a = b.add("A", 0, "first body");
    _stMRRec voter = b.load(a);   // loaded by a vote request at the start

    // Meanwhile other requests reply, read, and edit the body.
    OpsBoard other;
    long r = other.add("reply", a);
    _stMRRec tmp = other.load(a);
    MR_IncReadCount(other.lfd, &other.head, &tmp, a);
    _stMRRec editor = other.load(a);
    MR_UpdateRec(other.lfd, other.tfd, &other.board, &other.head, a, &editor,
                 "a much longer body than before", nullptr, nullptr);
    _stMRRec edited = other.load(a);

    // The update from the old copy must keep the links, read count and body written in the
    // meantime, and add only the vote.
    MR_IncVoteCount(b.lfd, &b.head, &voter, a, 3);
    MR_UpdateRec(b.lfd, b.tfd, &b.board, &b.head, a, &voter, nullptr, nullptr, nullptr);
    _stMRRec s = b.load(a);
    EXPECT_EQ(s.first_link, r);
    EXPECT_EQ(s.last_link, r);
    EXPECT_EQ(s.next_fptr, r);
    EXPECT_EQ(s.rdcount, 1);
    EXPECT_EQ(s.vocount, 1);
    EXPECT_EQ(s.text_fptr, edited.text_fptr);
    // The stored byte count matches the new body, not "first body".
    EXPECT_EQ(s.txtbyte, (int)strlen("a much longer body than before"));
    EXPECT_EQ(voter.first_link, r);   // the caller's copy is the stored record
    EXPECT_BOARD_SOUND("TEST");
}

TEST_F(RecOps, UpdateStoresACorrectedAttachmentSize) {
    OpsBoard b;
    write_file("photo.jpg", std::string(1500, 'x'));
    _stMRRec n;
    memset(&n, 0, sizeof n);
    copy_field(n.title, sizeof n.title, "pic");
    long f = b.add_rec(n, nullptr, (dir.path() + "/photo.jpg").c_str());
    _stMRRec cur = b.load(f);
    EXPECT_STREQ(cur.file, "photo.jpg");
    EXPECT_EQ(cur.filebyte, 1500);
    cur.filebyte = 1400;   // the download found another size on disk
    MR_UpdateRec(b.lfd, b.tfd, &b.board, &b.head, f, &cur, nullptr, nullptr, nullptr);
    // With no new text or file passed, the update keeps the file name and stores the size set on
    // the copy.
    EXPECT_EQ(b.load(f).filebyte, 1400);
    EXPECT_STREQ(b.load(f).file, "photo.jpg");
}

TEST_F(RecOps, RequestsWithStaleHeadersDoNotUndoEachOther) {
    OpsBoard one, two;   // both loaded the empty header
    long a = one.add("from one");
    long b = two.add("from two");   // two's header copy is stale here
    EXPECT_NE(a, b);
    // Adding reloads the header from the file, so two's copy now counts one's post too.
    EXPECT_EQ(two.head.count, 2);
    EXPECT_EQ(two.head.slots, 2);
    // two's post was appended to the chain after one's.
    EXPECT_EQ(one.load(a).next_fptr, b);
    one.del(b);   // one's header copy is stale again
    EXPECT_EQ(one.head.count, 1);
    EXPECT_EQ(one.head.free_fptr, b);
    EXPECT_EQ(two.add("reuse"), b);
    // two's later add took the slot that one freed, so both slots are live and indexed.
    EXPECT_EQ(one.index_entries(), std::vector<long>({a, b}));
    EXPECT_BOARD_SOUND("TEST");
    // No list, index or text lock is left held after these calls.
    EXPECT_EQ(MR_LOCKED + LX_LOCKED + TX_LOCKED, 0);
}

TEST_F(RecOps, OperationsOnNoPostEndWithAMessage) {
    OpsBoard b;
    b.add("a");
    long f = b.add("b");
    b.del(f);
    std::string before = board_bytes(b);
    // Deleting a slot that is already free is refused with a message and changes nothing.
    EXPECT_MSG(b.del(f), MR_MSG_DEL_FREE);
    UseThrowingExit();
    EXPECT_EQ(board_bytes(b), before);
    // An offset that is not on a slot boundary and one past the file's end are refused with the
    // same message.
    EXPECT_MSG(b.del(S1 + 5), 3170);
    EXPECT_MSG(b.del(S6), 3170);
    _stMRRec r = b.load(S1);
    EXPECT_MSG(MR_UpdateRec(b.lfd, b.tfd, &b.board, &b.head, S1 + 5, &r, nullptr, nullptr, nullptr),
               3490);
    // The add is refused when the list file descriptor is -1.
    EXPECT_MSG(MR_AddRec(-1, b.tfd, &b.xfd, &b.lh, &b.board, &b.head, &r, nullptr, nullptr,
                         nullptr),
               3200);
    UseThrowingExit();
    EXPECT_EQ(board_bytes(b), before);
}

TEST_F(RecOps, ReplyDeeperThanTheLimitIsRefusedBeforeAnyWrite) {
    OpsBoard b(ID_FLAG_ascend | ID_FLAG_ascref);
    long p = b.add("top");
    // Each pass replies to the previous reply, leaving p at level MR_MAX_LEV.
    for (int lev = 1; lev <= MR_MAX_LEV; ++lev) p = b.add("re", p);
    ASSERT_EQ(b.load(p).lev, MR_MAX_LEV);
    std::string before = board_bytes(b);
    // A copy of the header is kept to show that the refused add used up no serial.
    _stMRHead head_before = b.head;
    EXPECT_MSG(b.add("too deep", p, "body"), MR_MSG_TOO_DEEP);
    UseThrowingExit();
    EXPECT_EQ(board_bytes(b), before);
    EXPECT_EQ(b.head.serial, head_before.serial);
    // A sibling at the deepest allowed level is still fine.
    long q = b.add("sibling", b.load(p).parent_link);
    EXPECT_EQ(b.load(q).lev, MR_MAX_LEV);
    EXPECT_BOARD_SOUND("TEST");
}

TEST_F(RecOps, ReplyToAnythingButALivePostIsRefused) {
    OpsBoard b;
    b.add("a");
    long gone = b.add("b");
    b.add("c");
    b.del(gone);
    std::string before = board_bytes(b);
    // The parents tried are a freed slot, an offset off the slot boundary, S4 at the end of the
    // file (there are only three slots), and a negative offset.
    for (long parent : {gone, S1 + 1, S4, -612L}) {
        SCOPED_TRACE(parent);
        EXPECT_MSG(b.add("reply", parent), MR_MSG_NO_PARENT);
        UseThrowingExit();
        EXPECT_EQ(board_bytes(b), before);
    }
}

TEST_F(RecOps, DamagedLinksEndWithAMessageAndNoWrite) {
    // Thread A with replies B, C, and a freed slot; each case damages one link
    // (field offset in the record) and runs the operation that meets it.
    enum Op { ReplyToA, DeleteA, DeleteB };
    struct Case {
        const char* what;
        char target;    // 'A' or 'C'
        int field;
        char value;     // 'B', 'F' (the free slot) or 'X' (outside the file)
        Op op;
    };
    const Case cases[] = {
        {"reply list runs in a cycle", 'C', 32, 'B', DeleteA},
        {"sibling link outside the file", 'C', 32, 'X', DeleteA},
        {"parent's last reply is a free slot", 'A', 24, 'F', ReplyToA},
        {"chain predecessor does not link back", 'A', 12, 'F', DeleteB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        OpsBoard b(ID_FLAG_ascend | ID_FLAG_ascref);
        long a = b.add("A");
        long rb = b.add("B", a);
        long rc = b.add("C", a);
        long spare = b.add("spare");
        b.del(spare);
        // 999999 lies past the end of the small file, which gives the "outside the file" case.
        long value = c.value == 'B' ? rb : c.value == 'F' ? spare : 999999;
        // The 32-bit value is written at the field's offset inside A or C.
        poke32(b.path(2), (c.target == 'A' ? a : rc) + c.field, (int32_t)value);
        std::string before = board_bytes(b);
        switch (c.op) {
            case ReplyToA: EXPECT_MSG(b.add("reply", a), MR_MSG_DAMAGED); break;
            case DeleteA: EXPECT_MSG(b.del(a), MR_MSG_DAMAGED); break;
            case DeleteB: EXPECT_MSG(b.del(rb), MR_MSG_DAMAGED); break;
        }
        UseThrowingExit();
        EXPECT_EQ(board_bytes(b), before);
    }
}

TEST_F(RecOps, AFreeListThatPointsAtALivePostIsNotUsed) {
    OpsBoard b;
    b.add("a");
    long f = b.add("b");
    b.del(f);
    // The free list now starts at a live post. The add must not overwrite "a".
    poke32(b.path(2), 1 + 52, (int32_t)S1);   // free_fptr -> live post a
    std::string before = board_bytes(b);
    EXPECT_MSG(b.add("c"), MR_MSG_DAMAGED);
    UseThrowingExit();
    EXPECT_EQ(board_bytes(b), before);
    EXPECT_STREQ(b.load(S1).title, "a");
}

TEST_F(RecOps, LevelUpWalkOfACycleEnds) {
    OpsBoard b;
    long a = b.add("A");
    long r1 = b.add("B", a);
    long r2 = b.add("C", a);
    // This makes the reply list cycle from B to C and back to B, so a walk that only follows
    // next_link would never end.
    poke32(b.path(2), r2 + 32, (int32_t)r1);   // C.next_link = B
    EXPECT_MSG(MR_DelRecSub4LevUp(b.lfd, &b.board, &b.head, r1, a), MR_MSG_DAMAGED);
}

// A shell script stands in for sendmail. It appends each message it gets on stdin to mail.out and
// closes it with an <<END>> marker.
class ReplyMail : public ::testing::Test {
protected:
    void SetUp() override {
        std::string script = dir.path() + "/fake-sendmail";
        write_file(script, "#!/bin/sh\ncat >> '" + dir.path() + "/mail.out'\necho '<<END>>' >> '" +
                               dir.path() + "/mail.out'\n");
        chmod(script.c_str(), 0755);
        // The environment variable points the mail sending at the script for the length of the
        // test.
        setenv("MIREL_SENDMAIL", script.c_str(), 1);
    }
    // Unset so that no later test sends through a script whose directory is gone.
    void TearDown() override { unsetenv("MIREL_SENDMAIL"); }

    // Counts the messages sent so far by counting end markers. Each search starts one byte past
    // the last find.
    int mails() {
        std::string out = read_file(dir.path() + "/mail.out");
        int n = 0;
        for (size_t p = out.find("<<END>>"); p != std::string::npos; p = out.find("<<END>>", p + 1))
            ++n;
        return n;
    }

    TempDir dir;
};

TEST_F(ReplyMail, SentOnceOnlyWhenTheParentAskedForIt) {
    struct Case {
        const char* what;
        uint8_t flags;
        const char* email;
        int expect;
    };
    const Case cases[] = {
        {"asked, with address", MR_FLAG_refmail, "kim@example.com", 1},
        {"not asked", 0, "kim@example.com", 0},
        {"asked, no address", MR_FLAG_refmail, "", 0},
    };
    // All cases share one board and one mail file, so sent carries the expected running total.
    OpsBoard b;
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        _stMRRec p;
        memset(&p, 0, sizeof p);
        copy_field(p.title, sizeof p.title, "question");
        copy_field(p.email, sizeof p.email, c.email);
        p.flags = c.flags;
        long pf = b.add_rec(p);
        _stMRRec r;
        memset(&r, 0, sizeof r);
        copy_field(r.title, sizeof r.title, "answer");
        copy_field(r.name, sizeof r.name, "lee");
        // Setting parent_link on the new record makes the add store it as a reply to pf.
        r.parent_link = (int32_t)pf;
        b.add_rec(r, "the answer text");
        sent += c.expect;
        EXPECT_EQ(mails(), sent);
    }
    std::string out = read_file(dir.path() + "/mail.out");
    // The single mail goes to the parent's address, uses the reply's title as the subject and
    // carries the reply's text.
    EXPECT_NE(out.find("To: kim@example.com"), std::string::npos);
    EXPECT_NE(out.find("Subject: answer"), std::string::npos);
    EXPECT_NE(out.find("the answer text"), std::string::npos);
    // A top post sends nothing, whatever it asks for.
    _stMRRec t;
    memset(&t, 0, sizeof t);
    t.flags = MR_FLAG_refmail;
    copy_field(t.email, sizeof t.email, "kim@example.com");
    b.add_rec(t);
    EXPECT_EQ(mails(), sent);
}

}  // namespace

// Both copies start with no votes. The counts 2 and 3 must add up in the file to two votes worth
// 5, so the second update cannot overwrite the first.
TEST_F(RecOps, TwoVotesFromCopiesLoadedAtTheSameTimeAreBothKept) {
    OpsBoard b;
    long f = b.add("post", 0, "body");
    _stMRRec first = b.load(f);    // two vote requests load the post together
    _stMRRec second = b.load(f);
    MR_IncVoteCount(b.lfd, &b.head, &first, f, 2);
    MR_IncVoteCount(b.lfd, &b.head, &second, f, 3);
    MR_UpdateRec(b.lfd, b.tfd, &b.board, &b.head, f, &first, nullptr, nullptr, nullptr);
    MR_UpdateRec(b.lfd, b.tfd, &b.board, &b.head, f, &second, nullptr, nullptr, nullptr);
    _stMRRec s = b.load(f);
    EXPECT_EQ(s.vocount, 2);
    EXPECT_EQ(s.vovalue, 5);
    EXPECT_BOARD_SOUND("TEST");
}
