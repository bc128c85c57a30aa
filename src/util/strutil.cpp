/*
 * Byte-string helpers for text in which a byte of 0x80 or above starts a two-byte character.
 * euckr_cut finds the longest prefix that splits no pair, and copy_field, putsn and, through
 * copy_part, the path and file-name builders cut with it. Around it sit ASCII-only case folding
 * and search, nested-delimiter scanning and comma grouping of numbers. gets_ext returns a static
 * buffer that the next call overwrites.
 */
#include "util/strutil.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {
constexpr int EXT_SIZE = 32;          // gets_ext result buffer, terminator included
constexpr int SEQ_BASE_MAX = 250;     // mk_seq_fname: bytes kept of the part before the "."
constexpr int SEQ_EXT_MAX = 20;       // mk_seq_fname: bytes kept of the part after the "."
constexpr int CURRENCY_DIGITS = 31;   // StrToCurrency: characters read from the input

inline unsigned char ascii_lower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? (unsigned char)(c - 'A' + 'a') : c;
}

inline unsigned char ascii_upper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? (unsigned char)(c - 'a' + 'A') : c;
}

inline bool starts_with(const char* text, const char* token, size_t len) {
    return strncmp(text, token, len) == 0;
}

// Copies at most `max` bytes of `src[0..len)` into `dst` without splitting a
// two-byte character, terminates it and returns the number of bytes copied.
int copy_part(char* dst, const char* src, int len, int max) {
    int n = len;
    if (n > max) {
        // euckr_cut needs a terminated text to tell where the part ends; the
        // part is followed by more bytes, which only matter when it is longer
        // than `max`, and then only the pairing inside the first max+1 bytes.
        n = euckr_cut(src, max);
    }
    memcpy(dst, src, (size_t)n);
    dst[n] = '\0';
    return n;
}
}  // namespace

int euckr_cut(const char* text, int n) {
    if (!text || n <= 0) return 0;
    size_t len = strnlen(text, (size_t)n + 1);
    if (len <= (size_t)n) return (int)len;  // the whole text fits
    // Walk whole characters from the start: a byte of 0x80 or above begins a
    // two-byte character. Stop before the character that would cross the cut.
    int i = 0;
    while (i < n) {
        // A lead byte before the terminator counts as one byte, so the walk never reads past the
        // end. Example: n=3 on A1 B1 A2 B2 moves i to 2, the next pair would end at 4, so 2 is
        // returned.
        int step = ((unsigned char)text[i] >= 0x80 && text[i + 1] != '\0') ? 2 : 1;
        if (i + step > n) break;
        i += step;
    }
    return i;
}

char* copy_field(char* dst, size_t width, const char* src) {
    if (!dst || width == 0) return dst;
    if (!src) {
        dst[0] = '\0';
        return dst;
    }
    // One byte is kept for the terminator and the count is clamped to int; memmove allows dst to
    // overlap src.
    int room = width - 1 > (size_t)INT_MAX ? INT_MAX : (int)(width - 1);
    int n = euckr_cut(src, room);
    memmove(dst, src, (size_t)n);
    dst[n] = '\0';
    return dst;
}

const char* stristr(const char* text, const char* pattern) {
    // Empty text or pattern gives nullptr; only A to Z are folded.
    if (!text || !*text || !pattern || !*pattern) return nullptr;
    for (const char* t = text; *t; ++t) {
        const char* a = t;
        const char* b = pattern;
        while (*a && *b && ascii_lower((unsigned char)*a) == ascii_lower((unsigned char)*b)) {
            ++a;
            ++b;
        }
        if (!*b) return t;
        if (!*a) break;  // the rest of the text is shorter than the pattern
    }
    return nullptr;
}

// Returns the offset of the first close at depth zero, where each open raises the depth and each
// deeper close lowers it, or the text length if none. Example: "a(b)c)d" with "(" and ")" returns
// 5.
int strcnt_until(const char* text, const char* open, const char* close) {
    if (!text) return 0;
    if (!open) open = "";
    if (!close) close = "";
    size_t open_len = strlen(open);
    size_t close_len = strlen(close);
    int depth = 0;
    int i = 0;
    while (text[i]) {
        if (starts_with(text + i, close, close_len)) {
            if (depth == 0) return i;
            i += (int)close_len;
            --depth;
        } else if (text[i] == close[0]) {
            ++i;
        } else if (open_len > 0 && starts_with(text + i, open, open_len)) {
            i += (int)open_len;
            ++depth;
        } else {
            ++i;
        }
    }
    return i;
}

int strncpy_until(char* dst, const char* text, const char* open, const char* close, int size) {
    if (!dst || size <= 0) return 0;
    // The cut to size-1 bytes ignores two-byte characters; dst is terminated even when n is 0.
    int n = strcnt_until(text, open, close);
    if (n > size - 1) n = size - 1;
    if (n > 0) memcpy(dst, text, (size_t)n);
    dst[n] = '\0';
    return n;
}

int putsn(const char* text, int n) {
    // Returns the cut length, not fwrite's result.
    int i = euckr_cut(text, n);
    if (i > 0) fwrite(text, 1, (size_t)i, stdout);
    return i;
}

int hextoi(const char* text, int n) {
    if (!text) return 0;
    int value = 0;
    // At most n characters are read; a non-hex character adds a zero digit instead of ending the
    // number, so "1z" gives 16.
    for (int i = 0; i < n && text[i]; ++i) {
        char c = text[i];
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        value = value * 16 + digit;
    }
    return value;
}

char* str_toupper(char* text) {
    if (!text) return text;
    for (char* p = text; *p; ++p) *p = (char)ascii_upper((unsigned char)*p);
    return text;
}

char* str_tolower(char* text) {
    if (!text) return text;
    for (char* p = text; *p; ++p) *p = (char)ascii_lower((unsigned char)*p);
    return text;
}

char* trim_trailspace(char* text) {
    if (!text) return text;
    size_t len = strlen(text);
    if (len <= 1) return text;
    while (len > 0 && text[len - 1] == ' ') --len;
    text[len] = '\0';
    return text;
}

char* ptr_after_whitespace(char* text) {
    if (!text) return text;
    while (*text == ' ' || *text == '\t') ++text;
    return text;
}

int strrev(char* text) {
    if (!text) return 0;
    int len = (int)strlen(text);
    for (int i = 0, j = len - 1; i < j; ++i, --j) {
        char c = text[i];
        text[i] = text[j];
        text[j] = c;
    }
    return len / 2;
}

char* gets_ext(const char* path) {
    static char ext[EXT_SIZE];
    ext[0] = '\0';
    if (!path) return ext;
    const char* dot = strrchr(path, '.');
    if (!dot) return ext;
    // Takes the part after the last dot of the whole path, at most 31 bytes, lowercased: "IMG.JPG"
    // gives "jpg".
    int n = copy_part(ext, dot + 1, (int)strlen(dot + 1), EXT_SIZE - 1);
    for (int i = 0; i < n; ++i) ext[i] = (char)ascii_lower((unsigned char)ext[i]);
    return ext;
}

void exclude_path(char* dst, const char* path) {
    if (!dst) return;
    dst[0] = '\0';
    if (!path || !*path) return;
    const char* last = nullptr;
    // The scan starts at the second byte, and slash and backslash both count: "a/b/c" gives
    // "a/b/", "/x" gives empty text.
    for (const char* p = path + 1; *p; ++p)
        if (*p == '/' || *p == '\\') last = p;
    if (!last) return;
    size_t n = (size_t)(last - path) + 1;
    memmove(dst, path, n);
    dst[n] = '\0';
}

void parse_path(char* path, char* dir, int dirsize, char* name, int namesize) {
    const char* p = path ? path : "";
    // Only '/' separates: "dir/x.txt" gives "dir" and "x.txt"; without a slash dir is empty.
    const char* slash = strrchr(p, '/');
    const char* base = slash ? slash + 1 : p;
    if (dir && dirsize > 0) copy_part(dir, p, slash ? (int)(slash - p) : 0, dirsize - 1);
    if (name && namesize > 0) copy_part(name, base, (int)strlen(base), namesize - 1);
}

char* mk_seq_fname(char* buf, int size, const char* name, int seq) {
    if (!buf || size <= 0) return buf;
    if (!name) name = "";
    const char* dot = strrchr(name, '.');
    if (dot) {
        char base[SEQ_BASE_MAX + 1];
        char ext[SEQ_EXT_MAX + 1];
        // "photo.jpg" with seq 2 gives "photo(2).jpg"; base and extension are cut to 250 and 20
        // bytes, then snprintf cuts to size.
        copy_part(base, name, (int)(dot - name), SEQ_BASE_MAX);
        copy_part(ext, dot + 1, (int)strlen(dot + 1), SEQ_EXT_MAX);
        snprintf(buf, (size_t)size, "%s(%d).%s", base, seq, ext);
    } else {
        char base[SEQ_BASE_MAX + 1];
        copy_part(base, name, (int)strlen(name), SEQ_BASE_MAX);
        snprintf(buf, (size_t)size, "%s(%d)", base, seq);
    }
    return buf;
}

char* StrToCurrency(const char* digits, char* out) {
    if (!out) return out;
    char* o = out;
    if (!digits) digits = "";
    // At most 31 characters are read; a comma goes before each character whose remaining count is
    // a multiple of three, never first or after a sign: "-1234567" gives "-1,234,567".
    int len = (int)strnlen(digits, CURRENCY_DIGITS);
    int i = 0;
    // A leading sign is kept in front and not counted in the groups.
    if (len > 0 && (digits[0] == '-' || digits[0] == '+')) *o++ = digits[i++];
    for (; i < len; ++i) {
        if (o > out && o[-1] != '-' && o[-1] != '+' && (len - i) % 3 == 0) *o++ = ',';
        *o++ = digits[i];
    }
    *o = '\0';
    return out;
}

char* LongToCurrency(long value, char* out) {
    char digits[32];
    snprintf(digits, sizeof digits, "%ld", value);
    return StrToCurrency(digits, out);
}

long XCurrencyToLong(const char* text) {
    if (!text) return 0;
    long value = 0;
    // Every non-digit, signs and commas included, is skipped, so "-1,234" gives 1234.
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') continue;
        int d = *p - '0';
        // Tested before multiplying, so an overflowing value returns LONG_MAX instead.
        if (value > (LONG_MAX - d) / 10) return LONG_MAX;
        value = value * 10 + d;
    }
    return value;
}

// Each returns new flags rather than changing them in place.
int bit_check(int flags, int mask) { return flags & mask; }
int bit_on(int flags, int mask) { return flags | mask; }
int bit_off(int flags, int mask) { return flags & ~mask; }

// Returns the processor seconds clock measures for 4096 snprintf calls.
double get_performance() {
    char buf[64];
    clock_t start = clock();
    for (int i = 0; i < 4096; ++i) snprintf(buf, sizeof buf, "%d,%d,%d,%d", i, i + 1, i + 2, i + 3);
    clock_t used = clock() - start;
    return (double)used / CLOCKS_PER_SEC;
}
