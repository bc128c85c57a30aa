// Display numbers, slot numbers and pages of a board of top posts only, where
// index entry k holds the post in slot k, in both display orders.
#include "board_fixture.h"

namespace {

class PagingTest : public BoardTest {
protected:
    // `total` top posts, 15 lines per page, display order by `ascend`.
    void make(int total, bool ascend) {
        open_board(0);
        add_top_posts(total);
        set_ascend(ascend);
    }
    // Top posts are stored in the same order for both display orders, so the
    // order can be switched on the selected board alone.
    void set_ascend(bool ascend) {
        if (ascend)
            cur.IDRec.flags |= ID_FLAG_ascend;
        else
            cur.IDRec.flags &= (uint8_t)~ID_FLAG_ascend;
    }
};

struct RNoCase {
    bool ascend;
    long rno;
    int code;
    long expect;
};

TEST_F(PagingTest, DisplayNumbersAroundTheCurrentPost) {
    make(100, false);
    const RNoCase cases[] = {
        // newest first: the list head is 100
        {false, 80, POS_LAST, 100},   {false, 80, POS_FIRST, 1},   {false, 80, POS_CURR, 80},
        {false, 80, POS_CURRPG, 85},  {false, 80, POS_NEXTPG, 100}, {false, 80, POS_PREVPG, 70},
        {false, 5, POS_CURRPG, 10},   {false, 5, POS_PREVPG, 0},   {false, 5, POS_NEXTPG, 25},
        {false, 86, POS_CURRPG, 100}, {false, 86, POS_NEXTPG, 0},  {false, 85, POS_CURRPG, 85},
        {false, 100, POS_NEXT, 0},    {false, 100, POS_PREV, 99},  {false, 1, POS_PREV, 0},
        {false, 1, POS_NEXT, 2},
        // oldest first: the list head is 1
        {true, 80, POS_LAST, 1},      {true, 80, POS_FIRST, 100},  {true, 80, POS_CURRPG, 76},
        {true, 80, POS_PREVPG, 91},   {true, 80, POS_NEXTPG, 61},  {true, 1, POS_NEXTPG, 0},
        {true, 1, POS_CURRPG, 1},     {true, 95, POS_PREVPG, 0},   {true, 95, POS_CURRPG, 91},
        {true, 1, POS_NEXT, 0},       {true, 1, POS_PREV, 2},      {true, 100, POS_PREV, 0},
        {true, 100, POS_NEXT, 99},
    };
    for (const auto& c : cases) {
        set_ascend(c.ascend);
        ASSERT_TRUE(cur.set_RNo(c.rno));
        EXPECT_EQ(cur.get_RNo(c.code), c.expect)
            << "ascend " << c.ascend << " RNo " << c.rno << " code " << c.code;
        EXPECT_EQ(cur.RNo, c.rno) << "numbering must not move the cursor";
    }
}

TEST_F(PagingTest, PageNumbers) {
    make(100, false);
    struct {
        bool ascend;
        long rno;
        int page;
    } cases[] = {{false, 100, 1}, {false, 86, 1}, {false, 85, 2}, {false, 80, 2}, {false, 1, 7},
                 {true, 1, 1},    {true, 15, 1},  {true, 16, 2},  {true, 80, 6},  {true, 100, 7}};
    for (const auto& c : cases) {
        set_ascend(c.ascend);
        ASSERT_TRUE(cur.set_RNo(c.rno));
        EXPECT_EQ(cur.get_PgNo(), c.page) << "ascend " << c.ascend << " RNo " << c.rno;
        EXPECT_EQ(cur.get_EndPgNo(), 7);
    }
}

struct FNoCase {
    int total;
    bool ascend;
    int code;
    int pgno;
    long expect;   // slot number == index entry on these boards
};

class PageTopTest : public PagingTest, public ::testing::WithParamInterface<int> {};

TEST_P(PageTopTest, SlotNumbersOfPageTops) {
    const int total = GetParam();
    make(total, false);
    const FNoCase cases[] = {
        {100, false, POS_TOPPG, 0, 100}, {100, false, POS_ENDPG, 0, 10}, {100, false, POS_PAGE, 1, 100},
        {100, false, POS_PAGE, 3, 70},   {100, false, POS_PAGE, 7, 10},  {100, false, POS_PAGE, 8, 0},
        {100, false, POS_PAGE, 0, 0},    {100, true, POS_TOPPG, 0, 1},   {100, true, POS_ENDPG, 0, 91},
        {100, true, POS_PAGE, 3, 31},    {100, true, POS_PAGE, 7, 91},   {100, true, POS_PAGE, 8, 0},
        {100, true, POS_PAGE, 0, 0},     {100, false, POS_LAST, 0, 100}, {100, true, POS_LAST, 0, 1},
        {90, false, POS_ENDPG, 0, 15},   {90, true, POS_ENDPG, 0, 76},   {90, false, POS_PAGE, 6, 15},
        {90, false, POS_PAGE, 7, 0},     {90, true, POS_PAGE, 6, 76},    {90, true, POS_PAGE, 7, 0},
    };
    for (const auto& c : cases) {
        if (c.total != total) continue;
        set_ascend(c.ascend);
        EXPECT_EQ(cur.get_FNo(c.code, c.pgno), c.expect)
            << "total " << total << " ascend " << c.ascend << " code " << c.code << " page " << c.pgno;
    }
    EXPECT_EQ(cur.get_EndPgNo(), total == 100 ? 7 : 6);
}

INSTANTIATE_TEST_SUITE_P(Totals, PageTopTest, ::testing::Values(100, 90));

TEST_F(PagingTest, PageTopMoves) {
    make(100, false);
    ASSERT_TRUE(cur.set_RNo(80));
    ASSERT_TRUE(cur.go_CurrPgTop());
    EXPECT_EQ(cur.RNo, 85);
    EXPECT_EQ(cur.FNo, 85);
    EXPECT_STREQ(cur.CurRec.title, "p85");
    ASSERT_TRUE(cur.go_PrevPgTop());
    EXPECT_EQ(cur.RNo, 70);
    ASSERT_TRUE(cur.go_NextPgTop());
    ASSERT_TRUE(cur.go_NextPgTop());
    EXPECT_EQ(cur.RNo, 100);
    // Page 1 has no page above it: no move.
    ASSERT_TRUE(cur.set_RNo(90));
    EXPECT_FALSE(cur.go_NextPgTop());
    EXPECT_EQ(cur.RNo, 90);
    EXPECT_STREQ(cur.CurRec.title, "p90");
    // The last page has none below it.
    ASSERT_TRUE(cur.set_RNo(3));
    EXPECT_FALSE(cur.go_PrevPgTop());
    EXPECT_EQ(cur.RNo, 3);
}

TEST_F(PagingTest, LinesPerPageBelowOneFallBackToFifteen) {
    make(100, false);
    for (int lpp : {0, -1, -30}) {
        cur.set_vLPP(lpp);
        EXPECT_EQ(cur.vLPP, lpp);
        EXPECT_EQ(cur.LPP, 15);
        cur.set_ID("TEST", nullptr, 0);
        EXPECT_EQ(cur.LPP, 15) << "vLPP " << lpp;
        ASSERT_TRUE(cur.set_RNo(80));
        EXPECT_EQ(cur.get_PgNo(), 2);
        EXPECT_EQ(cur.get_EndPgNo(), 7);
    }
    // A page size written straight into the cursor cannot break the arithmetic.
    cur.LPP = 0;
    EXPECT_EQ(cur.get_EndPgNo(), 7);
    EXPECT_EQ(cur.get_RNo(POS_CURRPG), 85);
    EXPECT_EQ(cur.get_FNo(POS_ENDPG, 0), 10);
}

}  // namespace
