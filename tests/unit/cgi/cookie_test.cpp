// Cookies: parsing of HTTP_COOKIE, lookups, and the exact Set-Cookie lines.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "cgi/cookie.h"
#include "cgi/output.h"
#include "testutil.h"

namespace {
// Fixture around one cookie record. SetUp removes HTTP_COOKIE so a value set by an earlier test
// cannot reach GetCookie, and TearDown frees whatever the last parse stored.
class Cookies : public ::testing::Test {
protected:
    // Zero-initialized, so parse and TearDown may call free_Cookie on it before anything has been
    // parsed.
    _stCookie c{};
    void SetUp() override {
        UseThrowingExit();
        unsetenv("HTTP_COOKIE");
    }
    void TearDown() override { free_Cookie(&c); }
    // Sets HTTP_COOKIE to `header` and returns GetCookie's count. A null header unsets the
    // variable, which models a request that sends no Cookie header at all; this is a different
    // case from an empty one.
    int parse(const char* header) {
        // Without this free, entries from the previous case would stay in the record that is
        // parsed again.
        free_Cookie(&c);
        if (header) setenv("HTTP_COOKIE", header, 1);
        else unsetenv("HTTP_COOKIE");
        return GetCookie(&c);
    }
};

// Takes a plain function pointer, so only lambdas without captures can be passed to it.
std::string written(void (*fn)()) {
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

TEST_F(Cookies, Parsing) {
    struct Case {
        const char* header;
        int count;
        // A null value means pget_CValue must return null for that name and pget_CValueXNull must
        // return "".
        std::vector<std::pair<const char*, const char*>> values;  // value nullptr: absent
    };
    // Worked case: in "a=1; junk; b=2" the name after "a=1" runs up to the next "=", so it becomes
    // "junk; b" with value "2" and the count is 2. A trailing "junk" with no "=" after it adds
    // nothing. A repeated name is counted twice, but a lookup returns the first value. Names are
    // case-sensitive, and values are never percent-decoded.
    const Case cases[] = {
        {nullptr, 0, {{"uid", nullptr}}},
        {"", 0, {{"uid", nullptr}}},
        {"uid=kim; utype=1", 2, {{"uid", "kim"}, {"utype", "1"}}},
        {"a=1;b=2", 1, {{"a", "1;b=2"}, {"b", nullptr}}},  // only "; " separates
        {"uid=first; uid=second", 2, {{"uid", "first"}}},
        {"UID=kim", 1, {{"uid", nullptr}, {"UID", "kim"}}},
        {"a=x=y", 1, {{"a", "x=y"}}},
        {"=v", 1, {{"", "v"}}},
        {"junk", 0, {{"junk", nullptr}}},
        {"a=1; junk", 1, {{"a", "1"}, {"junk", nullptr}}},  // a cookie without "=" ends the list
        {"a=1; junk; b=2", 2, {{"a", "1"}, {"junk; b", "2"}}},
        {"a=; b=2", 2, {{"a", ""}, {"b", "2"}}},
        {"name=\xB1\xE8; x=%41", 2, {{"name", "\xB1\xE8"}, {"x", "%41"}}},  // not decoded
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.header ? k.header : "(unset)");
        // The return value and c.count must agree for every header.
        EXPECT_EQ(parse(k.header), k.count);
        EXPECT_EQ(c.count, k.count);
        for (const auto& nv : k.values) {
            const char* v = pget_CValue(nv.first, &c);
            if (nv.second) {
                ASSERT_NE(v, nullptr) << nv.first;
                EXPECT_STREQ(v, nv.second);
            } else {
                EXPECT_EQ(v, nullptr) << nv.first;
                // The XNull lookup turns an absent name into an empty string rather than a null
                // pointer.
                EXPECT_STREQ(pget_CValueXNull(nv.first, &c), "");
            }
        }
    }
}

TEST_F(Cookies, AtMostTwentyAndTheLastKeepsTheRest) {
    std::string header;
    // Builds "c1=1; c2=2; ... c25=25", which is five more cookies than the record can hold.
    for (int i = 1; i <= 25; ++i) header += (i > 1 ? "; c" : "c") + std::to_string(i) + "=" + std::to_string(i);
    EXPECT_EQ(parse(header.c_str()), COOKIE_MAX);
    EXPECT_STREQ(pget_CValue("c19", &c), "19");
    // The twentieth entry takes everything after "c20=" as its value, so c21 to c25 can never be
    // found as names of their own.
    EXPECT_STREQ(pget_CValue("c20", &c), "20; c21=21; c22=22; c23=23; c24=24; c25=25");
    EXPECT_EQ(pget_CValue("c21", &c), nullptr);
}

// chk_Cookie ignores case only in the value. A name that is not present compares equal to the
// empty string.
TEST_F(Cookies, CompareIgnoringCase) {
    parse("adid=Free; adname=kim");
    EXPECT_TRUE(chk_Cookie(&c, "adid", "FREE"));
    EXPECT_TRUE(chk_Cookie(&c, "adname", "KIM"));
    EXPECT_FALSE(chk_Cookie(&c, "adid", "FREEX"));
    EXPECT_TRUE(chk_Cookie(&c, "missing", ""));
    EXPECT_FALSE(chk_Cookie(&c, "ADID", "free"));  // the name is matched exactly
}

TEST_F(Cookies, ExpiryText) {
    // Zero days produces no text. Any other count returns a buffer that the caller frees with
    // free().
    EXPECT_EQ(mgets_expdays(0), nullptr);
    static const char* const wday[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const mon[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int days : {1, -1, 30, 365}) {
        // The expected time is taken both before and after the call, so a second that ticks over
        // during the call still lands inside the range.
        time_t before = time(nullptr) + (time_t)days * 86400;
        char* text = mgets_expdays(days);
        time_t after = time(nullptr) + (time_t)days * 86400;
        ASSERT_NE(text, nullptr);
        struct tm tm {};
        ASSERT_NE(strptime(text, "%a, %d-%b-%Y %H:%M:%S GMT", &tm), nullptr) << text;
        // timegm reads the parsed fields as UTC, which matches the "GMT" suffix in the text.
        time_t when = timegm(&tm);
        // The exact form: English names, day right-aligned with a space, GMT.
        struct tm utc;
        gmtime_r(&when, &utc);
        char expect[64];
        // The text is rebuilt from the parsed time to check its exact form: %2d pads the day of
        // the month with a space, not a zero.
        snprintf(expect, sizeof expect, "%s, %2d-%s-%04d %02d:%02d:%02d GMT", wday[utc.tm_wday],
                 utc.tm_mday, mon[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                 utc.tm_sec);
        EXPECT_STREQ(text, expect);
        EXPECT_GE(when, before);
        EXPECT_LE(when, after);
        free(text);
    }
    // A single-digit day is padded with a space, not a zero.
    for (int days = 1; days <= 40; ++days) {
        time_t when = time(nullptr) + (time_t)days * 86400;
        struct tm tm;
        gmtime_r(&when, &tm);
        // Skips any day of the month from 10 up, and also 23:00, so the date cannot roll over
        // between this check and the call. Forty days always include some day from 1 to 9.
        if (tm.tm_mday >= 10 || tm.tm_hour == 23) continue;
        char* text = mgets_expdays(days);
        // For "Sun,  5-Jan-..." the three characters after the weekday are a comma, a space and
        // the pad space.
        EXPECT_EQ(std::string(text).substr(3, 3), ",  ") << text;
        free(text);
        break;
    }
}

// Rules shown by the table: an empty, blank or null value writes nothing. The name, value and path
// are each cut at their first control byte, and if the cut leaves an empty name or value, nothing
// is written.
TEST_F(Cookies, SetCookieLines) {
    struct Case {
        const char* name;
        const char* value;
        const char* path;
        std::string expect;
    };
    const Case cases[] = {
        {"uid", "kim", nullptr, "Set-Cookie:uid=kim;\r\n"},
        {"uid", "kim", "/", "Set-Cookie:uid=kim; path=/;\r\n"},
        {"\xC0\xCC\xB8\xA7", "\xB1\xE8", nullptr, "Set-Cookie:\xC0\xCC\xB8\xA7=\xB1\xE8;\r\n"},
        {"uid", "a b;c", nullptr, "Set-Cookie:uid=a b;c;\r\n"},  // written unchanged
        {"uid", "", nullptr, ""},
        {"uid", "   ", nullptr, ""},
        {"uid", " \t ", nullptr, ""},
        {"uid", nullptr, nullptr, ""},
        // Visitor texts cannot add header lines: cut at the first control byte.
        {"uemail", "a@b.c\r\nSet-Cookie:adpass=x", "/", "Set-Cookie:uemail=a@b.c; path=/;\r\n"},
        {"uid", "kim\nLocation: http://x/", nullptr, "Set-Cookie:uid=kim;\r\n"},
        {"uid", "\r\nX-Injected: 1", nullptr, ""},
        {"uid", "kim\x01rest", nullptr, "Set-Cookie:uid=kim;\r\n"},
        {"uid\r\nX: 1", "kim", nullptr, "Set-Cookie:uid=kim;\r\n"},
        {"\nX: 1", "kim", nullptr, ""},
        {"uid", "kim", "/\r\nX: 1", "Set-Cookie:uid=kim; path=/;\r\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.value ? k.value : "(null)");
        testing::internal::CaptureStdout();
        // An expiry of 0 days leaves out the expires attribute.
        set_Cookie(k.name, k.value, k.path, 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), k.expect);
    }

    // With an expiry date.
    testing::internal::CaptureStdout();
    // Expiry texts are made on both sides of set_Cookie, so the line matches one of them even if
    // the clock moves on a second during the call.
    char* before = mgets_expdays(1);
    set_Cookie("uid", "kim", "/", 1);
    char* after = mgets_expdays(1);
    std::string out = testing::internal::GetCapturedStdout();
    std::string head = "Set-Cookie:uid=kim; path=/; expires=";
    EXPECT_TRUE(out == head + before + ";\r\n" || out == head + after + ";\r\n") << out;
    free(before);
    free(after);
}

// Once send_TEXT_HTML has written the content header, both set_Cookie and del_Cookie write
// nothing.
TEST_F(Cookies, NoCookieAfterTheContentHeader) {
    std::string out = written([] {
        set_Cookie("uid", "before", nullptr, 0);
        send_TEXT_HTML();
        set_Cookie("uid", "after", nullptr, 0);
        del_Cookie("uid", "after", "Thu, 01-Jan-1970 00:00:00 GMT");
    });
    EXPECT_EQ(out, "Set-Cookie:uid=before;\r\ncontent-type:text/html\n\n\n");
}

// del_Cookie writes "name=value; expires=date" with no closing semicolon. The value and date are
// cut at their first line break, and a null date raises message 9119.
TEST_F(Cookies, DeleteCookie) {
    std::string out = written([] {
        del_Cookie("uid", "x", "Thu, 01-Jan-1970 00:00:00 GMT");
        del_Cookie("uid", "x\r\nY: 1", "Thu, 01-Jan-1970 00:00:00 GMT\r\nZ: 2");
    });
    EXPECT_EQ(out,
              "Set-Cookie:uid=x; expires=Thu, 01-Jan-1970 00:00:00 GMT\r\n"
              "Set-Cookie:uid=x; expires=Thu, 01-Jan-1970 00:00:00 GMT\r\n");
    EXPECT_MSG(del_Cookie("uid", "x", nullptr), 9119);
}
}  // namespace
