// Response output: the content-type header, the message page, template
// loading, downloads and the small HTML writers.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "cgi/cookie.h"
#include "cgi/output.h"
#include "cgi/query.h"
#include "testutil.h"

namespace {
// send_TEXT_HTML writes the content-type line followed by three newlines.
const std::string HEADER = "content-type:text/html\n\n\n";
const std::string PAGE_HEAD =
    "<HTML><HEAD><TITLE>MHTMLIB MESSAGE</TITLE><META HTTP-EQUIV=\"Content-Type\" "
    "CONTENT=\"text/html; charset=euc-kr\">";
const std::string PAGE_BODY = "</HEAD><BODY BGCOLOR=\"#FFFFFF\"><P ALIGN=\"CENTER\"><FONT FACE=\"굴림\" "
                              "SIZE=\"2\">Ostrel CGI Message No.<B>";
const std::string PAGE_END = "</FONT></P></BODY></HTML>";

// Everything `fn` writes, and the number of the message page that ended it
// (-1 when it returned).
std::string output_of(const std::function<void()>& fn, int* raised = nullptr) {
    // -1 stands for "no message page was raised".
    int no = -1;
    testing::internal::CaptureStdout();
    try {
        fn();
    } catch (const MsgRaised& m) {
        no = m.no;
    }
    // Flushed so that everything buffered reaches the capture before it is read.
    fflush(stdout);
    if (raised) *raised = no;
    return testing::internal::GetCapturedStdout();
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The hook and IsMSIE are globals that some tests change, so both are set back after every test.
class Output : public ::testing::Test {
protected:
    TempDir dir;
    void TearDown() override {
        MHTMLIB_convert_hook = nullptr;
        IsMSIE = true;
    }
};

TEST_F(Output, HeaderIsWrittenOnce) {
    EXPECT_EQ(output_of([] {
                  send_TEXT_HTML();
                  send_TEXT_HTML();
              }),
              HEADER);
    // After this, MHTMLIB_HeaderSent reports that the header has been sent.
    EXPECT_TRUE(MHTMLIB_HeaderSent());
}

// The plain page has no refresh tag and no highlighted text. Once it has been shown, pMSG and pURL
// are null again.
TEST_F(Output, BuiltInMessagePage) {
    int raised = 0;
    std::string out = output_of([] { MHTMLIB_MSG(9110, true, nullptr, 0, nullptr); }, &raised);
    EXPECT_EQ(raised, 9110);
    ASSERT_EQ(out.rfind(HEADER + PAGE_HEAD + PAGE_BODY + "9110</B><BR><BR>", 0), 0u) << out;
    EXPECT_TRUE(ends_with(out, PAGE_END));
    EXPECT_EQ(out.find("refresh"), std::string::npos);
    EXPECT_EQ(out.find("#FF6600"), std::string::npos);
    EXPECT_EQ(pMSG, nullptr);
    EXPECT_EQ(pURL, nullptr);
}

TEST_F(Output, MessagePageWithTextAndRefresh) {
    // Refresh seconds 3 and URL "list" add a meta refresh between the head and the body. The
    // message text is written raw inside a #FF6600 font tag.
    std::string out = output_of([] { MHTMLIB_MSG(1000, false, "<b>x</b>", 3, "list"); });
    EXPECT_EQ(out.rfind(HEADER + PAGE_HEAD +
                            "<META HTTP-EQUIV=\"refresh\" CONTENT=\"3;URL='list'\">" + PAGE_BODY +
                            "1000</B><BR><BR><FONT COLOR=\"#FF6600\"><b>x</b></FONT><BR><BR>",
                        0),
              0u)
        << out;
    // The texts may be the caller's buffers: once the page has returned they
    // are no longer held.
    EXPECT_EQ(pMSG, nullptr);
    EXPECT_EQ(pURL, nullptr);

    // The header is already out: a second page does not repeat it, and a
    // page without the exit flag returns to the caller.
    out = output_of([] { MHTMLIB_MSG(7, false, nullptr, 0, nullptr); });
    EXPECT_EQ(out.rfind(PAGE_HEAD, 0), 0u);
}

TEST_F(Output, RefreshUrlCannotLeaveItsAttribute) {
    std::string out = output_of(
        [] { MHTMLIB_MSG(1, false, nullptr, 0, "m.cgi?id=A&fno=2&x=\"'<>\"><script>"); });
    // Quotes, < and > in the URL become references, while & is kept as it is. Zero refresh seconds
    // still gives a refresh tag.
    EXPECT_NE(out.find("CONTENT=\"0;URL='m.cgi?id=A&fno=2&x=&#34;&#39;&lt;&gt;&#34;&gt;&lt;script&gt;'\">"),
              std::string::npos)
        << out;
}

// Stands in for the template engine: it checks that no path and no callback are passed, then
// writes the template text verbatim and returns its length.
long copy_hook(char* text, long len, char* path, MHTMLIB_Callback fn) {
    EXPECT_EQ(path, nullptr);
    EXPECT_EQ(fn, nullptr);
    fwrite(text, 1, (size_t)len, stdout);
    return len;
}

TEST_F(Output, MessageFileIsExpandedInsteadOfTheBuiltInPage) {
    ASSERT_EQ(mkdir("mr_message", 0755), 0);
    write_file("mr_message/5.html", "<p>file page</p>");
    // Without the template engine the built-in page is shown.
    std::string out = output_of([] { MHTMLIB_MSG(5, false, "m", 1, "u"); });
    EXPECT_NE(out.find(PAGE_HEAD), std::string::npos);

    // Lets the header be written again for the next page.
    MHTMLIB_ResetHeader();
    MHTMLIB_convert_hook = copy_hook;
    int raised = 0;
    out = output_of([] { MHTMLIB_MSG(5, true, "m", 1, "u"); }, &raised);
    EXPECT_EQ(out, HEADER + "<p>file page</p>");
    EXPECT_EQ(raised, 5);
    // After a page taken from a file, pMSG and pURL still hold the texts, unlike after the
    // built-in page.
    EXPECT_STREQ(pMSG, "m");
    EXPECT_STREQ(pURL, "u");
    // A number without a file still gets the built-in page.
    out = output_of([] { MHTMLIB_MSG(6, false, nullptr, 0, nullptr); });
    EXPECT_EQ(out.rfind(PAGE_HEAD, 0), 0u);
}

// Raises a new message from inside the template expansion.
long failing_hook(char*, long, char*, MHTMLIB_Callback) {
    MHTMLIB_MSG(1050, true, "bad template", 0, nullptr);
    return 0;
}

TEST_F(Output, AFailingMessageFileFallsBackToTheBuiltInPage) {
    ASSERT_EQ(mkdir("mr_message", 0755), 0);
    write_file("mr_message/7.html", "<p>seven</p>");
    write_file("mr_message/1050.html", "<p>broken too</p>");
    MHTMLIB_convert_hook = failing_hook;
    int raised = 0;
    std::string out = output_of([] { MHTMLIB_MSG(7, true, nullptr, 0, nullptr); }, &raised);
    // The second message is shown as the built-in page even though mr_message/1050.html exists, so
    // the failure does not expand a template again.
    EXPECT_EQ(raised, 1050);
    EXPECT_NE(out.find(PAGE_BODY + "1050</B>"), std::string::npos) << out;
    // The next page is a normal one again.
    MHTMLIB_convert_hook = copy_hook;
    out = output_of([] { MHTMLIB_MSG(7, false, nullptr, 0, nullptr); });
    // There is no header because it was already sent. The file page for 7 is used normally again.
    EXPECT_EQ(out, "<p>seven</p>");
}

int cleanups = 0;
void count_cleanup() { ++cleanups; }

// The cleanup hook runs only for a page with the exit flag, and only the first time; the second
// exiting page does not run it again.
TEST_F(Output, CleanupRunsOnceWhenTheRequestEnds) {
    cleanups = 0;
    MHTMLIB_cleanup_hook = count_cleanup;
    output_of([] { MHTMLIB_MSG(100, false, nullptr, 0, nullptr); });
    EXPECT_EQ(cleanups, 0);
    output_of([] { MHTMLIB_MSG(3000, true, nullptr, 0, nullptr); });
    EXPECT_EQ(cleanups, 1);
    output_of([] { MHTMLIB_MSG(3001, true, nullptr, 0, nullptr); });
    EXPECT_EQ(cleanups, 1);
}

TEST_F(Output, LoadingTemplates) {
    const std::string bytes("abc\0def", 7);
    write_file("page.html", bytes);
    write_file("empty.htm", "");
    long len = -1;
    char* buf = load_FileToMem(&len, "page.html");
    // The whole file is returned together with its length, including any zero bytes inside it.
    EXPECT_EQ(std::string(buf, (size_t)len), bytes);
    free(buf);
    buf = load_FileToMem(&len, "empty.htm");
    EXPECT_EQ(len, 0);
    free(buf);

    struct Case {
        const char* path;
        int no;
        const char* text;
    };
    // 9117 refuses a name that does not end in .htm or .html, and 9115 reports a missing file.
    // Either way, the path in pMSG is HTML-escaped, and high bytes are kept.
    const Case cases[] = {
        {"page.txt", 9117, ".htm or .html file only. (page.txt)"},
        {"missing.html", 9115, "File:missing.html"},
        {"<script>.html", 9115, "File:&lt;script&gt;.html"},
        {"x\"<b>.txt", 9117, ".htm or .html file only. (x&#34;&lt;b&gt;.txt)"},
        {"\xB0<script>.html", 9115, "File:\xB0&lt;script&gt;.html"},
    };
    for (const Case& c : cases) {
        UseThrowingExit();
        EXPECT_MSG(load_FileToMem(&len, c.path), c.no);
        ASSERT_NE(pMSG, nullptr);
        EXPECT_STREQ(pMSG, c.text);
    }
    // Only a file whose own name has "htm" is a template: a folder named like
    // one does not make the data files beside it loadable.
    ASSERT_EQ(mkdir("html", 0755), 0);
    ASSERT_EQ(mkdir("skin.htm", 0755), 0);
    write_file("MR_ID.cgi", "root password");
    write_file("html/mr_main.HTML", "main");
    for (std::string path : {std::string("html/../MR_ID.cgi"), std::string("skin.htm/../MR_ID.cgi"),
                             dir.path() + "/html/../MR_ID.cgi"}) {
        UseThrowingExit();
        EXPECT_MSG(load_FileToMem(&len, path.c_str()), 9117);
    }
    // The extension test is case-insensitive and looks only at the final name, so a folder called
    // skin.htm on the way does not matter.
    buf = load_FileToMem(&len, "skin.htm/../html/mr_main.HTML");
    EXPECT_EQ(std::string(buf, (size_t)len), "main");
    free(buf);

    // A long path is shortened in the message, never overrun.
    std::string longpath(500, 'p');
    longpath += ".html";
    UseThrowingExit();
    EXPECT_MSG(load_FileToMem(&len, longpath.c_str()), 9115);
    EXPECT_LT(strlen(pMSG), 128u);
}

TEST_F(Output, Downloads) {
    write_file("empty.bin", "");
    std::string content;
    // 20480 bytes following i*7+3, which runs through every byte value.
    for (int i = 0; i < 20480; ++i) content += (char)(i * 7 + 3);
    write_file("two.bin", content);

    long size = -1;
    std::string out = output_of([&] { size = send_bfile("empty.bin", "e.bin"); });
    EXPECT_EQ(size, 0);
    // With IsMSIE set, the type is application/octet-stream; otherwise it is www/unknown. Headers
    // end with a bare LF, and send_bfile returns the file size.
    EXPECT_EQ(out,
              "Content-Length: 0\nContent-Type: application/octet-stream; Name=e.bin\n"
              "Content-Disposition: file; filename=e.bin\n\n");

    IsMSIE = false;
    out = output_of([&] { size = send_bfile("two.bin", "two.bin"); });
    EXPECT_EQ(size, 20480);
    EXPECT_EQ(out,
              "Content-Length: 20480\nContent-Type: www/unknown; Name=two.bin\n"
              "Content-Disposition: file; filename=two.bin\n\n" +
                  content);
    // Download headers do not count as the page header.
    EXPECT_FALSE(MHTMLIB_HeaderSent());

    // Nothing for a missing argument.
    for (auto args : {std::make_pair((const char*)nullptr, "n"), std::make_pair("two.bin", ""),
                      std::make_pair("", "n"), std::make_pair("two.bin", (const char*)nullptr)}) {
        out = output_of([&] { size = send_bfile(args.first, args.second); });
        EXPECT_EQ(size, 0);
        EXPECT_EQ(out, "");
    }

    // A name with line breaks cannot add header lines.
    out = output_of([&] { send_bfile("empty.bin", "a\r\nSet-Cookie: x=1"); });
    // Each CR and LF in the shown name becomes "_".
    EXPECT_NE(out.find("Name=a__Set-Cookie: x=1\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("\r"), std::string::npos);

    int raised = 0;
    out = output_of([] { send_bfile("ID_A/UP_FILES/<i>.jpg", "x.jpg"); }, &raised);
    // A missing file raises message number 0. Its text holds the escaped path in bold.
    EXPECT_EQ(raised, 0);
    EXPECT_STREQ(pMSG, "<b>ID_A/UP_FILES/&lt;i&gt;.jpg</b> 파일이 없습니다.");
}

// Takes a std::function, so lambdas that capture locals can be passed to it.
std::string written(const std::function<void()>& fn) { return output_of(fn); }

TEST_F(Output, Writers) {
    // put_URL
    const std::pair<const char*, const char*> urls[] = {
        {"www.example.com", "http://www.example.com"},
        {"HTTP://x", "HTTP://x"},
        {"http://x/y", "http://x/y"},
        {"https://x", "http://https://x"},
        {"http:/x", "http://http:/x"},
        {"", ""},
        {nullptr, ""},
    };
    for (const auto& u : urls) EXPECT_EQ(written([&] { put_URL(u.first); }), u.second);

    // img_tag4preview
    const std::pair<const char*, const char*> exts[] = {
        {"jpeg", "img"}, {"gif", "img"},   {"jp", "img"},      {"pe", "img"}, {"mp3", "embed"},
        {"wav", "embed"}, {"JPG", nullptr}, {"txt", nullptr}, {"", nullptr}, {nullptr, nullptr},
    };
    for (const auto& e : exts) {
        const char* tag = img_tag4preview(e.first);
        if (e.second) EXPECT_STREQ(tag, e.second) << e.first;
        else EXPECT_EQ(tag, nullptr) << (e.first ? e.first : "(null)");
    }

    // puts_http
    struct Http {
        int mode;
        const char* text;
        int max;
        std::string out;
    };
    // A positive max cuts the raw text to that many bytes before any conversion and adds " <후략>".
    // A max equal to the length adds nothing. In mode 1 only a CR LF pair becomes <br>.
    const Http https[] = {
        {1, "ab\r\ncd", 0, "ab<br>cd"},
        {1, "ab\n\rcd\nef\rgh", 0, "ab<br>cd\nef\rgh"},
        {0, "ab\r\ncd", 0, "ab\r\ncd"},
        {0, "abcdef", 3, "abc <후략>"},
        {0, "abcdef", 6, "abcdef"},
        {0, "abcdef", 10, "abcdef"},
        {1, "ab\r\ncd", 3, "ab\r <후략>"},
        {0, "a\xB0\xA1\xB0\xA1", 4, "a\xB0\xA1 <후략>"},  // a two-byte character is not split
        {0, "", 0, ""},
    };
    for (const Http& h : https) EXPECT_EQ(written([&] { puts_http(h.mode, h.text, h.max); }), h.out);

    // put_TextCvtLFCR
    const std::pair<const char*, const char*> lfcr[] = {
        {"a\n\rb", "a<br>b"}, {"a\r\nb", "a<br>b"}, {"a\nb", "a<br>b"},
        {"end\n", "end<br>"}, {"", ""},              {nullptr, ""},
    };
    for (const auto& t : lfcr) EXPECT_EQ(written([&] { put_TextCvtLFCR(t.first); }), t.second);
}

TEST_F(Output, HiddenElementsAreEscaped) {
    EXPECT_EQ(written([] { put_HiddenElement("chkname", "kim"); }),
              "<input type=\"hidden\" name=\"chkname\" value=\"kim\">");
    // Quotes, angle brackets, & and ' are escaped in both the name and the value. A null value
    // writes value="".
    EXPECT_EQ(written([] { put_HiddenElement("n\"x", "a\"><script>&'"); }),
              "<input type=\"hidden\" name=\"n&#34;x\" value=\"a&#34;&gt;&lt;script&gt;&amp;&#39;\">");
    EXPECT_EQ(written([] { put_HiddenElement("chkname", "\xB1\xE8"); }),
              "<input type=\"hidden\" name=\"chkname\" value=\"\xB1\xE8\">");
    EXPECT_EQ(written([] { put_HiddenElement("x", nullptr); }),
              "<input type=\"hidden\" name=\"x\" value=\"\">");

    char buf[16];
    EXPECT_STREQ(MHTMLIB_EscapeTo(buf, sizeof buf, "a<b"), "a&lt;b");
    // The four references would need 17 bytes with the terminator, so only three whole "&lt;" (12
    // bytes) are written into 16.
    EXPECT_STREQ(MHTMLIB_EscapeTo(buf, sizeof buf, "<<<<"), "&lt;&lt;&lt;");  // whole references only
    EXPECT_STREQ(MHTMLIB_EscapeTo(buf, 4, "a\xB0\xA1\xB0\xA1"), "a\xB0\xA1");
    // A high byte before markup is no character with it: a browser reading the
    // page as EUC-KR would still see the markup.
    char big[32];
    EXPECT_STREQ(MHTMLIB_EscapeTo(big, sizeof big, "\xB0<b>\xC8\""), "\xB0&lt;b&gt;\xC8&#34;");
}

TEST_F(Output, FilterHtmlWritesTheTextUnchanged) {
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    // The second argument has no visible effect on the output, and a null text writes nothing.
    put_FilterHTML("<b>body</b>", 2, f);
    put_FilterHTML(nullptr, 0, f);
    rewind(f);
    char buf[64] = "";
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    EXPECT_EQ(std::string(buf, n), "<b>body</b>");
}

TEST_F(Output, DebugDumps) {
    setenv("REMOTE_ADDR", "10.0.0.1", 1);
    std::string out = written([] { show_env(10); });
    // Only REMOTE_ADDR appears in the output, right-aligned to 20 columns.
    EXPECT_EQ(out, HEADER + "<pre>         REMOTE_ADDR = [10.0.0.1]<br></pre>");

    _stCookie c{};
    setenv("HTTP_COOKIE", "uid=<kim>", 1);
    GetCookie(&c);
    out = written([&] { show_cookies(&c); });
    // The cookie name is right-aligned in 10 columns, and the value is HTML-escaped.
    EXPECT_EQ(out, "<p><b>FOR DEBUG of COOKIES</b><pre>[       uid]=[&lt;kim&gt;]<br></pre><p>");
    free_Cookie(&c);
    unsetenv("HTTP_COOKIE");

    _stQuery q{};
    // A writable array, not a string literal, is handed to QueryParse.
    char text[] = "a=1&bb=2";
    QueryParse(&q, text);
    out = written([&] { show_queries(&q); });
    EXPECT_EQ(out, "<p><b>FOR DEBUG of QUERYS</b><pre>[         a]=[1]<br>[        bb]=[2]<br></pre><p>");
    free_Query(&q);
}
}  // namespace
