// Deleting a post through the program: the password page as the only
// confirmation, the post and its files removed, and where the list goes next.
#include "post_fixture.h"

using namespace posttest;

namespace {

TEST(PostDel, PasswordPageThenDeleteWithItsFiles) {
    PostSite s;
    CgiResponse r = s.site.post_multipart(
        {{"type", "new"}, {"id", "TEST"}, {"lev", "2"}, {"title", "doomed"}, {"pass", "pw"}},
        {{"file", "a.txt", "first"}, {"exfile", "b.txt", "second"}});
    ASSERT_TRUE(r.shows(5040)) << r.out;
    s.add("stays");

    // The hidden board ID is the board's own spelling.
    r = s.get("type=del&id=test&fno=1");
    EXPECT_EQ(page(r), "PASS" + hidden("type", "del") + hidden("id", "TEST") + hidden("lev", "1") +
                           hidden("fno", "1"))
        << r.out;

    for (const char* q : {"lev=1&chkpass=bad", "lev=2&chkpass=pw", "lev=1"}) {
        r = s.get(std::string("type=del&id=TEST&fno=1&") + q);
        EXPECT_TRUE(r.shows(1070)) << q << "\n" << r.out;
    }
    EXPECT_EQ(s.head().count, 2);

    r = s.get("type=del&id=TEST&fno=1&lev=1&chkpass=pw");
    EXPECT_TRUE(r.shows(5070)) << r.out;
    EXPECT_EQ(s.head().count, 1);
    EXPECT_EQ(s.rec(1).serial, 0u);
    EXPECT_FALSE(file_exists("ID_TEST/UP_FILES/a.txt"));
    EXPECT_FALSE(file_exists("ID_TEST/UP_FILES/b.txt"));
    EXPECT_STREQ(s.rec(2).title, "stays");
    EXPECT_TRUE(s.get("type=del&id=TEST&fno=1&lev=1&chkpass=pw").shows(3751));
}

TEST(PostDel, EmptyBoardHasNothingToDelete) {
    PostSite s;
    EXPECT_TRUE(s.get("type=del&id=TEST&lev=1&chkpass=pw").shows(1090));
}

TEST(PostDel, RedirectNamesThePostAfterTheDeletedOneInDisplayOrder) {
    // Three threads: 1 oldest, 3 newest. The next display number is the
    // newer thread; deleting the newest leaves the list at its head.
    struct {
        uint8_t flags;
        long del;
        std::string url;
    } cases[] = {
        {0, 2, "mirel.cgi?id=TEST&fno=3"},
        {0, 1, "mirel.cgi?id=TEST&fno=2"},
        {0, 3, "mirel.cgi?id=TEST"},
        {ID_FLAG_ascend, 2, "mirel.cgi?id=TEST&fno=3"},
        {ID_FLAG_ascend, 3, "mirel.cgi?id=TEST"},
    };
    for (const auto& c : cases) {
        PostSite s(c.flags);
        for (const char* t : {"one", "two", "three"}) s.add(t);
        CgiResponse r = s.get("type=del&id=TEST&lev=1&chkpass=pw&fno=" + std::to_string(c.del));
        EXPECT_TRUE(r.shows(5070)) << r.out;
        EXPECT_EQ(redirect_url(r), c.url) << (int)c.flags << "/" << c.del;
    }
}

TEST(PostDel, DeletedTopPostsRepliesMoveUp) {
    PostSite s;
    long top = s.add("top");
    long reply = s.add("reply", top);
    CgiResponse r = s.get("type=del&id=TEST&lev=1&chkpass=pw&fno=" + std::to_string(top));
    EXPECT_TRUE(r.shows(5070)) << r.out;
    EXPECT_EQ(s.rec(reply).lev, 0);
    EXPECT_EQ(s.rec(reply).parent_link, 0);
    EXPECT_EQ(s.head().count, 1);
}

TEST(PostDel, BoardWithoutReplyTrees) {
    PostSite s(ID_FLAG_nrl);
    long a = s.add("a");
    long top = s.add("top");
    long reply = s.add("reply", top);
    long c = s.add("c");
    (void)a;

    // A top post with replies stays: its replies could not be reached.
    CgiResponse r = s.get("type=del&id=TEST&lev=1&chkpass=pw&fno=" + std::to_string(top));
    EXPECT_TRUE(r.shows(0)) << r.out;
    EXPECT_EQ(s.head().count, 4);

    // A reply: the list goes to its thread.
    r = s.get("type=del&id=TEST&lev=1&chkpass=pw&fno=" + std::to_string(reply));
    EXPECT_TRUE(r.shows(5070)) << r.out;
    EXPECT_EQ(redirect_url(r), "mirel.cgi?id=TEST&fno=" + std::to_string(top));

    // A top post without replies is its own thread top: the list goes to the
    // next thread instead of the post just deleted.
    r = s.get("type=del&id=TEST&lev=1&chkpass=pw&fno=" + std::to_string(top));
    EXPECT_TRUE(r.shows(5070)) << r.out;
    EXPECT_EQ(redirect_url(r), "mirel.cgi?id=TEST&fno=" + std::to_string(c));
    EXPECT_EQ(s.head().count, 2);
}

TEST(PostDel, AdministratorOnlyBoardDeletesThroughAddel) {
    PostSite s(ID_FLAG_allowsel);
    s.add("one");
    s.add("two");
    CgiResponse r = s.get("type=del&id=TEST&fno=1&lev=1&chkpass=pw");
    EXPECT_TRUE(r.shows(5030)) << r.out;

    // Without a login: the password page; with wrong credentials: refused.
    r = s.get("type=addel&id=TEST&fno=1");
    EXPECT_EQ(page(r).substr(0, 4), "PASS") << r.out;
    r = s.get("type=addel&id=TEST&fno=1&lev=1&chkname=boss&chkpass=pw");
    EXPECT_TRUE(r.shows(0)) << r.out;
    EXPECT_EQ(s.head().count, 2);

    // A login in the cookies deletes at once; a step other than 1 is refused.
    s.site.cookies = {{"adid", "TEST"}, {"adname", "boss"}, {"adpass", "secret"}};
    EXPECT_TRUE(s.get("type=addel&id=TEST&fno=1&lev=2").shows(1140));
    EXPECT_EQ(s.head().count, 2);
    r = s.get("type=addel&id=TEST&fno=1");
    EXPECT_TRUE(r.shows(5070)) << r.out;
    EXPECT_EQ(redirect_url(r), "mirel.cgi?id=TEST&fno=2");
    EXPECT_EQ(s.head().count, 1);
}

}  // namespace
