// The root console's registry changes when another request changed the
// registry after this one loaded it.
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

namespace {
class RootConsole : public ::testing::Test {
protected:
    void SetUp() override {
        UseThrowingExit();
        PubMRRec.set_ID(nullptr, nullptr, 0);  // creates the registry, loads its header
    }
    void TearDown() override { reset_handler_state(); }
    // Runs the console on `query` and returns the page.
    static std::string run(const char* query) {
        setenv("REQUEST_METHOD", "GET", 1);
        setenv("QUERY_STRING", query, 1);
        free_Query(&AQuery);
        GetQuery(&AQuery);
        pTYPE = "root";
        MHTMLIB_ResetHeader();
        testing::internal::CaptureStdout();
        Worktype_root();
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
    static void add_board(const char* id) {
        _stIDRec e;
        init_IDRec(&e, id);
        add_ID(PubMRRec.fdID, &e);
    }
    static _stIDHead disk_head() {
        _stIDHead h;
        load_IDHead(PubMRRec.fdID, &h);
        return h;
    }
    TempDir dir;
};
}  // namespace

TEST_F(RootConsole, SettingsKeepTheBoardCountOnDisk) {
    ASSERT_EQ(PubMRRec.IDHead.id_count, 1);
    add_board("FREE");  // by another request, after this one loaded the header
    std::string page = run("type=root&lev=2&chkname=root&chkpass=kelp&btn=1&nrlimit=9&uplimit=64");
    EXPECT_TRUE(shows_message(page, 0)) << page;
    _stIDHead h = disk_head();
    EXPECT_EQ(h.id_count, 2);
    EXPECT_EQ(h.nrlimit, 9);
    EXPECT_EQ(h.uplimit, 64);
    EXPECT_EQ(PubMRRec.IDHead.id_count, 2);
    _stIDRec e;
    EXPECT_TRUE(find_ID(PubMRRec.fdID, "FREE", &e));
}

TEST_F(RootConsole, TheLastBoardStaysWhenAnotherWasRemovedMeanwhile) {
    add_board("FREE");
    load_IDHead(PubMRRec.fdID, &PubMRRec.IDHead);  // as a request starting now
    ASSERT_EQ(PubMRRec.IDHead.id_count, 2);
    del_ID(PubMRRec.fdID, "FREE");  // by another request
    std::string page = run("type=root&lev=2&chkname=root&chkpass=kelp&delbtn=1&idstr=DEFAULT");
    EXPECT_TRUE(shows_message(page, 0)) << page;
    EXPECT_NE(page.find("▶최소한 한개 이상의 ID는 남아 있어야 합니다."), std::string::npos);
    EXPECT_EQ(disk_head().id_count, 1);
    EXPECT_TRUE(find_ID(PubMRRec.fdID, "DEFAULT", nullptr));
}
