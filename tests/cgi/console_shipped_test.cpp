// The shipped administration and root pages: they render without a message
// page, and what they submit is accepted as it stands.
#include "console_site.h"
#include "site_files.h"

namespace {
bool has_shipped_consoles() {
    return file_exists("mr_admin.html") && file_exists("mr_root.html") &&
           file_exists("mr_pass.html");
}

// Submits a form's fields with the button `button` pressed (none when empty).
CgiResponse submit(ConsoleSite& s, Fields f, const std::string& button = "") {
    if (!button.empty()) f.push_back({button, "1"});
    return s.post(f);
}
}  // namespace

TEST(ConsoleShipped, AdministrationPagesRenderAndSaveAsShown) {
    ConsoleSite s(true);
    if (!has_shipped_consoles()) GTEST_SKIP() << "the shipped templates are not built";
    s.add_board("FREE", "kim", "pw");

    CgiResponse login = s.get("type=admin&id=FREE");
    EXPECT_FALSE(any_message(login.out)) << login.out;
    EXPECT_NE(login.body.find(HIDDEN_TYPE_ADMIN), std::string::npos);

    CgiResponse form = s.get("type=admin&id=FREE&lev=1&chkname=kim&chkpass=pw");
    ASSERT_FALSE(any_message(form.out)) << form.out;
    Fields f = form_fields(form.body, 0);
    ASSERT_FALSE(f.empty());

    // The form as shown saves and leaves the entry as it was.
    _stIDRec before, after;
    ASSERT_TRUE(s.board("FREE", &before));
    CgiResponse saved = submit(s, f);
    ASSERT_TRUE(saved.shows(0)) << saved.out;
    ASSERT_TRUE(s.board("FREE", &after));
    EXPECT_EQ(memcmp(&before, &after, sizeof before), 0);
    Refresh to = refresh_of(saved);
    EXPECT_EQ(to.url, "mirel.cgi?id=FREE&type=admin&chkpass=pw&chkname=kim&lev=1");
    CgiResponse back = s.follow(saved);
    EXPECT_FALSE(any_message(back.out)) << back.out;

    // Changed through the form: the ID, a flag and the lines per page.
    for (auto& kv : f) {
        if (kv.first == "idstr") kv.second = "board2";
        if (kv.first == "deflpp") kv.second = "30";
    }
    f.push_back({"ascend", "1"});
    saved = submit(s, f);
    ASSERT_TRUE(saved.shows(0)) << saved.out;
    ASSERT_TRUE(s.board("BOARD2", &after));
    EXPECT_EQ(after.deflpp, 30);
    EXPECT_EQ(after.flags, ID_FLAG_ltypesel | ID_FLAG_ascend);
    EXPECT_TRUE(file_exists("ID_BOARD2"));
    back = s.follow(saved);
    EXPECT_FALSE(any_message(back.out)) << back.out;
    EXPECT_NE(back.body.find(hidden("id", "BOARD2")), std::string::npos);

    // A refusal is a message page of its own.
    EXPECT_TRUE(s.get("type=admin&id=BOARD2&lev=1&chkname=kim&chkpass=wrong").shows(1300));
}

TEST(ConsoleShipped, RootPagesRenderAndTheirFormsWork) {
    ConsoleSite s(true);
    if (!has_shipped_consoles()) GTEST_SKIP() << "the shipped templates are not built";

    CgiResponse login = s.get("type=root");
    EXPECT_FALSE(any_message(login.out)) << login.out;
    EXPECT_NE(login.body.find(HIDDEN_TYPE_ROOT), std::string::npos);

    CgiResponse page = s.get("type=root&lev=1&chkname=root&chkpass=kelp");
    ASSERT_FALSE(any_message(page.out)) << page.out;

    // Site settings as shown: saved unchanged.
    _stIDHead before = s.head();
    CgiResponse saved = submit(s, form_fields(page.body, 0), "btn");
    ASSERT_TRUE(saved.shows(0)) << saved.out;
    _stIDHead after = s.head();
    EXPECT_EQ(memcmp(&before, &after, sizeof before), 0);
    EXPECT_FALSE(any_message(s.follow(saved).out));

    // Adding a board through the third form.
    Fields add = form_fields(page.body, 2);
    for (auto& kv : add) {
        if (kv.first == "idstr") kv.second = "news";
        if (kv.first == "adname") kv.second = "kim";
        if (kv.first == "adpass") kv.second = "pw";
    }
    saved = submit(s, add, "addbtn");
    ASSERT_TRUE(saved.shows(0)) << saved.out;
    EXPECT_EQ(s.board_ids(), (std::vector<std::string>{"DEFAULT", "NEWS"}));

    // The board list now offers it; opening its administration works.
    page = s.follow(saved);
    ASSERT_FALSE(any_message(page.out)) << page.out;
    Fields boards = form_fields(page.body, 1);
    for (auto& kv : boards)
        if (kv.first == "idstr") kv.second = "NEWS";
    CgiResponse edit = submit(s, boards, "editbtn");
    ASSERT_TRUE(edit.shows(0)) << edit.out;
    CgiResponse admin = s.follow(edit);
    EXPECT_FALSE(any_message(admin.out)) << admin.out;
    EXPECT_NE(admin.body.find(hidden("id", "NEWS")), std::string::npos);

    // And removing it through the same form.
    CgiResponse del = submit(s, boards, "delbtn");
    ASSERT_TRUE(del.shows(0)) << del.out;
    EXPECT_EQ(s.board_ids(), (std::vector<std::string>{"DEFAULT"}));
    EXPECT_FALSE(any_message(s.follow(del).out));
}
