// Set-Cookie lines that scripts on the page may not read.
#include <string>

#include "cgi/cookie.h"
#include "cgi/output.h"
#include "testutil.h"

namespace {
std::string line_of(const char* name, const char* value, const char* path, int days) {
    MHTMLIB_ResetHeader();
    testing::internal::CaptureStdout();
    set_Cookie_HttpOnly(name, value, path, days);
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}
}  // namespace

TEST(CookieHttpOnly, AttributeFollowsTheOthers) {
    UseThrowingExit();
    EXPECT_EQ(line_of("adid", "FREE", nullptr, 0), "Set-Cookie:adid=FREE; HttpOnly;\r\n");
    EXPECT_EQ(line_of("adpass", "\xB0\xA1pw", nullptr, 0),
              "Set-Cookie:adpass=\xB0\xA1pw; HttpOnly;\r\n");
    EXPECT_EQ(line_of("adid", "-", "/", 0), "Set-Cookie:adid=-; path=/; HttpOnly;\r\n");
    std::string dated = line_of("adid", "-", nullptr, 1);
    EXPECT_EQ(dated.rfind("Set-Cookie:adid=-; expires=", 0), 0u) << dated;
    EXPECT_NE(dated.find(" GMT; HttpOnly;\r\n"), std::string::npos) << dated;

    // The same rules as every cookie line: blank values, header lines that
    // could be split, and a header already sent write nothing extra.
    EXPECT_EQ(line_of("adid", "  ", nullptr, 0), "");
    EXPECT_EQ(line_of("adname", "kim\r\nSet-Cookie:x=1", nullptr, 0),
              "Set-Cookie:adname=kim; HttpOnly;\r\n");
    MHTMLIB_ResetHeader();
    testing::internal::CaptureStdout();
    send_TEXT_HTML();
    set_Cookie_HttpOnly("adid", "FREE", nullptr, 0);
    fflush(stdout);
    std::string after = testing::internal::GetCapturedStdout();
    EXPECT_EQ(after.find("Set-Cookie"), std::string::npos) << after;
    MHTMLIB_ResetHeader();
}
