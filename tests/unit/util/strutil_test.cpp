// String, number and path helpers. Korean literals here are EUC-KR bytes.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "util/strutil.h"

namespace {
// "안녕하세요": five Hangul characters whose bytes are all 0xB0 or above, the case
// where walking back over high bytes cannot tell lead bytes from second bytes.
const char* const HELLO = "안녕하세요";

// Runs putsn with stdout captured and returns the bytes it printed, handing back its return value
// through `written` so a test can check the output and the count together.
std::string capture_putsn(const char* text, int n, int* written) {
    testing::internal::CaptureStdout();
    *written = putsn(text, n);
    // putsn writes through the stdio buffer. Without this flush, its bytes could still be buffered
    // when the capture ends, and the capture would come back short or empty.
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}
}  // namespace

// stristr returns a pointer into the searched text, so each case checks an offset. For example, "o
// w" matches the "o W" that starts at offset 4.
TEST(StrUtil, StristrIgnoresAsciiCaseOnly) {
    const char* hello = "Hello World";
    EXPECT_EQ(stristr(hello, "WORLD"), hello + 6);
    EXPECT_EQ(stristr(hello, "o w"), hello + 4);
    EXPECT_EQ(stristr(hello, "worlds"), nullptr);
    EXPECT_EQ(stristr("", "a"), nullptr);
    // Unlike strstr, an empty pattern finds nothing here, and a null text gives null.
    EXPECT_EQ(stristr("abc", ""), nullptr);
    EXPECT_EQ(stristr(nullptr, "a"), nullptr);
    // Bytes of 0x80 and above only match themselves (0xC1 and 0xE1 differ by
    // the ASCII case bit but are not letters).
    EXPECT_EQ(stristr("x\xC1y", "\xE1"), nullptr);
    // The offset is in bytes: "제목: " is two two-byte characters plus two ASCII bytes, so the match
    // starts 6 bytes in.
    const char* korean = "제목: 공지";
    EXPECT_EQ(stristr(korean, "공지"), korean + strlen("제목: "));
}

// strcnt_until counts the bytes before the close that is not matched by an earlier open. Each open
// deepens the nesting. For "((x))y)z", two opens are undone by two closes, and the close at index
// 6 ends the count. With no such close, the whole length is counted.
TEST(StrUtil, StrcntUntilBalancesNesting) {
    struct Case {
        const char* text;
        const char* open;
        const char* close;
        int count;
    } cases[] = {
        {"a(b)c)d", "(", ")", 5},
        {"10)rest", "(", ")", 2},
        {"f(1,2))x", "(", ")", 6},
        {"((x))y)z", "(", ")", 6},
        {"no close here", "(", ")", 13},
        {"(unbalanced", "(", ")", 11},
        {"", "(", ")", 0},
        {"a|b|c", "|", "|", 1},              // open equal to close: first occurrence
        {"{{a}}b}}c", "{{", "}}", 6},        // multi-byte tokens
        {"x)(y)]z", ")(", ")]", 4},          // a partial close hides an open there
    };
    for (const Case& c : cases)
        EXPECT_EQ(strcnt_until(c.text, c.open, c.close), c.count)
            << c.text << " " << c.open << " " << c.close;
}

// strncpy_until copies the same prefix strcnt_until would count, at most size-1 bytes plus a
// terminator, and returns the bytes copied. For "abcdefg)" with size 4, only "abc" fits.
TEST(StrUtil, StrncpyUntilCopiesBoundedPrefix) {
    char buf[16];
    memset(buf, 'X', sizeof buf);
    EXPECT_EQ(strncpy_until(buf, "abcdefg)", "(", ")", 4), 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(buf[4], 'X');  // nothing written past the size
    EXPECT_EQ(strncpy_until(buf, "a(b)c)d", "(", ")", sizeof buf), 5);
    EXPECT_STREQ(buf, "a(b)c");
    // A size of 1 leaves room only for the terminator.
    EXPECT_EQ(strncpy_until(buf, "abc)", "(", ")", 1), 0);
    EXPECT_STREQ(buf, "");
}

// euckr_cut gives the largest byte count up to n that does not end inside a two-byte character.
// For "a가b나" with n=5, "a가b" is 4 bytes and 나 would end at 6, so the cut is 4.
TEST(StrUtil, EuckrCutKeepsWholeCharacters) {
    struct Case {
        const char* text;
        int n;
        int cut;
    } cases[] = {
        {"abcdef", 4, 4},
        {"abc", 10, 3},
        {"abc", 3, 3},
        {"abc", 0, 0},
        {HELLO, 10, 10},   // fits exactly: kept whole
        {HELLO, 9, 8},     // cut inside the fifth character
        {HELLO, 8, 8},     // cut right after the fourth character
        {HELLO, 3, 2},
        {HELLO, 1, 0},     // not even one whole character fits
        {"a가b나", 2, 1},
        {"a가b나", 3, 3},
        {"a가b나", 5, 4},
        {"a가b나", 6, 6},
    };
    for (const Case& c : cases) EXPECT_EQ(euckr_cut(c.text, c.n), c.cut) << c.n;
    EXPECT_EQ(euckr_cut(nullptr, 5), 0);
}

// putsn prints at most n bytes and returns how many it printed, dropping a character that would be
// split. For HELLO with n=5, 안녕 is 4 bytes and 하 would end at byte 6.
TEST(StrUtil, PutsnWritesWithoutSplittingCharacters) {
    int n = -1;
    EXPECT_EQ(capture_putsn("0123456789", 20, &n), "0123456789");
    EXPECT_EQ(n, 10);
    EXPECT_EQ(capture_putsn("가나", 20, &n), "가나");
    EXPECT_EQ(n, 4);
    EXPECT_EQ(capture_putsn("0123456789", 0, &n), "");
    EXPECT_EQ(n, 0);
    EXPECT_EQ(capture_putsn(HELLO, 5, &n), "안녕");
    EXPECT_EQ(n, 4);
    EXPECT_EQ(capture_putsn("ab가", 3, &n), "ab");
    EXPECT_EQ(n, 2);
}

// The field size counts the terminator, so at most size-1 bytes are copied, cut on a character
// edge. For HELLO in 8 bytes, 안녕하 takes 6 and 세 would end at 8. The result is terminated even at
// size 1, and a null source leaves it empty.
TEST(StrUtil, CopyFieldCutsToWidthWithoutSplitting) {
    char field[8];
    memset(field, 'X', sizeof field);
    copy_field(field, sizeof field, HELLO);  // room for 7 bytes: three characters
    EXPECT_STREQ(field, "안녕하");
    copy_field(field, sizeof field, "abcdefghij");
    EXPECT_STREQ(field, "abcdefg");
    copy_field(field, sizeof field, "a가나다");  // exactly 7 bytes
    EXPECT_STREQ(field, "a가나다");
    copy_field(field, sizeof field, "ab가나다");  // 8 bytes: the last character goes
    EXPECT_STREQ(field, "ab가나");
    copy_field(field, sizeof field, nullptr);
    EXPECT_STREQ(field, "");
    char one[1] = {'X'};
    copy_field(one, sizeof one, "abc");
    EXPECT_EQ(one[0], '\0');
}

// hextoi reads at most n hex digits, stopping early at the end of the text. In "g1", the g counts
// as 0, so the value is 0*16+1 = 1.
TEST(StrUtil, Hextoi) {
    struct Case {
        const char* text;
        int n;
        int value;
    } cases[] = {
        {"1f", 2, 31}, {"zz", 2, 0}, {"B1", 2, 177}, {"FFFF", 1, 15},
        {"a0", 2, 160}, {"7", 2, 7},  // stops at the end of the text
        {"g1", 2, 1},                 // a non-digit counts as 0
    };
    for (const Case& c : cases) EXPECT_EQ(hextoi(c.text, c.n), c.value) << c.text;
}

// Both calls convert in place and return the same buffer, so str_tolower works on what str_toupper
// left. The Korean bytes and 0xC1/0xE1 stay as they were.
TEST(StrUtil, CaseConversionTouchesAsciiOnly) {
    char text[] = "abZ 가\xC1\xE1";
    EXPECT_STREQ(str_toupper(text), "ABZ 가\xC1\xE1");
    EXPECT_STREQ(str_tolower(text), "abz 가\xC1\xE1");
    EXPECT_EQ(str_toupper(nullptr), nullptr);
}

// Only spaces are trimmed: a tab before the trailing space stays.
TEST(StrUtil, TrimTrailspace) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"ab  ", "ab"}, {" ", " "}, {"   ", ""}, {"a\t ", "a\t"}, {" a", " a"}, {"", ""}, {"a", "a"},
    };
    for (const Case& c : cases) {
        char buf[16];
        strcpy(buf, c.in);
        EXPECT_STREQ(trim_trailspace(buf), c.out) << "[" << c.in << "]";
    }
}

// ptr_after_whitespace skips leading spaces and tabs and keeps trailing ones. strrev reverses in
// place and returns the number of swaps, length/2: 2 for five or four bytes, 0 for none.
TEST(StrUtil, WhitespaceAndReverse) {
    char text[] = " \t \tword ";
    EXPECT_STREQ(ptr_after_whitespace(text), "word ");
    char odd[] = "abcde";
    EXPECT_EQ(strrev(odd), 2);
    EXPECT_STREQ(odd, "edcba");
    char even[] = "abcd";
    EXPECT_EQ(strrev(even), 2);
    EXPECT_STREQ(even, "dcba");
    char empty[] = "";
    EXPECT_EQ(strrev(empty), 0);
}

// gets_ext returns the lower-cased text after the last dot, at most 31 bytes. A name with no dot,
// or one ending in a dot, gives an empty string.
TEST(StrUtil, GetsExt) {
    EXPECT_STREQ(gets_ext("photo.JPG"), "jpg");
    EXPECT_STREQ(gets_ext("readme"), "");
    EXPECT_STREQ(gets_ext("a.b.TaR"), "tar");
    EXPECT_STREQ(gets_ext("trailing."), "");
    EXPECT_STREQ(gets_ext(nullptr), "");
    std::string long_name = "x." + std::string(40, 'E');
    EXPECT_EQ(std::string(gets_ext(long_name.c_str())), std::string(31, 'e'));
    // One static buffer: the next call overwrites the previous result.
    const char* first = gets_ext("a.gif");
    gets_ext("b.png");
    EXPECT_STREQ(first, "png");
}

// exclude_path keeps everything up to and including the last '/' or '\\'; either kind of separator
// counts. A null path gives an empty string.
TEST(StrUtil, ExcludePath) {
    struct Case {
        const char* path;
        const char* dir;
    } cases[] = {
        {"/home/board/x.html", "/home/board/"},
        {"x.html", ""},
        {"skin\\main\\x.html", "skin\\main\\"},
        {"a/b\\c", "a/b\\"},
        {"/x.html", ""},  // a separator only in the first position is not a directory
        {"", ""},
    };
    for (const Case& c : cases) {
        char dst[64] = "junk";
        exclude_path(dst, c.path);
        EXPECT_STREQ(dst, c.dir) << c.path;
    }
    char dst[8] = "junk";
    exclude_path(dst, nullptr);
    EXPECT_STREQ(dst, "");
}

// parse_path splits at the last separator. The directory is returned without the separator and the
// name is what follows, so "a/" gives the name "".
TEST(StrUtil, ParsePath) {
    struct Case {
        const char* path;
        const char* dir;
        const char* name;
    } cases[] = {
        {"a/b/c.txt", "a/b", "c.txt"},
        {"c.txt", "", "c.txt"},
        {"/c", "", "c"},
        {"a/", "a", ""},
        {"tmp/사진.jpg", "tmp", "사진.jpg"},
    };
    for (const Case& c : cases) {
        char path[64];
        strcpy(path, c.path);
        char dir[32] = "junk", name[32] = "junk";
        parse_path(path, dir, sizeof dir, name, sizeof name);
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
        EXPECT_STREQ(path, c.path);  // the input is left as it was
    }
}

// The sizes count the terminator, so size 4 holds 3 bytes. A null directory with size 0 returns
// only the name. In 6 bytes, 가나 takes 4 and 다 would end at 6.
TEST(StrUtil, ParsePathStaysInsideItsBuffers) {
    char path[] = "abcdef/ghijkl";
    char buf[16];
    memset(buf, 'X', sizeof buf);
    char* dir = buf;       // 4 bytes
    char* name = buf + 8;  // 4 bytes
    parse_path(path, dir, 4, name, 4);
    EXPECT_STREQ(dir, "abc");
    EXPECT_STREQ(name, "ghi");
    EXPECT_EQ(buf[4], 'X');
    EXPECT_EQ(buf[12], 'X');
    char only_name[8];
    parse_path(path, nullptr, 0, only_name, sizeof only_name);
    EXPECT_STREQ(only_name, "ghijkl");
    char korean[] = "d/가나다";  // name cut to 5 bytes keeps two whole characters
    char small[6];
    parse_path(korean, nullptr, 0, small, sizeof small);
    EXPECT_STREQ(small, "가나");
}

// The "(n)" goes before the last extension only, and the result is written into buf, which is
// returned.
TEST(StrUtil, MkSeqFname) {
    char buf[400];
    EXPECT_STREQ(mk_seq_fname(buf, sizeof buf, "photo.jpg", 2), "photo(2).jpg");
    EXPECT_STREQ(mk_seq_fname(buf, sizeof buf, "readme", 3), "readme(3)");
    EXPECT_STREQ(mk_seq_fname(buf, sizeof buf, "a.tar.gz", 1), "a.tar(1).gz");
    EXPECT_STREQ(mk_seq_fname(buf, sizeof buf, "사진.gif", 12), "사진(12).gif");

    // Base and extension are limited to 250 and 20 bytes.
    std::string name = std::string(300, 'b') + "." + std::string(30, 'e');
    mk_seq_fname(buf, sizeof buf, name.c_str(), 7);
    EXPECT_EQ(std::string(buf), std::string(250, 'b') + "(7)." + std::string(20, 'e'));
    std::string plain(300, 'p');
    mk_seq_fname(buf, sizeof buf, plain.c_str(), 7);
    EXPECT_EQ(std::string(buf), std::string(250, 'p') + "(7)");

    // A smaller buffer is never overrun.
    char small[12];
    memset(small, 'X', sizeof small);
    // Size 8 leaves 7 bytes: "photo(2", with the terminator in small[7].
    mk_seq_fname(small, 8, "photo.jpg", 2);
    EXPECT_STREQ(small, "photo(2");
    EXPECT_EQ(small[8], 'X');
}

// StrToCurrency puts a comma before each group of three digits counted from the right, keeping a
// leading '-'. For 40 nines, 31 digits are read, giving (31-1)/3 = 10 commas.
TEST(StrUtil, Currency) {
    struct Case {
        const char* digits;
        const char* out;
    } cases[] = {
        {"1234567", "1,234,567"}, {"123", "123"}, {"1234", "1,234"},
        {"123456", "123,456"},    {"", ""},       {"-1234", "-1,234"},
    };
    for (const Case& c : cases) {
        char out[64];
        EXPECT_STREQ(StrToCurrency(c.digits, out), c.out) << c.digits;
    }
    char out[64];
    EXPECT_STREQ(LongToCurrency(1234567, out), "1,234,567");
    EXPECT_STREQ(LongToCurrency(0, out), "0");
    EXPECT_STREQ(LongToCurrency(-100000, out), "-100,000");
    // Only the first 31 characters are read.
    std::string many(40, '9');
    StrToCurrency(many.c_str(), out);
    EXPECT_EQ(strlen(out), 31u + 10u);

    // XCurrencyToLong drops every non-digit, the minus sign included, so "-12a3" gives 123.
    EXPECT_EQ(XCurrencyToLong("1,234,567"), 1234567);
    EXPECT_EQ(XCurrencyToLong("-12a3"), 123);
    EXPECT_EQ(XCurrencyToLong(""), 0);
    EXPECT_EQ(XCurrencyToLong("99999999999999999999999"), LONG_MAX);  // saturates
}

// bit_check masks (0x0F & 0x12 = 0x02), bit_on sets bits, and bit_off clears them (0x11 without
// 0x10 leaves 0x01).
TEST(StrUtil, BitsAndBenchmark) {
    EXPECT_EQ(bit_check(0x0F, 0x12), 0x02);
    EXPECT_EQ(bit_on(0x01, 0x10), 0x11);
    EXPECT_EQ(bit_off(0x11, 0x10), 0x01);
    EXPECT_GE(get_performance(), 0.0);
}
