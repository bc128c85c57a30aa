// The list and view pages: which template is used, which requests count a
// read, the reply-tree moves and the updnewrec notice.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "read_site.h"

namespace {
constexpr int MSG_HTML_REFUSED = 1000;

// Whether `out` is any numbered message page.
bool any_message(const std::string& out) { return out.find("Message No.<B>") != std::string::npos; }
}  // namespace

TEST(ReadPages, ViewCountsAReadAndTheListDoesNot) {
    ReadSite s;
    long a = s.post("first");
    long b = s.post("second");

    for (const std::string& q : {std::string("id=TEST"), std::string("type=VIEW&id=TEST&fno=1"),
                                 std::string("type=nosuch&id=TEST&fno=1"), std::string("id=TEST&fno=2")}) {
        CgiResponse r = s.get(q);
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(any_message(r.out)) << q << "\n" << r.out;
    }
    EXPECT_EQ(s.rec(a).rdcount, 0);
    EXPECT_EQ(s.rec(b).rdcount, 0);

    // The list page is the board's list template, on the list head.
    CgiResponse list = s.get("id=TEST");
    EXPECT_NE(list.body.find("LIST[second]\n"), std::string::npos) << list.out;

    // Every view counts, reloads included; the page shows the raised count.
    CgiResponse v1 = s.on("view", a);
    CgiResponse v2 = s.on("view", a);
    EXPECT_NE(v1.body.find("VIEW[first|1|0|0|0]\n"), std::string::npos) << v1.out;
    EXPECT_NE(v2.body.find("VIEW[first|2|0|0|0]\n"), std::string::npos) << v2.out;
    EXPECT_EQ(s.rec(a).rdcount, 2);
    EXPECT_EQ(s.rec(b).rdcount, 0);

    // Without "fno" the view shows the list head: the newest thread.
    CgiResponse head = s.get("type=view&id=TEST");
    EXPECT_NE(head.body.find("VIEW[second|1|"), std::string::npos) << head.out;
    EXPECT_EQ(s.rec(b).rdcount, 1);
    EXPECT_EQ(s.rec(a).rdcount, 2);
}

TEST(ReadPages, HtmlParameterNamesOnlyOrdinaryTemplates) {
    ReadSite s;
    long a = s.post("first");
    // Each refused file exists, so the refusal is not a missing file.
    write_file("skin_list.html", "SKIN[$_title]\n");
    write_file("mr_root.html", "ROOT\n");
    write_file("mr_admin.html", "ADMIN\n");
    write_file("mr_edit.html", "EDIT\n");
    write_file("ID_TEST/UP_FILES/a.html", "UPLOADED\n");
    mkdir("tmp", 0700);
    write_file("tmp/x.html", "UPLOAD\n");
    mkdir("sub", 0700);
    write_file("x.html", "X\n");

    struct Case {
        const char* html;
        bool refused;
    } cases[] = {
        {"skin_list.html", false},
        {"mr_root.html", true},
        {"MR_ADMIN.HTML", true},
        {"Mr_Root.Html", true},
        {"mr_edit.html", true},      // the board's edit template
        {"./mr_admin.html", true},   // another spelling of a protected file
        {"../x.html", true},
        {"sub/../x.html", true},
        {"ID_TEST/UP_FILES/a.html", true},
        {"tmp/x.html", true},
        {"/etc/x.html", true},
    };
    int views = 0;
    for (const Case& c : cases) {
        std::string html = "&html=" + url_encode(c.html);
        CgiResponse list = s.get("id=TEST" + html);
        CgiResponse view = s.on("view", a, html);
        if (c.refused) {
            EXPECT_TRUE(list.shows(MSG_HTML_REFUSED)) << c.html << "\n" << list.out;
            EXPECT_TRUE(view.shows(MSG_HTML_REFUSED)) << c.html << "\n" << view.out;
        } else {
            EXPECT_NE(list.body.find("SKIN[first]\n"), std::string::npos) << c.html << "\n" << list.out;
            EXPECT_NE(view.body.find("SKIN[first]\n"), std::string::npos) << c.html << "\n" << view.out;
            ++views;
        }
        // A refused view counts no read.
        EXPECT_EQ(s.rec(a).rdcount, views) << c.html;
    }
}

// Thread used by the move tests, replies made in the order r1, r2, r3:
//   top
//   +- r1
//   |  +- r11
//   +- r2
//   +- r3
// Replies are shown newest first unless the board's ascref flag is set.
TEST(ReadPages, MovesAlongTheReplyTreeShowAndCountTheTarget) {
    for (uint8_t flags : {(uint8_t)0, ID_FLAG_ascref}) {
        bool asc = flags != 0;
        ReadSite s(false, flags);
        long top = s.post("top");
        long r1 = s.post("r1", top);
        long r2 = s.post("r2", top);
        long r3 = s.post("r3", top);
        long r11 = s.post("r11", r1);
        long posts[] = {top, r1, r2, r3, r11};
        const char* names[] = {"top", "r1", "r2", "r3", "r11"};

        struct Case {
            const char* type;
            long from;
            long shown;   // the post whose read count rises
        } cases[] = {
            {"rlink", r11, r1},
            {"rlink", r2, top},
            {"rlink", top, top},     // no parent: the post itself
            {"flink", top, asc ? r1 : r3},
            {"flink", r1, r11},
            {"flink", r11, r11},     // no reply: the post itself
            {"nlink", r1, asc ? r2 : r1},   // last sibling newest first: itself
            {"nlink", r2, asc ? r3 : r1},
            {"nlink", r3, asc ? r3 : r2},
            {"plink", r3, asc ? r2 : r3},
            {"plink", r2, asc ? r1 : r3},
            {"plink", r1, asc ? r1 : r2},
            {"plink", top, top},
        };
        for (const Case& c : cases) {
            int before[5];
            for (int i = 0; i < 5; ++i) before[i] = s.rec(posts[i]).rdcount;
            CgiResponse r = s.on(c.type, c.from);
            EXPECT_FALSE(any_message(r.out)) << c.type << "\n" << r.out;
            for (int i = 0; i < 5; ++i) {
                int want = before[i] + (posts[i] == c.shown ? 1 : 0);
                EXPECT_EQ(s.rec(posts[i]).rdcount, want)
                    << (asc ? "ascref " : "") << c.type << " from fno " << ReadSite::fno(c.from)
                    << ": read count of " << names[i];
            }
        }
    }
}

TEST(ReadPages, UpdNewRecIsANoticeThatEndsNormally) {
    ReadSite s;
    s.post("first");
    CgiResponse r = s.get("type=updnewrec&id=TEST");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.shows(0)) << r.out;
    EXPECT_NE(r.out.find("아직 기능 준비 중입니다."), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("refresh"), std::string::npos) << r.out;
}

TEST(ReadPages, EmptyBoardListsButHasNoPostToView) {
    ReadSite s;
    CgiResponse list = s.get("id=TEST");
    EXPECT_FALSE(any_message(list.out)) << list.out;
    for (const char* type : {"view", "flink", "vote", "dnfile"}) {
        CgiResponse r = s.get(std::string("type=") + type + "&id=TEST");
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(any_message(r.out)) << type << "\n" << r.out;
        EXPECT_TRUE(r.set_cookies.empty()) << type;
    }
    EXPECT_EQ(file_size("ID_TEST/MR_LIST.cgi"), 2457);
}
