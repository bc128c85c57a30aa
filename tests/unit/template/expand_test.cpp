// Expansion core: token scan, variables, path rewriting, inclusion, icons,
// board switch and page framing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <regex>

#include "cgi/query.h"
#include "store/mrtext.h"
#include "tpl_fixture.h"

namespace {

struct Case {
    const char* in;
    const char* out;
};

// Runs `body` with standard output captured; returns what was written, also
// when the body ends with a message page (its number goes to `*msgno`).
std::string capture(const std::function<void()>& body, int* msgno = nullptr) {
    if (msgno) *msgno = -1;
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    try {
        body();
    } catch (const MsgRaised& m) {
        if (msgno) *msgno = m.no;
    }
    fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

// Expands `tpl` from an exact-size heap copy without capturing (for use
// inside capture() and EXPECT_MSG, which capture themselves).
void expand_raw(const std::string& tpl, const char* path = nullptr) {
    std::unique_ptr<char, void (*)(void*)> buf((char*)malloc(tpl.size() ? tpl.size() : 1), free);
    memcpy(buf.get(), tpl.data(), tpl.size());
    convert_put(buf.get(), (long)tpl.size(), path, nullptr);
}

class ExpandTest : public TemplateTest {
protected:
    // Board TEST with one post "hello world" by "hong", selected on that post.
    void one_post(uint8_t flags = 0) {
        open_board(flags);
        fno = post("hello world");
        select();
        PubMRRec.set_FNo(fno);
    }
    _stMRRec& rec() { return PubMRRec.CurRec; }
    long fno = 0;
};

TEST_F(ExpandTest, ScanRules) {
    one_post();
    const Case cases[] = {
        {"plain <b>text</b>", "plain <b>text</b>"},
        {"$_$", "$"},
        {"$x", "$x"},
        {"$", "$"},
        {"a$", "a$"},
        {"$_", "$_"},
        {"$_na", "$_na"},  // a keyword cut by the end of the text
        {"a$_foo b", "a$_foo b"},
        {"$_$_name", "$_name"},
        {"$$_name", "$hong"},
        {"$_name", "hong"},
        {"$_NAME", "hong"},
        {"$_NaMe", "hong"},
        {"$_names", "hongs"},
        {"$_name1", "hong1"},
        {"$_name(x)", "hong(x)"},
        {"[$_title]", "[hello world]"},
        {"$_cginame $_version", "mirel.cgi 4.33m.TE.45"},
        {"$_msghtml.", "."},
        {"<b>$_id</b>", "<b>TEST</b>"},
        {"$_else(rec)x$_endif(rec)", "$_else(rec)x$_endif(rec)"},
        {"<!-- note -->", "<!-- note -->"},
        {"<", "<"},
        {"<!--$_i", "<!--$_i"},
    };
    for (const Case& c : cases) EXPECT_EQ(expand(c.in), c.out) << "template: " << c.in;
}

// Longer keywords are found ahead of the shorter ones they begin with.
TEST_F(ExpandTest, LongerKeywordsWinOverTheirPrefixes) {
    one_post();
    copy_field(rec().pass, sizeof rec().pass, "pw");
    copy_field(rec().file, sizeof rec().file, "a.txt");
    copy_field(rec().exfile, sizeof rec().exfile, "b.txt");
    rec().filebyte = 2048;
    rec().exfilebyte = 512;
    pTYPE = "edit";
    pMSG = "note";
    PubMRRec.IDHead.nrlimit = 3;
    copy_field(PubMRRec.IDRec.idname, sizeof PubMRRec.IDRec.idname, "Test board");
    const Case cases[] = {
        {"$_passhtml|$_pass", "mr_pass.html|pw"},
        {"$_msghtml|$_msg", "|note"},
        {"$_filebyte|$_filekbyte|$_filed|$_file", "2048|2.0|ID_TEST/UP_FILES/a.txt|a.txt"},
        {"$_exfilebyte|$_exfilekbyte|$_exfiled|$_exfile",
         "512|0.5|ID_TEST/UP_FILES/b.txt|b.txt"},
        {"$_nrlimit|$_nrl", "3|<INPUT TYPE=\"checkbox\" NAME=\"nrl\" VALUE=\"1\" >"},
    };
    for (const Case& c : cases) EXPECT_EQ(expand(c.in), c.out) << "template: " << c.in;
    std::string ids = expand("$_idname|$_id");
    EXPECT_EQ(ids, "Test board|TEST");
}

TEST_F(ExpandTest, RecordVariables) {
    one_post();
    _stMRRec& r = rec();
    copy_field(r.email, sizeof r.email, "a@b.c");
    copy_field(r.home, sizeof r.home, "www.a.com");
    r.rdcount = 7;
    r.dncount = 2;
    r.vocount = 3;
    r.vovalue = -4;
    r.txtbyte = 0;
    r.txtline = 5;
    r.ip[0] = 10; r.ip[1] = 0; r.ip[2] = 20; r.ip[3] = 255;
    const Case cases[] = {
        {"$_name|$_email", "hong|a@b.c"},
        {"$_home|$_home2|$_home1", "http://www.a.com|www.a.com|http://www.a.com1"},
        {"$_rdcount $_dncount $_vocount $_vovalue", "7 2 3 -4"},
        {"$_txtbyte $_txtline", "0 5"},
        {"$_ip", "10.0.20.255"},
        {"$_fno", nullptr},
        {"$_rno", "1"},
        {"$_count $_lpp", "1 15"},
        {"$_pgno/$_endpgno", "1/1"},
    };
    for (const Case& c : cases) {
        if (!c.out) {
            EXPECT_EQ(expand(c.in), std::to_string(fno));
            continue;
        }
        EXPECT_EQ(expand(c.in), c.out) << "template: " << c.in;
    }
    EXPECT_EQ(expand("$_serial"), std::to_string(r.serial));

    // An absolute address keeps its scheme; an empty one writes nothing.
    copy_field(r.home, sizeof r.home, "http://x.org");
    EXPECT_EQ(expand("$_home"), "http://x.org");
    r.home[0] = '\0';
    EXPECT_EQ(expand("[$_home][$_home2]"), "[][]");
}

TEST_F(ExpandTest, BoardAndSiteVariables) {
    open_board(0, 12);
    _stIDRec& b = PubMRRec.IDRec;
    _stIDHead& h = PubMRRec.IDHead;
    copy_field(b.adname, sizeof b.adname, "admin");
    copy_field(b.adpass, sizeof b.adpass, "apw");
    copy_field(b.adhome, sizeof b.adhome, "ad.net");
    copy_field(b.ademail, sizeof b.ademail, "ad@x");
    copy_field(b.relpath, sizeof b.relpath, "skin");
    copy_field(h.rootname, sizeof h.rootname, "root");
    copy_field(h.rootpass, sizeof h.rootpass, "rpw");
    copy_field(h.roothome, sizeof h.roothome, "http://r.org");
    copy_field(h.rootmail, sizeof h.rootmail, "r@r");
    h.uplimit = 300;
    const Case cases[] = {
        {"$_mainhtml $_viewhtml $_edithtml $_passhtml",
         "mr_main.html mr_view.html mr_edit.html mr_pass.html"},
        {"$_adname $_adpass $_adhome $_ademail", "admin apw http://ad.net ad@x"},
        {"$_rootname $_rootpass $_roothome $_rootmail", "root rpw http://r.org r@r"},
        {"$_relpath $_uplimit $_lpp $_count", "skin 300 12 0"},
        // No current record: the record variables are empty or zero.
        {"[$_name][$_title][$_rdcount][$_ip]", "[][][0][0.0.0.0]"},
    };
    for (const Case& c : cases) EXPECT_EQ(expand(c.in), c.out) << "template: " << c.in;
    EXPECT_EQ(expand("$_account"), std::to_string(PubMRRec.ListHead.account));
}

TEST_F(ExpandTest, TitleLimitsAndArguments) {
    one_post();
    const Case cases[] = {
        {"$_title", "hello world"},
        {"$_title(5)", "hello"},
        {"$_title(5)x", "hellox"},
        {"$_title(50)", "hello world"},
        {"$_title(0)", ""},
        {"$_title1", ""},
        {"$_title0", "hello world0"},  // "0" is not a variant
        {"$_title(-3)|", "|"},
        {"$_title( 3)", "hel"},
        {"$_title((3))x", "x"},        // nested parentheses belong to the argument
        {"$_title(3", "hel"},          // no ")": the argument runs to the end
        {"$_title(3)(4)", "hel(4)"},
        {"$_TITLE2(4)!", "hell!"},
    };
    for (const Case& c : cases) EXPECT_EQ(expand(c.in), c.out) << "template: " << c.in;
}

TEST_F(ExpandTest, TitleCutKeepsKoreanCharactersWhole) {
    open_board();
    fno = post("가나다");
    select();
    PubMRRec.set_FNo(fno);
    EXPECT_EQ(expand("$_title(3)"), "가");
    EXPECT_EQ(expand("$_title(4)"), "가나");
}

// An argument keeps its first 1023 bytes; the rest is consumed with the token.
TEST_F(ExpandTest, LongArgumentIsCut) {
    one_post();
    std::string zeros(1022, '0');
    EXPECT_EQ(expand("$_title(" + zeros + "5" + "99999)|"), "hello|");
    EXPECT_EQ(expand("$_title(" + zeros + "4" + std::string(5000, '9') + ")|"), "hell|");
}

TEST_F(ExpandTest, BodyText) {
    open_board();
    PostFields p;
    p.title = "t";
    p.text = "line one\r\nline  two <b>";
    fno = post(p);
    select();
    PubMRRec.set_FNo(fno);
    IS_PutM = false;
    std::string whole = expand("$_text");
    EXPECT_NE(whole.find("line one"), std::string::npos);
    EXPECT_EQ(expand("$_text(0)"), whole);
    EXPECT_EQ(expand("$_text(-2)"), whole);  // a negative limit is no limit
    EXPECT_EQ(expand("$_text(4)|"), "line|");
    EXPECT_EQ(expand("$_text2"), "line one<br>line &nbsp;two <b>");
    EXPECT_EQ(expand("$_text2(4)|"), "line|");
    IS_PutM = true;
    EXPECT_EQ(expand("$_text2(4)|"), "line<!-- Mirel -->|");
}

TEST_F(ExpandTest, RuntimeForms) {
    open_board();
    EXPECT_TRUE(std::regex_match(expand("$_runtime"), std::regex(R"(\d+\.\d\d)")));
    EXPECT_TRUE(std::regex_match(expand("$_runtime3"),
                                 std::regex(R"(\d+\.\d\d\[\d+\.\d{3}/1000000\.0\])")));
    // The variant digit is consumed, an argument is not.
    EXPECT_TRUE(std::regex_match(expand("$_runtime(x)"), std::regex(R"(\d+\.\d\d\(x\))")));
}

// The stored password goes only into the two edit forms; the type is compared
// exactly.
TEST_F(ExpandTest, PasswordOnlyOnEditForms) {
    one_post();
    copy_field(rec().pass, sizeof rec().pass, "secret");
    const struct {
        const char* type;
        const char* out;
    } cases[] = {{"edit", "[secret]"}, {"adedit", "[secret]"}, {"EDIT", "[]"},
                 {"Adedit", "[]"},     {"view", "[]"},         {"", "[]"},
                 {"editx", "[]"}};
    for (const auto& c : cases) {
        pTYPE = c.type;
        EXPECT_EQ(expand("[$_pass]"), c.out) << "type: " << c.type;
    }
    pTYPE = nullptr;
    EXPECT_EQ(expand("[$_pass]"), "[]");
}

// Request texts shown by the page are escaped for HTML.
TEST_F(ExpandTest, RequestTextsAreEscaped) {
    one_post();
    PubMRRec.pFilter = "<a href='x'>&\"";
    EXPECT_EQ(expand("[$_filter]"), "[&lt;a href=&#39;x&#39;&gt;&amp;&#34;]");
    PubMRRec.pFilter = "plain";
    EXPECT_EQ(expand("[$_filter]"), "[plain]");
    PubMRRec.pFilter = nullptr;
    EXPECT_EQ(expand("[$_filter]"), "[]");

    EXPECT_EQ(expand("[$_html]", "mr_main.html"), "[mr_main.html]");
    EXPECT_EQ(expand("[$_html]", "x\"><s>.html"), "[x&#34;&gt;&lt;s&gt;.html]");
    EXPECT_EQ(expand("[$_html]"), "[]");
}

TEST_F(ExpandTest, MessageVariables) {
    open_board();
    EXPECT_EQ(expand("[$_msg][$_url]"), "[][]");
    pMSG = "m1";
    pURL = "u1";
    // These take no variant or argument.
    EXPECT_EQ(expand("[$_msg][$_url]$_msg2(x)"), "[m1][u1]m12(x)");
}

int hidden_calls = 0;
void count_hidden() {
    ++hidden_calls;
    fputs("<H>", stdout);
}

TEST_F(ExpandTest, HiddenFieldsCallback) {
    open_board();
    hidden_calls = 0;
    EXPECT_EQ(expand("a$_hidden b", nullptr, count_hidden), "a<H> b");
    EXPECT_EQ(hidden_calls, 1);
    EXPECT_EQ(expand("a$_hidden b"), "a b");
}

TEST_F(ExpandTest, AdministrationWidgets) {
    open_board(ID_FLAG_ltypesel | ID_FLAG_prpo | ID_FLAG_ascref);
    EXPECT_EQ(expand("$_ltypesel"),
              "<SELECT name=ltypesel><OPTION value=\"0\" >단계없는 리스트 방식</OPTION>"
              "<OPTION value=\"1\" selected>다단계 리스트 방식</OPTION></SELECT>");
    EXPECT_EQ(expand("$_allowsel"),
              "<SELECT name=allowsel><OPTION value=\"0\" selected>모두에게 쓰기 허용</OPTION>"
              "<OPTION value=\"1\" >관리자만 쓰기 허용</OPTION></SELECT>");
    const Case boxes[] = {
        {"$_urpath", "<INPUT TYPE=\"checkbox\" NAME=\"urpath\" VALUE=\"1\" >"},
        {"$_prpo", "<INPUT TYPE=\"checkbox\" NAME=\"prpo\" VALUE=\"1\" checked>"},
        {"$_ascend", "<INPUT TYPE=\"checkbox\" NAME=\"ascend\" VALUE=\"1\" >"},
        {"$_ascref", "<INPUT TYPE=\"checkbox\" NAME=\"ascref\" VALUE=\"1\" checked>"},
        {"$_nrl", "<INPUT TYPE=\"checkbox\" NAME=\"nrl\" VALUE=\"1\" >"},
    };
    for (const Case& c : boxes) EXPECT_EQ(expand(c.in), c.out) << "template: " << c.in;

    PubMRRec.IDRec.flags = ID_FLAG_allowsel | ID_FLAG_urpath | ID_FLAG_ascend | ID_FLAG_nrl;
    EXPECT_EQ(expand("$_ltypesel"),
              "<SELECT name=ltypesel><OPTION value=\"0\" selected>단계없는 리스트 방식</OPTION>"
              "<OPTION value=\"1\" >다단계 리스트 방식</OPTION></SELECT>");
    EXPECT_EQ(expand("$_allowsel"),
              "<SELECT name=allowsel><OPTION value=\"0\" >모두에게 쓰기 허용</OPTION>"
              "<OPTION value=\"1\" selected>관리자만 쓰기 허용</OPTION></SELECT>");
    EXPECT_EQ(expand("$_urpath$_prpo$_ascend$_ascref$_nrl"),
              "<INPUT TYPE=\"checkbox\" NAME=\"urpath\" VALUE=\"1\" checked>"
              "<INPUT TYPE=\"checkbox\" NAME=\"prpo\" VALUE=\"1\" >"
              "<INPUT TYPE=\"checkbox\" NAME=\"ascend\" VALUE=\"1\" checked>"
              "<INPUT TYPE=\"checkbox\" NAME=\"ascref\" VALUE=\"1\" >"
              "<INPUT TYPE=\"checkbox\" NAME=\"nrl\" VALUE=\"1\" checked>");
}

TEST_F(ExpandTest, DiagnosticLine) {
    one_post();
    const _stMRRec& r = rec();
    const _stMRHead& h = PubMRRec.ListHead;
    char want[256];
    snprintf(want, sizeof want,
             "Cnt(%ld)HF(%ld)HL(%ld)Curr(%ld)Prev(%ld)Next(%ld)RL(%ld)FL(%ld)LL(%ld)PL(%ld)NL(%ld)",
             (long)h.count, (long)h.first_fptr, (long)h.last_fptr, (long)r.fptr,
             (long)r.prev_fptr, (long)r.next_fptr, (long)r.parent_link, (long)r.first_link,
             (long)r.last_link, (long)r.prev_link, (long)r.next_link);
    EXPECT_EQ(expand("$_de_r"), want);
    EXPECT_NE(std::string(want).find("Cnt(1)"), std::string::npos);
}

// Relative values of src, href and background are rewritten against the
// template's own folder.
TEST_F(ExpandTest, PathRewriting) {
    open_board();
    const struct {
        const char* in;
        const char* path;
        const char* out;
    } cases[] = {
        {"src=\"img/a.gif\"", "skin/mr_main.html", "src=\"skin/img/a.gif\""},
        {"src=\"a.gif\"", "mr_main.html", "src=\"a.gif\""},
        {"src=\"a.gif\"", nullptr, "src=\"a.gif\""},
        {"SRC=\"a.gif\"", "skin/mr_main.html", "src=\"skin/a.gif\""},
        {"<a HREF='b.html'>", "skin/mr_main.html", "<a href='skin/b.html'>"},
        {"<td Background=\"bg.gif\">", "skin/mr_main.html", "<td background=\"skin/bg.gif\">"},
        {"href=\"/x\"", "skin/mr_main.html", "href=\"/x\""},
        {"src=\"$_id.gif\"", "skin/mr_main.html", "src=\"TEST.gif\""},
        {"href = 'http://a'", "skin/mr_main.html", "href = 'http://a'"},
        {"href=\"HTTP://a\"", "skin/mr_main.html", "href=\"HTTP://a\""},
        {"href=\"javascript:go()\"", "skin/mr_main.html", "href=\"javascript:go()\""},
        {"href=\"MailTo:a@b\"", "skin/mr_main.html", "href=\"MailTo:a@b\""},
        {"href=\"http:/x\"", "skin/mr_main.html", "href=\"skin/http:/x\""},
        {"src=a.gif", "skin/mr_main.html", "src=a.gif"},
        {"src=      \"a.gif\"", "skin/mr_main.html", "src=      \"a.gif\""},
        {"src=     \"a.gif\"", "skin/mr_main.html", "src=     \"skin/a.gif\""},
        {"Background music", "skin/mr_main.html", "background music"},
        {"src", "skin/mr_main.html", "src"},
        {"src=", "skin/mr_main.html", "src="},
        {"src=\"", "skin/mr_main.html", "src=\"skin/"},
        {"src=\"a\" href=\"b\"", "a/b/c.html", "src=\"a/b/a\" href=\"a/b/b\""},
        {"src=\"a\"", "/c.html", "src=\"a\""},  // a separator only at the start
        {"src=\"a\"", "d\\c.html", "src=\"d\\a\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expand(c.in, c.path), c.out) << "template: " << c.in << " path: "
                                               << (c.path ? c.path : "(null)");
}

// A folder part longer than 92 bytes is cut to its first 92 bytes.
TEST_F(ExpandTest, LongDirectoryPrefixIsCut) {
    open_board();
    std::string dir(120, 'd');
    std::string path = dir + "/mr_main.html";
    EXPECT_EQ(expand("src=\"a\"", path.c_str()), "src=\"" + dir.substr(0, 92) + "a\"");
    std::string exact = std::string(91, 'e') + "/";
    std::string path2 = exact + "x.html";
    EXPECT_EQ(expand("src=\"a\"", path2.c_str()), "src=\"" + exact + "a\"");
}

TEST_F(ExpandTest, IncludeExpandsInItsOwnFolder) {
    one_post();
    mkdir("inc", 0755);
    write_file("inc/part.html", "[$_name <img src=\"p.gif\">]");
    EXPECT_EQ(expand("a$_include(inc/part.html)b", "skin/mr_main.html"),
              "a[hong <img src=\"inc/p.gif\">]b");
    // Letter case of the keyword is free; a variant digit is consumed with it.
    EXPECT_EQ(expand("$_INCLUDE1(inc/part.html)"), "[hong <img src=\"inc/p.gif\">]");
}

TEST_F(ExpandTest, IncludePassesTheHiddenCallback) {
    open_board();
    write_file("part.html", "x$_hidden");
    hidden_calls = 0;
    EXPECT_EQ(expand("$_include(part.html)", nullptr, count_hidden), "x<H>");
    EXPECT_EQ(hidden_calls, 1);
}

TEST_F(ExpandTest, IncludeOfAMissingFileEndsWithItsMessage) {
    open_board();
    int no = 0;
    std::string out = capture([] { expand_raw("before$_include(none.html)after"); }, &no);
    EXPECT_EQ(no, 9115);
    EXPECT_EQ(out.substr(0, 6), "before");
    EXPECT_EQ(out.find("after"), std::string::npos);
    EXPECT_MSG(expand_raw("$_include(notes.txt)"), 9117);
    EXPECT_MSG(expand_raw("$_include()"), 9117);
}

// A file that includes itself stops at the nesting bound.
TEST_F(ExpandTest, SelfIncludeIsBounded) {
    open_board();
    write_file("self.html", "x$_include(self.html)");
    EXPECT_EQ(expand("$_include(self.html)|"), std::string(TPL_INCLUDE_DEPTH, 'x') + "|");
    // Two mutually including files, and the bound applies per nesting only:
    // a later include at the top level works again.
    write_file("a.html", "a$_include(b.html)");
    write_file("b.html", "b$_include(a.html)");
    std::string ab;
    for (int i = 0; i < TPL_INCLUDE_DEPTH; ++i) ab += (i % 2 == 0) ? 'a' : 'b';
    EXPECT_EQ(expand("$_include(a.html)|$_include(a.html)"), ab + "|" + ab);
}

// Icons: the board's copy, then the common one, per candidate; "&nbsp;" when
// no icon file exists.
TEST_F(ExpandTest, FileIcons) {
    one_post();
    EXPECT_EQ(expand("$_ficon"), "&nbsp;");
    EXPECT_EQ(expand("$_ficon( border=0)|"), "&nbsp;|");

    mkdir("mr_ficon", 0755);
    write_file("mr_ficon/none.gif", "");
    EXPECT_EQ(expand("$_ficon"), "<img src=\"mr_ficon/none.gif\">");
    EXPECT_EQ(expand("$_exficon( border=0 alt=\"$_id\")|"),
              "<img src=\"mr_ficon/none.gif\" border=0 alt=\"TEST\">|");

    mkdir("ID_TEST/mr_ficon", 0755);
    write_file("ID_TEST/mr_ficon/none.gif", "");
    EXPECT_EQ(expand("$_ficon"), "<img src=\"ID_TEST/mr_ficon/none.gif\">");

    // With an attachment: its extension first (lower-cased), then "unknown".
    copy_field(rec().file, sizeof rec().file, "photo.JPG");
    EXPECT_EQ(expand("$_ficon"), "&nbsp;");
    write_file("mr_ficon/unknown.gif", "");
    EXPECT_EQ(expand("$_ficon"), "<img src=\"mr_ficon/unknown.gif\">");
    write_file("mr_ficon/jpg.gif", "");
    EXPECT_EQ(expand("$_ficon"), "<img src=\"mr_ficon/jpg.gif\">");
    write_file("ID_TEST/mr_ficon/unknown.gif", "");
    EXPECT_EQ(expand("$_ficon"), "<img src=\"mr_ficon/jpg.gif\">");
    write_file("ID_TEST/mr_ficon/jpg.gif", "");
    EXPECT_EQ(expand("$_ficon"), "<img src=\"ID_TEST/mr_ficon/jpg.gif\">");
    // The second attachment has its own icon.
    copy_field(rec().exfile, sizeof rec().exfile, "b.zip");
    EXPECT_EQ(expand("$_ficon|$_exficon"),
              "<img src=\"ID_TEST/mr_ficon/jpg.gif\">|<img src=\"ID_TEST/mr_ficon/unknown.gif\">");
}

TEST_F(ExpandTest, FileIconsOfABoardWithItsOwnFolder) {
    open_board(ID_FLAG_urpath);
    mkdir("skin", 0755);
    mkdir("skin/mr_ficon", 0755);
    mkdir("mr_ficon", 0755);
    write_file("mr_ficon/none.gif", "");
    PubMRRec.IDRec.flags |= ID_FLAG_urpath;
    copy_field(PubMRRec.IDRec.relpath, sizeof PubMRRec.IDRec.relpath, "skin");
    EXPECT_EQ(expand("$_ficon"), "<img src=\"mr_ficon/none.gif\">");
    write_file("skin/mr_ficon/none.gif", "");
    EXPECT_EQ(expand("$_ficon"), "<img src=\"skin/mr_ficon/none.gif\">");
}

// The attributes of an icon keep their first 1023 bytes, cut at a whole
// Korean character.
TEST_F(ExpandTest, IconAttributesCutAtAWholeCharacter) {
    one_post();
    mkdir("mr_ficon", 0755);
    write_file("mr_ficon/none.gif", "");
    std::string attrs(1022, 'x');
    EXPECT_EQ(expand("$_ficon(" + attrs + "가)|"), "<img src=\"mr_ficon/none.gif\"" + attrs + ">|");
}

TEST_F(ExpandTest, FilePreviews) {
    one_post();
    const struct {
        const char* file;
        const char* out;
    } cases[] = {
        {"", "|"},
        {"a.gif", "<img src=\"ID_TEST/UP_FILES/a.gif\" width=9>|"},
        {"a.JPEG", "<img src=\"ID_TEST/UP_FILES/a.JPEG\" width=9>|"},
        {"song.mp3", "<embed src=\"ID_TEST/UP_FILES/song.mp3\" width=9>|"},
        {"notes.txt", "|"},
        {"readme", "|"},
    };
    for (const auto& c : cases) {
        copy_field(rec().file, sizeof rec().file, c.file);
        copy_field(rec().exfile, sizeof rec().exfile, c.file);
        EXPECT_EQ(expand("$_fview( width=9)|"), c.out) << "file: " << c.file;
        EXPECT_EQ(expand("$_exfview( width=9)|"), c.out) << "file: " << c.file;
    }
    copy_field(rec().file, sizeof rec().file, "a.gif");
    EXPECT_EQ(expand("$_fview"), "<img src=\"ID_TEST/UP_FILES/a.gif\">");
}

// The board switch: another board's posts, then back to the request's board
// and post.
class SetIdTest : public ExpandTest {
protected:
    void SetUp() override {
        ExpandTest::SetUp();
        register_board("TEST", 0);
        register_board("NEWS", 0);
        select("NEWS");
        post("news1");
        post("news2");
        select("TEST");
        first = post("first");
        post("second");
        select("TEST");
        pID = "TEST";
        vCalledFNo = first;
        PubMRRec.set_FNo(first);
    }
    long first = 0;
};

TEST_F(SetIdTest, RoundTrip) {
    EXPECT_EQ(expand("$_id:$_title|$_setid(NEWS)$_id:$_title|$_setid()$_id:$_title"),
              "TEST:first|NEWS:news2|TEST:first");
    EXPECT_EQ(expand("$_setid(news)$_id$_setid$_id"), "NEWSTEST");
    EXPECT_STREQ(pID_Buff, "");
}

TEST_F(SetIdTest, RoundTripThroughTheBackup) {
    IS_backup4setid = true;
    rec().rdcount = 99;  // only the backup keeps this in-memory change
    EXPECT_EQ(expand("$_setid(NEWS)$_title$_setid(TEST)$_id$_setid()$_id:$_title:$_rdcount"),
              "news2TESTTEST:first:99");
    EXPECT_FALSE(PubMRRec.Backuped());
}

// A request without a board was served by the first registered one (the
// default board the registry starts with).
TEST_F(SetIdTest, RequestWithoutBoardReturnsToTheFirstBoard) {
    pID = nullptr;
    vCalledFNo = 0;
    _stIDRec firstrec;
    load_FirstID(PubMRRec.fdID, &firstrec);
    EXPECT_EQ(expand("$_setid(NEWS)$_id$_setid()$_id"), std::string("NEWS") + firstrec.id);
    // Already on the first board: it is not selected again (no access counted).
    PubMRRec.set_ID(nullptr, nullptr, 0);
    long account = PubMRRec.ListHead.account;
    EXPECT_EQ(expand("$_setid()$_id"), firstrec.id);
    EXPECT_EQ(PubMRRec.ListHead.account, account);
}

// Coming back selects the request's board again with the request's filter.
TEST_F(SetIdTest, ReturnKeepsTheRequestFilter) {
    setenv("REQUEST_METHOD", "GET", 1);
    setenv("QUERY_STRING", "id=TEST&filter=fir&filtby=title", 1);
    GetQuery(&AQuery);
    EXPECT_EQ(expand("$_setid(NEWS)[$_filter]$_setid()$_id[$_filter]"), "[]TEST[fir]");
    EXPECT_EQ(PubMRRec.FilterCode, 3);
    free_Query(&AQuery);
    unsetenv("QUERY_STRING");
    unsetenv("REQUEST_METHOD");
}

// An ID longer than a board ID is cut to 20 characters.
TEST_F(SetIdTest, LongIdIsCut) {
    register_board("ABCDEFGHIJKLMNOPQRST", 0);
    EXPECT_EQ(expand("$_setid(ABCDEFGHIJKLMNOPQRSTUVWXYZ)$_id"), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_STREQ(pID_Buff, "ABCDEFGHIJKLMNOPQRST");
}

// A template cut anywhere expands without reading past its end (the
// fixture's exact-size copies let the address sanitizer see any overread).
TEST_F(ExpandTest, EveryTruncationStaysInsideTheBuffer) {
    one_post();
    mkdir("mr_ficon", 0755);
    write_file("mr_ficon/none.gif", "");
    write_file("part.html", "p");
    const std::string tpl =
        "<a href=\"x.html\">$_name</a>$_$<img SRC='i.gif'>$_title(5)$_text2(3)"
        "<!--$_if(rec)-->Y<!--$_else(rec)-->N<!--$_endif(rec)-->$_ficon( alt=\"$_id\")"
        "$_set_lpp{'5'}$_include(part.html)$_home2$_pgnav(2)$_runtime1 background=";
    for (size_t n = 0; n <= tpl.size(); ++n) {
        try {
            expand(tpl.substr(0, n), "skin/mr_main.html");
        } catch (const MsgRaised&) {
            // a cut include names a file that does not exist
        }
    }
    std::string full = expand(tpl, "skin/mr_main.html");
    const std::string head =
        "<a href=\"skin/x.html\">hong</a>$<img src='skin/i.gif'>helloY"
        "<img src=\"mr_ficon/none.gif\" alt=\"TEST\">p";
    EXPECT_EQ(full.substr(0, head.size()), head) << full;
    EXPECT_EQ(full.substr(full.size() - 12), " background=") << full;
}

// Page framing: header, template, banner comment and trailer comment.
// The scan hands conditionals, settings, commands, dates and lists over to
// their own code with the right extent.
TEST_F(ExpandTest, HandsOverToConditionalsSettingsAndCommands) {
    one_post();
    EXPECT_EQ(expand("$_if(rec)A$_else(rec)B$_endif(rec)|"), "A|");
    EXPECT_EQ(expand("<!--$_if(file)-->X<!--$_endif(file)-->|"), "|");
    EXPECT_EQ(expand("<!--$_IF(rec)-->X<!--$_endif(rec)-->|"), "X|");
    EXPECT_EQ(expand("$_if(foo)X"), "foo)X");
    EXPECT_EQ(expand("$_set_lpp{'7'}[$_lpp]"), "[7]");
    EXPECT_EQ(expand("$_cmd_view|").rfind("mirel.cgi?type=view", 0), 0u);

    time_t when = (time_t)rec().date;
    std::string direct = capture([&] { put_DateByFormat(PTR_datef, &when); });
    EXPECT_FALSE(direct.empty());
    EXPECT_EQ(expand("$_date"), direct);
}

TEST_F(ExpandTest, HandsOverToListRenderers) {
    one_post();
    std::string jump = expand("$_idlist(_top)|");
    EXPECT_NE(jump.find("'_top'"), std::string::npos) << jump;
    EXPECT_EQ(jump.find("(_top)"), std::string::npos) << jump;
    EXPECT_EQ(jump.back(), '|');
    std::string sel = expand("$_idlist2(_top)|");
    EXPECT_EQ(sel.find("_top"), std::string::npos) << sel;
    EXPECT_EQ(sel.back(), '|');
    EXPECT_EQ(expand("$_rlist1|"), "|");  // a post outside any thread

    // A non-empty argument of pgnav sets the group size and is consumed; an
    // empty one is left as text.
    std::string nav = expand("$_pgnav(3)|");
    EXPECT_EQ(vPGNAV, 3);
    EXPECT_EQ(nav.find("(3)"), std::string::npos);
    expand("$_pgnav(0)");
    EXPECT_EQ(vPGNAV, 10);
    std::string kept = expand("$_pgnav()|");
    EXPECT_EQ(kept.substr(kept.size() - 3), "()|");
}

TEST_F(ExpandTest, PageFraming) {
    open_board();
    write_file("mr_main.html", "A$_id");
    MHTMLIB_ResetHeader();
    std::string out = capture([] { analysis_send_html("mr_main.html", nullptr); });
    std::regex page(
        "content-type:text/html\n\n\nATEST\n<!--Mirel bulletin board-->\n"
        R"(<!--Mirel Ver\.4\.33m\.TE\.45 / process time \d+\.\d\d\[\d+\.\d{3}/1000000\.0\] sec-->)");
    EXPECT_TRUE(std::regex_match(out, page)) << out;

    // A second render in the same request reuses the loaded template.
    write_file("mr_main.html", "changed");
    out = capture([] { send_html("other.html", nullptr); });
    EXPECT_EQ(out.substr(0, 5), "ATEST");
}

TEST_F(ExpandTest, PageFailures) {
    open_board();
    MHTMLIB_ResetHeader();
    EXPECT_MSG(send_html(nullptr, nullptr), 1050);
    EXPECT_MSG(analysis_send_html("missing.html", nullptr), 9115);
    // Without a path only the header is written.
    MHTMLIB_ResetHeader();
    EXPECT_EQ(capture([] { analysis_html(nullptr); }), "content-type:text/html\n\n\n");
}

// The page length set anywhere in the template governs the whole page.
TEST_F(ExpandTest, PrescanAppliesThePageLength) {
    open_board();
    write_file("mr_main.html", "[$_lpp]$_set_lpp{'5'}[$_lpp]");
    MHTMLIB_ResetHeader();
    std::string out = capture([] { analysis_send_html("mr_main.html", nullptr); });
    EXPECT_EQ(out.substr(0, std::string("content-type:text/html\n\n\n[5][5]").size()),
              "content-type:text/html\n\n\n[5][5]");
    // Ending with an unfinished token is harmless.
    free(PUB_HTMLBUFF);
    PUB_HTMLBUFF = nullptr;
    write_file("mr_main.html", "x$_set_");
    EXPECT_EQ(capture([] { analysis_send_html("mr_main.html", nullptr); }).substr(0, 5), "x\n<!-");
}

// A message file is expanded as a template; one whose expansion fails shows
// the built-in page instead of recursing.
TEST_F(ExpandTest, MessageFilesExpandThroughTheEngine) {
    open_board();
    MHTMLIB_convert_hook = MHTMLIB_convert_put;
    mkdir("mr_message", 0755);
    write_file("mr_message/9115.html", "<p>$_msg on $_id</p>");
    int no = 0;
    std::string out = capture([] { expand_raw("$_include(none.html)"); }, &no);
    EXPECT_EQ(no, 9115);
    EXPECT_NE(out.find("<p>File:none.html on TEST</p>"), std::string::npos) << out;

    write_file("mr_message/9115.html", "<p>$_msg$_include(gone.html)</p>");
    out = capture([] { expand_raw("$_include(none.html)"); }, &no);
    EXPECT_EQ(no, 9115);
    EXPECT_NE(out.find("<p>File:none.html"), std::string::npos) << out;
    EXPECT_TRUE(shows_message(out, 9115)) << out;
    MHTMLIB_convert_hook = nullptr;
}

// Scanners of settings, commands and conditionals see how much of the buffer
// is left; a part of the current buffer keeps the whole buffer's bounds.
const char* g_outer = nullptr;
long g_outer_len = 0;
long seen_outer = -1, seen_inner = -1, seen_sub = -1, seen_outer_in_inner = -1;
const char g_inner[] = "in$_hidden";

void check_inner() {
    seen_inner = TPL_Avail(g_inner);
    seen_outer_in_inner = TPL_Avail(g_outer);
}
void check_sub() { seen_sub = TPL_Avail(g_outer); }
void check_outer() {
    seen_outer = TPL_Avail(g_outer);
    convert_put(g_inner, (long)strlen(g_inner), nullptr, check_inner);
    convert_put(g_outer + 2, 8, nullptr, check_sub);   // "$_hidden" again, a part
}

TEST_F(ExpandTest, BufferBoundsFollowTheExpandedText) {
    open_board();
    const std::string tpl = "ab$_hiddencd";
    char* buf = (char*)malloc(tpl.size());
    memcpy(buf, tpl.data(), tpl.size());
    g_outer = buf;
    g_outer_len = (long)tpl.size();
    EXPECT_EQ(TPL_Avail(buf), 0);  // outside any expansion
    std::string out = capture([&] { convert_put(buf, g_outer_len, nullptr, check_outer); });
    EXPECT_EQ(out, "abincd");
    EXPECT_EQ(seen_outer, g_outer_len);
    EXPECT_EQ(seen_inner, (long)strlen(g_inner));
    EXPECT_EQ(seen_outer_in_inner, 0);
    EXPECT_EQ(seen_sub, g_outer_len);
    EXPECT_EQ(TPL_Avail(buf), 0);
    free(buf);
}

}  // namespace
