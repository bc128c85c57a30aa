// Moving the cursor: filtered steps, the filter itself, the reply tree and
// saving/restoring the cursor around a visit to another board.
#include "board_fixture.h"

namespace {

// Five top posts p1..p5 where only p2 has the name "Kim", so a name filter passes exactly one
// post. The board is selected again after the posts are added, as add_top_posts does.
class StepTest : public BoardTest {
protected:
    // Five top posts p1..p5; p2 alone is written by "Kim".
    void make(uint8_t flags) {
        open_board(flags);
        for (int i = 1; i <= 5; ++i) {
            // The title string has to live through add_post, because PostFields only holds a
            // pointer into it.
            std::string title = "p" + std::to_string(i);
            PostFields p;
            p.title = title.c_str();
            p.name = i == 2 ? "Kim" : "Lee";
            add_post(cur, p);
        }
        cur.set_ID("TEST", nullptr, 0);
    }
};

// With top posts only, display number and slot number are equal at every step. A step past either
// end returns false and leaves the cursor on the end post.
TEST_F(StepTest, WithoutFilterEveryStepMovesOnePosition) {
    make(0);
    ASSERT_TRUE(cur.go_LastRec());
    EXPECT_EQ(cur.RNo, 5);
    for (long r = 4; r >= 1; --r) {
        ASSERT_TRUE(cur.go_PrevRec());
        EXPECT_EQ(cur.RNo, r);
        EXPECT_EQ(cur.FNo, r);
    }
    EXPECT_FALSE(cur.go_PrevRec());
    EXPECT_EQ(cur.RNo, 1);
    EXPECT_STREQ(cur.CurRec.title, "p1");
    ASSERT_TRUE(cur.go_NextRec());
    EXPECT_EQ(cur.RNo, 2);
    ASSERT_TRUE(cur.go_FirstRec());
    EXPECT_EQ(cur.RNo, 1);
}

// Filter code 1 compares the name without regard to case, so "kim" passes "Kim". Since only p2
// passes, both go_LastRec and go_FirstRec land on 2. A failed step still moves: it stops on the
// last post it examined (1 or 5), not on the passing post it came from.
TEST_F(StepTest, FilterSkipsRejectedPostsAndStopsAtTheEnds) {
    make(0);
    cur.set_ID("TEST", "kim", 1);   // select with a name filter: lands on p2
    EXPECT_EQ(cur.RNo, 2);
    EXPECT_STREQ(cur.CurRec.name, "Kim");

    ASSERT_TRUE(cur.go_LastRec());
    EXPECT_EQ(cur.RNo, 2);
    // Nothing passes below: the cursor stays on the last post examined.
    EXPECT_FALSE(cur.go_PrevRec());
    EXPECT_EQ(cur.RNo, 1);
    ASSERT_TRUE(cur.go_NextRec());
    EXPECT_EQ(cur.RNo, 2);
    EXPECT_FALSE(cur.go_NextRec());
    EXPECT_EQ(cur.RNo, 5);
    // go_CurrRec keeps a passing post and walks down from a rejected one.
    ASSERT_TRUE(cur.set_RNo(4));
    ASSERT_TRUE(cur.go_CurrRec());
    EXPECT_EQ(cur.RNo, 2);
    ASSERT_TRUE(cur.go_CurrRec());
    EXPECT_EQ(cur.RNo, 2);
    ASSERT_TRUE(cur.go_FirstRec());
    EXPECT_EQ(cur.RNo, 2);

    // Once the filter is cleared, every post passes again, so the last post is 5 once more.
    cur.clear_Filter();
    EXPECT_EQ(cur.pFilter, nullptr);
    EXPECT_EQ(cur.FilterCode, 0);
    ASSERT_TRUE(cur.go_LastRec());
    EXPECT_EQ(cur.RNo, 5);
}

TEST_F(StepTest, FilterMatchingNothingEndsAtTheFarEnd) {
    // Descending order tries the newest post first, so a search that finds nothing ends on RNo 1.
    // Ascending order ends on 5. reset_site is needed because make registers TEST afresh on each
    // pass.
    for (uint8_t order : {(uint8_t)0, ID_FLAG_ascend}) {
        make(order);
        cur.set_ID("TEST", "nobody", 1);
        EXPECT_FALSE(cur.go_LastRec());
        EXPECT_EQ(cur.RNo, order ? 5 : 1);
        EXPECT_FALSE(cur.go_FirstRec());
        EXPECT_EQ(cur.RNo, order ? 1 : 5);
        EXPECT_FALSE(cur.go_CurrRec());
        reset_site();
    }
}

// The id, file and exfile fields are set on CurRec in memory only, because FilterCheck reads the
// loaded record. The cases show the rules. Code 0 or a null filter passes everything. Codes 1, 2,
// 3 and 5 match name, id, title and the two file fields without regard to case. Code 4 matches the
// body with case. Code 6 tries every field and then the body. An empty filter fails codes 3 and 6,
// and code 7 fails.
TEST_F(BoardTest, FilterFieldsAndCodes) {
    open_board(0);
    PostFields p;
    p.title = "Kimchi stew";
    p.name = "Hong";
    p.text = "Body text ABC";
    add_post(cur, p);
    cur.set_ID("TEST", nullptr, 0);
    ASSERT_TRUE(cur.check());
    copy_field(cur.CurRec.id, sizeof cur.CurRec.id, "U77");
    copy_field(cur.CurRec.file, sizeof cur.CurRec.file, "report.PDF");
    copy_field(cur.CurRec.exfile, sizeof cur.CurRec.exfile, "a.zip");

    struct {
        int code;
        const char* filter;
        bool pass;
    } cases[] = {
        {0, "zzz", true},    {3, nullptr, true},  {1, "hON", true},    {1, "kim", false},
        {2, "u7", true},     {2, "hong", false},  {3, "KIM", true},    {3, "Body", false},
        {5, "pdf", true},    {5, "ZIP", true},    {5, "stew", false},  {4, "Body", true},
        {4, "body", false},  {4, "Kimchi", false}, {6, "abc", false},  {6, "ABC", true},
        {6, "stew", true},   {6, "u77", true},    {3, "", false},      {6, "", false},
        {7, "Kimchi", false},
    };
    for (const auto& c : cases) {
        cur.pFilter = c.filter;
        cur.FilterCode = c.code;
        EXPECT_EQ(cur.FilterCheck(), c.pass)
            << "code " << c.code << " filter " << (c.filter ? c.filter : "(null)");
    }
}

// With fdText set to -1, any read of the body ends the request. Code 6 passes on the title
// "Kimchi" without the error, so the body is not read. Code 4 has to read it and ends with 3720.
// fdText is put back afterwards so the cursor still owns its open file.
TEST_F(BoardTest, BodyIsSearchedOnlyWhenNoFieldMatches) {
    open_board(0);
    PostFields p;
    p.title = "Kimchi";
    p.text = "some body";
    add_post(cur, p);
    cur.set_ID("TEST", nullptr, 0);
    ASSERT_TRUE(cur.check());
    // Without a text file a body search would end the request.
    int text_fd = cur.fdText;
    cur.fdText = -1;
    cur.pFilter = "kim";
    cur.FilterCode = 6;
    EXPECT_TRUE(cur.FilterCheck());
    cur.FilterCode = 4;
    EXPECT_MSG(cur.FilterCheck(), 3720);
    cur.fdText = text_fd;
}

// A: replies B and C (B older); B: reply D.
class ReplyTest : public BoardTest {
protected:
    // Posts are added in the order A, B, C, D, and each reply names its parent by slot number.
    void make(uint8_t flags) {
        open_board(flags);
        a = add_post(cur, "A");
        b = add_post(cur, "B", a);
        c = add_post(cur, "C", a);
        d = add_post(cur, "D", b);
        cur.set_ID("TEST", nullptr, 0);
    }
    long a = 0, b = 0, c = 0, d = 0;
};

// The cases show the links. FLINK is the first reply, LLINK the last reply, RLINK the parent, and
// NLINK/PLINK the next and previous sibling. A missing link gives 0. With ID_FLAG_ascref the older
// reply B comes before C; without it, C comes first.
TEST_F(ReplyTest, ReplyCodesFollowTheReplyOrder) {
    for (bool ascref : {true, false}) {
        make(ascref ? ID_FLAG_ascref : 0);
        struct {
            long from;
            int code;
            long expect;
        } cases[] = {
            {a, POS_FLINK, ascref ? b : c}, {a, POS_LLINK, ascref ? c : b}, {a, POS_RLINK, 0},
            {a, POS_PLINK, 0},              {a, POS_NLINK, 0},              {b, POS_RLINK, a},
            {b, POS_NLINK, ascref ? c : 0}, {b, POS_PLINK, ascref ? 0 : c}, {c, POS_NLINK, ascref ? 0 : b},
            {c, POS_PLINK, ascref ? b : 0}, {b, POS_FLINK, d},              {b, POS_LLINK, d},
            {d, POS_RLINK, b},              {d, POS_FLINK, 0},
        };
        for (const auto& t : cases) {
            ASSERT_TRUE(cur.set_FNo(t.from));
            EXPECT_EQ(cur.get_FNo(t.code, 0), t.expect)
                << "ascref " << ascref << " from " << t.from << " code " << t.code;
        }
        // The moves take the same links and report a missing one.
        ASSERT_TRUE(cur.set_FNo(a));
        ASSERT_TRUE(cur.go_FirstLink());
        EXPECT_EQ(cur.FNo, ascref ? b : c);
        EXPECT_TRUE(cur.go_NextLink());
        EXPECT_EQ(cur.FNo, ascref ? c : b);
        EXPECT_FALSE(cur.go_NextLink());
        EXPECT_EQ(cur.FNo, ascref ? c : b);
        EXPECT_TRUE(cur.go_PrevLink());
        EXPECT_EQ(cur.FNo, ascref ? b : c);

        reset_site();
    }
}

TEST_F(ReplyTest, ParentMoveSetsTheParentsDisplayNumber) {
    make(0);
    ASSERT_TRUE(cur.set_FNo(a));
    const long a_rno = cur.RNo;
    // A top post has no parent, so the move fails and the cursor stays on A.
    EXPECT_FALSE(cur.go_ParentLink());
    EXPECT_EQ(cur.FNo, a);
    ASSERT_TRUE(cur.set_FNo(c));
    ASSERT_TRUE(cur.go_ParentLink());
    EXPECT_EQ(cur.FNo, a);
    EXPECT_EQ(cur.RNo, a_rno);
    EXPECT_STREQ(cur.CurRec.title, "A");
}

// get_FNoLevel0 gives the thread top of D, which is A, without moving the cursor or reloading
// another record. On an ID_FLAG_nrl board a reply has RNo 0, yet get_FPtr still maps its slot.
TEST_F(ReplyTest, ThreadTopOfADeepReply) {
    for (uint8_t flags : {(uint8_t)0, ID_FLAG_nrl}) {
        make(flags);
        ASSERT_TRUE(cur.set_FNo(d));
        const long d_rno = cur.RNo;
        EXPECT_EQ(cur.get_FNoLevel0(), a);
        EXPECT_EQ(cur.FNo, d);
        EXPECT_EQ(cur.RNo, d_rno);
        EXPECT_STREQ(cur.CurRec.title, "D");
        if (flags & ID_FLAG_nrl) {
            // A reply has no display number there, but still its own position.
            EXPECT_EQ(cur.RNo, 0);
            EXPECT_EQ(cur.get_FPtr(), MR_FNo2FPtr(d));
        }
        ASSERT_TRUE(cur.set_FNo(a));
        EXPECT_EQ(cur.get_FNoLevel0(), a);
        reset_site();
    }
}

TEST_F(ReplyTest, ThreadTopOfALoopingReplyChainEndsTheRequest) {
    make(0);
    // Damage: A claims to reply to D, which closes a loop A-D-B-A.
    _stMRRec rec;
    // The record is rewritten in the list file, so the next load of any post sees the loop.
    MR_LoadRec(cur.fdList, &cur.ListHead, &rec, MR_FNo2FPtr(a));
    rec.parent_link = (int32_t)MR_FNo2FPtr(d);
    MR_SaveRec(cur.fdList, &cur.ListHead, &rec, MR_FNo2FPtr(a));
    ASSERT_TRUE(cur.set_FNo(c));
    EXPECT_MSG(cur.get_FNoLevel0(), 1670);
    // A header that claims two billion slots does not make the walk longer.
    cur.ListHead.slots = 2000000000;
    ASSERT_TRUE(cur.set_FNo(c));
    EXPECT_MSG(cur.get_FNoLevel0(), 1670);
}

class BackupTest : public BoardTest {};

// The backup holds the board, the position and the record exactly as it was in memory, including
// the changed title. Restore drops the title filter ("p", code 3) and leaves ListHead.account one
// higher than before. The empty OTHER board has no current post, so check() fails there.
TEST_F(BackupTest, RestoreReturnsToTheSavedBoardPostAndRecord) {
    register_board("OTHER", 0);
    open_board(0);
    add_top_posts(5);
    cur.set_ID("TEST", "p", 3);
    ASSERT_TRUE(cur.set_RNo(3));
    copy_field(cur.CurRec.title, sizeof cur.CurRec.title, "prefilled");
    const _stMRRec saved = cur.CurRec;
    const int account = cur.ListHead.account;

    EXPECT_FALSE(cur.Backuped());
    cur.Backup();
    EXPECT_TRUE(cur.Backuped());
    cur.set_ID("OTHER", nullptr, 0);
    EXPECT_STREQ(cur.IDRec.id, "OTHER");
    EXPECT_FALSE(cur.check());

    cur.Restore();
    EXPECT_FALSE(cur.Backuped());
    EXPECT_STREQ(cur.IDRec.id, "TEST");
    EXPECT_EQ(cur.RNo, 3);
    EXPECT_EQ(cur.FNo, 3);
    EXPECT_EQ(memcmp(&cur.CurRec, &saved, sizeof saved), 0);
    EXPECT_EQ(cur.pFilter, nullptr);
    EXPECT_EQ(cur.FilterCode, 0);
    EXPECT_EQ(cur.ListHead.account, account + 1);

    // Without a backup nothing changes.
    cur.Restore();
    EXPECT_STREQ(cur.IDRec.id, "TEST");
    EXPECT_EQ(cur.RNo, 3);
    EXPECT_EQ(cur.ListHead.account, account + 1);
}

// Backup overwrites the earlier one, so the cursor returns to the post saved last, p4, not p2.
TEST_F(BackupTest, SecondBackupReplacesTheFirst) {
    register_board("OTHER", 0);
    open_board(0);
    add_top_posts(5);
    ASSERT_TRUE(cur.set_RNo(2));
    cur.Backup();
    ASSERT_TRUE(cur.set_RNo(4));
    cur.Backup();
    cur.set_ID("OTHER", nullptr, 0);
    cur.Restore();
    EXPECT_EQ(cur.RNo, 4);
    EXPECT_STREQ(cur.CurRec.title, "p4");
}

// On an ID_FLAG_nrl board the reply B has RNo 0, so Restore has to find it by slot number; it
// comes back with RNo still 0.
TEST_F(BackupTest, ReplyWithoutDisplayNumberIsRestoredBySlot) {
    register_board("OTHER", 0);
    open_board(ID_FLAG_nrl);
    const long a = add_post(cur, "A");
    const long b = add_post(cur, "B", a);
    add_post(cur, "Z");
    cur.set_ID("TEST", nullptr, 0);
    ASSERT_TRUE(cur.set_FNo(b));
    ASSERT_EQ(cur.RNo, 0);
    cur.Backup();
    cur.set_ID("OTHER", nullptr, 0);
    cur.Restore();
    EXPECT_EQ(cur.FNo, b);
    EXPECT_EQ(cur.RNo, 0);
    EXPECT_STREQ(cur.CurRec.title, "B");
}

}  // namespace
