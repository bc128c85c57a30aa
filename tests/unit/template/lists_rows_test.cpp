// Rows of the page list, the random list and the reply lists, and the tree
// heads drawn in front of reply rows.
#include <algorithm>
#include <functional>
#include <string>

#include "tpl_fixture.h"

namespace {

void set_slots(char* slots[5], std::initializer_list<const char*> formats) {
    int i = 0;
    for (const char* f : formats) {
        free(slots[i]);
        slots[i++] = f ? strdup(f) : nullptr;
    }
}

// Page lengths asked for by earlier pages stay with the cursor; these
// boards use their own.
class ListsTest : public TemplateTest {
protected:
    void SetUp() override {
        TemplateTest::SetUp();
        PubMRRec.vLPP = 0;
    }
};

class RowsTest : public ListsTest {
protected:
    // Top posts "p1" .. "pN", newest first on the list.
    void board_of_posts(int n, int lpp, uint8_t flags = 0) {
        open_board(flags, lpp);
        for (int i = 1; i <= n; ++i) post(("p" + std::to_string(i)).c_str());
        select();
    }
};

TEST_F(RowsTest, PageListCyclesThroughTheSetFormats) {
    board_of_posts(6, 5);
    struct Case {
        std::initializer_list<const char*> formats;
        const char* want;
    } cases[] = {
        {{"A", "B"}, "ABABA"},
        {{"A"}, "AAAAA"},
        {{"A", "B", "C", "D", "E"}, "ABCDE"},
        {{"A", "B", "C"}, "ABCAB"},
        {{"A", nullptr, "C"}, "AAAAA"},   // an unset slot ends the cycle
        {{nullptr, "B"}, "BB"},           // the unset first slot writes nothing
    };
    for (const Case& c : cases) {
        TPL_ReleaseSettings();
        set_slots(PTR_aline, c.formats);
        PubMRRec.go_LastRec();
        EXPECT_EQ(capture_stdout([] { put_autolist(nullptr, nullptr); }), c.want);
    }
}

TEST_F(RowsTest, PageListRowsShowTheirOwnPostsAndLeaveTheCursorOnTheLast) {
    board_of_posts(20, 15);
    set_slots(PTR_aline, {"<a $_title>", "<b $_title>"});
    std::string out = expand("$_autolist");
    std::string want;
    for (int i = 20; i > 5; --i) want += std::string(i % 2 == 0 ? "<a" : "<b") + " p" + std::to_string(i) + ">";
    EXPECT_EQ(out, want);
    EXPECT_EQ(PubMRRec.RNo, 6);
    EXPECT_EQ(_ALineLoop, 1);

    // Without formats nothing is written, but the page is still walked.
    TPL_ReleaseSettings();
    PubMRRec.go_LastRec();
    EXPECT_EQ(expand("$_autolist"), "");
    EXPECT_EQ(PubMRRec.RNo, 6);

    // The last page is short: only the posts below the cursor are listed.
    set_slots(PTR_aline, {"$_title,"});
    ASSERT_TRUE(PubMRRec.set_RNo(5));
    EXPECT_EQ(expand("$_autolist"), "p5,p4,p3,p2,p1,");
    EXPECT_EQ(PubMRRec.RNo, 1);
}

TEST_F(RowsTest, PageListOfAnEmptyBoardWritesNothing) {
    open_board(0, 15);
    set_slots(PTR_aline, {"row"});
    EXPECT_EQ(expand("[$_autolist$_randlist]"), "[]");
}

TEST_F(RowsTest, RandomListDrawsPagesOfExistingPosts) {
    board_of_posts(4, 6);
    set_slots(PTR_aline, {"A$_title,", "B$_title,"});
    std::string out = capture_stdout([] { put_randlist(nullptr, nullptr); });
    // Six rows, alternating formats, each naming one of the posts.
    size_t at = 0;
    for (int row = 0; row < 6; ++row) {
        ASSERT_LT(at, out.size()) << out;
        EXPECT_EQ(out[at], row % 2 ? 'B' : 'A') << out;
        size_t comma = out.find(',', at);
        ASSERT_NE(comma, std::string::npos);
        std::string title = out.substr(at + 1, comma - at - 1);
        EXPECT_TRUE(title == "p1" || title == "p2" || title == "p3" || title == "p4") << out;
        at = comma + 1;
    }
    EXPECT_EQ(at, out.size());
}

TEST_F(RowsTest, RandomListOfAnEmptyIndexWritesNothing) {
    board_of_posts(3, 5);
    set_slots(PTR_aline, {"row"});
    // The list file has posts but the index answers none (as while it is
    // being rebuilt): nothing to draw from.
    PubMRRec.LIdxHead.count = 0;
    EXPECT_EQ(capture_stdout([] { put_randlist(nullptr, nullptr); }), "");
}

TEST_F(RowsTest, ARowThatNamesItsOwnListStops) {
    board_of_posts(5, 3);
    set_slots(PTR_aline, {"[$_title$_autolist]"});
    PubMRRec.go_LastRec();
    std::string out = expand("$_autolist");
    EXPECT_EQ(out.rfind("[p5", 0), 0u) << out;
    set_slots(PTR_aline, {"[$_title$_randlist]"});
    EXPECT_FALSE(expand("$_randlist").empty());
}

// One thread of three reply levels:
//   T
//   +- A (oldest)   +- A1   +- A11
//   +- B
//   +- C (newest)   +- C1
class ThreadTest : public ListsTest {
protected:
    void make_thread(uint8_t flags, const char* id = "TEST") {
        open_board(flags, 15, id);
        T = post("T");
        A = post("A", T);
        A1 = post("A1", A);
        A11 = post("A11", A1);
        B = post("B", T);
        C = post("C", T);
        C1 = post("C1", C);
        select(id);
    }
    std::string rlist_at(long fno, int type) {
        EXPECT_TRUE(PubMRRec.set_FNo(fno));
        const int loop = _ALineLoop;
        std::string out = capture_stdout([type] { put_rlist(type, nullptr, nullptr); });
        EXPECT_EQ(PubMRRec.FNo, fno) << "the cursor returns to the post it started on";
        EXPECT_EQ(_ALineLoop, loop);
        return out;
    }
    long T = 0, A = 0, A1 = 0, A11 = 0, B = 0, C = 0, C1 = 0;
};

TEST_F(ThreadTest, ReplyListVariantsNewestRepliesFirst) {
    make_thread(ID_FLAG_ltypesel);
    set_slots(PTR_rlist, {"$_title,"});
    struct Case {
        long* at;
        int type;
        const char* want;
    } cases[] = {
        {&B, 0, "T,C,C1,B,A,A1,A11,"},   // from the parent, the whole thread
        {&A1, 0, "A,A1,A11,"},
        {&T, 0, "T,C,C1,B,A,A1,A11,"},
        {&B, 1, "C,C1,B,A,A1,A11,"},     // the whole level, from a middle reply
        {&A, 1, "C,C1,B,A,A1,A11,"},     // ... from the oldest reply
        {&C, 1, "C,C1,B,A,A1,A11,"},
        {&A11, 1, "A11,"},
        {&B, 3, "C,B,A,"},               // one level only
        {&A, 3, "C,B,A,"},
        {&T, 2, "C,C1,B,A,A1,A11,"},     // from the first reply
        {&T, 4, "C,B,A,"},
        {&A, 4, "A1,"},
        {&B, 2, ""},                     // no replies: nothing
        {&B, 4, ""},
        {&A, 5, "A,A1,A11,"},            // from the post itself
        {&B, 9, "B,A,A1,A11,"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rlist_at(*c.at, c.type), c.want) << "variant " << c.type << " at fno " << *c.at;
}

TEST_F(ThreadTest, ReplyListVariantsOldestRepliesFirst) {
    make_thread(ID_FLAG_ltypesel | ID_FLAG_ascref);
    set_slots(PTR_rlist, {"$_title,"});
    struct Case {
        long* at;
        int type;
        const char* want;
    } cases[] = {
        {&C1, 0, "C,C1,"},
        {&B, 0, "T,A,A1,A11,B,C,C1,"},
        {&B, 1, "A,A1,A11,B,C,C1,"},
        {&C, 1, "A,A1,A11,B,C,C1,"},
        {&C, 3, "A,B,C,"},
        {&T, 2, "A,A1,A11,B,C,C1,"},
        {&T, 4, "A,B,C,"},
        {&B, 5, "B,C,C1,"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rlist_at(*c.at, c.type), c.want) << "variant " << c.type << " at fno " << *c.at;
}

TEST_F(ThreadTest, ReplyRowsContinueTheCycleOfTheRowTheyStandIn) {
    make_thread(ID_FLAG_ltypesel);
    set_slots(PTR_rlist, {"a:$_title,", "b:$_title,"});
    _ALineLoop = 1;
    EXPECT_EQ(rlist_at(T, 4), "b:C,a:B,b:A,");
    EXPECT_EQ(_ALineLoop, 1);

    // A reply list inside each row of the page list, through the template:
    // each returns the cursor to its row, so the page goes on from there.
    TPL_ReleaseSettings();
    set_slots(PTR_aline, {"[$_title:$_rlist3]"});
    set_slots(PTR_rlist, {"$_title,"});
    ASSERT_TRUE(PubMRRec.set_FNo(T));
    EXPECT_EQ(expand("$_autolist"),
              "[T:T,][C:C,B,A,][C1:C1,][B:C,B,A,][A:C,B,A,][A1:A1,][A11:A11,]");
    EXPECT_EQ(PubMRRec.FNo, A11);
}

TEST_F(ThreadTest, TreeHeadsDrawTheThread) {
    set_slots(PTR_rheada, {"L"});
    set_slots(PTR_rheadb, {"_"});
    set_slots(PTR_rheadc, {"T"});
    set_slots(PTR_rheadd, {"|"});
    set_slots(PTR_rlist, {"$_rhead$_title\n"});
    struct Case {
        uint8_t flags;
        const char* want;
    } cases[] = {
        {0, "T\nTC\n|LC1\nTB\nLA\n_LA1\n__LA11\n"},
        {ID_FLAG_ascref, "T\nTA\n|LA1\n|_LA11\nTB\nLC\n_LC1\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        memset(_PreLevels, 0, sizeof _PreLevels);
        make_thread(ID_FLAG_ltypesel | c.flags, ("T" + std::to_string(++n)).c_str());
        EXPECT_EQ(rlist_at(T, 0), c.want);
    }
    // A flat board draws no heads.
    make_thread(0, "FLAT");
    EXPECT_EQ(rlist_at(T, 0), "T\nC\nC1\nB\nA\nA1\nA11\n");
}

TEST_F(ThreadTest, TreeHeadFormatsFallBack) {
    make_thread(ID_FLAG_ltypesel);
    set_slots(PTR_rlist, {"$_rhead$_title\n"});
    // Without a tee and a bar, the corner and the blank stand in for them.
    set_slots(PTR_rheada, {"L"});
    set_slots(PTR_rheadb, {"_"});
    EXPECT_EQ(rlist_at(T, 0), "T\nLC\n_LC1\nLB\nLA\n_LA1\n__LA11\n");

    // Without blank fillers no depth is drawn; without a corner no head.
    TPL_ReleaseSettings();
    set_slots(PTR_rlist, {"$_rhead$_title\n"});
    set_slots(PTR_rheada, {"L"});
    set_slots(PTR_rheadd, {"|"});
    EXPECT_EQ(rlist_at(T, 0), "T\nLC\nLC1\nLB\nLA\nLA1\nLA11\n");
    TPL_ReleaseSettings();
    set_slots(PTR_rlist, {"$_rhead$_title\n"});
    set_slots(PTR_rheadb, {"_"});
    EXPECT_EQ(rlist_at(T, 0), "T\nC\n_C1\nB\nA\n_A1\n__A11\n");

    // A row slot without heads of its own uses the first slot's.
    TPL_ReleaseSettings();
    set_slots(PTR_rlist, {"1$_rhead$_title,", "2$_rhead$_title,"});
    set_slots(PTR_rheada, {"L", "l"});
    set_slots(PTR_rheadb, {"_"});
    set_slots(PTR_rheadc, {"T", "t"});
    EXPECT_EQ(rlist_at(T, 4), "1TC,2tB,1LA,");
    TPL_ReleaseSettings();
    set_slots(PTR_rlist, {"1$_rhead$_title,", "2$_rhead$_title,"});
    set_slots(PTR_rheada, {"L"});
    set_slots(PTR_rheadc, {"T"});
    EXPECT_EQ(rlist_at(T, 4), "1TC,2TB,1LA,");
}

TEST_F(ThreadTest, TreeHeadIgnoresDepthsBeyondItsFlags) {
    make_thread(ID_FLAG_ltypesel);
    set_slots(PTR_rheada, {"L"});
    set_slots(PTR_rheadb, {"_"});
    set_slots(PTR_rheadd, {"|"});
    ASSERT_TRUE(PubMRRec.set_FNo(A11));
    memset(_PreLevels, 1, sizeof _PreLevels);
    for (int lev : {100, 150, 255}) {
        PubMRRec.CurRec.lev = (uint8_t)lev;
        EXPECT_EQ(capture_stdout([] { put_rhead(nullptr, nullptr); }), std::string(99, '|') + "L")
            << "depth " << lev;
    }
    PubMRRec.CurRec.lev = 99;
    EXPECT_EQ(capture_stdout([] { put_rhead(nullptr, nullptr); }), std::string(98, '|') + "L");
    EXPECT_EQ(_PreLevels[99], 0);
}

TEST_F(ThreadTest, ReplyListStopsOnALinkCycle) {
    make_thread(ID_FLAG_ltypesel);
    set_slots(PTR_rlist, {"$_title,"});
    MRRecClass& cur = PubMRRec;
    auto relink = [&](long fno, const std::function<void(_stMRRec&)>& change) {
        _stMRRec r;
        MR_LoadRec(cur.fdList, &cur.ListHead, &r, MR_FNo2FPtr(fno));
        change(r);
        MR_SaveRec(cur.fdList, &cur.ListHead, &r, MR_FNo2FPtr(fno));
    };
    const long slots = cur.ListHead.slots;
    // A11's replies lead back to A: the levels below A repeat without end.
    relink(A11, [&](_stMRRec& r) { r.first_link = r.last_link = (int32_t)MR_FNo2FPtr(A); });
    std::string out = rlist_at(A, 5);
    EXPECT_EQ(out.rfind("A,A1,A11,A,", 0), 0u) << out;
    EXPECT_LE(std::count(out.begin(), out.end(), ','), slots);

    // B and A point at each other as siblings: the level repeats without end.
    relink(A11, [](_stMRRec& r) { r.first_link = r.last_link = 0; });
    relink(A, [&](_stMRRec& r) { r.prev_link = (int32_t)MR_FNo2FPtr(B); });
    out = rlist_at(B, 3);
    EXPECT_EQ(out.rfind("C,B,A,B,A,", 0), 0u) << out;
    EXPECT_LE(std::count(out.begin(), out.end(), ','), slots);

    // B and C each name the other as the sibling before them: the way back
    // to the first reply of the level never ends.
    relink(A, [](_stMRRec& r) { r.prev_link = 0; });
    relink(B, [&](_stMRRec& r) { r.next_link = (int32_t)MR_FNo2FPtr(C); });
    relink(C, [&](_stMRRec& r) { r.next_link = (int32_t)MR_FNo2FPtr(B); });
    out = rlist_at(A, 1);
    EXPECT_FALSE(out.empty());
    EXPECT_LE(std::count(out.begin(), out.end(), ','), slots);
}

TEST_F(ThreadTest, ReplyListThatCannotFollowALinkEndsWith1670) {
    make_thread(ID_FLAG_ltypesel);
    set_slots(PTR_rlist, {"$_title,"});
    MRRecClass& cur = PubMRRec;
    // The thread's top post is gone from its slot: a reply cannot reach it.
    _stMRRec top;
    MR_LoadRec(cur.fdList, &cur.ListHead, &top, MR_FNo2FPtr(T));
    top.serial = 0;
    MR_SaveRec(cur.fdList, &cur.ListHead, &top, MR_FNo2FPtr(T));
    ASSERT_TRUE(cur.set_FNo(B));
    EXPECT_MSG(put_rlist(0, nullptr, nullptr), 1670);
}

}  // namespace
