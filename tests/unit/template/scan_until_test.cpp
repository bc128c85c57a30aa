// tpl_cnt_until finds the closing token that balances the start, counting
// nested pairs, exactly as a byte-by-byte walk does, for the token pairs the
// settings use and for pairs whose tokens begin alike.
#include <string>

#include "tpl_fixture.h"

namespace {

// The byte-by-byte walk: at each byte the closing token is tried first, a
// byte that begins it but does not match is passed over, then the opening
// token is tried.
long walk_until(const std::string& text, const char* open, const char* close) {
    const long avail = (long)text.size();
    const long open_len = open ? (long)strlen(open) : 0;
    const long close_len = (long)strlen(close);
    long depth = 0;
    for (long i = 0; i < avail;) {
        if (i + close_len <= avail && text.compare((size_t)i, (size_t)close_len, close) == 0) {
            if (depth == 0) return i;
            i += close_len;
            --depth;
        } else if (text[(size_t)i] == close[0]) {
            ++i;
        } else if (open_len > 0 && i + open_len <= avail &&
                   text.compare((size_t)i, (size_t)open_len, open) == 0) {
            i += open_len;
            ++depth;
        } else {
            ++i;
        }
    }
    return avail;
}

long scan(const std::string& text, const char* open, const char* close) {
    // An exact-size copy, so a read past the end is caught by the sanitizer.
    std::unique_ptr<char[]> buf(new char[text.size() ? text.size() : 1]);
    memcpy(buf.get(), text.data(), text.size());
    return tpl_cnt_until(buf.get(), (long)text.size(), open, close);
}

TEST(ScanUntil, AgreesWithTheByteWalk) {
    const struct {
        const char* open;
        const char* close;
    } pairs[] = {{"{'", "'}"}, {nullptr, "{'"}, {"((", "(]"}, {"ab", "a"}, {"x", "xy"}};
    const char* fixed[] = {"", "'}", "abc'}", "{'x'}'}", "{'{'a'}'}b'}", "''}}", "{'{'", "'", "{",
                           "(((]((]", "aab", "xxyxy"};
    unsigned long long state = 0x2545F4914F6CDD1DULL;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return (unsigned)(state >> 11);
    };
    const char alphabet[] = "{}'()]abxy";
    for (const auto& p : pairs) {
        for (const char* f : fixed)
            EXPECT_EQ(scan(f, p.open, p.close), walk_until(f, p.open, p.close))
                << "\"" << f << "\" " << (p.open ? p.open : "-") << " " << p.close;
        for (int round = 0; round < 400; ++round) {
            std::string text;
            const unsigned len = next() % 40;
            for (unsigned k = 0; k < len; ++k) text += alphabet[next() % (sizeof alphabet - 1)];
            EXPECT_EQ(scan(text, p.open, p.close), walk_until(text, p.open, p.close))
                << "\"" << text << "\" " << (p.open ? p.open : "-") << " " << p.close;
        }
    }
}

// A long value with many opening tokens before its end is scanned in one pass.
TEST(ScanUntil, ManyOpeningTokensBeforeAFarEnd) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "{'";
    for (int i = 0; i < 20000; ++i) text += "'}";
    text += "'}tail";
    EXPECT_EQ(scan(text, "{'", "'}"), (long)text.size() - 6);
}

}  // namespace
