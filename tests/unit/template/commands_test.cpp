// Cursor commands ("$_run_") and link commands ("$_cmd_").
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "tpl_fixture.h"

namespace {

// What one command call returns: how many bytes of the buffer it took, and what it printed to
// stdout.
struct Ran {
    int consumed;
    std::string out;
};

// Calls `f(buf, avail)` on an exact-size heap copy of `text` (a read past its
// end is an address-sanitizer error) and captures what it writes.
template <class F>
Ran on_copy(const std::string& text, F f) {
    // Allocates at least one byte because malloc(0) may return null. For empty text the command is
    // still told the length is 0.
    std::unique_ptr<char, void (*)(void*)> buf((char*)malloc(text.size() ? text.size() : 1), free);
    memcpy(buf.get(), text.data(), text.size());
    Ran r;
    // consumed is set inside the captured lambda, so the command's output and its return value
    // come from the same call.
    r.out = capture_stdout([&] { r.consumed = f(buf.get(), (long)text.size()); });
    return r;
}

// run_cmd gets the text after "$_run_" and moves the cursor.
Ran run(const std::string& text) {
    return on_copy(text, [](const char* b, long n) { return run_cmd(b, n); });
}

// cmd_cmd gets the text after "$_cmd_" and prints a URL. The third argument is always nullptr
// here.
Ran cmd(const std::string& text) {
    return on_copy(text, [](const char* b, long n) { return cmd_cmd(b, n, nullptr); });
}

}  // namespace

// TearDown clears the filter fields and the page-size override, so values set by one test do not
// carry into the next.
class CommandsTest : public TemplateTest {
protected:
    // Board TEST with top posts 1..n (newest, n, at the list head) and the
    // cursor at the list head.
    void board_with_posts(int n, uint8_t flags = 0, int lpp = 15) {
        open_board(flags, lpp);
        // Post i gets the title "pi", which later cases read back through $_title.
        for (int i = 1; i <= n; ++i) post(("p" + std::to_string(i)).c_str());
        select();
    }
    // The file number under the cursor is the only visible result of a cursor move.
    long fno() { return PubMRRec.get_FNo(POS_CURR, 0); }
    void TearDown() override {
        PubMRRec.pFilter = nullptr;
        PubMRRec.FilterCode = 0;
        TemplateTest::TearDown();
        PubMRRec.vLPP = 0;
    }
};

TEST_F(CommandsTest, StepsMoveNTimesAndStopAtTheEnds) {
    board_with_posts(8);
    struct Step {
        const char* text;
        int consumed;
        long fno_after;
    };
    // Starting from post 8 at the list head; each step starts where the last
    // one ended.
    const Step steps[] = {
        {"toold(3)", 8, 5},    {"toold", 5, 4},      {"toold(0)", 8, 3},  {"down(-2)", 8, 2},
        {"tonew", 5, 3},       {"up(2)x", 5, 5},     {"down(99)", 8, 1},  {"toold", 5, 1},
        {"newone", 6, 8},      {"tonew(4)", 8, 8},   {"oldone", 6, 1},    {"UP( 2 )", 7, 3},
    };
    for (const Step& s : steps) {
        const Ran r = run(s.text);
        EXPECT_EQ(r.consumed, s.consumed) << s.text;
        // Cursor commands print nothing.
        EXPECT_EQ(r.out, "") << s.text;
        EXPECT_EQ(fno(), s.fno_after) << s.text;
    }
}

TEST_F(CommandsTest, PageTopAndBackupRestore) {
    // With 5 per page, post 5 lies on page 7-3, so pgtop moves to 7. backup stores that position,
    // and restore returns to it after oldone moved away.
    board_with_posts(12, 0, 5);  // pages: 12-8, 7-3, 2-1
    ASSERT_TRUE(PubMRRec.set_FNo(5));
    EXPECT_EQ(run("pgtop").consumed, 5);
    EXPECT_EQ(fno(), 7);
    EXPECT_EQ(run("backup").consumed, 6);
    run("oldone");
    EXPECT_EQ(fno(), 1);
    EXPECT_EQ(run("restore").consumed, 7);
    EXPECT_EQ(fno(), 7);
}

TEST_F(CommandsTest, ReplyTreeMoves) {
    open_board(ID_FLAG_ascref);
    const long top = post("top");
    const long r1 = post("r1", top);
    const long r2 = post("r2", top);
    const long r11 = post("r11", r1);
    select();
    ASSERT_TRUE(PubMRRec.set_FNo(top));
    // flink goes to the first reply, nlink and plink to the next and previous sibling, and rlink
    // to the parent.
    run("flink");
    EXPECT_EQ(fno(), r1);
    run("nlink");
    EXPECT_EQ(fno(), r2);
    run("plink");
    EXPECT_EQ(fno(), r1);
    run("flink");
    EXPECT_EQ(fno(), r11);
    run("rlink");
    EXPECT_EQ(fno(), r1);
    run("rlink");
    EXPECT_EQ(fno(), top);
    run("rlink");  // no parent: stays
    EXPECT_EQ(fno(), top);
}

TEST_F(CommandsTest, UnknownOrUnterminatedRunCommands) {
    board_with_posts(3);
    EXPECT_EQ(run("xyz").consumed, 0);
    EXPECT_EQ(run("").consumed, 0);
    // Only the keyword "tonew" is matched, so 5 bytes are consumed.
    EXPECT_EQ(run("tonewer").consumed, 5);  // a prefix match; "er" stays text
    // A "(" without its ")" takes the rest of the buffer and no more.
    EXPECT_EQ(run("toold(2").consumed, 7);
    // The unterminated count 2 still applies: 3 moves two steps to 1.
    EXPECT_EQ(fno(), 1);
    EXPECT_EQ(run("toold(").consumed, 6);
    // Nested parentheses close at the balancing one.
    select();
    // The count is read as 1 and the nested "(2)" is skipped up to the balancing ")". So 11 bytes
    // are taken, "z" is left, and the cursor moves one step from 3 to 2.
    EXPECT_EQ(run("toold(1(2))z").consumed, 11);
    EXPECT_EQ(fno(), 2);
}

TEST_F(CommandsTest, LinkUrls) {
    board_with_posts(20, 0, 5);
    // With 20 posts and 5 per page, newpg and pgup name the top of page 20..16, while oldpg and
    // pgdn name 10, the top of page 10..6. tonew/up and toold/down name the neighbours 13 and 11.
    // top/newone and bottom/oldone name the list ends.
    ASSERT_TRUE(PubMRRec.set_FNo(12));  // page 2 (posts 15..11)
    struct Case {
        const char* text;
        const char* url;
    };
    const Case cases[] = {
        {"del", "mirel.cgi?type=del&id=TEST&fno=12"},
        {"edit", "mirel.cgi?type=edit&id=TEST&fno=12"},
        {"view", "mirel.cgi?type=view&id=TEST&fno=12"},
        {"linknew", "mirel.cgi?type=linknew&id=TEST&fno=12"},
        {"reply", "mirel.cgi?type=reply&id=TEST&fno=12"},
        {"addel", "mirel.cgi?type=addel&id=TEST&fno=12"},
        {"adedit", "mirel.cgi?type=adedit&id=TEST&fno=12"},
        {"dnfile", "mirel.cgi?type=dnfile&id=TEST&fno=12"},
        {"dnexfile", "mirel.cgi?type=dnexfile&id=TEST&fno=12"},
        {"admin", "mirel.cgi?type=admin&id=TEST"},
        {"newpg", "mirel.cgi?type=list&id=TEST&fno=20"},
        {"pgup", "mirel.cgi?type=list&id=TEST&fno=20"},
        {"oldpg", "mirel.cgi?type=list&id=TEST&fno=10"},
        {"pgdn", "mirel.cgi?type=list&id=TEST&fno=10"},
        {"newone", "mirel.cgi?type=view&id=TEST&fno=20"},
        {"new", "mirel.cgi?type=new&id=TEST"},
        {"root", "mirel.cgi?type=root&id=TEST"},
        {"oldone", "mirel.cgi?type=view&id=TEST&fno=1"},
        {"top", "mirel.cgi?type=view&id=TEST&fno=20"},
        {"bottom", "mirel.cgi?type=view&id=TEST&fno=1"},
        {"tonew", "mirel.cgi?type=view&id=TEST&fno=13"},
        {"toold", "mirel.cgi?type=view&id=TEST&fno=11"},
        {"up", "mirel.cgi?type=view&id=TEST&fno=13"},
        {"down", "mirel.cgi?type=view&id=TEST&fno=11"},
        {"adnew", "mirel.cgi?type=adnew&id=TEST"},
        {"listtop", "mirel.cgi?id=TEST"},
        {"list", "mirel.cgi?type=list&id=TEST&fno=12"},
        {"vote", "mirel.cgi?type=vote&id=TEST&fno=12&vovalue=1"},
        {"VIEW", "mirel.cgi?type=view&id=TEST&fno=12"},
    };
    for (const Case& c : cases) {
        // The trailing quote and ">" show that consumption stops exactly at the keyword.
        const Ran r = cmd(std::string(c.text) + "\">");
        EXPECT_EQ(r.out, c.url) << c.text;
        EXPECT_EQ(r.consumed, (int)strlen(c.text)) << c.text;
    }
    EXPECT_EQ(fno(), 12);  // links never move the cursor
}

TEST_F(CommandsTest, UsesTheInvocationName) {
    board_with_posts(1);
    // The URL prefix is taken from pCGINAME.
    pCGINAME = "/cgi-bin/board.cgi";
    EXPECT_EQ(cmd("reply").out, "/cgi-bin/board.cgi?type=reply&id=TEST&fno=1");
}

TEST_F(CommandsTest, VoteValue) {
    board_with_posts(2);
    struct Case {
        const char* text;
        const char* tail;
        int consumed;
    };
    // A missing argument gives 1, empty parentheses give 0, and an unterminated argument takes the
    // rest of the buffer. "vote(-3)x" takes 8 bytes and leaves x.
    const Case cases[] = {
        {"vote(5)", "&vovalue=5", 7},
        {"vote", "&vovalue=1", 4},
        {"vote(-3)x", "&vovalue=-3", 8},
        {"vote()", "&vovalue=0", 6},
        {"vote(7", "&vovalue=7", 6},  // unterminated: the rest of the buffer
    };
    for (const Case& c : cases) {
        const Ran r = cmd(c.text);
        EXPECT_EQ(r.out, std::string("mirel.cgi?type=vote&id=TEST&fno=2") + c.tail) << c.text;
        EXPECT_EQ(r.consumed, c.consumed) << c.text;
    }
    // Other keywords leave a following "(...)" as text.
    EXPECT_EQ(cmd("view(5)").consumed, 4);
}

TEST_F(CommandsTest, RecordLinksNeedACurrentRecord) {
    open_board();  // no posts
    // Record links print nothing without a record, but vote still consumes its argument. new needs
    // no record, and list writes fno=0.
    EXPECT_EQ(cmd("view").out, "");
    EXPECT_EQ(cmd("vote(3)").consumed, 7);
    EXPECT_EQ(cmd("vote(3)").out, "");
    EXPECT_EQ(cmd("new").out, "mirel.cgi?type=new&id=TEST");
    EXPECT_EQ(cmd("list").out, "mirel.cgi?type=list&id=TEST&fno=0");
}

TEST_F(CommandsTest, ListLinkOnATopLevelOnlyBoardNamesTheThread) {
    open_board(ID_FLAG_nrl);
    const long top = post("top");
    const long r1 = post("r1", top);
    const long r2 = post("r2", r1);
    select();
    ASSERT_TRUE(PubMRRec.set_FNo(r2));
    // r2 is two levels below top, and the link names the thread's top post, not r2's direct
    // parent.
    EXPECT_EQ(cmd("list").out, "mirel.cgi?type=list&id=TEST&fno=" + std::to_string(top));
    EXPECT_EQ(fno(), r2);
}

TEST_F(CommandsTest, FilterSuffixIsUrlEncoded) {
    board_with_posts(3);
    PubMRRec.pFilter = "kim";
    PubMRRec.FilterCode = 1;
    // The filter suffix comes after every other parameter, including vovalue.
    EXPECT_EQ(cmd("view").out, "mirel.cgi?type=view&id=TEST&fno=3&filter=kim&filtby=1");
    EXPECT_EQ(cmd("vote(2)").out,
              "mirel.cgi?type=vote&id=TEST&fno=3&vovalue=2&filter=kim&filtby=1");
    EXPECT_EQ(cmd("admin").out, "mirel.cgi?type=admin&id=TEST&filter=kim&filtby=1");

    // Characters that would end the value, the URL or the attribute, and
    // Korean bytes, are percent-encoded; unreserved ones stay.
    PubMRRec.pFilter = "a b&c=d\"'<>#%+/?-._~Z9";
    PubMRRec.FilterCode = 6;
    EXPECT_EQ(cmd("listtop").out,
              "mirel.cgi?id=TEST&filter=a%20b%26c%3Dd%22%27%3C%3E%23%25%2B%2F%3F-._~Z9"
              "&filtby=6");
    PubMRRec.pFilter = "홍";  // EUC-KR 0xC8 0xAB
    EXPECT_EQ(cmd("listtop").out, "mirel.cgi?id=TEST&filter=%C8%AB&filtby=6");

    // A filter text without a code, or a code without a text, adds nothing.
    PubMRRec.FilterCode = 0;
    EXPECT_EQ(cmd("listtop").out, "mirel.cgi?id=TEST");
    PubMRRec.pFilter = nullptr;
    PubMRRec.FilterCode = 2;
    EXPECT_EQ(cmd("listtop").out, "mirel.cgi?id=TEST");
}

TEST_F(CommandsTest, WithoutARecordOnlyTheFilterIsWritten) {
    open_board();
    PubMRRec.pFilter = "kim";
    PubMRRec.FilterCode = 1;
    // Unlike the empty output of a record link with no filter, the suffix is still printed here.
    EXPECT_EQ(cmd("view").out, "&filter=kim&filtby=1");
}

TEST_F(CommandsTest, UnknownLinkKeyword) {
    board_with_posts(1);
    PubMRRec.pFilter = "kim";
    PubMRRec.FilterCode = 1;
    const Ran r = cmd("nowhere");
    // An unknown keyword consumes nothing and prints nothing, not even the filter suffix.
    EXPECT_EQ(r.consumed, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(cmd("").consumed, 0);
    EXPECT_EQ(cmd("ne").consumed, 0);  // shorter than any keyword it starts
}

TEST_F(CommandsTest, CommandsInAPage) {
    board_with_posts(5);
    struct Case {
        const char* tpl;
        const char* out;
    };
    const Case cases[] = {
        {"<a href=\"$_cmd_reply\">", "<a href=\"mirel.cgi?type=reply&id=TEST&fno=5\">"},
        {"$_run_toold(2)$_fno|$_run_tonew$_fno", "3|4"},
        {"$_run_newone$_title", "p5"},
        {"$_cmd_view(5)", "mirel.cgi?type=view&id=TEST&fno=5(5)"},
        {"$_cmd_vote(-1)|", "mirel.cgi?type=vote&id=TEST&fno=5&vovalue=-1|"},
        // Unknown keywords: the prefix goes, the rest is text.
        {"$_run_xyz", "xyz"},
        {"$_cmd_xyz", "xyz"},
        // Arguments cut off by the end of the text.
        {"$_run_toold(", ""},
        {"$_run_toold(1", ""},
        {"$_cmd_vote(", "mirel.cgi?type=vote&id=TEST&fno=5&vovalue=0"},
        {"$_cmd_vote(3", "mirel.cgi?type=vote&id=TEST&fno=5&vovalue=3"},
    };
    for (const Case& c : cases) {
        // Cursor moves made by $_run_ persist, so select() puts the cursor back at post 5 before
        // each case. "$_run_toold(2)$_fno|$_run_tonew$_fno" thus gives 3 and then 4.
        select();
        EXPECT_EQ(expand(c.tpl), c.out) << c.tpl;
    }
}

TEST_F(CommandsTest, PageTopBeforeAList) {
    board_with_posts(12, 0, 5);
    ASSERT_TRUE(PubMRRec.set_FNo(5));
    // From post 5, pgtop moves to 7, and the list then prints the page 7..3.
    EXPECT_EQ(expand("$_set_aline{'$_fno,'}$_run_pgtop$_autolist"), "7,6,5,4,3,");
}
