// Handlers that rewrite a board's registry entry while other requests change
// the registry: the entry written back must be the selected board's own, even
// when a board in front of it was removed after this request selected its
// board (the entries behind a removed one move down one place).
//
// These run the handlers inside the test process, so that the registry can be
// changed between the board's selection and the handler, as a concurrent
// request would change it.
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "cgi/output.h"
#include "cgi/query.h"
#include "cursor/mrrec.h"
#include "entry/globals.h"
#include "entry/handlers.h"
#include "handler_state.h"
#include "registry/idfile.h"
#include "testutil.h"
#include "util/strutil.h"

namespace reviewtest {

class MovedEntry : public ::testing::Test {
protected:
    void SetUp() override {
        UseThrowingExit();
        PubMRRec.set_ID(nullptr, nullptr, 0);  // creates the registry with DEFAULT
        add_board("MINE", "me", "mypass", ID_FLAG_ltypesel | ID_FLAG_prpo);
        add_board("NEXT", "other", "otherpass", ID_FLAG_ltypesel);
        PubMRRec.Release();
        PubMRRec.LoadIDHead();
        PubMRRec.set_ID("MINE", nullptr, 0);
        // Another request removes the board in front of MINE: MINE and NEXT
        // move down one place after MINE was selected here.
        del_ID(PubMRRec.fdID, "DEFAULT");
    }
    void TearDown() override { reset_handler_state(); }
    static void add_board(const char* id, const char* adname, const char* adpass, uint8_t flags) {
        _stIDRec e;
        init_IDRec(&e, id);
        e.flags = flags;
        copy_field(e.idname, sizeof e.idname, id);
        copy_field(e.adname, sizeof e.adname, adname);
        copy_field(e.adpass, sizeof e.adpass, adpass);
        add_ID(PubMRRec.fdID, &e);
    }
    // Runs `handler` as the request `query` and returns the page.
    static std::string run(const char* type, void (*handler)(), const char* query) {
        setenv("REQUEST_METHOD", "GET", 1);
        setenv("QUERY_STRING", query, 1);
        free_Query(&AQuery);
        GetQuery(&AQuery);
        pTYPE = type;
        MHTMLIB_ResetHeader();
        testing::internal::CaptureStdout();
        try {
            handler();
        } catch (const MsgRaised& m) {
            std::string out = testing::internal::GetCapturedStdout();
            ADD_FAILURE() << "message " << m.no << "\n" << out;
            return out;
        }
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
    static _stIDRec entry(const char* id) {
        _stIDRec e;
        memset(&e, 0, sizeof e);
        EXPECT_TRUE(find_ID(PubMRRec.fdID, id, &e)) << id;
        return e;
    }
    TempDir dir;
};

TEST_F(MovedEntry, TemplateDirectorySwitchChangesTheSelectedBoard) {
    std::string page = run("chrpath", Worktype_chrpath, "type=chrpath&id=MINE&relpath=skin");
    EXPECT_TRUE(shows_message(page, 0)) << page;
    _stIDRec mine = entry("MINE");
    EXPECT_TRUE(mine.flags & ID_FLAG_urpath);
    EXPECT_STREQ(mine.relpath, "skin");
    _stIDRec next = entry("NEXT");
    EXPECT_FALSE(next.flags & ID_FLAG_urpath);
    EXPECT_STREQ(next.relpath, "./");
}

TEST_F(MovedEntry, AdministrationSaveWithNewIDKeepsTheBoardsOwnSettings) {
    std::string page = run("admin", Worktype_admin,
                           "type=admin&id=MINE&lev=2&chkname=me&chkpass=mypass&idstr=renamed"
                           "&deflpp=20&ltypesel=1&prpo=1");
    EXPECT_TRUE(shows_message(page, 0)) << page;
    EXPECT_TRUE(file_exists("ID_RENAMED/MR_LIST.cgi"));
    _stIDRec mine = entry("RENAMED");
    EXPECT_STREQ(mine.idname, "MINE");
    EXPECT_STREQ(mine.adname, "me");
    EXPECT_STREQ(mine.adpass, "mypass");
    EXPECT_EQ(mine.deflpp, 20);
    // The board behind it is untouched and still registered once.
    _stIDRec next = entry("NEXT");
    EXPECT_STREQ(next.adname, "other");
    EXPECT_STREQ(next.adpass, "otherpass");
    EXPECT_EQ(next.deflpp, 15);
    EXPECT_FALSE(find_ID(PubMRRec.fdID, "MINE", nullptr));
    _stIDHead h;
    load_IDHead(PubMRRec.fdID, &h);
    EXPECT_EQ(h.id_count, 2);
}

TEST_F(MovedEntry, AdministrationSaveKeepsTheBoardsOwnSettings) {
    std::string page = run("admin", Worktype_admin,
                           "type=admin&id=MINE&lev=2&chkname=me&chkpass=mypass&deflpp=30");
    EXPECT_TRUE(shows_message(page, 0)) << page;
    _stIDRec mine = entry("MINE");
    EXPECT_STREQ(mine.adname, "me");
    EXPECT_EQ(mine.deflpp, 30);
    _stIDRec next = entry("NEXT");
    EXPECT_STREQ(next.adname, "other");
    EXPECT_EQ(next.deflpp, 15);
}

}  // namespace reviewtest
