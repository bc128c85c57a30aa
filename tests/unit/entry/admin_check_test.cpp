// The administrator login check and the templates a request may not name.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "cgi/output.h"
#include "cursor/mrrec.h"
#include "entry/console_common.h"
#include "entry/globals.h"
#include "testutil.h"
#include "util/strutil.h"

namespace {
// The selected board and the root account as the check sees them; only the
// in-memory copies of the cursor are read.
class AdminCheck : public ::testing::Test {
protected:
    void SetUp() override {
        saved_rec_ = PubMRRec.IDRec;
        saved_head_ = PubMRRec.IDHead;
        set_board("FREE", "kim", "tulip");
        copy_field(PubMRRec.IDHead.rootname, sizeof PubMRRec.IDHead.rootname, "root");
        copy_field(PubMRRec.IDHead.rootpass, sizeof PubMRRec.IDHead.rootpass, "kelp");
        pADID = pADName = pADPass = nullptr;
    }
    void TearDown() override {
        PubMRRec.IDRec = saved_rec_;
        PubMRRec.IDHead = saved_head_;
        pADID = pADName = pADPass = nullptr;
        MHTMLIB_ResetHeader();
    }
    static void set_board(const char* id, const char* adname, const char* adpass) {
        copy_field(PubMRRec.IDRec.id, sizeof PubMRRec.IDRec.id, id);
        copy_field(PubMRRec.IDRec.adname, sizeof PubMRRec.IDRec.adname, adname);
        copy_field(PubMRRec.IDRec.adpass, sizeof PubMRRec.IDRec.adpass, adpass);
    }
    // Runs the check and returns its answer; `cookies` receives the header lines.
    static bool check(const char* name, const char* pass, std::string* cookies) {
        MHTMLIB_ResetHeader();
        testing::internal::CaptureStdout();
        bool ok = chk_admin_set_cookie(name, pass);
        fflush(stdout);
        *cookies = testing::internal::GetCapturedStdout();
        return ok;
    }
    TempDir dir;

private:
    _stIDRec saved_rec_;
    _stIDHead saved_head_;
};

const char* const CLEARED =
    "Set-Cookie:adid=$; HttpOnly;\r\nSet-Cookie:adname=$; HttpOnly;\r\n"
    "Set-Cookie:adpass=$; HttpOnly;\r\n";
}  // namespace

TEST_F(AdminCheck, LoginModeSetsOrClearsTheLoginCookies) {
    struct Case {
        const char* name;
        const char* pass;
        bool ok;
        const char* cookies;
    } cases[] = {
        {"kim", "tulip", true,
         "Set-Cookie:adid=FREE; HttpOnly;\r\nSet-Cookie:adname=kim; HttpOnly;\r\n"
         "Set-Cookie:adpass=tulip; HttpOnly;\r\n"},
        {"root", "kelp", true,
         "Set-Cookie:adid=-; HttpOnly;\r\nSet-Cookie:adname=root; HttpOnly;\r\n"
         "Set-Cookie:adpass=kelp; HttpOnly;\r\n"},
        {"kim", "Tulip", false, CLEARED},   // passwords are compared exactly
        {"Kim", "tulip", false, CLEARED},   // and names too
        {"kim", "kelp", false, CLEARED},    // one account's name with another's password
        {"", "", false, CLEARED},
    };
    for (const Case& c : cases) {
        std::string cookies;
        EXPECT_EQ(check(c.name, c.pass, &cookies), c.ok) << c.name << "/" << c.pass;
        EXPECT_EQ(cookies, c.cookies) << c.name << "/" << c.pass;
    }
}

TEST_F(AdminCheck, CookieModeIsBoundToTheBoardAndWritesNothing) {
    struct Case {
        const char* adid;
        const char* adname;
        const char* adpass;
        bool ok;
    } cases[] = {
        {"FREE", "kim", "tulip", true},
        {"free", "kim", "tulip", true},    // the board ID ignores letter case
        {"OTHER", "kim", "tulip", false},  // a login of another board
        {"-", "root", "kelp", true},       // the root is every board's administrator
        {"-FREE", "root", "kelp", true},
        {"-", "kim", "tulip", false},
        {"FREE", "root", "kelp", false},   // root credentials need the root's "adid"
        {"$", "$", "$", false},
    };
    for (const Case& c : cases) {
        pADID = c.adid;
        pADName = c.adname;
        pADPass = c.adpass;
        std::string cookies;
        EXPECT_EQ(check(nullptr, nullptr, &cookies), c.ok) << c.adid << "/" << c.adname;
        EXPECT_EQ(cookies, "") << c.adid << "/" << c.adname;
    }

    pADID = "FREE";
    pADName = "kim";
    pADPass = nullptr;  // an incomplete login is cleared
    std::string cookies;
    EXPECT_FALSE(check(nullptr, nullptr, &cookies));
    EXPECT_EQ(cookies, CLEARED);
}

TEST_F(AdminCheck, AnAccountWithoutPasswordCannotBeLoggedInto) {
    // A board added without administrator details has an empty name and
    // password: nobody is its administrator but the root.
    set_board("FREE", "", "");
    std::string cookies;
    EXPECT_FALSE(check("", "", &cookies));
    EXPECT_EQ(cookies, CLEARED);
    EXPECT_TRUE(check("root", "kelp", &cookies));

    pADID = "FREE";
    pADName = "";
    pADPass = "";
    EXPECT_FALSE(check(nullptr, nullptr, &cookies));

    set_board("FREE", "kim", "");
    EXPECT_FALSE(check("kim", "", &cookies));

    copy_field(PubMRRec.IDHead.rootpass, sizeof PubMRRec.IDHead.rootpass, "");
    EXPECT_FALSE(check("root", "", &cookies));
    pADID = "-";
    pADName = "root";
    pADPass = "";
    EXPECT_FALSE(check(nullptr, nullptr, &cookies));
}

TEST_F(AdminCheck, CredentialsAreComparedAsTheirFieldsHoldThem) {
    // Stored fields hold at most 30 bytes of a name and 20 of a password; a
    // longer text submitted or kept in a cookie is compared cut the same way.
    const std::string name30(30, 'n'), pass20 = "abcdefghij0123456789";
    set_board("FREE", name30.c_str(), pass20.c_str());
    std::string cookies;
    EXPECT_TRUE(check((name30 + "tail").c_str(), (pass20 + "tail").c_str(), &cookies));
    EXPECT_TRUE(check(name30.c_str(), pass20.c_str(), &cookies));
    EXPECT_FALSE(check(name30.c_str(), pass20.substr(0, 19).c_str(), &cookies));
    EXPECT_FALSE(check(name30.substr(0, 29).c_str(), pass20.c_str(), &cookies));

    std::string long_name = name30 + "x", long_pass = pass20 + "x";
    pADID = "FREE";
    pADName = long_name.c_str();
    pADPass = long_pass.c_str();
    EXPECT_TRUE(check(nullptr, nullptr, &cookies));

    // A two-byte character that does not fit whole is left out of the field
    // and of the comparison alike.
    const std::string korean = "\xB0\xA1";  // one EUC-KR syllable
    const std::string stored = std::string(19, 'p');
    set_board("FREE", "kim", stored.c_str());
    EXPECT_TRUE(check("kim", (stored + korean).c_str(), &cookies));
    EXPECT_FALSE(check("kim", (stored.substr(0, 18) + korean).c_str(), &cookies));

    copy_field(PubMRRec.IDHead.rootpass, sizeof PubMRRec.IDHead.rootpass, pass20.c_str());
    EXPECT_TRUE(check("root", (pass20 + "more").c_str(), &cookies));
    EXPECT_TRUE(is_root_login("root", (pass20 + "more").c_str()));
    EXPECT_FALSE(is_root_login("root", pass20.substr(0, 19).c_str()));
    EXPECT_FALSE(is_root_login(nullptr, pass20.c_str()));
}

TEST_F(AdminCheck, ProtectedTemplatesByLastComponentAndByFile) {
    for (const char* f : {"mr_admin.html", "mr_root.html", "mr_edit.html", "mr_main.html"})
        write_file(f, "<html>$_rootpass</html>");
    ASSERT_EQ(mkdir("skin", 0755), 0);
    write_file("skin/mr_edit.html", "edit");
    write_file("skin/mr_main.html", "main");
    ASSERT_EQ(symlink("mr_root.html", "alias.html"), 0);
    ASSERT_EQ(link("mr_admin.html", "copy.html"), 0);

    copy_field(PubMRRec.IDRec.edithtml, sizeof PubMRRec.IDRec.edithtml, "mr_edit.html");
    struct Case {
        const char* name;
        bool is_protected;
    } cases[] = {
        {"mr_admin.html", true},
        {"MR_ADMIN.HTML", true},  // letter case is ignored even where no such file exists
        {"Mr_Root.Html", true},
        {"mr_edit.html", true},
        {"MR_EDIT.HTML", true},
        {"./mr_root.html", true},  // other spellings of a protected file
        {".//mr_admin.html", true},
        {"skin//mr_admin.html", true},
        {"skin/../mr_root.html", true},
        {"skin/../mr_edit.html", true},
        {"skin\\MR_ROOT.html", true},
        {"elsewhere/mr_admin.html", true},  // whatever directory, existing or not
        {"alias.html", true},               // links to a protected file
        {"copy.html", true},
        {"mr_main.html", false},
        {"./mr_main.html", false},
        {"skin/mr_main.html", false},
        {"mr_admin.html.bak", false},
        {"my_mr_admin.html", false},
        {"missing.html", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_ProtectedHTML(c.name), c.is_protected) << c.name;

    // A board with its own template directory protects its edit template
    // under any directory.
    copy_field(PubMRRec.IDRec.edithtml, sizeof PubMRRec.IDRec.edithtml, "skin/board_edit.html");
    EXPECT_TRUE(is_ProtectedHTML("skin/board_edit.html"));
    EXPECT_TRUE(is_ProtectedHTML("./skin/BOARD_EDIT.html"));
    EXPECT_TRUE(is_ProtectedHTML("board_edit.html"));
    EXPECT_FALSE(is_ProtectedHTML("mr_edit.html"));  // no longer this board's edit template
    EXPECT_FALSE(is_ProtectedHTML(nullptr));

    // A board without an edit template name protects no empty name.
    PubMRRec.IDRec.edithtml[0] = '\0';
    EXPECT_FALSE(is_ProtectedHTML(""));
    EXPECT_FALSE(is_ProtectedHTML("skin/"));
    EXPECT_TRUE(is_ProtectedHTML("mr_root.html"));
}
