// Reply lists come back to each post after listing its replies: when the rows
// visited another board meanwhile, the list still goes on with that post's
// next sibling and ends on the post it started from.
#include <string>

#include "tpl_fixture.h"

namespace {

class ReplyRowsTest : public TemplateTest {
protected:
    void SetUp() override {
        TemplateTest::SetUp();
        PubMRRec.vLPP = 0;
    }
    static void set_row(const char* format) {
        free(PTR_rlist[0]);
        PTR_rlist[0] = strdup(format);
    }
    // T with replies A (A1, A2 below it) and B, newest first; and board OTHER
    // with one post.
    void make() {
        open_board(0, 15, "OTHER");
        post("elsewhere");
        open_board(0, 15, "TEST");
        T = post("T");
        A = post("A", T);
        post("A1", A);
        post("A2", A);
        post("B", T);
        select("TEST");
    }
    std::string rlist_from(long fno) {
        EXPECT_TRUE(PubMRRec.set_FNo(fno));
        std::string out = capture_stdout([] { put_rlist(0, nullptr, nullptr); });
        EXPECT_EQ(PubMRRec.FNo, fno);
        EXPECT_STREQ(PubMRRec.IDRec.id, "TEST");
        return out;
    }
    long T = 0, A = 0;
};

TEST_F(ReplyRowsTest, RowsThatVisitAnotherBoard) {
    make();
    IS_backup4setid = true;
    struct {
        const char* row;
        const char* want;
    } cases[] = {
        {"$_title,", "T,B,A,A2,A1,"},
        // Each row visits the other board and comes back to where it was.
        {"$_title$_setid(OTHER)[$_title]$_setid(),", "T[elsewhere],B[elsewhere],A[elsewhere],"
                                                      "A2[elsewhere],A1[elsewhere],"},
    };
    for (const auto& c : cases) {
        set_row(c.row);
        EXPECT_EQ(rlist_from(A), c.want) << c.row;
        EXPECT_EQ(rlist_from(T), c.want) << c.row;
    }
}

// Every row shows its own post's slot and display numbers, also the rows after
// a post the list came back to.
TEST_F(ReplyRowsTest, PostsComeBackWithTheirOwnNumbers) {
    make();
    set_row("$_title:$_fno:$_rno,");
    // Display order of the thread: T, B, A, A2, A1 (display numbers 1-5 from
    // the oldest thread's end; the board holds this thread only).
    EXPECT_EQ(rlist_from(T), "T:1:5,B:5:4,A:2:3,A2:4:2,A1:3:1,");
    EXPECT_EQ(rlist_from(A), "T:1:5,B:5:4,A:2:3,A2:4:2,A1:3:1,");
}

}  // namespace
