// Editing a post through the program: the password page, the form, the save
// that keeps what the form does not carry, and the administrator's way in.
#include <cstddef>

#include "post_fixture.h"

using namespace posttest;

namespace {

// Writes a 32-bit value straight into the list file at slot fno's position, as MR_FNo2FPtr gives
// it, plus the field's offset, so a counter can be set without going through the program.
void set_counter(long fno, size_t offset, int32_t value) {
    poke32("ID_TEST/MR_LIST.cgi", MR_FNo2FPtr(fno) + (long)offset, value);
}

TEST(PostEdit, PasswordPageFormAndSave) {
    PostSite s;
    s.add("Old title", 0, "pw", "old body");
    // Posts added through the store start with zero counters; nonzero values here show whether the
    // save keeps them.
    set_counter(1, offsetof(_stMRRec, rdcount), 7);
    set_counter(1, offsetof(_stMRRec, vocount), 3);
    // A copy taken before any edit, so serial and date can be checked as unchanged after the save.
    const _stMRRec before = s.rec(1);

    // Without lev the handler stops at the password page, which asks for step 1 and passes the
    // board and slot on as hidden fields.
    CgiResponse r = s.get("type=edit&id=TEST&fno=1");
    EXPECT_EQ(page(r), "PASS" + hidden("type", "edit") + hidden("id", "TEST") + hidden("lev", "1") +
                           hidden("fno", "1"))
        << r.out;

    // Step 1 with the right password shows the form filled from the record; the checked password
    // and name travel on as hidden fields with lev 2, so the save step can check them again.
    r = s.get("type=edit&id=TEST&fno=1&lev=1&chkpass=pw&chkname=me");
    EXPECT_EQ(page(r), "EDIT[Old title|hong|pw||]" + hidden("type", "edit") + hidden("id", "TEST") +
                           hidden("chkpass", "pw") + hidden("chkname", "me") + hidden("lev", "2") +
                           hidden("fno", "1"))
        << r.out;

    // The form leaves out e-mail, home page, password and text: the first
    // three are cleared or defaulted, the body stays.
    r = s.post({{"type", "edit"}, {"id", "TEST"}, {"fno", "1"}, {"lev", "2"}, {"chkpass", "pw"},
                {"title", "New title"}, {"name", "kim"}});
    EXPECT_TRUE(r.shows(5060)) << r.out;
    EXPECT_EQ(redirect_url(r), "mirel.cgi?id=TEST&fno=1");
    _stMRRec after = s.rec(1);
    EXPECT_STREQ(after.title, "New title");
    EXPECT_STREQ(after.name, "kim");
    EXPECT_STREQ(after.email, "");
    // With no pass in the form the post takes the board administrator's password, as a new post
    // without one does.
    EXPECT_STREQ(after.pass, "secret");
    EXPECT_EQ(s.body(1), "old body");
    EXPECT_EQ(after.rdcount, 7);
    EXPECT_EQ(after.vocount, 3);
    EXPECT_EQ(after.serial, before.serial);
    EXPECT_EQ(after.date, before.date);
    EXPECT_EQ(s.head().count, 1);

    // A text in the form replaces the body.
    r = s.post({{"type", "edit"}, {"id", "TEST"}, {"fno", "1"}, {"lev", "2"}, {"chkpass", "secret"},
                {"title", "t"}, {"text", "new body"}, {"pass", "pw2"}});
    // This save checks chkpass against the administrator password the first save stored, so the
    // old post password would no longer open the post.
    EXPECT_TRUE(r.shows(5060)) << r.out;
    EXPECT_EQ(s.body(1), "new body");
    EXPECT_STREQ(s.rec(1).pass, "pw2");
}

// Covers a wrong password at either step, a password differing only in case, a missing password
// and an unknown step; each is refused with 1070 and the title stays.
TEST(PostEdit, WrongPasswordOrStepChangesNothing) {
    PostSite s;
    s.add("keep", 0, "pw");
    struct {
        const char* query;
        int msg;
    } cases[] = {
        {"lev=1&chkpass=bad", 1070},
        {"lev=2&chkpass=bad&title=changed", 1070},
        {"lev=2&chkpass=PW&title=changed", 1070},
        {"lev=2&title=changed", 1070},
        {"lev=3&chkpass=pw&title=changed", 1070},
    };
    for (const auto& c : cases) {
        CgiResponse r = s.get(std::string("type=edit&id=TEST&fno=1&") + c.query);
        EXPECT_TRUE(r.shows(c.msg)) << c.query << "\n" << r.out;
        EXPECT_STREQ(s.rec(1).title, "keep") << c.query;
    }
}

// No fno is given and the board has no posts, so there is no record to check a password against.
TEST(PostEdit, EmptyBoardHasNothingToEdit) {
    PostSite s;
    CgiResponse r = s.get("type=edit&id=TEST&lev=1&chkpass=pw");
    EXPECT_TRUE(r.shows(1020)) << r.out;
}

// The 25-character password is cut to the 20-character field when saved. Compared at that width,
// both the 25- and the 20-character inputs match, while 19 characters fall short of the stored 20
// and are refused.
TEST(PostEdit, PasswordsAreComparedAtTheirStoredWidth) {
    PostSite s;
    const std::string long_pass(25, 'p');
    CgiResponse r = s.post({{"type", "new"}, {"id", "TEST"}, {"lev", "2"}, {"title", "t"},
                            {"pass", long_pass}});
    ASSERT_TRUE(r.shows(5040)) << r.out;
    // The password typed at saving time opens the post, and so does its stored form.
    for (const std::string& given : {long_pass, std::string(20, 'p')}) {
        r = s.get("type=edit&id=TEST&fno=1&lev=1&chkpass=" + given);
        EXPECT_EQ(page(r).substr(0, 6), "EDIT[t") << given << "\n" << r.out;
    }
    r = s.get("type=edit&id=TEST&fno=1&lev=1&chkpass=" + std::string(19, 'p'));
    EXPECT_TRUE(r.shows(1070)) << r.out;
}

TEST(PostEdit, PostWithoutAnyPasswordCannotBeOpenedWithEmptyFields) {
    // A board without administrator details: a post saved without password
    // has an empty one.
    PostSite s;
    // A second board without administrator details, so the post's empty password is not replaced
    // by an administrator's.
    OpsBoard open_board(0, "OPEN");
    CgiResponse r = s.post({{"type", "new"}, {"id", "OPEN"}, {"lev", "2"}, {"title", "nopass"}});
    ASSERT_TRUE(r.shows(5040)) << r.out;
    // No password, an empty one, and an empty one at the save step are all refused, for edit and
    // delete alike; the title check afterwards shows the save with title taken changed nothing.
    for (const char* q : {"lev=1", "lev=1&chkpass=", "lev=2&chkpass=&title=taken"}) {
        r = s.get(std::string("type=edit&id=OPEN&fno=1&") + q);
        EXPECT_TRUE(r.shows(1070)) << q << "\n" << r.out;
        r = s.get(std::string("type=del&id=OPEN&fno=1&") + q);
        EXPECT_TRUE(r.shows(1070)) << q << "\n" << r.out;
    }
    EXPECT_STREQ(open_board.load(MR_FNo2FPtr(1)).title, "nopass");
}

TEST(PostEdit, RequestValuesInHiddenFieldsAreEscaped) {
    PostSite s;
    s.add("t", 0, "pw");
    CgiResponse r = s.get("type=edit&id=TEST&fno=1&lev=1&chkpass=pw&chkname=" +
                          url_encode("\"><script>x</script>"));
    // The chkname value is echoed into a hidden field: the quote becomes &#34; and the angle
    // brackets become entities, so the value cannot close the attribute.
    EXPECT_NE(page(r).find(hidden("chkname", "&#34;&gt;&lt;script&gt;x&lt;/script&gt;")),
              std::string::npos)
        << r.out;
    // The raw tag must appear nowhere in the body, not only in the hidden field.
    EXPECT_EQ(r.body.find("<script>"), std::string::npos);
}

TEST(PostEdit, NewAttachmentReplacesTheOldOneAndTheOtherStays) {
    PostSite s;
    CgiResponse r = s.site.post_multipart(
        {{"type", "new"}, {"id", "TEST"}, {"lev", "2"}, {"title", "t"}, {"pass", "pw"}},
        {{"file", "a.txt", "first"}, {"exfile", "b.txt", "second"}});
    ASSERT_TRUE(r.shows(5040)) << r.out;
    // Only the first attachment part is sent: it replaces a.txt, whose file is removed, while the
    // second attachment and its file stay.
    r = s.site.post_multipart({{"type", "edit"}, {"id", "TEST"}, {"fno", "1"}, {"lev", "2"},
                               {"chkpass", "pw"}, {"title", "t2"}, {"pass", "pw"}},
                              {{"file", "c.txt", "third"}});
    ASSERT_TRUE(r.shows(5060)) << r.out;
    _stMRRec rec = s.rec(1);
    EXPECT_STREQ(rec.file, "c.txt");
    // 5 is the length of "third", the new upload's content.
    EXPECT_EQ(rec.filebyte, 5);
    EXPECT_STREQ(rec.exfile, "b.txt");
    EXPECT_FALSE(file_exists("ID_TEST/UP_FILES/a.txt"));
    EXPECT_EQ(read_file("ID_TEST/UP_FILES/c.txt"), "third");
    EXPECT_EQ(read_file("ID_TEST/UP_FILES/b.txt"), "second");
}

TEST(PostEdit, AdministratorOnlyBoardEditsThroughAdedit) {
    PostSite s(ID_FLAG_allowsel);
    s.add("post", 0, "pw", "text");
    s.site.cookies = {{"adid", "TEST"}, {"adname", "boss"}, {"adpass", "secret"}};
    // On an administrator-only board the plain edit is refused with 5020, even with the post
    // password and an administrator login in the cookies.
    CgiResponse r = s.get("type=edit&id=TEST&fno=1&lev=1&chkpass=pw");
    EXPECT_TRUE(r.shows(5020)) << r.out;

    // The administrator needs no post password; the form shows the post.
    r = s.get("type=adedit&id=TEST&fno=1");
    // The hidden chkpass and chkname come from the login cookies, not from the request.
    EXPECT_EQ(page(r), "EDIT[post|hong|pw||]" + hidden("type", "adedit") + hidden("id", "TEST") +
                           hidden("chkpass", "secret") + hidden("chkname", "boss") +
                           hidden("lev", "2") + hidden("fno", "1"))
        << r.out;
    r = s.post({{"type", "adedit"}, {"id", "TEST"}, {"fno", "1"}, {"lev", "2"}, {"title", "fixed"},
                {"pass", "pw"}});
    EXPECT_TRUE(r.shows(5060)) << r.out;
    EXPECT_STREQ(s.rec(1).title, "fixed");
    // An unknown step on the administrator path is refused with 1400.
    EXPECT_TRUE(s.get("type=adedit&id=TEST&fno=1&lev=5").shows(1400));

    s.site.cookies.clear();
    // Without cookies, request credentials that do not match are refused with 0 and the title
    // stays as saved.
    r = s.get("type=adedit&id=TEST&fno=1&lev=2&chkname=boss&chkpass=nope&title=x");
    EXPECT_TRUE(r.shows(0)) << r.out;
    EXPECT_STREQ(s.rec(1).title, "fixed");
}

TEST(PostEdit, OnABoardWithoutReplyTreesTheRedirectNamesTheThreadTop) {
    PostSite s(ID_FLAG_nrl);
    long top = s.add("top", 0, "pw");
    long reply = s.add("reply", top, "rpw");
    CgiResponse r = s.post({{"type", "edit"}, {"id", "TEST"}, {"fno", std::to_string(reply)},
                            {"lev", "2"}, {"chkpass", "rpw"}, {"title", "edited"}});
    EXPECT_TRUE(r.shows(5060)) << r.out;
    // On this board the redirect names the thread top rather than the edited reply.
    EXPECT_EQ(redirect_url(r), "mirel.cgi?id=TEST&fno=" + std::to_string(top));
    EXPECT_STREQ(s.rec(reply).title, "edited");
}

}  // namespace
