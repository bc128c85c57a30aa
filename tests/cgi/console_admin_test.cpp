// The board administration console: login by form and by cookie, the settings
// form, the save with its ID change, and the refusals that change nothing.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "console_site.h"
#include "lock_probe.h"

namespace {
const char* const FORM = "type=admin&id=DEFAULT";

std::string admin_redirect(const std::string& id, const std::string& pass, const std::string& name) {
    return "mirel.cgi?id=" + id + "&type=admin&chkpass=" + pass + "&chkname=" + name + "&lev=1";
}

// Every file and folder below the working directory, to show a refusal
// touched nothing.
void list_tree(const std::string& dir, std::set<std::string>* out) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        std::string p = dir + "/" + n;
        out->insert(p);
        struct stat st;
        if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) list_tree(p, out);
    }
    closedir(d);
}
std::set<std::string> tree() {
    std::set<std::string> s;
    list_tree(".", &s);
    return s;
}

// The fields a browser submits from the settings form of the default board
// (check boxes left unticked are absent).
Fields save_form(const std::string& name = "admin", const std::string& pass = "tulip") {
    return {{"type", "admin"}, {"id", "DEFAULT"}, {"lev", "2"}, {"chkname", name},
            {"chkpass", pass}};
}
}  // namespace

TEST(ConsoleAdmin, WithoutLoginShowsThePasswordPage) {
    ConsoleSite s;
    CgiResponse r = s.get(FORM);
    EXPECT_FALSE(any_message(r.out)) << r.out;
    EXPECT_TRUE(page_starts(r, "PASS" + std::string(HIDDEN_TYPE_ADMIN) + hidden("id", "DEFAULT") +
                                   hidden("lev", "1")))
        << r.body;
    // No login cookies at all: the incomplete login is cleared.
    EXPECT_EQ(r.set_cookies, (std::vector<std::string>{"adid=$; HttpOnly;", "adname=$; HttpOnly;",
                                                       "adpass=$; HttpOnly;"}));
}

TEST(ConsoleAdmin, LoginByFormThenByCookie) {
    struct Case {
        const char* name;
        const char* pass;
        const char* adid;  // nullptr: refused
    } cases[] = {
        {"admin", "tulip", "DEFAULT"},
        {"root", "kelp", "-"},  // the root administers every board
        {"admin", "kelp", nullptr},
        {"root", "tulip", nullptr},
        {"Admin", "tulip", nullptr},
        {"", "", nullptr},
    };
    for (const Case& c : cases) {
        ConsoleSite s;
        CgiResponse r = s.get(std::string(FORM) + "&lev=1&chkname=" + c.name + "&chkpass=" + c.pass);
        if (!c.adid) {
            EXPECT_TRUE(r.shows(1300)) << c.name << "/" << c.pass << "\n" << r.out;
            EXPECT_EQ(r.set_cookies,
                      (std::vector<std::string>{"adid=$; HttpOnly;", "adname=$; HttpOnly;",
                                                "adpass=$; HttpOnly;"}));
            continue;
        }
        EXPECT_FALSE(any_message(r.out)) << r.out;
        EXPECT_EQ(r.set_cookies,
                  (std::vector<std::string>{std::string("adid=") + c.adid + "; HttpOnly;",
                                            std::string("adname=") + c.name + "; HttpOnly;",
                                            std::string("adpass=") + c.pass + "; HttpOnly;"}));
        const std::string form = "ADMIN" + std::string(HIDDEN_TYPE_ADMIN) + hidden("id", "DEFAULT") +
                                 hidden("chkpass", c.pass) + hidden("chkname", c.name) +
                                 hidden("lev", "2");
        EXPECT_TRUE(page_starts(r, form)) << r.body;

        // The cookies now open the form without credentials, and write nothing.
        CgiResponse again = s.get(FORM);
        EXPECT_TRUE(page_starts(again, form)) << again.body;
        EXPECT_TRUE(again.set_cookies.empty());
    }
}

TEST(ConsoleAdmin, ABoardLoginOpensOnlyItsBoard) {
    ConsoleSite s;
    s.add_board("FREE", "kim", "pw");
    s.site.cookies = {{"adid", "FREE"}, {"adname", "kim"}, {"adpass", "pw"}};
    EXPECT_TRUE(page_starts(s.get("type=admin&id=free"), "ADMIN"));
    CgiResponse other = s.get(FORM);
    EXPECT_TRUE(page_starts(other, "PASS")) << other.body;
    EXPECT_TRUE(other.set_cookies.empty());  // another board's login is kept
    EXPECT_TRUE(s.get(std::string(FORM) + "&lev=1&chkname=kim&chkpass=pw").shows(1300));

    // A board added without administrator details has none but the root.
    s.add_board("OPEN", "", "");
    s.site.cookies.clear();
    EXPECT_TRUE(s.get("type=admin&id=OPEN&lev=1").shows(1300));
    s.site.cookies = {{"adid", "OPEN"}, {"adname", ""}, {"adpass", ""}};
    EXPECT_TRUE(page_starts(s.get("type=admin&id=OPEN"), "PASS"));
    EXPECT_TRUE(page_starts(s.get("type=admin&id=OPEN&lev=1&chkname=root&chkpass=kelp"), "ADMIN"));
}

TEST(ConsoleAdmin, UnknownStepIsRefused) {
    ConsoleSite s;
    EXPECT_TRUE(s.get(std::string(FORM) + "&lev=3&chkname=admin&chkpass=tulip").shows(1310));
}

TEST(ConsoleAdmin, SaveWritesTheEntryAndReturnsToTheForm) {
    ConsoleSite s;
    _stIDRec before;
    ASSERT_TRUE(s.board("DEFAULT", &before));
    Fields f = save_form();
    f.insert(f.end(), {{"idstr", "DEFAULT"},
                       {"idname", "자유게시판"},
                       {"adhome", "http://example.com/"},
                       {"ademail", "kim@example.com"},
                       {"deflpp", "20"},
                       {"viewhtml", "skin/view.html"},
                       {"relpath", "skin"},
                       {"ltypesel", "0"},
                       {"allowsel", "1"},
                       {"prpo", "1"},
                       {"ascend", "1"},
                       {"ascref", "1"}});
    CgiResponse r = s.post(f);
    ASSERT_TRUE(r.shows(0)) << r.out;
    Refresh to = refresh_of(r);
    EXPECT_EQ(to.secs, 0);
    EXPECT_EQ(to.url, admin_redirect("DEFAULT", "tulip", "admin"));

    _stIDRec e;
    ASSERT_TRUE(s.board("DEFAULT", &e));
    EXPECT_STREQ(e.idname, "자유게시판");
    EXPECT_STREQ(e.adname, "admin");  // absent texts keep what is stored
    EXPECT_STREQ(e.adpass, "tulip");
    EXPECT_STREQ(e.adhome, "http://example.com/");
    EXPECT_STREQ(e.ademail, "kim@example.com");
    EXPECT_EQ(e.deflpp, 20);
    EXPECT_STREQ(e.mainhtml, "mr_main.html");  // absent names become the defaults
    EXPECT_STREQ(e.viewhtml, "skin/view.html");
    EXPECT_STREQ(e.edithtml, "mr_edit.html");
    EXPECT_STREQ(e.passhtml, "mr_pass.html");
    EXPECT_STREQ(e.relpath, "skin");
    EXPECT_EQ(e.flags, ID_FLAG_allowsel | ID_FLAG_prpo | ID_FLAG_ascend | ID_FLAG_ascref);
    EXPECT_EQ(e.fptr, before.fptr);

    // The redirect opens the form again with the same credentials.
    write_file("skin/view.html", "V");
    CgiResponse back = s.follow(r);
    EXPECT_TRUE(page_starts(back, "ADMIN")) << back.out;
}

TEST(ConsoleAdmin, TemplateNamesStayWhileTheBoardUsesItsOwnDirectory) {
    ConsoleSite s;
    Fields f = save_form();
    f.insert(f.end(), {{"urpath", "1"}, {"relpath", "skin"}, {"mainhtml", "a.html"}});
    ASSERT_TRUE(s.post(f).shows(0));
    _stIDRec e;
    ASSERT_TRUE(s.board("DEFAULT", &e));
    EXPECT_STREQ(e.mainhtml, "a.html");  // urpath was clear when this save loaded the entry
    EXPECT_EQ(e.flags, ID_FLAG_urpath);

    // Now set: the names sent by the form are not written, whatever they are.
    f = save_form();
    f.insert(f.end(), {{"urpath", "1"}, {"relpath", "skin"}, {"mainhtml", "b.html"},
                       {"viewhtml", "c.html"}, {"nrl", "1"}});
    ASSERT_TRUE(s.post(f).shows(0));
    ASSERT_TRUE(s.board("DEFAULT", &e));
    EXPECT_STREQ(e.mainhtml, "a.html");
    EXPECT_STREQ(e.viewhtml, "mr_view.html");
    EXPECT_EQ(e.flags, ID_FLAG_urpath | ID_FLAG_nrl);

    // A form that omits a check box clears its flag; the eighth bit is kept.
    {
        int fd = open_IDFile();
        _stIDRec cur;
        load_ID(fd, "DEFAULT", &cur);
        cur.flags |= 0x80;
        update_ID(fd, cur.fptr, &cur);
        close(fd);
    }
    f = save_form();
    f.push_back({"relpath", "skin"});
    ASSERT_TRUE(s.post(f).shows(0));
    ASSERT_TRUE(s.board("DEFAULT", &e));
    EXPECT_EQ(e.flags, 0x80);
}

TEST(ConsoleAdmin, LinesPerPageIsKeptInRange) {
    struct Case {
        const char* deflpp;  // nullptr: absent
        int stored;
    } cases[] = {
        {nullptr, 15}, {"0", 15},   {"-5", 15},          {"abc", 15},
        {"7", 7},      {"1000", 1000}, {"1001", 1000},   {"99999999999999999999999", 1000},
        {"-99999999999999999999999", 15}, {"4294967311", 1000},
    };
    ConsoleSite s;
    for (const Case& c : cases) {
        Fields f = save_form();
        if (c.deflpp) f.push_back({"deflpp", c.deflpp});
        ASSERT_TRUE(s.post(f).shows(0)) << (c.deflpp ? c.deflpp : "absent");
        _stIDRec e;
        ASSERT_TRUE(s.board("DEFAULT", &e));
        EXPECT_EQ(e.deflpp, c.stored) << (c.deflpp ? c.deflpp : "absent");
    }
}

TEST(ConsoleAdmin, IdChangeMovesTheBoardWithItsPosts) {
    ConsoleSite s;
    s.add_board("FREE", "kim", "pw");
    {
        OpsBoard b(ID_FLAG_ltypesel, "FREE");
        b.add("first");
        b.add("second");
    }
    const std::string list_before = read_file("ID_FREE/" + std::string("MR_LIST.cgi"));
    std::set<std::string> files_before;
    list_tree("ID_FREE", &files_before);
    ASSERT_FALSE(files_before.empty());

    Fields f = {{"type", "admin"}, {"id", "FREE"}, {"lev", "2"}, {"chkname", "kim"},
                {"chkpass", "pw"}, {"idstr", "news"}, {"ltypesel", "1"}};
    CgiResponse r = s.post(f);
    ASSERT_TRUE(r.shows(0)) << r.out;
    EXPECT_EQ(refresh_of(r).url, admin_redirect("NEWS", "pw", "kim"));
    EXPECT_EQ(s.board_ids(), (std::vector<std::string>{"DEFAULT", "NEWS"}));
    EXPECT_FALSE(file_exists("ID_FREE"));
    std::set<std::string> files_after;
    list_tree("ID_NEWS", &files_after);
    EXPECT_EQ(files_after.size(), files_before.size());

    // The posts are where they were, under the new ID.
    EXPECT_TRUE(page_starts(s.get("type=view&id=NEWS&fno=1"), "VIEW[first]"));
    EXPECT_TRUE(page_starts(s.get("type=view&id=news&fno=2"), "VIEW[second]"));
    EXPECT_TRUE(s.get("id=FREE").shows(1430));

    // The login cookies still name FREE; the redirect logs in afresh.
    CgiResponse back = s.follow(r);
    EXPECT_TRUE(page_starts(back, "ADMIN")) << back.out;
    EXPECT_EQ(back.set_cookies[0], "adid=NEWS; HttpOnly;");
}

TEST(ConsoleAdmin, IdChangeRenamesOnlyWithTheRegistryLocked) {
    // While another process holds the registry, the check of the new ID, the
    // rename and the entry write cannot be separated: nothing is renamed.
    ConsoleSite s;
    s.get("id=DEFAULT");
    const std::string reg = read_file("MR_ID.cgi");
    Fields f = save_form();
    f.push_back({"idstr", "main"});
    CgiResponse r;
    watched_locked_during("MR_ID.cgi", "MR_ID.cgi", [&] { r = s.post(f); });
    EXPECT_TRUE(r.shows(1621)) << r.out;
    EXPECT_TRUE(file_exists("ID_DEFAULT"));
    EXPECT_FALSE(file_exists("ID_MAIN"));
    EXPECT_EQ(read_file("MR_ID.cgi"), reg);

    ASSERT_TRUE(s.post(f).shows(0));
    EXPECT_TRUE(file_exists("ID_MAIN"));
    EXPECT_EQ(s.board_ids(), (std::vector<std::string>{"MAIN"}));
}

TEST(ConsoleAdmin, SameIdInOtherLettersChangesNoDirectory) {
    ConsoleSite s;
    Fields f = save_form();
    f.push_back({"idstr", "default"});
    CgiResponse r = s.post(f);
    ASSERT_TRUE(r.shows(0));
    EXPECT_EQ(refresh_of(r).url, admin_redirect("default", "tulip", "admin"));
    EXPECT_EQ(s.board_ids(), (std::vector<std::string>{"DEFAULT"}));
    EXPECT_TRUE(file_exists("ID_DEFAULT"));

    // An ID longer than the field that is this board's ID once cut is no change
    // either (and no clash with itself).
    s.add_board("ABCDEFGHIJKLMNOPQRST", "kim", "pw");
    f = {{"type", "admin"}, {"id", "ABCDEFGHIJKLMNOPQRST"}, {"lev", "2"}, {"chkname", "kim"},
         {"chkpass", "pw"}, {"idstr", "abcdefghijklmnopqrstuvw"}};
    r = s.post(f);
    ASSERT_TRUE(r.shows(0)) << r.out;
    EXPECT_EQ(refresh_of(r).url, admin_redirect("abcdefghijklmnopqrst", "pw", "kim"));
    EXPECT_EQ(s.board_ids(), (std::vector<std::string>{"DEFAULT", "ABCDEFGHIJKLMNOPQRST"}));
}

TEST(ConsoleAdmin, RefusalsChangeNothing) {
    ConsoleSite s;
    s.add_board("FREE", "kim", "pw");
    s.get("id=FREE");  // makes the board directories
    s.get("id=DEFAULT");
    mkdir("ID_GONE", 0700);  // left behind by a removed board
    write_file("ID_GONE/MR_LIST.cgi", "old");

    struct Case {
        const char* field;
        const char* value;
        int msgno;
    } cases[] = {
        {"idstr", "free", 1311},  // another board's ID
        {"idstr", "gone", 1312},  // a directory of that name is there already
        {"idstr", "a/b", 1313},
        {"idstr", "..", 1313},
        {"idstr", ".", 1313},
        {"idstr", "a\\b", 1313},
        {"idstr", "x\x01y", 1313},
        {"mainhtml", "../x.html", 1314},
        {"viewhtml", "/etc/passwd", 1314},
        {"edithtml", "ID_FREE/UP_FILES/a.html", 1314},
        {"passhtml", "tmp/a/1/x.html", 1314},
        {"mainhtml", "C:/x.html", 1314},
        {"relpath", "..", 1314},
        {"relpath", "skin/../..", 1314},
        {"relpath", "/var/www", 1314},
        {"relpath", "ID_FREE", 1314},
        {"relpath", "./tmp", 1314},
    };
    const std::string reg = read_file("MR_ID.cgi");
    const std::set<std::string> files = tree();
    for (const Case& c : cases) {
        Fields f = save_form();
        f.push_back({"idname", "changed"});
        f.push_back({"deflpp", "3"});
        f.push_back({c.field, c.value});
        CgiResponse r = s.post(f);
        EXPECT_TRUE(r.shows(c.msgno)) << c.field << "=" << c.value << "\n" << r.out;
        EXPECT_EQ(read_file("MR_ID.cgi"), reg) << c.field << "=" << c.value;
        EXPECT_EQ(tree(), files) << c.field << "=" << c.value;
    }
}

TEST(ConsoleAdmin, NewCredentialsLogInThroughTheRedirect) {
    // Passwords with URL and form special characters, a space and a Korean
    // character; and one longer than the stored field.
    const std::string passwords[] = {"a&b#c+d%e f가", "abcdefghijklmnopqrstuvwxyz"};
    for (const std::string& pass : passwords) {
        ConsoleSite s;
        Fields f = save_form();
        f.push_back({"adname", "새관리자"});
        f.push_back({"adpass", pass});
        CgiResponse r = s.post(f);
        ASSERT_TRUE(r.shows(0)) << r.out;
        _stIDRec e;
        ASSERT_TRUE(s.board("DEFAULT", &e));
        EXPECT_EQ(std::string(e.adpass), pass.substr(0, 20));
        EXPECT_STREQ(e.adname, "새관리자");

        s.site.cookies.clear();
        CgiResponse back = s.follow(r);
        EXPECT_TRUE(page_starts(back, "ADMIN")) << pass << "\n" << back.out;
        ASSERT_EQ(back.set_cookies.size(), 3u);
        EXPECT_EQ(back.set_cookies[0], "adid=DEFAULT; HttpOnly;");

        // The old password no longer works.
        EXPECT_TRUE(s.get(std::string(FORM) + "&lev=1&chkname=admin&chkpass=tulip").shows(1300));
    }
}
