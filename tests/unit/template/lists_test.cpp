// Page navigation, page select and board lists: fixed output formats over
// boards of a known number of pages.
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tpl_fixture.h"

namespace {

// "<a href=\"mirel.cgi?id=TEST&fno=N\">S</a>" becomes "[N:S]".
std::string links(const std::string& html) {
    // Non-greedy text capture turns each anchor on one line into its own bracket, for example "<a
    // href=\"mirel.cgi?id=TEST&fno=25\">1</a>" becomes "[25:1]"; links for any board other than
    // TEST are left as raw HTML.
    static const std::regex a("<a href=\"mirel\\.cgi\\?id=TEST&fno=([0-9]+)\">(.*?)</a>");
    return std::regex_replace(html, a, "[$1:$2]");
}

// Splits on '\n' without keeping empty tails: "a\nb\n" and "a\nb" both give {"a","b"}, and ""
// gives no lines.
std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t nl; (nl = s.find('\n', from)) != std::string::npos; from = nl + 1)
        out.push_back(s.substr(from, nl - from));
    if (from < s.size()) out.push_back(s.substr(from));
    return out;
}

// Slot order, as the expected outputs use it: 0 first, 1 prev, 2..11 the digits 0..9, 12 next, 13
// last, 14 the current-page mark, 15 the separator after each page link.
const char* const kDefaultPgnav[16] = {"◀", "◁", "0", "1", "2", "3", "4", "5",
                                       "6", "7", "8", "9", "▷", "▶", "▲", "/"};
const char* const kPlainPgnav[16] = {"first", "prev", "0", "1", "2", "3", "4", "5",
                                     "6", "7", "8", "9", "next", "last", "*", "/"};

// The symbol table and group size are globals the tests overwrite, so SetUp saves them and
// TearDown puts them back; every test starts with the plain symbols and groups of 10 pages.
class NavTest : public TemplateTest {
protected:
    void SetUp() override {
        TemplateTest::SetUp();
        PubMRRec.vLPP = 0;   // a page length an earlier page asked for
        // Copies the 16 pointers only; the symbol strings themselves are not copied.
        memcpy(saved_pgnav_, PTR_pgnav, sizeof saved_pgnav_);
        saved_vpgnav_ = vPGNAV;
        use_symbols(kPlainPgnav);
        vPGNAV = 10;
    }
    void TearDown() override {
        memcpy(PTR_pgnav, saved_pgnav_, sizeof saved_pgnav_);
        vPGNAV = saved_vpgnav_;
        TemplateTest::TearDown();
    }
    void use_symbols(const char* const symbols[16]) {
        for (int i = 0; i < 16; ++i) PTR_pgnav[i] = symbols[i];
    }
    // A board of `pages` pages of one post each (newest first): page q shows
    // the post in slot pages + 1 - q.
    void board_of_pages(int pages) {
        // One line a page makes every post its own page, so page numbers and slot numbers map one
        // to one.
        open_board(0, 1);
        for (int i = 1; i <= pages; ++i) post(("p" + std::to_string(i)).c_str());
        select();
        ASSERT_EQ(PubMRRec.get_EndPgNo(), pages);
    }
    // Page q begins (q - 1) * LPP rows below the newest. With 25 posts and LPP 1, page 3 is RNo
    // 23, which is the fno the nav links show for page 3.
    void go_page(int q) {
        const long total = PubMRRec.LIdxHead.count;
        ASSERT_TRUE(PubMRRec.set_RNo(total - (q - 1) * PubMRRec.LPP));
        ASSERT_EQ(PubMRRec.get_PgNo(), q);
    }
    // Goes through links() so the expected strings read as [fno:text].
    std::string pgnav() { return links(capture_stdout([] { put_pgnav(nullptr, nullptr); })); }

    const char* saved_pgnav_[16];
    int saved_vpgnav_ = 10;
};

// Page 3 lies in group 1..10, so there is no first/prev, and next points to page 11 (fno 15). Page
// 15 lies in group 11..20, and prev points to page 10 (fno 16). Page 23 lies in the last group
// 21..25, so there is no next/last.
TEST_F(NavTest, PageLinksOfTheCurrentGroupWithGroupAndEndLinks) {
    board_of_pages(25);
    struct Case {
        int page;
        const char* want;
    } cases[] = {
        {3,
         "[25:1]/[24:2]/[23:3*]/[22:4]/[21:5]/[20:6]/[19:7]/[18:8]/[17:9]/[16:10]/"
         "[15:next][1:last]"},
        {15,
         "[25:first][16:prev]"
         "[15:11]/[14:12]/[13:13]/[12:14]/[11:15*]/[10:16]/[9:17]/[8:18]/[7:19]/[6:20]/"
         "[5:next][1:last]"},
        {23, "[25:first][6:prev][5:21]/[4:22]/[3:23*]/[2:24]/[1:25]/"},
    };
    for (const Case& c : cases) {
        go_page(c.page);
        EXPECT_EQ(pgnav(), c.want) << "page " << c.page;
    }
}

// With exactly 20 pages, the first group still links onward and the second group links back.
TEST_F(NavTest, ExactlyTwoGroupsStillLinkToTheNextGroupAndTheLastPage) {
    board_of_pages(20);
    go_page(5);
    EXPECT_EQ(pgnav(),
              "[20:1]/[19:2]/[18:3]/[17:4]/[16:5*]/[15:6]/[14:7]/[13:8]/[12:9]/[11:10]/"
              "[10:next][1:last]");
    go_page(20);
    EXPECT_EQ(pgnav(),
              "[20:first][11:prev][10:11]/[9:12]/[8:13]/[7:14]/[6:15]/[5:16]/[4:17]/[3:18]/"
              "[2:19]/[1:20*]/");
}

// A group size of 5 puts page 3 in group 1..5, so next goes to page 6 (fno 20).
TEST_F(NavTest, DefaultSymbolsGroupSizeAndEmptySymbols) {
    board_of_pages(25);
    go_page(3);
    use_symbols(kDefaultPgnav);
    vPGNAV = 5;
    EXPECT_EQ(pgnav(), "[25:1]/[24:2]/[23:3▲]/[22:4]/[21:5]/[20:▷][1:▶]");

    // Multi-digit page numbers are written digit by digit with the digit symbols.
    go_page(12);
    // Page 12 lies in group 11..15, and prev goes to page 10 (fno 16).
    EXPECT_EQ(pgnav(), "[25:◀][16:◁][15:11]/[14:12▲]/[13:13]/[12:14]/[11:15]/[10:▷][1:▶]");

    // Symbols a template left empty write nothing.
    for (int i = 3; i < 15; ++i) PTR_pgnav[i] = "";
    EXPECT_EQ(pgnav(), "[25:◀][16:◁][15:]/[14:]/[13:]/[12:]/[11:]/[10:][1:]");
}

// A board with no posts still writes the select's opening and closing tags, with no options.
TEST_F(NavTest, EmptyBoardHasNoNavigationOrPages) {
    open_board(0, 1);
    EXPECT_EQ(capture_stdout([] { put_pgnav(nullptr, nullptr); }), "");
    EXPECT_EQ(capture_stdout([] { put_pglist(""); }),
              "<SELECT NAME='pglist' onChange=\"window.open('mirel.cgi?id=TEST&html=mr_main.html"
              "&fno='+this.options[this.selectedIndex].value, '_self');\"></SELECT>\n");
}

// 200 pages with the cursor on page 60: only pages 10..110, 50 on each side, are offered. The
// select tag shares a line with the first option, so 101 options give 102 lines. Each VALUE is 201
// - q, for example page 60 gives 141.
TEST_F(NavTest, PageSelectAroundTheCurrentPage) {
    board_of_pages(200);
    go_page(60);
    std::vector<std::string> got = lines(capture_stdout([] { put_pglist("main"); }));
    ASSERT_EQ(got.size(), 102u);   // select with page 10, pages 11..110, end
    EXPECT_EQ(got[0],
              "<SELECT NAME='pglist' onChange=\"window.open('mirel.cgi?id=TEST&html=mr_main.html"
              "&fno='+this.options[this.selectedIndex].value, 'main');\">"
              "<OPTION  VALUE='191'>10/200 PAGE △</OPTION>");
    EXPECT_EQ(got[1], "<OPTION  VALUE='190'>11/200 PAGE </OPTION>");
    EXPECT_EQ(got[50], "<OPTION SELECTED VALUE='141'>60/200 PAGE ◁</OPTION>");
    EXPECT_EQ(got[100], "<OPTION  VALUE='91'>110/200 PAGE ▽</OPTION>");
    EXPECT_EQ(got[101], "</SELECT>");
    int marked = 0;
    // Counts lines without the unmarked ending: the △ first, the ◁ current and the ▽ last option,
    // plus "</SELECT>".
    for (const std::string& l : got) marked += l.find("PAGE </OPTION>") == std::string::npos;
    EXPECT_EQ(marked, 4);   // the three marked pages and the closing line
    int selected = 0;
    for (const std::string& l : got) selected += l.find("SELECTED") != std::string::npos;
    EXPECT_EQ(selected, 1);
}

// All 30 pages fit within the range, so no end marks appear; only the current page carries ◁, with
// VALUE 31 - q.
TEST_F(NavTest, PageSelectOfAShortBoardListsEveryPage) {
    board_of_pages(30);
    go_page(1);
    std::vector<std::string> got = lines(capture_stdout([] { put_pglist(""); }));
    ASSERT_EQ(got.size(), 31u);
    EXPECT_NE(got[0].find("'_self');\"><OPTION SELECTED VALUE='30'>1/30 PAGE ◁</OPTION>"),
              std::string::npos);
    for (int q = 2; q <= 30; ++q)
        EXPECT_EQ(got[q - 1], "<OPTION  VALUE='" + std::to_string(31 - q) + "'>" +
                                  std::to_string(q) + "/30 PAGE </OPTION>");
    EXPECT_EQ(got[30], "</SELECT>");
}

// Quote, plus, parenthesis, space and angle characters are percent-encoded, so the template name
// cannot close the script's string literal.
TEST_F(NavTest, PageSelectEncodesTheRequestTemplateInsideTheScript) {
    board_of_pages(1);
    pHTML = "skin/a b'+alert(1)+'\"<x>.html";
    std::string out = capture_stdout([] { put_pglist(""); });
    EXPECT_NE(out.find("&html=skin/a%20b%27%2Balert%281%29%2B%27%22%3Cx%3E.html&fno='"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("alert(1)"), std::string::npos);

    // A plain name passes unchanged; high bytes are encoded too.
    pHTML = "my_skin-2/main~x.html";
    EXPECT_NE(capture_stdout([] { put_pglist(""); }).find("&html=my_skin-2/main~x.html&fno='"),
              std::string::npos);
    pHTML = "목록.html";
    EXPECT_NE(capture_stdout([] { put_pglist(""); }).find("&html=%B8%F1%B7%CF.html&fno='"),
              std::string::npos);
}

// The board ID is percent-encoded in the links. Its links don't match the TEST pattern, so the raw
// HTML is compared.
TEST_F(NavTest, BoardIdIsEncodedInPageUrls) {
    open_board(0, 1, "Q\"A&B'C");
    post("p1");
    post("p2");
    select("Q\"A&B'C");
    EXPECT_EQ(capture_stdout([] { put_pgnav(nullptr, nullptr); }),
              "<a href=\"mirel.cgi?id=Q%22A%26B%27C&fno=2\">1*</a>/"
              "<a href=\"mirel.cgi?id=Q%22A%26B%27C&fno=1\">2</a>/");
    EXPECT_NE(capture_stdout([] { put_pglist(""); }).find("('mirel.cgi?id=Q%22A%26B%27C&html=mr_main.html&"),
              std::string::npos);
}

// Boards in registry order: the default board, NEWS, FREE and one whose ID
// and name carry markup characters (the consoles store what the forms send).
class BoardListTest : public TemplateTest {
protected:
    // Boards are appended after the fixture's DEFAULT board, and FREE is made current for the
    // selected option.
    void SetUp() override {
        TemplateTest::SetUp();
        add_board("NEWS", "소식");
        add_board("FREE", "자유게시판");
        add_board("Q'A", "<b>묻고 답하기</b> & 'more'");
        select("FREE");
    }
    // Appends one registry record with the given ID and display name, and closes its own
    // descriptor.
    static void add_board(const char* id, const char* idname) {
        int fd = open_IDFile();
        _stIDRec rec;
        init_IDRec(&rec, id);
        copy_field(rec.idname, sizeof rec.idname, idname);
        add_ID(fd, &rec);
        close(fd);
    }
};

// An empty target and a null target both fall back to '_self'. Names and IDs are HTML-escaped,
// with ' written as &#39;.
TEST_F(BoardListTest, JumpListNamesEveryBoardAndSelectsTheCurrentOne) {
    const std::string options =
        "<OPTION  VALUE='mirel.cgi?id=DEFAULT'>기본게시판</OPTION>\n"
        "<OPTION  VALUE='mirel.cgi?id=NEWS'>소식</OPTION>\n"
        "<OPTION SELECTED VALUE='mirel.cgi?id=FREE'>자유게시판</OPTION>\n"
        "<OPTION  VALUE='mirel.cgi?id=Q&#39;A'>&lt;b&gt;묻고 답하기&lt;/b&gt; &amp; "
        "&#39;more&#39;</OPTION>\n"
        "</SELECT>\n";
    auto head = [](const std::string& win) {
        return "<SELECT NAME='idlist' onChange=\"window.open(this.options[this.selectedIndex]"
               ".value, '" + win + "');\">";
    };
    EXPECT_EQ(capture_stdout([] { put_idlist(""); }), head("_self") + options);
    EXPECT_EQ(capture_stdout([] { put_idlist(nullptr); }), head("_self") + options);
    EXPECT_EQ(capture_stdout([] { put_idlist("_top"); }), head("_top") + options);
}

// The form select marks the current board with lowercase "selected" and labels each option
// ID[name].
TEST_F(BoardListTest, BoardSelectForForms) {
    EXPECT_EQ(capture_stdout([] { put_idlist2(); }),
              "<SELECT NAME='idstr'>"
              "<OPTION  VALUE='DEFAULT'>DEFAULT[기본게시판]</OPTION>\n"
              "<OPTION  VALUE='NEWS'>NEWS[소식]</OPTION>\n"
              "<OPTION selected VALUE='FREE'>FREE[자유게시판]</OPTION>\n"
              "<OPTION  VALUE='Q&#39;A'>Q&#39;A[&lt;b&gt;묻고 답하기&lt;/b&gt; &amp; "
              "&#39;more&#39;]</OPTION>\n"
              "</SELECT>\n");
}

}  // namespace
