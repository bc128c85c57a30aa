// The root console: the root's login, site settings, adding and removing
// boards, and opening a board's administration console.
#include <climits>

#include "console_site.h"

namespace {
// Builds the URL a root message page refreshes to. The "id=" part is added only when `id` is
// non-empty: root_redirect("", "kelp", "root") gives
// "mirel.cgi?type=root&chkpass=kelp&chkname=root&lev=1". `pass` and `name` are placed as given, so
// callers pass them already percent-encoded.
std::string root_redirect(const std::string& id, const std::string& pass, const std::string& name) {
    std::string url = "mirel.cgi?";
    if (!id.empty()) url += "id=" + id + "&";
    return url + "type=root&chkpass=" + pass + "&chkname=" + name + "&lev=1";
}

// The fields of the root form's action step, logged in as the default root.
Fields action(std::initializer_list<std::pair<std::string, std::string>> more) {
    // Every action post starts with type=root, lev=2 and the default root's name and password. The
    // caller's `more` pairs are appended after these four, so their order among themselves is
    // kept.
    Fields f = {{"type", "root"}, {"lev", "2"}, {"chkname", "root"}, {"chkpass", "kelp"}};
    f.insert(f.end(), more.begin(), more.end());
    return f;
}
}  // namespace

// A bare request gets the login form. Past it, only the exact root name and the case-sensitive
// password get through. Cookies that belong to a board administrator, or that lack "adid", fall
// back to the login form.
TEST(ConsoleRoot, OnlyTheRootLogsIn) {
    ConsoleSite s;
    CgiResponse r = s.get("type=root");
    // The password template shows its hidden fields: the type, the DEFAULT board as id, and lev=1
    // for the next step. No cookie is set before a login.
    EXPECT_TRUE(page_starts(r, "PASS" + std::string(HIDDEN_TYPE_ROOT) + hidden("id", "DEFAULT") +
                                   hidden("lev", "1")))
        << r.out;
    EXPECT_TRUE(r.set_cookies.empty());

    // A board administrator's credentials or cookies are not the root's.
    EXPECT_TRUE(s.get("type=root&lev=1&chkname=admin&chkpass=tulip").shows(1270));
    // The password comparison is case-sensitive: "Kelp" gets the same refusal, 1270, as a board
    // administrator's name.
    EXPECT_TRUE(s.get("type=root&lev=1&chkname=root&chkpass=Kelp").shows(1270));
    // lev=1 with no credentials at all is refused with a message; it does not show the login form
    // again.
    EXPECT_TRUE(s.get("type=root&lev=1").shows(1270));
    s.site.cookies = {{"adid", "DEFAULT"}, {"adname", "admin"}, {"adpass", "tulip"}};
    EXPECT_TRUE(page_starts(s.get("type=root"), "PASS"));
    s.site.cookies = {{"adid", "DEFAULT"}, {"adname", "root"}, {"adpass", "kelp"}};
    EXPECT_TRUE(page_starts(s.get("type=root"), "PASS"));
    // The root's right name and password in cookies still show the login form when "adid" is
    // missing.
    s.site.cookies = {{"adname", "root"}, {"adpass", "kelp"}};  // no "adid"
    EXPECT_TRUE(page_starts(s.get("type=root"), "PASS"));
    s.site.cookies.clear();

    // A login sets three HttpOnly cookies. For the root, "adid" is "-" and not a board ID, which
    // is why the DEFAULT cookie sets above did not count.
    r = s.get("type=root&lev=1&chkname=root&chkpass=kelp");
    EXPECT_EQ(r.set_cookies, (std::vector<std::string>{"adid=-; HttpOnly;", "adname=root; HttpOnly;",
                                                       "adpass=kelp; HttpOnly;"}));
    // The root form carries the credentials and lev=2 as hidden fields, so submitting it is the
    // same action step that action() builds.
    const std::string form = "ROOT" + std::string(HIDDEN_TYPE_ROOT) + hidden("id", "DEFAULT") +
                             hidden("chkpass", "kelp") + hidden("chkname", "root") +
                             hidden("lev", "2");
    EXPECT_TRUE(page_starts(r, form)) << r.out;
    // The cookies open the form on their own.
    r = s.get("type=root");
    EXPECT_TRUE(page_starts(r, form)) << r.out;
    EXPECT_TRUE(r.set_cookies.empty());

    // An unknown level is refused like bad credentials. An action post that names no button is
    // refused with 1240.
    EXPECT_TRUE(s.get("type=root&lev=3&chkname=root&chkpass=kelp").shows(1270));
    EXPECT_TRUE(s.post(action({})).shows(1240));
}

// A blanked root password in the registry is never matched by an empty chkpass. This holds for the
// query, for cookies, and for the board console (1300).
TEST(ConsoleRoot, EmptyRootPasswordLogsNobodyIn) {
    ConsoleSite s;
    // The registry header is rewritten directly through the idfile calls, without the console, so
    // only rootpass changes.
    int fd = open_IDFile();
    _stIDHead h;
    load_IDHead(fd, &h);
    h.rootpass[0] = '\0';
    save_IDHead(fd, &h);
    close(fd);
    EXPECT_TRUE(s.get("type=root&lev=1&chkname=root&chkpass=").shows(1270));
    s.site.cookies = {{"adid", "-"}, {"adname", "root"}, {"adpass", ""}};
    EXPECT_TRUE(page_starts(s.get("type=root"), "PASS"));
    EXPECT_TRUE(s.get("type=admin&lev=1&chkname=root&chkpass=").shows(1300));
}

TEST(ConsoleRoot, SiteSettings) {
    ConsoleSite s;
    // The password mixes &, #, +, %, a space and a non-ASCII character, so both the stored bytes
    // and the encoded redirect are checked.
    CgiResponse r = s.post(action({{"btn", "저장"},
                                   {"rootname", "최고관리자"},
                                   {"rootpass", "a&b#c+d%e f가"},
                                   {"roothome", "http://example.com/"},
                                   {"rootmail", "root@example.com"},
                                   {"nrlimit", "7"},
                                   {"uplimit", "500"},
                                   {"id", "DEFAULT"}}));
    ASSERT_TRUE(r.shows(0)) << r.out;
    EXPECT_NE(r.body.find("▶저장 되었습니다."), std::string::npos);
    Refresh to = refresh_of(r);
    EXPECT_EQ(to.secs, 1);
    // The redirect percent-encodes byte by byte: "&" becomes %26, "+" becomes %2B, "%" becomes
    // %25, and the space becomes %20, not "+". Letters and digits stay as they are.
    EXPECT_EQ(to.url, root_redirect("DEFAULT", "a%26b%23c%2Bd%25e%20f%B0%A1",
                                    "%C3%D6%B0%ED%B0%FC%B8%AE%C0%DA"));
    _stIDHead h = s.head();
    EXPECT_STREQ(h.rootname, "최고관리자");
    EXPECT_STREQ(h.rootpass, "a&b#c+d%e f가");
    EXPECT_STREQ(h.roothome, "http://example.com/");
    EXPECT_STREQ(h.rootmail, "root@example.com");
    EXPECT_EQ(h.nrlimit, 7);
    EXPECT_EQ(h.uplimit, 500);
    // Saving settings leaves the board count as it was.
    EXPECT_EQ(h.id_count, 1);

    // The redirect logs in with the new credentials; the old ones are refused.
    s.site.cookies.clear();
    CgiResponse back = s.follow(r);
    EXPECT_TRUE(page_starts(back, "ROOT")) << back.out;
    EXPECT_TRUE(s.get("type=root&lev=1&chkname=root&chkpass=kelp").shows(1270));
}

// Each case uses a fresh site. An absent field keeps its default (upload 0, days 3). Text and
// negative values store 0. Anything above 2097151 or 36500 is held at that bound. "4294967396" is
// 2^32+100, so a 32-bit wrap would store 100, yet it stores 2097151. Likewise "4294967303" would
// wrap to 7 but stores 36500.
TEST(ConsoleRoot, SettingNumbersAreKeptInRange) {
    struct Case {
        const char* uplimit;  // nullptr: absent
        const char* nrlimit;
        int32_t up, nr;
    } cases[] = {
        {nullptr, nullptr, 0, 3},          // absent: no upload limit, days kept
        {"-5", "5", 0, 5},
        {"abc", "abc", 0, 0},
        {"2097151", "36500", 2097151, 36500},
        {"2097152", "36501", 2097151, 36500},
        {"99999999999999999999", "99999999999999999999", 2097151, 36500},
        {"-99999999999999999999", "-1", 0, 0},
        {"4294967396", "4294967303", 2097151, 36500},  // beyond 32 bits, not wrapped
    };
    for (const Case& c : cases) {
        ConsoleSite s;
        Fields f = action({{"btn", "1"}});
        if (c.uplimit) f.push_back({"uplimit", c.uplimit});
        if (c.nrlimit) f.push_back({"nrlimit", c.nrlimit});
        ASSERT_TRUE(s.post(f).shows(0));
        _stIDHead h = s.head();
        EXPECT_EQ(h.uplimit, c.up) << (c.uplimit ? c.uplimit : "absent");
        EXPECT_EQ(h.nrlimit, c.nr) << (c.nrlimit ? c.nrlimit : "absent");
        // The root name and password stay untouched when their fields are absent from the post.
        EXPECT_STREQ(h.rootname, "root");
        EXPECT_STREQ(h.rootpass, "kelp");
    }
}

// The save must write only the settings over the header as it is now on disk. Otherwise id_count
// would fall back to 1 and the board added meanwhile would be lost.
TEST(ConsoleRoot, SettingsKeepBoardsAddedMeanwhile) {
    ConsoleSite s;
    // The form was loaded while one board was registered; another is added
    // before it is submitted.
    ASSERT_TRUE(page_starts(s.get("type=root&lev=1&chkname=root&chkpass=kelp"), "ROOT"));
    // The registry is changed directly, between loading the form and posting it.
    s.add_board("FREE");
    ASSERT_TRUE(s.post(action({{"btn", "1"}, {"nrlimit", "9"}})).shows(0));
    EXPECT_EQ(s.head().id_count, 2);
    EXPECT_EQ(s.head().nrlimit, 9);
    EXPECT_EQ(s.board_ids(), (std::vector<std::string>{"DEFAULT", "FREE"}));
}

// Trailing spaces are trimmed and ASCII letters are upper-cased. The 25-character ID keeps only
// its first 20 characters. Non-ASCII text is stored unchanged.
TEST(ConsoleRoot, AddBoard) {
    ConsoleSite s;
    struct Case {
        const char* idstr;
        const char* stored;
    } cases[] = {
        {"news  ", "NEWS"},
        {"abcdefghijklmnopqrstuvwxy", "ABCDEFGHIJKLMNOPQRST"},
        {"  lead", "  LEAD"},  // leading spaces are part of the ID
        {"자유", "자유"},
    };
    // All four cases are added to the same site, so id_count rises from 1 to 5.
    for (const Case& c : cases) {
        CgiResponse r = s.post(action({{"addbtn", "1"}, {"idstr", c.idstr}, {"idname", "새 게시판"},
                                       {"adname", "kim"}, {"adpass", "pw"}, {"id", "DEFAULT"}}));
        ASSERT_TRUE(r.shows(0)) << c.idstr << "\n" << r.out;
        EXPECT_NE(r.body.find("▶등록 되었습니다."), std::string::npos);
        EXPECT_EQ(refresh_of(r).url, root_redirect("DEFAULT", "kelp", "root"));
        _stIDRec e;
        ASSERT_TRUE(s.board(c.stored, &e)) << c.idstr;
        EXPECT_STREQ(e.idname, "새 게시판");
        EXPECT_STREQ(e.adname, "kim");
        EXPECT_STREQ(e.adpass, "pw");
        // A new entry gets 15 lines per page, the ltypesel flag, the mr_*.html templates and "./"
        // as its path. Its home and mail fields are empty.
        EXPECT_EQ(e.deflpp, 15);
        EXPECT_EQ(e.flags, ID_FLAG_ltypesel);
        EXPECT_STREQ(e.mainhtml, "mr_main.html");
        EXPECT_STREQ(e.viewhtml, "mr_view.html");
        EXPECT_STREQ(e.edithtml, "mr_edit.html");
        EXPECT_STREQ(e.passhtml, "mr_pass.html");
        EXPECT_STREQ(e.relpath, "./");
        EXPECT_STREQ(e.adhome, "");
        EXPECT_STREQ(e.ademail, "");
    }
    EXPECT_EQ(s.head().id_count, 5);

    // The new board opens, and its administrator logs in on it.
    s.site.cookies.clear();
    // A board is found by its ID whatever the case of the query: "news" opens NEWS.
    EXPECT_TRUE(page_starts(s.get("id=news"), "LIST"));
    EXPECT_TRUE(page_starts(s.get("type=admin&id=NEWS&lev=1&chkname=kim&chkpass=pw"), "ADMIN"));

    // Without administrator details the board has only the root.
    ASSERT_TRUE(s.post(action({{"addbtn", "1"}, {"idstr", "bare"}})).shows(0));
    _stIDRec bare;
    ASSERT_TRUE(s.board("BARE", &bare));
    EXPECT_STREQ(bare.adpass, "");
    EXPECT_TRUE(s.get("type=admin&id=BARE&lev=1&chkname=&chkpass=").shows(1300));
}

// Every refusal leaves MR_ID.cgi byte for byte as it was and makes no board folder. An absent or
// empty ID gets 1220. A duplicate gets 1230, including a different case or trailing spaces.
// Separators, dot names, a tab or spaces only get 1260.
TEST(ConsoleRoot, AddRefusalsChangeNothing) {
    ConsoleSite s;
    s.add_board("NEWS");
    struct Case {
        const char* idstr;  // nullptr: absent
        int msgno;
    } cases[] = {
        {nullptr, 1220}, {"", 1220},   {"News", 1230}, {"news   ", 1230},
        {"a/b", 1260},   {"..", 1260}, {".", 1260},    {".. ", 1260},
        {"a\\b", 1260},  {"x\ty", 1260}, {"   ", 1260},
    };
    // The registry before the refusals, compared after each one.
    const std::string reg = read_file("MR_ID.cgi");
    for (const Case& c : cases) {
        Fields f = action({{"addbtn", "1"}});
        if (c.idstr) f.push_back({"idstr", c.idstr});
        EXPECT_TRUE(s.post(f).shows(c.msgno)) << (c.idstr ? c.idstr : "absent");
        EXPECT_EQ(read_file("MR_ID.cgi"), reg) << (c.idstr ? c.idstr : "absent");
    }
    EXPECT_FALSE(file_exists("ID_.."));
    EXPECT_FALSE(file_exists("ID_a"));
}

TEST(ConsoleRoot, DeleteBoard) {
    ConsoleSite s;
    s.add_board("FREE");
    s.add_board("NEWS");
    // Opening FREE once creates its files, so the check after the removal can find
    // ID_FREE/MR_LIST.cgi.
    s.get("id=FREE");

    // The lowercase "free" matches FREE. The posted id is the board being removed, so the redirect
    // below carries no "id" at all.
    CgiResponse r = s.post(action({{"delbtn", "1"}, {"idstr", "free"}, {"id", "FREE"}}));
    ASSERT_TRUE(r.shows(0)) << r.out;
    EXPECT_NE(r.body.find("▶삭제되었습니다. 해당 디렉토리는 삭제되지 않고 있으니 직접 삭제 해 "
                          "주시면 됩니다."),
              std::string::npos);
    EXPECT_EQ(refresh_of(r).url, root_redirect("", "kelp", "root"));
    EXPECT_EQ(s.board_ids(), (std::vector<std::string>{"DEFAULT", "NEWS"}));
    EXPECT_TRUE(file_exists("ID_FREE/MR_LIST.cgi"));  // the files stay

    struct Case {
        const char* idstr;
        int msgno;
    } refusals[] = {{nullptr, 1250}, {"FREE", 1470}, {"a/b", 1260}, {"..", 1260}};
    const std::string reg = read_file("MR_ID.cgi");
    for (const Case& c : refusals) {
        Fields f = action({{"delbtn", "1"}});
        if (c.idstr) f.push_back({"idstr", c.idstr});
        EXPECT_TRUE(s.post(f).shows(c.msgno)) << (c.idstr ? c.idstr : "absent");
        EXPECT_EQ(read_file("MR_ID.cgi"), reg);
    }

    // DEFAULT can be removed while another board remains.
    ASSERT_TRUE(s.post(action({{"delbtn", "1"}, {"idstr", "DEFAULT"}})).shows(0));
    EXPECT_EQ(s.board_ids(), (std::vector<std::string>{"NEWS"}));
    // The last board stays: a notice, not an error.
    r = s.post(action({{"delbtn", "1"}, {"idstr", "NEWS"}}));
    ASSERT_TRUE(r.shows(0)) << r.out;
    EXPECT_NE(r.body.find("▶최소한 한개 이상의 ID는 남아 있어야 합니다. 삭제할 수 없습니다."),
              std::string::npos);
    EXPECT_EQ(s.board_ids(), (std::vector<std::string>{"NEWS"}));
    EXPECT_EQ(s.head().id_count, 1);
    // The first board is then the one a request without "id" selects.
    EXPECT_TRUE(page_starts(s.follow(r), "ROOT" + std::string(HIDDEN_TYPE_ROOT) + hidden("id", "NEWS")));
}

// The edit button redirects at once (0 seconds) to the board's administration console. The
// redirect uses the root's credentials, which that console accepts with no cookies.
TEST(ConsoleRoot, EditButtonOpensTheBoardsConsole) {
    ConsoleSite s;
    s.add_board("FREE", "kim", "pw");
    CgiResponse r = s.post(action({{"editbtn", "1"}, {"idstr", "FREE"}}));
    ASSERT_TRUE(r.shows(0)) << r.out;
    Refresh to = refresh_of(r);
    EXPECT_EQ(to.secs, 0);
    EXPECT_EQ(to.url, "mirel.cgi?id=FREE&type=admin&chkpass=kelp&chkname=root&lev=1");
    s.site.cookies.clear();
    CgiResponse admin = s.follow(r);
    EXPECT_TRUE(page_starts(admin, "ADMIN" + std::string(HIDDEN_TYPE_ADMIN) + hidden("id", "FREE")))
        << admin.out;

    EXPECT_TRUE(s.post(action({{"editbtn", "1"}, {"idstr", "../x"}})).shows(1260));
    // The first button present decides.
    r = s.post(action({{"btn", "1"}, {"editbtn", "1"}, {"idstr", "FREE"}, {"nrlimit", "4"}}));
    EXPECT_EQ(refresh_of(r).secs, 1);
    EXPECT_EQ(s.head().nrlimit, 4);
}
