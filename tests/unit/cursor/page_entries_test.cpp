// The index entries of a page read at once (read_PageEntries): the moves of
// the page take them from there, and nothing else ever does once the page is
// done, the board changes or the index changes.
#include <unistd.h>

#include "board_fixture.h"

namespace {

class PageEntriesTest : public BoardTest {};

TEST_F(PageEntriesTest, ThePageWalksTheEntriesReadForIt) {
    open_board(0);
    add_top_posts(40);
    ASSERT_TRUE(cur.go_LastRec());
    EXPECT_EQ(cur.FNo, 40);
    cur.read_PageEntries();
    for (long fno = 39; fno >= 26; --fno) {
        ASSERT_TRUE(cur.go_PrevRec());
        EXPECT_EQ(cur.FNo, fno);
        EXPECT_EQ(cur.CurRec.fptr, MR_FNo2FPtr(fno));
    }
    // Past the page the entries are read from the file again.
    ASSERT_TRUE(cur.go_PrevRec());
    EXPECT_EQ(cur.FNo, 25);
    cur.forget_PageEntries();
}

TEST_F(PageEntriesTest, ForgottenEntriesAreReadFromTheFileAgain) {
    open_board(0);
    add_top_posts(20);
    ASSERT_TRUE(cur.go_LastRec());
    cur.read_PageEntries();
    cur.forget_PageEntries();
    // Another request is rebuilding the index: its entries are gone for now.
    ASSERT_EQ(truncate("ID_TEST/MR_LIDX.cgi", 21 + 4 * 10), 0);
    EXPECT_FALSE(cur.set_RNo(15));
    EXPECT_TRUE(cur.set_RNo(10));
    EXPECT_EQ(cur.FNo, 10);
}

TEST_F(PageEntriesTest, AnotherBoardNeverSeesThem) {
    open_board(0);
    add_top_posts(30);
    // Board OTHER: one thread of 30 posts, so its display numbers name other
    // slots than TEST's.
    register_board("OTHER", 0);
    cur.set_ID("OTHER", nullptr, 0);
    add_post(cur, "top");
    for (int i = 2; i <= 30; ++i) add_post(cur, "reply", 1);
    MRRecClass fresh;
    fresh.set_ID("OTHER", nullptr, 0);
    ASSERT_TRUE(fresh.set_RNo(25));
    ASSERT_NE(fresh.FNo, 25);

    cur.set_ID("TEST", nullptr, 0);
    ASSERT_TRUE(cur.go_LastRec());
    cur.read_PageEntries();   // TEST's entries 16..30
    cur.set_ID("OTHER", nullptr, 0);
    ASSERT_TRUE(cur.set_RNo(25));
    EXPECT_EQ(cur.FNo, fresh.FNo);
    cur.forget_PageEntries();
}

}  // namespace
