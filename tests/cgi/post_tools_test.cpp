// The template directory switch by request, test-post generation, and the
// shipped posting templates.
#include <unistd.h>

#include <cstddef>

#include "post_fixture.h"

using namespace posttest;

namespace {

// Zeroes the record before looking it up, so that if `find_ID`'s result, which is ignored here, is
// a miss, the fields read as zero instead of stack garbage. The registry file is opened and closed
// on each call, so every read sees what the last request wrote.
_stIDRec stored_entry(const char* id) {
    _stIDRec e;
    memset(&e, 0, sizeof e);
    int fd = open_IDFile();
    find_ID(fd, id, &e);
    close(fd);
    return e;
}

TEST(PostChrpath, SwitchesTheTemplateDirectoryOnlyWhereAllowed) {
    PostSite s(ID_FLAG_prpo);
    CgiResponse r = s.get("type=chrpath&id=test&relpath=skin/blue");
    EXPECT_TRUE(r.shows(0)) << r.out;
    // The request names the board in lower case, but the redirect carries "TEST", so the id is
    // upper-cased before the redirect is built.
    EXPECT_EQ(redirect_url(r), "mirel.cgi?id=TEST&type=list");
    _stIDRec e = stored_entry("TEST");
    EXPECT_NE(e.flags & ID_FLAG_urpath, 0);
    EXPECT_STREQ(e.relpath, "skin/blue");
    // The stored template names stay bare; the directory is joined on loading.
    EXPECT_STREQ(e.edithtml, "mr_edit.html");

    // A switch without `relpath` clears only the urpath flag. The stored directory and the prpo
    // flag stay as they were.
    r = s.get("type=chrpath&id=TEST");
    EXPECT_TRUE(r.shows(0)) << r.out;
    e = stored_entry("TEST");
    EXPECT_EQ(e.flags & ID_FLAG_urpath, 0);
    EXPECT_STREQ(e.relpath, "skin/blue");
    EXPECT_NE(e.flags & ID_FLAG_prpo, 0);

    // This site's board lacks `ID_FLAG_prpo`. The request still ends on message 0, but there is no
    // redirect and the registry file stays byte-for-byte the same.
    PostSite closed;
    const std::string before = read_file("MR_ID.cgi");
    r = closed.get("type=chrpath&id=TEST&relpath=skin");
    EXPECT_TRUE(r.shows(0)) << r.out;
    EXPECT_EQ(redirect_url(r), "");
    EXPECT_EQ(read_file("MR_ID.cgi"), before);
}

TEST(PostChrpath, DirectoryOutsideTheTemplatesIsRefused) {
    PostSite s(ID_FLAG_prpo);
    const std::string before = read_file("MR_ID.cgi");
    // Each value is refused with message 1160. They cover a parent step, an absolute path, a
    // dot-dot inside a path, a board's data folder, the upload folder and a drive path.
    for (const char* dir : {"../etc", "/etc", "skin/../../x", "ID_TEST", "tmp", "./ID_DEFAULT/x",
                            "c:\\skins"}) {
        CgiResponse r = s.get("type=chrpath&id=TEST&relpath=" + url_encode(dir));
        EXPECT_TRUE(r.shows(1160)) << dir << "\n" << r.out;
        EXPECT_EQ(read_file("MR_ID.cgi"), before) << dir;
    }
}

TEST(PostMktestfile, OnlyAnAdministratorMayRunIt) {
    PostSite s;
    OpsBoard open_board(0, "OPEN");   // a board without administrator details
    struct {
        const char* query;
    } cases[] = {
        {"id=TEST"},
        {"id=TEST&name=boss&pass=wrong"},
        {"id=TEST&name=root&pass=secret"},
        {"id=OPEN&name=&pass="},
        {"id=OPEN"},
    };
    // Each query must end on message 0 and add nothing. They cover no login, a wrong password, a
    // name and password that don't belong together, and a board with empty administrator fields.
    for (const auto& c : cases) {
        CgiResponse r = s.get(std::string("type=mktestfile&") + c.query);
        EXPECT_TRUE(r.shows(0)) << c.query << "\n" << r.out;
    }
    EXPECT_EQ(s.head().count, 0);
}

TEST(PostMktestfile, AddsTenThousandNumberedPosts) {
    PostSite s;
    for (int i = 0; i < 5; ++i) s.add("existing");
    CgiResponse r = s.get("type=mktestfile&id=TEST&name=root&pass=kelp");
    // Worked count: the 5 existing posts plus 10000 generated ones give 10005. The generated posts
    // are numbered from 6.
    EXPECT_EQ(s.head().count, 10005);
    _stMRRec first = s.rec(6), last = s.rec(10005);
    EXPECT_STREQ(first.name, "Name6");
    EXPECT_STREQ(first.title, "Test Title of Number 6");
    EXPECT_STREQ(last.title, "Test Title of Number 10005");
    EXPECT_EQ(s.body(6), "Test Title of Number 6");

    size_t lines = 0;
    for (size_t at = r.body.find("<p>Add Test Record Number "); at != std::string::npos;
         at = r.body.find("<p>Add Test Record Number ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 10000u);
    // Record numbers in the progress lines are zero-padded to six digits, so 6 prints as 000006.
    EXPECT_EQ(r.body.compare(0, 35, "\n<p>Add Test Record Number 000006 ["), 0) << r.body.substr(0, 80);
    EXPECT_NE(r.body.find("<p>Add Test Record Number 010005 ["), std::string::npos);
    EXPECT_NE(r.body.find("<p>TOTAL PROCESS TIME ["), std::string::npos);

    // The board administrator may run it as well; the lock is released after a run.
    r = s.get("type=mktestfile&id=TEST&name=boss&pass=secret");
    // A second run by the board administrator adds another 10000 posts, for 20005 in all.
    EXPECT_EQ(s.head().count, 20005);
    r = s.post({{"type", "new"}, {"id", "TEST"}, {"lev", "2"}, {"title", "after"}});
    EXPECT_TRUE(r.shows(5040)) << r.out;
}

TEST(PostMktestfile, StopsAtTheBoardLimit) {
    PostSite s;
    s.add("existing");
    // A board that already counts 999,998 posts takes two more.
    poke32("ID_TEST/MR_LIST.cgi", 1 + offsetof(_stMRHead, count), 999998);
    CgiResponse r = s.get("type=mktestfile&id=TEST&name=root&pass=kelp");
    EXPECT_EQ(s.head().count, 1000000);
    EXPECT_NE(r.body.find("<p>Add Test Record Number 1000000 ["), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("1000001"), std::string::npos);
    // Physical record 3 is the second generated post, so it holds the 1000000th title.
    EXPECT_STREQ(s.rec(3).title, "Test Title of Number 1000000");

    // At the limit a run adds nothing and prints no progress lines, but it still reports its total
    // time.
    r = s.get("type=mktestfile&id=TEST&name=root&pass=kelp");
    EXPECT_EQ(s.head().count, 1000000);
    EXPECT_EQ(r.body.find("<p>Add Test Record Number"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("<p>TOTAL PROCESS TIME ["), std::string::npos);
}

// The shipped edit and password templates render every posting step.
TEST(PostShipped, FormsRenderWithoutAMessagePage) {
    PostSite s(0, true);
    s.add("first post", 0, "pw", "text");
    const char* const queries[] = {
        "type=new&id=TEST",        "type=reply&id=TEST&fno=1", "type=edit&id=TEST&fno=1",
        "type=del&id=TEST&fno=1",  "type=adnew&id=TEST",       "type=edit&id=TEST&fno=1&lev=1&chkpass=pw",
    };
    for (const char* q : queries) {
        CgiResponse r = s.get(q);
        EXPECT_EQ(r.status, 0) << q;
        EXPECT_EQ(r.out.find("Message No.<B>"), std::string::npos) << q << "\n" << r.out;
        // Each form must carry the `lev` field and the version trailer. A page that misses either
        // one has not rendered fully.
        EXPECT_NE(r.body.find("name=\"lev\""), std::string::npos) << q << "\n" << r.body;
        EXPECT_NE(r.body.find("Mirel Ver."), std::string::npos) << q;
    }
    // The edit form submits the post as it stands.
    CgiResponse r = s.get("type=edit&id=TEST&fno=1&lev=1&chkpass=pw");
    EXPECT_NE(r.body.find("first post"), std::string::npos) << r.body;
}

}  // namespace
