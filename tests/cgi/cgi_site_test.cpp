// The test site helper itself: cookies carried between requests.
#include "cgi_site.h"

TEST(CgiSite, FirstRequestAnswersAndCreatesTheSite) {
    CgiSite site(false);
    CgiResponse r = site.get("");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.head.find("ontent-type"), std::string::npos) << r.out;
    EXPECT_TRUE(file_exists("MR_ID.cgi"));
}
