// Selecting a board: registry entry, template names, lines per page, files,
// access count, and the state of the cursor on boards with and without posts.
#include <fcntl.h>

#include "board_fixture.h"

namespace {

bool all_zero(const void* p, size_t n) {
    const unsigned char* b = (const unsigned char*)p;
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

TEST(CursorSelect, EmptyBoardIsNeverValid) {
    TempDir dir;
    MRRecClass cur;
    cur.set_ID(nullptr, nullptr, 0);   // the first registered board
    EXPECT_STREQ(cur.IDRec.id, "DEFAULT");
    EXPECT_NE(cur.fdList, -1);
    EXPECT_NE(cur.fdLIdx, -1);
    EXPECT_TRUE(file_exists("ID_DEFAULT/MR_LIST.cgi"));
    EXPECT_TRUE(file_exists("ID_DEFAULT/MR_TEXT.cgi"));
    EXPECT_TRUE(file_exists("ID_DEFAULT/MR_LIDX.cgi"));

    EXPECT_FALSE(cur.check());
    EXPECT_EQ(cur.get_PgNo(), 0);
    EXPECT_EQ(cur.get_EndPgNo(), 0);
    EXPECT_EQ(cur.get_FNo(POS_LAST, 0), 0);
    EXPECT_EQ(cur.get_RNo(POS_LAST), 0);
    EXPECT_EQ(cur.get_FPtr(), 0);
    EXPECT_FALSE(cur.go_LastRec());
    EXPECT_FALSE(cur.set_FNo(1));
    EXPECT_FALSE(cur.set_RNo(1));
    EXPECT_EQ(cur.FNo, 0);
    EXPECT_EQ(cur.RNo, 0);
    EXPECT_TRUE(all_zero(&cur.CurRec, sizeof cur.CurRec));
}

TEST(CursorSelect, UnknownBoardEndsTheRequest) {
    TempDir dir;
    MRRecClass cur;
    EXPECT_MSG(cur.set_ID("NOSUCH", nullptr, 0), 1430);
}

TEST(CursorSelect, BoardIdIgnoresLetterCaseAndCountsEveryAccess) {
    TempDir dir;
    register_board("FREE", 0);
    MRRecClass cur;
    cur.set_ID("free", nullptr, 0);
    EXPECT_STREQ(cur.IDRec.id, "FREE");
    EXPECT_EQ(cur.ListHead.account, 1);
    cur.set_ID("FREE", nullptr, 0);
    cur.set_ID("FREE", nullptr, 0);
    EXPECT_EQ(cur.ListHead.account, 3);
    // The count is on disk, not only in the cursor's copy.
    int fd = open("ID_FREE/MR_LIST.cgi", O_RDONLY);
    _stMRHead head;
    MR_LoadHead(fd, &head);
    close(fd);
    EXPECT_EQ(head.account, 3);
}

TEST(CursorSelect, LinesPerPage) {
    TempDir dir;
    register_board("ZERO", 0, 0);
    register_board("NEG", 0, -4);
    register_board("TWENTY", 0, 20);
    MRRecClass cur;
    struct {
        const char* id;
        int lpp;
    } cases[] = {{"ZERO", 15}, {"NEG", 15}, {"TWENTY", 20}, {"DEFAULT", 15}};
    for (const auto& c : cases) {
        cur.set_ID(c.id, nullptr, 0);
        EXPECT_EQ(cur.LPP, c.lpp) << c.id;
    }
    // A template's choice holds for every later selection, whatever the board says.
    cur.set_vLPP(30);
    for (const auto& c : cases) {
        cur.set_ID(c.id, nullptr, 0);
        EXPECT_EQ(cur.LPP, 30) << c.id;
    }
}

TEST(CursorSelect, OwnTemplateDirectoryRewritesTemplateNamesInMemoryOnly) {
    TempDir dir;
    register_board("SKIN", ID_FLAG_urpath, 15, "skins/blue");
    register_board("PLAIN", 0, 15, "skins/red");
    MRRecClass cur;
    cur.set_ID("SKIN", nullptr, 0);
    EXPECT_STREQ(cur.IDRec.mainhtml, "skins/blue/mr_main.html");
    EXPECT_STREQ(cur.IDRec.viewhtml, "skins/blue/mr_view.html");
    EXPECT_STREQ(cur.IDRec.edithtml, "skins/blue/mr_edit.html");
    EXPECT_STREQ(cur.IDRec.passhtml, "skins/blue/mr_pass.html");
    _stIDRec stored;
    ASSERT_TRUE(find_ID(cur.fdID, "SKIN", &stored));
    EXPECT_STREQ(stored.mainhtml, "mr_main.html");

    cur.set_ID("PLAIN", nullptr, 0);
    EXPECT_STREQ(cur.IDRec.mainhtml, "mr_main.html");
}

TEST(CursorSelect, RegistryIsOpenedOnceAndReleaseIsRepeatable) {
    TempDir dir;
    MRRecClass cur;
    cur.LoadIDHead();
    int fd = cur.fdID;
    ASSERT_NE(fd, -1);
    EXPECT_STREQ(cur.IDHead.version, "MRI1.00");
    EXPECT_EQ(cur.IDHead.id_count, 1);
    cur.set_ID(nullptr, nullptr, 0);
    EXPECT_EQ(cur.fdID, fd);
    cur.Release();
    EXPECT_EQ(cur.fdID, -1);
    EXPECT_EQ(cur.fdList, -1);
    EXPECT_EQ(cur.fdText, -1);
    EXPECT_EQ(cur.fdLIdx, -1);
    cur.Release();
    EXPECT_FALSE(cur.check());
}

TEST(CursorSelect, IndexLookupsNeedAnOpenIndex) {
    TempDir dir;
    MRRecClass cur;
    _stMRRec rec;
    memset(&rec, 0, sizeof rec);
    EXPECT_MSG(cur._LDX_FindMRFPtr(&cur.IDRec, 2457), 3750);
    EXPECT_MSG(cur._LDX_FindRNo(&cur.IDRec, 1), 3750);
    EXPECT_MSG(cur._LDX_InsertRec(&cur.IDRec, &cur.ListHead, &rec), 3750);
    EXPECT_MSG(cur._LDX_RemoveRec(&cur.IDRec, &rec), 3750);
}

class SelectWithPosts : public BoardTest {};

TEST_F(SelectWithPosts, ListHeadFollowsTheDisplayOrder) {
    register_board("OLDFIRST", ID_FLAG_ascend);
    open_board(0);
    add_top_posts(3);
    EXPECT_EQ(cur.RNo, 3);
    EXPECT_EQ(cur.FNo, 3);
    EXPECT_STREQ(cur.CurRec.title, "p3");

    cur.set_ID("OLDFIRST", nullptr, 0);
    for (int i = 1; i <= 3; ++i) add_post(cur, ("q" + std::to_string(i)).c_str());
    cur.set_ID("OLDFIRST", nullptr, 0);
    EXPECT_EQ(cur.RNo, 1);
    EXPECT_STREQ(cur.CurRec.title, "q1");
}

TEST_F(SelectWithPosts, SetRNoOutOfRangeLeavesTheCursor) {
    open_board(0);
    add_top_posts(5);
    ASSERT_TRUE(cur.set_RNo(3));
    for (long bad : {0L, -1L, 6L}) {
        EXPECT_FALSE(cur.set_RNo(bad)) << bad;
        EXPECT_EQ(cur.RNo, 3);
        EXPECT_EQ(cur.FNo, 3);
        EXPECT_STREQ(cur.CurRec.title, "p3");
    }
}

TEST_F(SelectWithPosts, NumbersOfOnePost) {
    open_board(0);
    add_top_posts(4);
    ASSERT_TRUE(cur.set_FNo(2));
    EXPECT_EQ(cur.RNo, 2);
    EXPECT_EQ(cur.CurRec.fptr, MR_FNo2FPtr(2));
    EXPECT_EQ(cur.get_FPtr(), MR_FNo2FPtr(2));
    EXPECT_EQ(cur.get_FNo(POS_CURR, 0), 2);
    // set_FPtr only looks up the display number.
    EXPECT_TRUE(cur.set_FPtr(MR_FNo2FPtr(4)));
    EXPECT_EQ(cur.RNo, 4);
    EXPECT_EQ(cur.FNo, 2);
    EXPECT_FALSE(cur.set_FPtr(MR_FNo2FPtr(9)));
    EXPECT_EQ(cur.RNo, 0);
}

TEST_F(SelectWithPosts, FreeSlotIsNotAPost) {
    open_board(0);
    add_top_posts(3);
    ASSERT_TRUE(cur.set_FNo(2));
    MR_DelRec(cur.fdList, &cur.IDRec, &cur.ListHead, cur.fdLIdx, &cur.LIdxHead, MR_FNo2FPtr(2));
    ASSERT_TRUE(cur.set_FNo(3));
    EXPECT_FALSE(cur.set_FNo(2));
    EXPECT_EQ(cur.FNo, 3);
    EXPECT_EQ(cur.RNo, 2);
    EXPECT_STREQ(cur.CurRec.title, "p3");
    EXPECT_NE(cur.CurRec.serial, 0u);
}

TEST_F(SelectWithPosts, SlotBeyondTheFileEndsTheRequest) {
    open_board(0);
    add_top_posts(3);
    EXPECT_MSG(cur.set_FNo(4), 3380);
    EXPECT_MSG(cur.set_FNo(1000000), 3380);
    // Far beyond anything a 32-bit file position can name.
    EXPECT_MSG(cur.set_FNo(0x7fffffffffffffffL), 3380);
    EXPECT_FALSE(cur.set_FNo(0));
    EXPECT_FALSE(cur.set_FNo(-5));
}

// Another request may rebuild the index while this one reads it (the file is
// emptied first, then written again): an entry that cannot be read names no
// post, so the moves stop there instead of ending the page with a message.
TEST_F(SelectWithPosts, EntriesMissingUnderTheCursorStopTheMoves) {
    open_board(0);
    add_top_posts(5);
    ASSERT_TRUE(cur.set_RNo(4));
    const std::string idx = "ID_TEST/MR_LIDX.cgi";
    ASSERT_EQ(truncate(idx.c_str(), 21 + 4 * 3), 0);   // entries 4 and 5 gone
    EXPECT_FALSE(cur.set_RNo(5));
    EXPECT_EQ(cur.RNo, 4);
    EXPECT_EQ(cur.FNo, 4);
    EXPECT_STREQ(cur.CurRec.title, "p4");
    EXPECT_FALSE(cur.go_NextRec());
    EXPECT_FALSE(cur.go_LastRec());
    EXPECT_EQ(cur.get_FNo(POS_LAST, 0), 0);
    EXPECT_TRUE(cur.set_RNo(3));   // entries still there are found
    EXPECT_STREQ(cur.CurRec.title, "p3");
}

// An index whose count is 0 while the list holds posts is what an interrupted
// rebuild leaves. On a board that lists top posts only the count may lag the
// list, so such an index is kept as it is.
TEST_F(SelectWithPosts, EmptyIndexOverPostsKeepsTheBoardUsable) {
    for (uint8_t order : {(uint8_t)0, ID_FLAG_ascend}) {
        SCOPED_TRACE(order ? "oldest first" : "newest first");
        const std::string id = order ? "EMPTYIDXA" : "EMPTYIDXD";
        register_board(id.c_str(), ID_FLAG_nrl | order);
        cur.set_ID(id.c_str(), nullptr, 0);
        for (int i = 1; i <= 3; ++i) add_post(cur, ("p" + std::to_string(i)).c_str());
        cur.Release();

        const std::string idx = "ID_" + id + "/MR_LIDX.cgi";
        std::string bytes = read_file(idx);
        ASSERT_GE(bytes.size(), 21u);
        memset(&bytes[13], 0, 4);   // header count
        write_file(idx, bytes);

        cur.set_ID(id.c_str(), nullptr, 0);
        EXPECT_EQ(cur.LIdxHead.count, 0);
        EXPECT_TRUE(cur.check());
        EXPECT_EQ(cur.RNo, 0);
        EXPECT_EQ(cur.get_FNo(POS_LAST, 0), 0);
        for (int code : {POS_LAST, POS_FIRST, POS_NEXT, POS_PREV, POS_CURRPG, POS_PREVPG, POS_NEXTPG})
            EXPECT_EQ(cur.get_RNo(code), 0) << "code " << code;
        for (int code : {POS_TOPPG, POS_ENDPG, POS_PAGE})
            EXPECT_EQ(cur.get_FNo(code, 1), 0) << "code " << code;
        EXPECT_FALSE(cur.go_LastRec());
        EXPECT_FALSE(cur.go_FirstRec());
        EXPECT_FALSE(cur.go_CurrPgTop());
        EXPECT_FALSE(cur.go_NextPgTop());
        EXPECT_FALSE(cur.go_PrevPgTop());

        // A post can still be opened by its slot, at its own position.
        ASSERT_TRUE(cur.set_FNo(2));
        EXPECT_EQ(cur.RNo, 0);
        EXPECT_STREQ(cur.CurRec.title, "p2");
        EXPECT_EQ(cur.get_FPtr(), MR_FNo2FPtr(2));
        EXPECT_FALSE(cur.go_PrevRec());
        EXPECT_FALSE(cur.go_CurrPgTop());

        // And the index can be rebuilt from the selected board.
        cur._LDX_Create(&cur.IDRec, &cur.ListHead);
        EXPECT_EQ(cur.LIdxHead.count, 3);
        ASSERT_TRUE(cur.go_LastRec());
        EXPECT_STREQ(cur.CurRec.title, order ? "p1" : "p3");
    }
}

}  // namespace
