// Date pictures written by put_DateByFormat.
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "template/template.h"

namespace {

// Fixes the local time zone for one test and puts the old one back.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* tz) {
        const char* old = getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ZoneGuard() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

time_t utc(int y, int mo, int d, int h, int mi, int s) {
    struct tm t = {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return timegm(&t);
}

std::string date_text(const char* format, time_t when) {
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    put_DateByFormat(format, &when);
    fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(DateFormat, PicturesInUtc) {
    ZoneGuard zone("UTC");
    const time_t afternoon = utc(2001, 3, 5, 14, 7, 9);  // a Monday
    struct Case {
        const char* format;
        time_t when;
        const char* expected;
    };
    const Case cases[] = {
        {"yy/mm/dd", afternoon, "01/03/05"},
        {"yyyy.mm.dd(yo) ampm hh:mi", afternoon, "2001.03.05(월) 오후 02:07"},
        {"ho:mi:ss ap", afternoon, "14:07:09 PM"},
        // The first letter of a token must be lower case; the rest may not be.
        {"YYYY", afternoon, "YYYY"},
        {"yYYY-Mm-dD", afternoon, "2001-Mm-05"},
        {"yyy", afternoon, "01y"},
        {"mmm", afternoon, "03m"},
        {"aPm", afternoon, "PMm"},
        {"amPM", afternoon, "오후"},
        // Noon and midnight both read "00" on the twelve-hour clock.
        {"hh:mi ap", utc(2001, 3, 5, 12, 30, 0), "00:30 PM"},
        {"hh:mi ap ampm", utc(2001, 3, 5, 0, 30, 0), "00:30 AM 오전"},
        {"hh ho", utc(2001, 3, 5, 23, 0, 0), "11 23"},
        {"hh ho", utc(2001, 3, 5, 11, 59, 59), "11 11"},
        // Every weekday name, Sunday first.
        {"yo", utc(2001, 3, 4, 0, 0, 0), "일"},
        {"yo", utc(2001, 3, 10, 0, 0, 0), "토"},
        {"yo", utc(2001, 3, 8, 0, 0, 0), "목"},
        // The two-digit year stays two digits on both sides of 2000 and 2100.
        {"yy", utc(1999, 12, 31, 0, 0, 0), "99"},
        {"yy", utc(2000, 1, 1, 0, 0, 0), "00"},
        {"yy", utc(2101, 1, 1, 0, 0, 0), "01"},
        // Korean text and punctuation in a picture are copied.
        {"yyyy년 mm월 dd일", afternoon, "2001년 03월 05일"},
        {"", afternoon, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(date_text(c.format, c.when), c.expected) << c.format;
}

TEST(DateFormat, UsesTheLocalZone) {
    ZoneGuard zone("Asia/Seoul");  // nine hours ahead of UTC, no summer time
    EXPECT_EQ(date_text("yyyy.mm.dd ampm hh:mi", utc(2001, 3, 5, 3, 0, 0)),
              "2001.03.05 오후 00:00");
    EXPECT_EQ(date_text("mm/dd ho", utc(2001, 3, 5, 15, 30, 0)), "03/06 00");
}

TEST(DateFormat, NullArgumentsWriteNothing) {
    time_t now = time(nullptr);
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    put_DateByFormat(nullptr, &now);
    put_DateByFormat("yyyy", nullptr);
    fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}
