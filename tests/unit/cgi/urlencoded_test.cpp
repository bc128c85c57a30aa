// Url-encoded parameters: splitting, decoding, lookups, methods and limits.
#include <cstring>
#include <string>

#include "cgi_env.h"

namespace {
using UrlEncoded = CgiRequest;

std::string value_of(const char* name, _stQuery* q) {
    const char* v = pget_Value(name, q, nullptr);
    return v ? std::string(v) : std::string("<null>");
}

TEST_F(UrlEncoded, SplitsAndLooksUpTheLastOccurrence) {
    struct Case {
        const char* query;
        int count;
        const char* name;
        const char* expect;  // "<null>" for no value
    };
    const Case cases[] = {
        {"id=test&type=view", 2, "type", "view"},
        {"id=test&type=view", 2, "id", "test"},
        {"a=b=c", 1, "a", "b=c"},
        {"a&b=2", 1, "a&b", "2"},
        {"a&b=2", 1, "b", "<null>"},
        {"a=1&b", 1, "a", "1"},
        {"=x", 1, "", "x"},
        {"a=1&a=2", 2, "a", "2"},
        {"a=1&a=", 2, "a", "<null>"},  // the last, empty occurrence decides
        {"a=&a=1", 2, "a", "1"},
        {"A=1", 1, "a", "<null>"},     // names are case-sensitive
        {"a=1&&b=2", 2, "b", "<null>"},  // "&b" is a name
        {"a=1&&b=2", 2, "&b", "2"},
        {"noequals", 0, "noequals", "<null>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        free_Query(&q);
        get(c.query);
        int n = GetQuery(&q);
        EXPECT_EQ(n, c.count);
        EXPECT_EQ(q.type, 0);
        EXPECT_EQ(value_of(c.name, &q), c.expect);
    }
}

TEST_F(UrlEncoded, LengthOfTheValue) {
    get("id=test&type=view&e=");
    GetQuery(&q);
    long len = -1;
    EXPECT_STREQ(pget_Value("type", &q, &len), "view");
    EXPECT_EQ(len, 4);
    len = -1;
    EXPECT_EQ(pget_Value("e", &q, &len), nullptr);
    EXPECT_EQ(len, 0);
    len = -1;
    EXPECT_STREQ(pget_ValueXNull("missing", &q, &len), "");
    EXPECT_EQ(len, 0);
}

TEST_F(UrlEncoded, Decoding) {
    struct Case {
        const char* raw;
        std::string decoded;
    };
    const Case cases[] = {
        {"%B1%E8+%C3%B6", "\xB1\xE8 \xC3\xB6"},  // Korean name with a space
        {"a+b%20c", "a b c"},
        {"%4a%4A", "JJ"},
        {"%zz", ""},              // not hexadecimal: digit 0, so a zero byte ends the text
        {"x%00y", "x"},           // a decoded zero byte cuts the value
        {"%41%4", "A@"},          // a missing digit counts as 0: 0x40
        {"%", ""},
        {"100%25", "100%"},
        {"%3D%26", "=&"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        char out[64];
        memset(out, 'Z', sizeof out);
        int n = ConvertCopy(out, c.raw, (int)strlen(c.raw));
        EXPECT_EQ(std::string(out), c.decoded);
        EXPECT_EQ(n, (int)c.decoded.size() + 1);
        // The same through a whole query, where the next segment must not be
        // read as the missing digits.
        free_Query(&q);
        std::string query = std::string("v=") + c.raw + "&w=1";
        get(query.c_str());
        GetQuery(&q);
        long len = 0;
        const char* v = pget_ValueXNull("v", &q, &len);
        EXPECT_EQ(std::string(v), c.decoded);
        EXPECT_STREQ(pget_Value("w", &q, nullptr), "1");
    }
}

TEST_F(UrlEncoded, NothingToParse) {
    // Empty or unset query string on GET, and methods that are not parsed.
    for (const char* qs : {(const char*)"", (const char*)nullptr}) {
        free_Query(&q);
        unsetenv("QUERY_STRING");
        get(qs);
        EXPECT_EQ(GetQuery(&q), -1);
        EXPECT_EQ(q.count, 0);
        EXPECT_STREQ(pget_ValueXNull("type", &q, nullptr), "");
        EXPECT_EQ(pget_Value("type", &q, nullptr), nullptr);
    }
    // HEAD neither parses nor reads standard input.
    free_Query(&q);
    setenv("REQUEST_METHOD", "HEAD", 1);
    setenv("QUERY_STRING", "type=view", 1);
    stdin_from("type=list");
    EXPECT_EQ(GetQuery(&q), -1);
    EXPECT_EQ(stdin_left(), 9);
    EXPECT_EQ(pget_Value("type", &q, nullptr), nullptr);
}

TEST_F(UrlEncoded, Failures) {
    EXPECT_MSG(GetQuery(nullptr), 9100);
    EXPECT_MSG(GetQuery(&q), 9110);  // no REQUEST_METHOD
    setenv("REQUEST_METHOD", "POST", 1);
    EXPECT_MSG(GetQuery(&q), 9112);  // no CONTENT_LENGTH
}

TEST_F(UrlEncoded, PostBodyIsReadAsFarAsItGoes) {
    struct Case {
        std::string body;
        std::string length;
        const char* type;  // value of "type", "<null>" when absent
        long left;         // bytes of standard input left unread
    };
    const Case cases[] = {
        {"id=x&type=view", "", "view", 0},
        {"id=x&type=view", "100", "view", 0},        // shorter body than announced
        {"type=viewEXTRA", "9", "view", 5},          // only CONTENT_LENGTH bytes are read
        {"type=view", "-5", "<null>", 9},            // a negative length reads nothing
        {"type=view", "junk", "<null>", 9},
        {"type=view", "0", "<null>", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body + " / " + c.length);
        free_Query(&q);
        post(c.body, "application/x-www-form-urlencoded", c.length);
        GetQuery(&q);
        EXPECT_EQ(value_of("type", &q), c.type);
        EXPECT_EQ(stdin_left(), c.left);
    }
}

TEST_F(UrlEncoded, LimitsCutOrIgnore) {
    // More than 64 pairs: the 65th and later are ignored.
    std::string many;
    for (int i = 0; i < 70; ++i) many += "p" + std::to_string(i) + "=" + std::to_string(i) + "&";
    get(many.c_str());
    EXPECT_EQ(GetQuery(&q), QUERY_MAX_PAIRS);
    EXPECT_STREQ(pget_Value("p63", &q, nullptr), "63");
    EXPECT_EQ(pget_Value("p64", &q, nullptr), nullptr);

    // A value larger than the value area is cut to what fits; pairs after it
    // are ignored.
    free_Query(&q);
    std::string big = "a=1&v=" + std::string(QUERY_VALUE_AREA + 500, 'x') + "&w=2";
    get(big.c_str());
    EXPECT_EQ(GetQuery(&q), 2);
    long len = 0;
    ASSERT_NE(pget_Value("v", &q, &len), nullptr);
    EXPECT_EQ(len, QUERY_VALUE_AREA - 2 - 1);  // the areas also hold "1" and two terminators
    EXPECT_EQ(pget_Value("w", &q, nullptr), nullptr);

    // A name larger than the name area.
    free_Query(&q);
    std::string bigname = std::string(QUERY_NAME_AREA + 10, 'n') + "=1&w=2";
    get(bigname.c_str());
    EXPECT_EQ(GetQuery(&q), 1);
    EXPECT_EQ(strlen(q.ppName[0]), (size_t)QUERY_NAME_AREA - 1);
    EXPECT_EQ(pget_Value("w", &q, nullptr), nullptr);

    // The cut never splits a two-byte character: Korean characters fill the
    // value area, whose last free byte would take half of one.
    free_Query(&q);
    std::string korean = "v=";
    for (long i = 0; i < QUERY_VALUE_AREA; i += 2) korean += "%B0%A1";
    get(korean.c_str());
    EXPECT_EQ(GetQuery(&q), 1);
    len = 0;
    const char* v = pget_Value("v", &q, &len);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(len, QUERY_VALUE_AREA - 2);  // whole characters only
    EXPECT_EQ((unsigned char)v[len - 1], 0xA1);
}

TEST_F(UrlEncoded, OversizedPostBodyIsDrained) {
    // A body beyond what the areas could ever use: the start is parsed, the
    // rest is read and discarded, so the web server is not left waiting.
    std::string body = "type=view&v=" + std::string(URLENCODED_BODY_MAX + 1000, 'y');
    post(body);
    GetQuery(&q);
    EXPECT_STREQ(pget_Value("type", &q, nullptr), "view");
    long len = 0;
    pget_Value("v", &q, &len);
    EXPECT_EQ(len, QUERY_VALUE_AREA - 5 - 1);
    EXPECT_EQ(stdin_left(), 0);
}

TEST_F(UrlEncoded, BrowserIsMSIE) {
    const struct {
        const char* agent;
        bool msie;
    } cases[] = {{"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", true},
                 {"Mozilla/5.0 (X11; Linux) Firefox/1.0", false},
                 {nullptr, false},
                 {"msie", false}};
    for (const auto& c : cases) {
        free_Query(&q);
        if (c.agent) setenv("HTTP_USER_AGENT", c.agent, 1);
        else unsetenv("HTTP_USER_AGENT");
        get("a=1");
        IsMSIE = !c.msie;
        GetQuery(&q);
        EXPECT_EQ(IsMSIE, c.msie) << (c.agent ? c.agent : "(unset)");
    }
}

TEST_F(UrlEncoded, FreeingTwiceIsHarmless) {
    get("a=1&b=2");
    GetQuery(&q);
    free_Query(&q);
    EXPECT_EQ(q.count, 0);
    EXPECT_EQ(pget_Value("a", &q, nullptr), nullptr);
    free_Query(&q);
    free_Query(nullptr);
}
}  // namespace
