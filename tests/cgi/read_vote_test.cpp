// Votes: the sum and count of a post, the one-day marker cookie that stops a
// browser from voting twice, and vote values of any size.
#include <climits>
#include <ctime>
#include <string>

#include "read_site.h"

namespace {
bool any_message(const std::string& out) { return out.find("Message No.<B>") != std::string::npos; }

// The expiry time of a cookie line "...; expires=Wed,  2-Jan-2030 10:00:00 GMT;"
// (-1 when it has none or it cannot be read).
long cookie_expiry(const std::string& line) {
    size_t at = line.find("expires=");
    if (at == std::string::npos) return -1;
    struct tm tm = {};
    const char* end = strptime(line.c_str() + at + 8, "%a, %d-%b-%Y %H:%M:%S GMT", &tm);
    if (!end) return -1;
    return (long)timegm(&tm);
}
}  // namespace

TEST(ReadVote, CountsOnceAndSetsADayLongMarker) {
    ReadSite s;
    s.post("other");
    long p = s.post("voted");
    s.patch(p, [](_stMRRec& r) {
        r.vocount = 2;
        r.vovalue = 7;
    });
    std::string marker = "voteTEST" + std::to_string(ReadSite::fno(p));

    long before = (long)time(nullptr);
    CgiResponse r = s.on("vote", p, "&vovalue=5");
    long after = (long)time(nullptr);
    EXPECT_FALSE(any_message(r.out)) << r.out;
    _stMRRec stored = s.rec(p);
    EXPECT_EQ(stored.vocount, 3);
    EXPECT_EQ(stored.vovalue, 12);
    EXPECT_EQ(stored.rdcount, 1);   // the view after the vote counts a read
    // The record was rewritten, so its modification date is now.
    EXPECT_GE(stored.mdate, before);

    // Exactly one marker line, set before the page, expiring one day later.
    ASSERT_EQ(r.set_cookies.size(), 1u) << r.head;
    const std::string& line = r.set_cookies[0];
    EXPECT_EQ(line.rfind(marker + "=1; expires=", 0), 0u) << line;
    EXPECT_EQ(line.back(), ';') << line;
    long exp = cookie_expiry(line);
    EXPECT_GE(exp, before + 86400) << line;
    EXPECT_LE(exp, after + 86400) << line;
    EXPECT_NE(r.head.find("Set-Cookie:" + line + "\r\n"), std::string::npos) << r.head;
    EXPECT_LT(r.out.find("Set-Cookie:"), r.out.find("content-type:text/html"));

    // The same browser voting again the same day: no vote, no new marker, but
    // still the view (with its read).
    ASSERT_EQ(s.site.cookies[marker], "1");
    r = s.on("vote", p, "&vovalue=100");
    EXPECT_FALSE(any_message(r.out)) << r.out;
    EXPECT_TRUE(r.set_cookies.empty()) << r.head;
    stored = s.rec(p);
    EXPECT_EQ(stored.vocount, 3);
    EXPECT_EQ(stored.vovalue, 12);
    EXPECT_EQ(stored.rdcount, 2);

    // A vote whose page would be refused counts nothing and sets no marker.
    s.site.cookies.clear();
    r = s.on("vote", p, "&vovalue=9&html=mr_admin.html");
    EXPECT_TRUE(r.shows(1000)) << r.out;
    EXPECT_TRUE(r.set_cookies.empty()) << r.head;
    EXPECT_EQ(s.rec(p).vocount, 3);
    EXPECT_EQ(s.rec(p).rdcount, 2);

    // The marker is per post and per board: the other post still takes a vote.
    long other = MR_FNo2FPtr(1);
    r = s.on("vote", other, "&vovalue=1");
    EXPECT_EQ(s.rec(other).vocount, 1);
    ASSERT_EQ(r.set_cookies.size(), 1u);
    EXPECT_EQ(r.set_cookies[0].rfind("voteTEST1=1;", 0), 0u) << r.set_cookies[0];
}

TEST(ReadVote, ValuesOfAnySizeAreHeldToTheFieldsRange) {
    ReadSite s;
    s.site.keep_cookies = false;   // every vote comes from a new browser
    long p = s.post("voted");
    struct Case {
        const char* query;   // appended to the vote request
        int32_t start;       // vovalue before
        int32_t want;        // vovalue after
    } cases[] = {
        {"", 10, 10},                                  // no value: a vote of 0
        {"&vovalue=", 10, 10},
        {"&vovalue=abc", 10, 10},
        {"&vovalue=-4", 10, 6},                        // negative votes count
        {"&vovalue=12abc", 0, 12},
        {"&vovalue=2147483647", 5, INT32_MAX},
        {"&vovalue=99999999999999999999999", 0, INT32_MAX},
        {"&vovalue=99999999999999999999999", INT32_MAX, INT32_MAX},
        {"&vovalue=-99999999999999999999999", -3, INT32_MIN},
        {"&vovalue=-2147483648", INT32_MIN, INT32_MIN},
        {"&vovalue=-1", INT32_MAX, INT32_MAX - 1},
    };
    for (const Case& c : cases) {
        s.patch(p, [&](_stMRRec& r) {
            r.vocount = 1;
            r.vovalue = c.start;
        });
        CgiResponse r = s.on("vote", p, c.query);
        EXPECT_FALSE(any_message(r.out)) << c.query << "\n" << r.out;
        _stMRRec stored = s.rec(p);
        EXPECT_EQ(stored.vocount, 2) << c.query;
        EXPECT_EQ(stored.vovalue, c.want) << c.query << " on " << c.start;
    }
}
