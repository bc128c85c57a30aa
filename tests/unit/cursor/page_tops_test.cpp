// Page tops looked up together (get_PageFNos) agree with looking each one up
// by itself (get_FNo(POS_PAGE)): any order, page length and range, and an
// index whose tail is gone.
#include <unistd.h>

#include <vector>

#include "board_fixture.h"

namespace {

class PageTopsTest : public BoardTest {
protected:
    void set_ascend(bool ascend) {
        if (ascend)
            cur.IDRec.flags |= ID_FLAG_ascend;
        else
            cur.IDRec.flags &= (uint8_t)~ID_FLAG_ascend;
    }
    // Both ways for pages first..last, in both display orders.
    void expect_same(int first, int last) {
        for (bool ascend : {false, true}) {
            set_ascend(ascend);
            std::vector<long> together((size_t)(last - first + 1), -1);
            cur.get_PageFNos(first, last, together.data());
            for (int q = first; q <= last; ++q)
                EXPECT_EQ(together[(size_t)(q - first)], cur.get_FNo(POS_PAGE, q))
                    << "page " << q << " of " << first << ".." << last << " lpp " << cur.LPP
                    << (ascend ? " ascending" : " descending");
        }
    }
};

TEST_F(PageTopsTest, AgreeWithOneByOneLookups) {
    open_board(0);
    add_top_posts(100);
    struct {
        int lpp, first, last;
    } cases[] = {
        {15, 1, 7},  {15, -3, 12}, {15, 5, 5},   {15, 8, 20},  {1, 1, 100},
        {1, 90, 130}, {7, 2, 15},  {100, 1, 3}, {250, 0, 2},
    };
    for (const auto& c : cases) {
        cur.LPP = c.lpp;
        expect_same(c.first, c.last);
    }
}

// More page tops than one read holds: the lookups go on a stretch at a time.
TEST_F(PageTopsTest, LongRangesAreReadInStretches) {
    open_board(0);
    add_top_posts(4200);
    cur.LPP = 1;
    expect_same(1, 4200);
    cur.LPP = 3;
    expect_same(100, 1400);
    cur.LPP = 5000;   // one page longer than a stretch
    expect_same(1, 2);
}

// Entries the index file no longer holds name no post, as they do one by one.
TEST_F(PageTopsTest, EntriesGoneFromTheIndexNameNoPost) {
    open_board(0);
    add_top_posts(50);
    ASSERT_EQ(truncate("ID_TEST/MR_LIDX.cgi", 21 + 4 * 20 + 2), 0);   // 20 entries and a half
    for (int lpp : {1, 4, 15}) {
        cur.LPP = lpp;
        expect_same(1, 50 / lpp + 1);
    }
    cur.LPP = 15;
    set_ascend(false);
    long tops[4];
    cur.get_PageFNos(1, 4, tops);
    EXPECT_EQ(tops[0], 0);    // entry 50
    EXPECT_EQ(tops[3], 5);    // entry 5
}

}  // namespace
