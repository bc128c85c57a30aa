// Conditionals: finding the parts of "$_if(K)" in both forms, choosing one,
// and the predicates.
#include <cstdlib>
#include <cstring>
#include <string>

#include "tpl_fixture.h"

namespace {

// if_cmd over an exact-size heap copy of `text` (the text after "$_if("), so
// that a scan past its end is an address-sanitizer error.
int if_on(const std::string& text) {
    char* buf = (char*)malloc(text.size() ? text.size() : 1);
    memcpy(buf, text.data(), text.size());
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    const int n = if_cmd(buf, (long)text.size(), nullptr, nullptr);
    fflush(stdout);
    (void)::testing::internal::GetCapturedStdout();
    free(buf);
    return n;
}

}  // namespace

class CondTest : public TemplateTest {
protected:
    void SetUp() override {
        TemplateTest::SetUp();
        PubMRRec.vLPP = 0;
    }
    // Board TEST with top posts 1..n and the cursor at the list head (post n).
    void board_with_posts(int n, uint8_t flags = 0, int lpp = 15) {
        open_board(flags, lpp);
        for (int i = 1; i <= n; ++i) post(("p" + std::to_string(i)).c_str());
        select();
    }
};

TEST_F(CondTest, ConsumesThroughTheEndMarker) {
    struct Case {
        const char* text;
        int consumed;
    };
    const Case cases[] = {
        // Plain form, with and without an else-part.
        {"rec)A$_else(rec)B$_endif(rec)tail", 29},
        {"rec)A$_endif(rec)tail", 17},
        {"rec)$_endif(rec)", 16},
        // Comment-wrapped markers take their "<!--" and "-->" along.
        {"file)-->X<!--$_endif(file)-->tail", 29},
        {"file)-->X<!--$_else(file)-->Y<!--$_endif(file)-->", 49},
        // The two forms mix; "-->" after a plain opening is consumed too.
        {"file)-->X$_endif(file)", 22},
        {"file)X<!--$_else(file)-->Y$_endif(file)t", 39},
        // Same-keyword nesting: the first end marker closes the outer one.
        {"rec)A$_if(rec)B$_endif(rec)C$_endif(rec)", 27},
        // Different keywords nest: the outer part spans the inner one.
        {"home)A$_if(email)B$_endif(email)C$_endif(home)", 46},
        // An else marker after the end marker belongs to no conditional.
        {"rec)A$_endif(rec)$_else(rec)B", 17},
    };
    for (const Case& c : cases) EXPECT_EQ(if_on(c.text), c.consumed) << c.text;
}

TEST_F(CondTest, OpeningsThatAreNotConditionals) {
    struct Case {
        const char* text;
        int consumed;
    };
    const Case cases[] = {
        {"foo)X", 0},                    // no such condition
        {"REC)X$_endif(REC)", 0},        // keywords match exactly, letter case included
        {"recx)X$_endif(recx)", 0},      // the keyword must be followed by ")"
        {"rec", 0},                      // the buffer ends inside the keyword
        {"re", 0},
        {"", 0},
        // No end marker anywhere: only the opening is dropped.
        {"rec)X", 4},
        {"rec)", 4},
        {"rec)--", 4},
        {"rec)-->", 7},
        {"rec)X$_endif(home)", 4},
        {"rec)X$_endif(rec", 4},
    };
    for (const Case& c : cases) EXPECT_EQ(if_on(c.text), c.consumed) << c.text;
}

TEST_F(CondTest, MarkersAtTheVeryEndOfTheBuffer) {
    // A comment-wrapped end marker whose "-->" is missing at the end of the
    // buffer: consumption stops at the buffer's end.
    EXPECT_EQ(if_on("rec)A<!--$_endif(rec)"), 21);
    EXPECT_EQ(if_on("rec)A<!--$_endif(rec)-"), 22);
    // A comment-wrapped else marker directly before the end marker.
    EXPECT_EQ(if_on("rec)A<!--$_else(rec)<!--$_endif(rec)-->"), 39);
    EXPECT_EQ(if_on("rec)A<!--$_else(rec)$_endif(rec)"), 32);
}

TEST_F(CondTest, EveryKeywordOfTheTable) {
    const char* keywords[] = {"rec",   "home",  "email", "file",  "exfile", "newpg",
                              "oldpg", "pgup",  "pgdn",  "tonew", "new",    "up",
                              "down",  "toold", "plink", "nlink", "flink",  "rlink",
                              "llink", "rlist", "linknew", "curr", "today", "nrl"};
    for (const char* k : keywords) {
        const std::string body = std::string(k) + ")x$_else(" + k + ")y$_endif(" + k + ")";
        EXPECT_EQ(if_on(body + "tail"), (int)body.size()) << k;
    }
}

TEST_F(CondTest, RecordFieldPredicates) {
    board_with_posts(2);
    EXPECT_TRUE(ifchk_rec());
    for (auto f : {ifchk_home, ifchk_email, ifchk_file, ifchk_exfile}) EXPECT_FALSE(f());
    _stMRRec& r = PubMRRec.CurRec;
    strcpy(r.home, "example.org");
    strcpy(r.email, "a@b");
    strcpy(r.file, "a.gif");
    strcpy(r.exfile, "b.zip");
    for (auto f : {ifchk_home, ifchk_email, ifchk_file, ifchk_exfile}) EXPECT_TRUE(f());
}

TEST_F(CondTest, NoCurrentRecordReadsAsFalse) {
    // No board open, but a record left in memory (for example by a board
    // whose posts were all deleted since): no record predicate holds.
    PubMRRec.Release();
    _stMRRec& r = PubMRRec.CurRec;
    r.fptr = 613;
    r.parent_link = 613;
    r.first_link = 1225;
    r.date = (int32_t)StartTime;
    strcpy(r.home, "example.org");
    strcpy(r.file, "a.gif");
    PubMRRec.IDHead.nrlimit = 3;
    for (auto f : {ifchk_rec, ifchk_home, ifchk_email, ifchk_file, ifchk_exfile, ifchk_rlink,
                   ifchk_rlist, ifchk_new, ifchk_today, ifchk_up, ifchk_down, ifchk_pgup,
                   ifchk_pgdn, ifchk_plink, ifchk_nlink, ifchk_flink, ifchk_llink, ifchk_curr})
        EXPECT_FALSE(f());

    // An open board without posts.
    open_board();
    for (auto f : {ifchk_rec, ifchk_rlist, ifchk_today, ifchk_curr, ifchk_up, ifchk_pgdn})
        EXPECT_FALSE(f());
}

TEST_F(CondTest, NeighbourAndPagePredicates) {
    board_with_posts(12, 0, 5);  // pages: 12-8, 7-3, 2-1
    struct Case {
        long fno;
        bool up, down, pgup, pgdn;
    };
    const Case cases[] = {
        {12, false, true, false, true},
        {8, true, true, false, true},
        {5, true, true, true, true},
        {2, true, true, true, false},
        {1, true, false, true, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(PubMRRec.set_FNo(c.fno));
        EXPECT_EQ(ifchk_up(), c.up) << c.fno;
        EXPECT_EQ(ifchk_down(), c.down) << c.fno;
        EXPECT_EQ(ifchk_pgup(), c.pgup) << c.fno;
        EXPECT_EQ(ifchk_pgdn(), c.pgdn) << c.fno;
    }
}

TEST_F(CondTest, AliasesShareTheirPredicates) {
    // Each pair of keywords gives the same answer wherever the cursor is.
    board_with_posts(7, 0, 3);
    const char* pairs[][2] = {{"tonew", "up"}, {"toold", "down"}, {"newpg", "pgup"},
                              {"oldpg", "pgdn"}};
    for (long f = 1; f <= 7; ++f) {
        ASSERT_TRUE(PubMRRec.set_FNo(f));
        for (auto& p : pairs) {
            std::string tpl;
            for (const char* k : p)
                tpl += std::string("$_if(") + k + ")1$_else(" + k + ")0$_endif(" + k + ")";
            const std::string out = expand(tpl);
            ASSERT_EQ(out.size(), 2u) << tpl;
            EXPECT_EQ(out[0], out[1]) << p[0] << " and " << p[1] << " at post " << f;
        }
    }
}

TEST_F(CondTest, RepliesOnATopLevelOnlyBoardHaveNoNeighbours) {
    open_board(ID_FLAG_nrl, 1);
    const long a = post("a");
    const long top = post("top");
    post("b");
    const long reply = post("reply", top);
    select();
    ASSERT_TRUE(PubMRRec.set_FNo(top));
    EXPECT_TRUE(ifchk_up());
    EXPECT_TRUE(ifchk_down());
    EXPECT_TRUE(ifchk_pgup());
    EXPECT_TRUE(ifchk_pgdn());
    EXPECT_TRUE(ifchk_nrl());
    ASSERT_TRUE(PubMRRec.set_FNo(reply));
    EXPECT_FALSE(ifchk_up());
    EXPECT_FALSE(ifchk_down());
    EXPECT_FALSE(ifchk_pgup());
    EXPECT_FALSE(ifchk_pgdn());
    EXPECT_TRUE(ifchk_rlink());
    (void)a;
}

TEST_F(CondTest, ThreadPredicates) {
    open_board(ID_FLAG_ascref);
    const long lone = post("lone");
    const long top = post("top");
    const long r1 = post("r1", top);
    const long r2 = post("r2", top);
    const long r3 = post("r3", top);
    select();
    struct Case {
        long fno;
        bool plink, nlink, flink, llink, rlink, rlist;
    };
    const Case cases[] = {
        {lone, false, false, false, false, false, false},
        {top, false, false, true, true, false, true},
        {r1, false, true, false, false, true, true},
        {r2, true, true, false, false, true, true},
        {r3, true, false, false, false, true, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(PubMRRec.set_FNo(c.fno));
        EXPECT_EQ(ifchk_plink(), c.plink) << c.fno;
        EXPECT_EQ(ifchk_nlink(), c.nlink) << c.fno;
        EXPECT_EQ(ifchk_flink(), c.flink) << c.fno;
        EXPECT_EQ(ifchk_llink(), c.llink) << c.fno;
        EXPECT_EQ(ifchk_rlink(), c.rlink) << c.fno;
        EXPECT_EQ(ifchk_rlist(), c.rlist) << c.fno;
    }
}

TEST_F(CondTest, RequestPredicates) {
    board_with_posts(3);
    for (const char* t : {"linknew", "LinkNew"}) {
        pTYPE = t;
        EXPECT_TRUE(ifchk_linknew()) << t;
    }
    for (const char* t : {"view", "linknewx", ""}) {
        pTYPE = t;
        EXPECT_FALSE(ifchk_linknew()) << t;
    }
    pTYPE = nullptr;
    EXPECT_FALSE(ifchk_linknew());

    vCalledFNo = 3;
    EXPECT_TRUE(ifchk_curr());
    ASSERT_TRUE(PubMRRec.set_FNo(2));
    EXPECT_FALSE(ifchk_curr());

    EXPECT_FALSE(ifchk_nrl());
}

TEST_F(CondTest, NewAndTodayWindows) {
    board_with_posts(1);
    StartTime = 1000000000;
    _stMRRec& r = PubMRRec.CurRec;
    PubMRRec.IDHead.nrlimit = 2;
    struct Case {
        long age;  // seconds before StartTime
        bool today, is_new;
    };
    const Case cases[] = {
        {0, true, true},
        {86400, true, true},          // exactly a day old is still today
        {86401, false, true},
        {2 * 86400, false, true},
        {2 * 86400 + 1, false, false},
        {-50, true, true},            // dated after the request started
    };
    for (const Case& c : cases) {
        r.date = (int32_t)(StartTime - c.age);
        EXPECT_EQ(ifchk_today(), c.today) << c.age;
        EXPECT_EQ(ifchk_new(), c.is_new) << c.age;
    }
    // A day count whose seconds exceed 32 bits still reaches back, not forward.
    PubMRRec.IDHead.nrlimit = 30000;
    r.date = (int32_t)(StartTime - 5 * 86400);
    EXPECT_TRUE(ifchk_new());
    PubMRRec.IDHead.nrlimit = 0;
    EXPECT_FALSE(ifchk_new());
}

// Whole conditionals as the expansion scan meets them.
class CondExpandTest : public CondTest {
protected:
    // One post whose home field is set and e-mail field empty.
    void one_post() {
        board_with_posts(1);
        copy_field(PubMRRec.CurRec.home, sizeof PubMRRec.CurRec.home, "example.org");
    }
};

TEST_F(CondExpandTest, ChoosesAPart) {
    one_post();
    struct Case {
        const char* tpl;
        const char* out;
    };
    const Case cases[] = {
        {"$_if(rec)A$_else(rec)B$_endif(rec)|", "A|"},
        {"$_if(email)A$_else(email)B$_endif(email)|", "B|"},
        {"$_if(email)A$_endif(email)|", "|"},
        // Comment-wrapped markers leave no trace.
        {"<!--$_if(home)-->X<!--$_endif(home)-->|", "X|"},
        {"<!--$_if(email)-->X<!--$_else(email)-->Y<!--$_endif(email)-->|", "Y|"},
        {"<!--$_if(email)-->X<!--$_endif(email)-->|", "|"},
        {"$_if(home)-->X$_endif(home)|", "X|"},
        {"$_IF(rec)A$_endif(rec)", "A"},
        {"<!--$_If(rec)-->A<!--$_endif(rec)-->", "A"},
        // Parts are expanded: variables and conditionals inside them.
        {"$_if(rec)[$_title]$_endif(rec)", "[p1]"},
        {"$_if(home)A$_if(email)B$_endif(email)C$_endif(home)", "AC"},
        {"$_if(email)A$_else(email)B$_if(home)C$_endif(home)D$_endif(email)", "BCD"},
        // The same keyword cannot nest: the first end marker closes the
        // outer conditional and the rest is text.
        {"$_if(rec)A$_if(rec)B$_endif(rec)C$_endif(rec)", "ABC$_endif(rec)"},
        // Not a conditional, or no end marker: only the opening goes.
        {"$_if(foo)X", "foo)X"},
        {"$_if(REC)X$_endif(REC)", "REC)X$_endif(REC)"},
        {"$_if(rec)X and the rest", "X and the rest"},
        {"$_if(email)X and the rest", "X and the rest"},
        // Markers outside a conditional are text.
        {"$_if(rec)A$_endif(rec)$_else(rec)B", "A$_else(rec)B"},
        {"$_else(rec)$_endif(rec)", "$_else(rec)$_endif(rec)"},
        // Openings cut off by the end of the text.
        {"$_if(", ""},
        {"$_if(re", "re"},
        {"$_if(rec", "rec"},
        {"<!--$_if(rec)", ""},
        {"<!--$_if(rec)-", "-"},
        {"$_if(rec)A<!--$_endif(rec)", "A"},
        {"$_if(rec)A<!--$_else(rec)", "A<!--$_else(rec)"},
    };
    for (const Case& c : cases) EXPECT_EQ(expand(c.tpl), c.out) << c.tpl;
}

TEST_F(CondExpandTest, WithoutARecordTheElsePartIsShown) {
    open_board();
    EXPECT_EQ(expand("$_if(rec)A$_else(rec)B$_endif(rec)"), "B");
    EXPECT_EQ(expand("<!--$_if(file)-->X<!--$_endif(file)-->"), "");
}

TEST_F(CondExpandTest, ConditionsInRowsAreEvaluatedPerRecord) {
    open_board(ID_FLAG_ascref);
    const long top = post("top");
    post("reply", top);
    post("other");
    select();
    std::string rows = "$_set_aline{'[$_title:$_if(rlink)R$_else(rlink)T$_endif(rlink)]'}";
    EXPECT_EQ(expand(rows + "$_autolist"), "[other:T][top:T][reply:R]");
}
