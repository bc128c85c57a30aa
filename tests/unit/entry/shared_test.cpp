// Routines shared by the handlers: filter code, hidden fields, redirect page and
// the termination-signal handler.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "cgi/output.h"
#include "entry/globals.h"
#include "testutil.h"
#include "util/fileblock.h"

namespace {
// pub_hidden and pub_AutoURL read these globals directly, so each test must start and end with all
// of them unset (null strings, zero numbers) or values would carry into the next test.
void clear_hidden_and_redirect() {
    pPUBHIDDEN_type = pPUBHIDDEN_id = pPUBHIDDEN_chkpass = pPUBHIDDEN_chkname = nullptr;
    vPUBHIDDEN_lev = 0;
    vPUBHIDDEN_fno = 0;
    pPUBAUTOURL_id = pPUBAUTOURL_type = pPUBAUTOURL_chkpass = pPUBAUTOURL_chkname =
        pPUBAUTOURL_html = nullptr;
    vPUBAUTOURL_fno = 0;
    vPUBAUTOURL_lev = 0;
}

// Fixture that saves pCGINAME before a test and restores it after, clearing the globals on both
// sides; TempDir gives each test its own working directory.
class SharedRoutines : public ::testing::Test {
protected:
    void SetUp() override {
        saved_cginame_ = pCGINAME;
        clear_hidden_and_redirect();
    }
    void TearDown() override {
        clear_hidden_and_redirect();
        pCGINAME = saved_cginame_;
    }
    TempDir dir;

private:
    const char* saved_cginame_ = nullptr;
};

// The fflush is needed so output still buffered by stdio reaches the capture before it is read
// back.
std::string hidden_output() {
    testing::internal::CaptureStdout();
    pub_hidden();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Runs pub_AutoURL and returns the refresh URL of the page it writes (with the
// attribute's character references for quotes turned back into quotes).
std::string redirect_url(int no = 1000) {
    MHTMLIB_ResetHeader();
    testing::internal::CaptureStdout();
    pub_AutoURL(no, 1, "done");  // returns: the page does not end the request
    fflush(stdout);
    std::string page = testing::internal::GetCapturedStdout();
    // The URL is taken between "URL='" and the next single quote, 5 being the length of that
    // marker; if either end is missing the whole page is returned in brackets so the failed
    // comparison shows what was written.
    size_t at = page.find("URL='");
    if (at == std::string::npos) return "<no refresh in: " + page + ">";
    at += 5;
    size_t end = page.find('\'', at);
    if (end == std::string::npos) return "<unterminated refresh in: " + page + ">";
    return page.substr(at, end - at);
}
}  // namespace

// Each of six lowercase words maps to 1..6, as does its digit. Anything else gives 0: capitals,
// plural forms, empty text and the digits 0 and 7.
TEST(FilterCode, WordsAndLeadingDigits) {
    struct Case {
        const char* text;
        int code;
    } cases[] = {
        {"name", 1}, {"1", 1}, {"id", 2},    {"2", 2},    {"title", 3}, {"3", 3},
        {"text", 4}, {"4", 4}, {"file", 5},  {"5", 5},    {"all", 6},   {"6", 6},
        {"2abc", 2},  // only the first character of a digit code counts
        {"7", 0},    {"0", 0}, {"Name", 0},  {"ID", 0},   {"names", 0}, {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(get_FilterByCode(c.text), c.code) << "[" << c.text << "]";
}

TEST_F(SharedRoutines, HiddenFieldsWriteOnlyWhatIsSet) {
    // Fields are written in the fixed order type, id, chkpass, chkname, lev, fno, whatever order
    // they were set in; lev and fno only appear when non-zero.
    EXPECT_EQ(hidden_output(), "");

    pPUBHIDDEN_type = "edit";
    pPUBHIDDEN_chkname = "홍길동";
    EXPECT_EQ(hidden_output(),
              "<input type=\"hidden\" name=\"type\" value=\"edit\">"
              "<input type=\"hidden\" name=\"chkname\" value=\"홍길동\">");

    pPUBHIDDEN_id = "FREE";
    pPUBHIDDEN_chkpass = "pw";
    vPUBHIDDEN_lev = 2;
    vPUBHIDDEN_fno = 15;
    EXPECT_EQ(hidden_output(),
              "<input type=\"hidden\" name=\"type\" value=\"edit\">"
              "<input type=\"hidden\" name=\"id\" value=\"FREE\">"
              "<input type=\"hidden\" name=\"chkpass\" value=\"pw\">"
              "<input type=\"hidden\" name=\"chkname\" value=\"홍길동\">"
              "<input type=\"hidden\" name=\"lev\" value=\"2\">"
              "<input type=\"hidden\" name=\"fno\" value=\"15\">");
}

TEST_F(SharedRoutines, HiddenFieldValueCannotLeaveItsAttribute) {
    pPUBHIDDEN_chkname = "a\"><script>x</script>";
    std::string out = hidden_output();
    // Only the absence of the break-out sequence and of any script tag is checked, not the exact
    // escaping used.
    EXPECT_EQ(out.find("\"><script>"), std::string::npos) << out;
    EXPECT_EQ(out.find("<script"), std::string::npos) << out;
}

TEST_F(SharedRoutines, RedirectUrlCarriesSetParametersInOrder) {
    pCGINAME = "/cgi-bin/mirel.cgi";
    // With no parameter set the URL is the bare script name, without a question mark.
    EXPECT_EQ(redirect_url(), "/cgi-bin/mirel.cgi");

    pPUBAUTOURL_id = "FREE";
    vPUBAUTOURL_fno = 12;
    EXPECT_EQ(redirect_url(), "/cgi-bin/mirel.cgi?id=FREE&fno=12");

    clear_hidden_and_redirect();
    pPUBAUTOURL_html = "mr_main.html";  // fno 0 and lev 0 add nothing
    EXPECT_EQ(redirect_url(), "/cgi-bin/mirel.cgi?html=mr_main.html");

    pPUBAUTOURL_id = "FREE";
    pPUBAUTOURL_type = "admin";
    pPUBAUTOURL_chkpass = "pw";
    pPUBAUTOURL_chkname = "kim";
    vPUBAUTOURL_fno = -3;
    vPUBAUTOURL_lev = 1;
    // The order is fixed as id, type, chkpass, chkname, html, fno, lev; a negative fno is still
    // written, since only zero is left out.
    EXPECT_EQ(redirect_url(),
              "/cgi-bin/mirel.cgi?id=FREE&type=admin&chkpass=pw&chkname=kim&html=mr_main.html"
              "&fno=-3&lev=1");
}

TEST_F(SharedRoutines, RedirectUrlEncodesValues) {
    pCGINAME = "/cgi-bin/mirel.cgi";
    pPUBAUTOURL_id = "FREE";
    pPUBAUTOURL_chkname = "홍길동";
    pPUBAUTOURL_chkpass = "a\"b&c=d e'";
    // Quote, ampersand, equals, space and apostrophe become %22, %26, %3D, %20 and %27, and each
    // byte of the multibyte name gets its own escape.
    EXPECT_EQ(redirect_url(),
              "/cgi-bin/mirel.cgi?id=FREE&chkpass=a%22b%26c%3Dd%20e%27&chkname=%C8%AB%B1%E6%B5%BF");
}

TEST_F(SharedRoutines, RedirectWithOverlongValuesStaysBounded) {
    pCGINAME = "/cgi-bin/mirel.cgi";
    std::string huge(5000, 'x');
    pPUBAUTOURL_id = "FREE";
    pPUBAUTOURL_chkname = huge.c_str();
    vPUBAUTOURL_fno = 7;
    std::string url = redirect_url();
    // rfind with position 0 is a prefix test: the parameter set before the 5000-byte value
    // survives, and the whole URL stays under 2048 characters.
    EXPECT_EQ(url.rfind("/cgi-bin/mirel.cgi?id=FREE", 0), 0u) << url;
    EXPECT_LT(url.size(), 2048u);
}

// Each case runs in a forked child so the handler may end that process. The child sets one lock
// counter to 1 and raises the signal. With no counter set, the handler exits with status 0;
// otherwise it returns and the child reaches _exit(7).
TEST(Terminate, EndsTheProcessOnlyWhenNoFileIsLocked) {
    struct Case {
        const char* held;  // which counter is above 0, or null
        volatile sig_atomic_t* counter;
        int status;        // 0: ended by the signal; 7: the handler returned
    } cases[] = {
        {"none", nullptr, 0},          {"MR_LOCKED", &MR_LOCKED, 7}, {"ID_LOCKED", &ID_LOCKED, 7},
        {"TX_LOCKED", &TX_LOCKED, 7},  {"LX_LOCKED", &LX_LOCKED, 7},
    };
    for (const Case& c : cases) {
        for (int sig : {SIGTERM, SIGHUP}) {
            // Flushed before fork so output still buffered is not written twice, once by the
            // parent and once by the child.
            fflush(stdout);
            pid_t pid = fork();
            if (pid == 0) {
                MR_LOCKED = ID_LOCKED = TX_LOCKED = LX_LOCKED = 0;
                if (c.counter) *c.counter = 1;
                signal(sig, terminate);
                raise(sig);
                _exit(7);
            }
            int st = 0;
            waitpid(pid, &st, 0);
            // WIFEXITED must hold in every case, so even the ending case exits normally rather
            // than dying from the signal's default action.
            ASSERT_TRUE(WIFEXITED(st)) << c.held << " signal " << sig;
            EXPECT_EQ(WEXITSTATUS(st), c.status) << c.held << " signal " << sig;
        }
    }
}

TEST(UrlBase, ScriptNameWinsOverTheInvocationPath) {
    // The environment is process-wide, so SCRIPT_NAME is saved here and restored at the end for
    // later tests.
    const char* old = getenv("SCRIPT_NAME");
    std::string saved = old ? old : "";
    setenv("SCRIPT_NAME", "/cgi-bin/mirel.cgi", 1);
    // A non-empty SCRIPT_NAME replaces the given path; an empty or unset one leaves the path as
    // given, and a null or empty path falls back to "mirel.cgi".
    EXPECT_STREQ(cgi_url_base("/var/www/site/mirel.cgi"), "/cgi-bin/mirel.cgi");
    setenv("SCRIPT_NAME", "", 1);
    EXPECT_STREQ(cgi_url_base("mirel.cgi"), "mirel.cgi");
    unsetenv("SCRIPT_NAME");
    EXPECT_STREQ(cgi_url_base("./mirel.cgi"), "./mirel.cgi");
    // Started without argument words (or an empty one): the program's own name.
    EXPECT_STREQ(cgi_url_base(nullptr), "mirel.cgi");
    EXPECT_STREQ(cgi_url_base(""), "mirel.cgi");
    if (old) setenv("SCRIPT_NAME", saved.c_str(), 1);
}
