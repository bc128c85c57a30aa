// Regression tests for faults found in a review of the template engine.
#include <gtest/gtest.h>

#include <string>

#include "tpl_fixture.h"

namespace {

class ReviewTest : public TemplateTest {
protected:
    // Top posts "p1" .. "pN" with `lpp` lines a page; the cursor on the newest.
    void board_of_posts(int n, int lpp) {
        open_board(ID_FLAG_ltypesel, lpp);
        for (int i = 1; i <= n; ++i) post(("p" + std::to_string(i)).c_str());
        select();
    }
};

// A navigation group as large as an int can hold covers every page: the
// group's end is computed without overflowing, so there are no group links.
TEST_F(ReviewTest, PageNavigationWithTheLargestGroup) {
    board_of_posts(5, 2);   // pages {5,4} {3,2} {1}
    const std::string all_pages =
        "<a href=\"mirel.cgi?id=TEST&fno=5\">1▲</a>/"
        "<a href=\"mirel.cgi?id=TEST&fno=3\">2</a>/"
        "<a href=\"mirel.cgi?id=TEST&fno=1\">3</a>/";
    EXPECT_EQ(expand("$_pgnav(2147483647)"), all_pages);
    EXPECT_EQ(expand("$_pgnav(2147483646)"), all_pages);
    // On the last page the group still starts at page 1.
    PubMRRec.set_FNo(1);
    EXPECT_EQ(expand("$_pgnav(2147483647)"),
              "<a href=\"mirel.cgi?id=TEST&fno=5\">1</a>/"
              "<a href=\"mirel.cgi?id=TEST&fno=3\">2</a>/"
              "<a href=\"mirel.cgi?id=TEST&fno=1\">3▲</a>/");
}

}  // namespace
