// New posts and replies through the program: the form step, the save step
// with its rules for titles, field widths, passwords, cookies and addresses,
// uploads, the administrator gate and the reply's place in its thread.
#include <sys/stat.h>

#include <cstdlib>

#include "post_fixture.h"

using namespace posttest;

namespace {

// Concatenates n copies of s; an n of zero or less gives an empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(PostNew, WithoutLevTheFormComesAtOncePrefilledFromCookies) {
    PostSite s;
    CgiResponse r = s.get("type=new&id=TEST");
    // Without lev the form comes at once: nothing is checked, chkpass and chkname are empty, and
    // no fno field appears because none was requested.
    EXPECT_EQ(page(r), "EDIT[||||]" + hidden("type", "new") + hidden("id", "TEST") +
                           hidden("chkpass", "") + hidden("chkname", "") + hidden("lev", "2"))
        << r.out;

    // The remembered visitor fills the form, each value cut to its field; the
    // password is in the record but the new-post form does not show it.
    s.site.cookies = {{"uid", repeat("n", 40)}, {"upass", "pw"}, {"uemail", "a@b.kr"},
                      {"uhome", "www.example.kr"}};
    // The 40-character uid cookie is cut to the 30-character name field; the title stays empty,
    // and the remembered e-mail and home page fill their places.
    r = s.get("type=new&id=TEST&lev=1");
    EXPECT_EQ(page(r).substr(0, page(r).find('<')), "EDIT[|" + repeat("n", 30) + "||a@b.kr|www.example.kr]")
        << r.out;
    // Showing the form stores nothing.
    EXPECT_EQ(s.head().count, 0);
}

TEST(PostNew, UnknownStepIsRefused) {
    PostSite s;
    CgiResponse r = s.get("type=new&id=TEST&lev=7");
    // An unknown step shows message 0 and writes no record.
    EXPECT_TRUE(r.shows(0)) << r.out;
    EXPECT_EQ(s.head().count, 0);
}

TEST(PostNew, SaveStoresTheFormRemembersTheVisitorAndRedirects) {
    PostSite s;
    s.site.keep_cookies = false;
    CgiResponse r = s.post({{"type", "new"}, {"id", "TEST"}, {"lev", "2"}, {"title", "First"},
                            {"text", "Hello <b>board</b>\nline two"}, {"name", "kim"},
                            {"email", "kim@example.kr"}, {"home", "example.kr"}, {"pass", "pw"}});
    EXPECT_TRUE(r.shows(5040)) << r.out;
    EXPECT_EQ(redirect_url(r), "mirel.cgi?id=TEST&fno=1");
    // Four cookies, in this order, remember the visitor; only the password cookie carries
    // HttpOnly.
    EXPECT_EQ(r.set_cookies, (std::vector<std::string>{"uid=kim;", "upass=pw; HttpOnly;",
                                                      "uemail=kim@example.kr;", "uhome=example.kr;"}));
    _stMRRec rec = s.rec(1);
    EXPECT_STREQ(rec.title, "First");
    EXPECT_STREQ(rec.name, "kim");
    EXPECT_STREQ(rec.pass, "pw");
    EXPECT_STREQ(rec.email, "kim@example.kr");
    EXPECT_STREQ(rec.home, "example.kr");
    // No refmail field was sent, so the flag stays clear; lev 0 marks a top post.
    EXPECT_EQ(rec.flags & MR_FLAG_refmail, 0);
    EXPECT_EQ(rec.lev, 0);
    // Posts may carry HTML: the body is stored as sent.
    EXPECT_EQ(s.body(1), "Hello <b>board</b>\nline two");
    EXPECT_EQ(s.head().count, 1);
}

TEST(PostNew, RedirectCarriesTheTemplateEncoded) {
    PostSite s;
    CgiResponse r = s.post({{"type", "new"}, {"id", "test"}, {"lev", "2"}, {"title", "t"},
                            {"html", "skin/a b&c.html"}});
    EXPECT_TRUE(r.shows(5040)) << r.out;
    // The request said "test" but the redirect uses the board's stored spelling TEST; the template
    // goes before fno with the space as %20 and the ampersand as %26, the slash left as is.
    EXPECT_EQ(redirect_url(r), "mirel.cgi?id=TEST&html=skin/a%20b%26c.html&fno=1");
}

TEST(PostNew, TitleComesFromTheFirstWordOfTheText) {
    // 45 two-byte characters: 90 bytes, one more than a title taken from the
    // text may have; the cut keeps whole characters.
    const std::string han45 = repeat("가", 45);
    // An empty or blank title takes the text up to the first space, so a newline does not end it;
    // 200 letters stop at 89 bytes; 45 two-byte characters make 90 bytes, so 44 whole ones (88
    // bytes) are kept; a leading space gives an empty first word and so an empty title; a given
    // title keeps its spaces; a 150-character title is cut to 100.
    struct {
        std::string title, text;
        std::string stored;
    } cases[] = {
        {"", "Hello world", "Hello"},
        {" \t ", "first\nsecond line", "first\nsecond"},
        {"", repeat("a", 200), repeat("a", 89)},
        {"", han45 + " x", repeat("가", 44)},
        {"", " leading space", ""},
        {"  kept  ", "text", "  kept  "},
        {repeat("t", 150), "", repeat("t", 100)},
    };
    for (const auto& c : cases) {
        PostSite s;
        Fields f = {{"type", "new"}, {"id", "TEST"}, {"lev", "2"}, {"title", c.title}};
        // An empty text is left out of the request altogether.
        if (!c.text.empty()) f.push_back({"text", c.text});
        CgiResponse r = s.post(f);
        ASSERT_TRUE(r.shows(5040)) << c.title << "/" << c.text << "\n" << r.out;
        EXPECT_EQ(std::string(s.rec(1).title), c.stored) << c.title << "/" << c.text;
    }
}

TEST(PostNew, BlankTitleAndTextSaveNothing) {
    // The text is empty, blank or not sent; with a blank title each case is refused with 1330,
    // nothing is stored and no cookie is set.
    for (const char* text : std::vector<const char*>{"", "   \t  ", nullptr}) {
        PostSite s;
        Fields f = {{"type", "new"}, {"id", "TEST"}, {"lev", "2"}, {"title", "  "}, {"pass", "pw"}};
        if (text) f.push_back({"text", text});
        CgiResponse r = s.post(f);
        EXPECT_TRUE(r.shows(1330)) << r.out;
        EXPECT_EQ(s.head().count, 0);
        EXPECT_TRUE(r.set_cookies.empty());
    }
}

TEST(PostNew, FieldsAndCookiesAreCutToTheFieldWidths) {
    PostSite s;
    s.site.keep_cookies = false;
    CgiResponse r = s.post({{"type", "new"}, {"id", "TEST"}, {"lev", "2"}, {"title", "t"},
                            {"name", repeat("n", 40)}, {"pass", repeat("p", 25)},
                            {"email", repeat("e", 50)}, {"home", repeat("h", 70)}});
    ASSERT_TRUE(r.shows(5040)) << r.out;
    _stMRRec rec = s.rec(1);
    // The stored widths are name 30, password 20, e-mail 40 and home page 60; the cookies carry
    // the same cut values.
    EXPECT_EQ(std::string(rec.name), repeat("n", 30));
    EXPECT_EQ(std::string(rec.pass), repeat("p", 20));
    EXPECT_EQ(std::string(rec.email), repeat("e", 40));
    EXPECT_EQ(std::string(rec.home), repeat("h", 60));
    EXPECT_EQ(r.set_cookies,
              (std::vector<std::string>{"uid=" + repeat("n", 30) + ";", "upass=" + repeat("p", 20) + "; HttpOnly;",
                                        "uemail=" + repeat("e", 40) + ";",
                                        "uhome=" + repeat("h", 60) + ";"}));
}

TEST(PostNew, WithoutPasswordThePostTakesTheAdministratorsWhichIsNeverHandedOut) {
    PostSite s;
    s.site.keep_cookies = false;
    CgiResponse r = s.post({{"type", "new"}, {"id", "TEST"}, {"lev", "2"}, {"title", "t"},
                            {"name", "lee"}, {"refmail", "on"}});
    ASSERT_TRUE(r.shows(5040)) << r.out;
    // The stored password is the administrator's, and refmail "on" sets the flag.
    EXPECT_STREQ(s.rec(1).pass, "secret");
    EXPECT_NE(s.rec(1).flags & MR_FLAG_refmail, 0);
    // Only the name is remembered: no upass cookie hands out the administrator password, and no
    // e-mail or home page was sent.
    EXPECT_EQ(r.set_cookies, (std::vector<std::string>{"uid=lee;"}));
}

TEST(PostNew, PosterAddressIsStoredAsFourBytes) {
    // Missing parts of a dotted address are zero; 300 does not fit a byte and is stored as 300 -
    // 256 = 44; an empty address and plain IPv6 give zeros; an IPv4-mapped address, its ffff
    // prefix in either case, gives its IPv4 tail, while fe80::1:2.3 has no such prefix and gives
    // zeros.
    struct {
        const char* remote;
        uint8_t ip[4];
    } cases[] = {
        {"192.168.1.20", {192, 168, 1, 20}},
        {"10.1", {10, 1, 0, 0}},
        {"300.2.3.4", {44, 2, 3, 4}},
        {"", {0, 0, 0, 0}},
        {"2001:db8::1", {0, 0, 0, 0}},
        {"fe80::1:2.3", {0, 0, 0, 0}},
        {"::ffff:1.2.3.4", {1, 2, 3, 4}},
        {"::FFFF:172.16.0.9", {172, 16, 0, 9}},
    };
    for (const auto& c : cases) {
        PostSite s;
        s.site.env["REMOTE_ADDR"] = c.remote;
        CgiResponse r = s.post({{"type", "new"}, {"id", "TEST"}, {"lev", "2"}, {"title", "t"}});
        ASSERT_TRUE(r.shows(5040)) << c.remote << "\n" << r.out;
        _stMRRec rec = s.rec(1);
        EXPECT_EQ(std::vector<int>(rec.ip, rec.ip + 4), std::vector<int>(c.ip, c.ip + 4)) << c.remote;
    }
}

TEST(PostNew, TwoAttachmentsAreStoredByteForByte) {
    PostSite s;
    // The length 23 is given because the literal holds a NUL byte; NUL, 0xff, CR LF and a
    // boundary-like line all have to come back byte for byte.
    std::string a("\x00\x01\r\n--boundary-like\r\n\xff\xfe", 23);
    a += repeat("binary", 5000);
    const std::string b = "second file\r\n";
    CgiResponse r = s.site.post_multipart(
        {{"type", "new"}, {"id", "TEST"}, {"lev", "2"}, {"title", "files"}, {"text", "see"}},
        {{"file", "C:\\docs\\photo.jpg", a}, {"exfile", "notes.txt", b}});
    ASSERT_TRUE(r.shows(5040)) << r.out;
    _stMRRec rec = s.rec(1);
    // The Windows-style path is cut to its base name.
    EXPECT_STREQ(rec.file, "photo.jpg");
    EXPECT_EQ(rec.filebyte, (int32_t)a.size());
    EXPECT_STREQ(rec.exfile, "notes.txt");
    EXPECT_EQ(rec.exfilebyte, (int32_t)b.size());
    EXPECT_EQ(read_file("ID_TEST/UP_FILES/photo.jpg"), a);
    EXPECT_EQ(read_file("ID_TEST/UP_FILES/notes.txt"), b);

    // A second post with a file of the same name gets a name of its own, and
    // nothing of the uploads stays behind in the transit folder.
    r = s.site.post_multipart({{"type", "new"}, {"id", "TEST"}, {"lev", "2"}, {"title", "again"}},
                              {{"file", "photo.jpg", "other"}});
    ASSERT_TRUE(r.shows(5040)) << r.out;
    // The clash with the stored photo.jpg is resolved by adding (1) before the extension; the
    // first file keeps its content.
    EXPECT_STREQ(s.rec(2).file, "photo(1).jpg");
    EXPECT_EQ(read_file("ID_TEST/UP_FILES/photo(1).jpg"), "other");
    EXPECT_EQ(read_file("ID_TEST/UP_FILES/photo.jpg"), a);
    // The shell command exits 0 only when find lists no regular file under tmp.
    int left = system("test -z \"$(find tmp -type f 2>/dev/null)\"");
    EXPECT_EQ(left, 0) << "uploads left in tmp/";
}

TEST(PostNew, AdministratorOnlyBoardAsksForTheLogin) {
    PostSite s(ID_FLAG_allowsel);
    s.add("existing");
    // No login: the password page, asking for step 1.
    CgiResponse r = s.get("type=new&id=TEST");
    // Without a login the password page asks for step 1.
    EXPECT_EQ(page(r), "PASS" + hidden("type", "new") + hidden("id", "TEST") + hidden("lev", "1") +
                           hidden("fno", "1"))
        << r.out;
    // The adid cookie now holds "$", the value the clearing cookies below also set.
    EXPECT_EQ(s.site.cookies["adid"], "$");

    // Wrong credentials end with the administrator-only message and clear the login.
    s.site.cookies.clear();
    r = s.get("type=new&id=TEST&lev=1&chkname=boss&chkpass=wrong");
    EXPECT_TRUE(r.shows(0)) << r.out;
    const std::vector<std::string> cleared = {"adid=$; HttpOnly;", "adname=$; HttpOnly;",
                                              "adpass=$; HttpOnly;"};
    std::vector<std::string> twice = cleared;
    twice.insert(twice.end(), cleared.begin(), cleared.end());
    // Wrong credentials send the three clearing cookies twice, each HttpOnly.
    EXPECT_EQ(r.set_cookies, twice);

    // The board administrator's credentials log in and show the form.
    s.site.cookies.clear();
    // The board administrator's name and password log in: the form appears and the three
    // administrator cookies are set.
    r = s.get("type=new&id=TEST&lev=1&chkname=boss&chkpass=secret");
    EXPECT_EQ(page(r).substr(0, 10), "EDIT[||||]") << r.out;
    EXPECT_EQ(s.site.cookies["adid"], "TEST");
    EXPECT_EQ(s.site.cookies["adname"], "boss");
    EXPECT_EQ(s.site.cookies["adpass"], "secret");

    // From now on the cookies skip the password page and travel in the form.
    r = s.get("type=new&id=TEST");
    // The cookies let the form appear without the password page, and its hidden fields carry the
    // administrator's name and password on to the save.
    EXPECT_EQ(page(r), "EDIT[||||]" + hidden("type", "new") + hidden("id", "TEST") +
                           hidden("chkpass", "secret") + hidden("chkname", "boss") +
                           hidden("lev", "2") + hidden("fno", "1"))
        << r.out;
    r = s.post({{"type", "new"}, {"id", "TEST"}, {"lev", "2"}, {"title", "by admin"}});
    EXPECT_TRUE(r.shows(5040)) << r.out;
    EXPECT_STREQ(s.rec(2).title, "by admin");

    // A save without any login is refused and stores nothing.
    s.site.cookies.clear();
    // With no cookies and no credentials the save is refused with 0; the count stays at the two
    // earlier posts.
    r = s.post({{"type", "new"}, {"id", "TEST"}, {"lev", "2"}, {"title", "intruder"}});
    EXPECT_TRUE(r.shows(0)) << r.out;
    EXPECT_EQ(s.head().count, 2);
}

TEST(PostNew, RootLoginWritesOnEveryAdministratorOnlyBoard) {
    PostSite s(ID_FLAG_allowsel);
    // An adid of "-" with the root name logs in on any board with this flag.
    s.site.cookies = {{"adid", "-"}, {"adname", "root"}, {"adpass", "kelp"}};
    CgiResponse r = s.post({{"type", "new"}, {"id", "TEST"}, {"lev", "2"}, {"title", "root post"}});
    EXPECT_TRUE(r.shows(5040)) << r.out;
    // Another board's administrator is not this board's.
    s.site.cookies = {{"adid", "DEFAULT"}, {"adname", "admin"}, {"adpass", "tulip"}};
    r = s.post({{"type", "new"}, {"id", "TEST"}, {"lev", "2"}, {"title", "other"}});
    EXPECT_TRUE(r.shows(0)) << r.out;
    EXPECT_EQ(s.head().count, 1);
}

TEST(PostNew, AdnewGoesThroughTheGateOnAnOpenBoard) {
    PostSite s;
    // On a board without the flag, adnew still stops at the password page asking for step 1.
    CgiResponse r = s.get("type=adnew&id=TEST");
    EXPECT_EQ(page(r), "PASS" + hidden("type", "adnew") + hidden("id", "TEST") + hidden("lev", "1"))
        << r.out;
    // The board administrator's name and password in the save request pass the gate.
    r = s.post({{"type", "adnew"}, {"id", "TEST"}, {"lev", "2"}, {"chkname", "boss"},
                {"chkpass", "secret"}, {"title", "ok"}});
    EXPECT_TRUE(r.shows(5040)) << r.out;
}

TEST(PostReply, FormCarriesTheParentAndSaveHangsTheReplyUnderIt) {
    PostSite s;
    long parent = s.add("Parent <i>title</i>");
    // The reply form shows the parent's title as stored, markup included, and carries the parent's
    // slot as fno.
    CgiResponse r = s.get("type=reply&id=TEST&fno=1");
    EXPECT_EQ(page(r), "EDIT[Parent <i>title</i>||||]" + hidden("type", "reply") + hidden("id", "TEST") +
                           hidden("chkpass", "") + hidden("chkname", "") + hidden("lev", "2") +
                           hidden("fno", "1"))
        << r.out;

    // A save sent as linknew also stores a reply, with message 5050.
    r = s.post({{"type", "linknew"}, {"id", "TEST"}, {"fno", "1"}, {"lev", "2"},
                {"title", "Re: parent"}, {"text", "answer"}});
    EXPECT_TRUE(r.shows(5050)) << r.out;
    EXPECT_EQ(redirect_url(r), "mirel.cgi?id=TEST&fno=2");
    _stMRRec reply = s.rec(2);
    // The reply points up to the parent's file position and sits one level below it, and the
    // parent's first_link now points to the reply.
    EXPECT_EQ(reply.parent_link, MR_FNo2FPtr(parent));
    EXPECT_EQ(reply.lev, 1);
    EXPECT_EQ(s.rec(1).first_link, MR_FNo2FPtr(2));
    EXPECT_EQ(s.body(2), "answer");
}

TEST(PostReply, RedirectKeepsTheRequestsOwnBoardName) {
    PostSite s;
    s.add("p");
    // The redirect keeps the request's lowercase "test", unlike a new post's redirect, which uses
    // the board's spelling.
    CgiResponse r = s.get("type=reply&id=test&fno=1&lev=2&title=re");
    EXPECT_TRUE(r.shows(5050)) << r.out;
    EXPECT_EQ(redirect_url(r), "mirel.cgi?id=test&fno=2");
}

TEST(PostReply, OnABoardWithoutReplyTreesTheRedirectNamesTheThreadTop) {
    PostSite s(ID_FLAG_nrl);
    s.add("other thread");
    long top = s.add("top");
    long mid = s.add("mid", top);
    CgiResponse r = s.post({{"type", "reply"}, {"id", "TEST"}, {"fno", std::to_string(mid)},
                            {"lev", "2"}, {"title", "deep"}});
    EXPECT_TRUE(r.shows(5050)) << r.out;
    EXPECT_EQ(redirect_url(r), "mirel.cgi?id=TEST&fno=" + std::to_string(top));
    // mid is a reply to top, so the reply to it lands at level 2 in slot 4 while the redirect goes
    // to top.
    EXPECT_EQ(s.rec(4).lev, 2);
}

TEST(PostReply, AuthorWhoAskedForItGetsAReplyMail) {
    PostSite s;
    const std::string mailbox = s.site.path() + "/mailbox";
    const std::string mailer = s.site.path() + "/fake-sendmail";
    // The fake mailer copies its standard input into the mailbox file, and MIREL_SENDMAIL points
    // the program at it.
    write_file(mailer, "#!/bin/sh\ncat > '" + mailbox + "'\n");
    chmod(mailer.c_str(), 0755);
    s.site.env["MIREL_SENDMAIL"] = mailer;

    CgiResponse r = s.post({{"type", "new"}, {"id", "TEST"}, {"lev", "2"}, {"title", "question"},
                            {"email", "asker@example.kr"}, {"pass", "pw"}, {"refmail", "1"}});
    ASSERT_TRUE(r.shows(5040)) << r.out;
    // Saving the question itself sends no mail.
    EXPECT_FALSE(file_exists(mailbox));
    r = s.post({{"type", "reply"}, {"id", "TEST"}, {"fno", "1"}, {"lev", "2"}, {"title", "answer"},
                {"text", "the reply body"}});
    ASSERT_TRUE(r.shows(5050)) << r.out;
    std::string mail = read_file(mailbox);
    // A reply to a post with refmail set is mailed to the stored e-mail address and carries the
    // reply body.
    EXPECT_NE(mail.find("To: asker@example.kr\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("the reply body"), std::string::npos) << mail;
}

}  // namespace
