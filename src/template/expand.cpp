// Expansion core: the page render, the token scan, path rewriting and file
// inclusion. The variables themselves are in variables.cpp.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "cgi/output.h"
#include "entry/globals.h"
#include "template/template.h"

char pID_Buff[21] = {};
const char* FICON_DIR = "mr_ficon";
const char* FMTSTR_checkbox = "<INPUT TYPE=\"checkbox\" NAME=\"%s\" VALUE=\"1\" %s>";
const char* STR_checked = "checked";
const char* STR_selected = "selected";
const char* TPL_BANNER = "Mirel bulletin board";

namespace {

const char* const MSG_NO_HTML = "표시할 HTML 이름이 지정되지 않았습니다.";
const char* const TPL_TRAILER = "<!--Mirel Ver.$_version / process time $_runtime1 sec-->";

// Tags whose quoted value is a URL relative to the template's directory.
struct PathTag {
    const char* tag;
    unsigned char len;
    unsigned char code;
};
constexpr PathTag PathTags[] = {{"src", 3, 1}, {"href", 4, 3}, {"background", 10, 4}, {nullptr, 0, 0}};

// Bounds of the buffer being expanded. A convert_put on a text outside the
// current buffer makes that text the current buffer until it returns; a call
// on a part of the current buffer keeps the outer bounds, so the scanners can
// look ahead to the end of the page or file that holds the text.
const char* cur_begin = nullptr;
const char* cur_end = nullptr;

bool inside(const char* p, const char* b, const char* e) {
    std::less_equal<const char*> le;
    return b && le(b, p) && le(p, e);
}

class BufferScope {
public:
    BufferScope(const char* text, long len) : saved_begin_(cur_begin), saved_end_(cur_end) {
        if (!(inside(text, cur_begin, cur_end) && inside(text + len, cur_begin, cur_end))) {
            cur_begin = text;
            cur_end = text + len;
        }
    }
    ~BufferScope() {
        cur_begin = saved_begin_;
        cur_end = saved_end_;
    }
    BufferScope(const BufferScope&) = delete;
    BufferScope& operator=(const BufferScope&) = delete;

private:
    const char* saved_begin_;
    const char* saved_end_;
};

int include_depth = 0;   // $_include files being expanded

char lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

// Whether `avail` bytes of `text` begin with the `n` bytes of `word` (lower
// case), letter case ignored.
bool starts_nocase(const char* text, long avail, const char* word, long n) {
    if (avail < n) return false;
    for (long i = 0; i < n; ++i)
        if (lower(text[i]) != word[i]) return false;
    return true;
}

// Whether `avail` bytes of `text` begin with `word`, letter case ignored.
bool starts_nocase(const char* text, long avail, const char* word) {
    long n = (long)strlen(word);
    if (avail < n) return false;
    for (long i = 0; i < n; ++i)
        if (lower(text[i]) != lower(word[i])) return false;
    return true;
}

// What a byte can start: 0 nothing, 1 "$", 2 "<!--$_if(", 3 + i the path tag
// PathTags[i] (either letter case of its first letter; the tags' first
// letters differ, so a byte can start one tag only).
struct TokenStarts {
    unsigned char code[256];
    constexpr TokenStarts() : code() {
        code[(unsigned char)'$'] = 1;
        code[(unsigned char)'<'] = 2;
        for (int i = 0; PathTags[i].tag; ++i) {
            const unsigned char first = (unsigned char)PathTags[i].tag[0];
            code[first] = (unsigned char)(3 + i);
            if (first >= 'a' && first <= 'z') code[first - 'a' + 'A'] = (unsigned char)(3 + i);
        }
    }
};
constexpr TokenStarts token_starts;

// The directory part of `path` (up to and including its last separator after
// the first character), cut to TPL_PREFIX_MAX bytes.
void directory_prefix(char* dst, const char* path) {
    dst[0] = '\0';
    if (!path || !*path) return;
    long n = 0;
    for (long i = 1; path[i]; ++i)
        if (path[i] == '/' || path[i] == '\\') n = i + 1;
    if (n > TPL_PREFIX_MAX) n = TPL_PREFIX_MAX;
    memcpy(dst, path, (size_t)n);
    dst[n] = '\0';
}

// The pre-scan of analysis_html: only the page length takes effect.
void prescan_settings(const char* buf, long size) {
    BufferScope scope(buf, size);
    long l = 0;
    while (l < size) {
        // Only a "$" can start a setting.
        const void* next = memchr(buf + l, '$', (size_t)(size - l));
        if (!next) break;
        l = (const char*)next - buf;
        if (l + 1 < size && buf[l + 1] == '_') {
            if (starts_nocase(buf + l + 2, size - l - 2, "set_")) {
                long at = l + 6;
                l = at + set_cmd(buf + at, size - at, 0);
            } else {
                l += 3;
            }
        } else {
            ++l;
        }
    }
}

}  // namespace

long TPL_Avail(const char* p) {
    if (!inside(p, cur_begin, cur_end)) return 0;
    return (long)(cur_end - p);
}

void analysis_send_html(const char* path, HiddenFn fn) {
    analysis_html(path);
    send_html(path, fn);
}

void analysis_html(const char* path) {
    send_TEXT_HTML();
    if (!path) return;
    if (!PUB_HTMLBUFF) PUB_HTMLBUFF = load_FileToMem(&PUB_HTMLSIZE, path);
    prescan_settings(PUB_HTMLBUFF, PUB_HTMLSIZE);
}

void send_html(const char* path, HiddenFn fn) {
    if (!path) MHTMLIB_MSG(1050, true, MSG_NO_HTML, 0, nullptr);
    if (!PUB_HTMLBUFF) PUB_HTMLBUFF = load_FileToMem(&PUB_HTMLSIZE, path);
    send_TEXT_HTML();
    convert_put(PUB_HTMLBUFF, PUB_HTMLSIZE, path, fn);
    printf("\n<!--%s-->\n", TPL_BANNER);
    convert_put(TPL_TRAILER, (long)strlen(TPL_TRAILER), nullptr, nullptr);
}

int put_absdir(const char* text, long avail, const char* prefix) {
    // Up to six characters between the tag and the opening quote; the first
    // one (normally "=") is never taken for the quote.
    long i = 0;
    bool quoted = false;
    while (i < 6 && i < avail) {
        putchar_unlocked(text[i]);
        ++i;
        if (i < avail && (text[i] == '"' || text[i] == '\'')) {
            putchar_unlocked(text[i]);
            ++i;
            quoted = true;
            break;
        }
    }
    if (!quoted) return (int)i;
    const char* value = text + i;
    long rest = avail - i;
    bool absolute = (rest > 0 && (value[0] == '/' || value[0] == '$')) ||
                    starts_nocase(value, rest, "http://") ||
                    starts_nocase(value, rest, "JavaScript:") ||
                    starts_nocase(value, rest, "mailto:");
    if (!absolute && prefix && *prefix) put_HTMLAttr(prefix, stdout);
    return (int)i;
}

namespace {

// What stands at a byte that may start a token.
enum TokenKind { TK_NONE, TK_TAG, TK_IF, TK_DOLLAR, TK_VAR };

struct TokenAt {
    TokenKind kind = TK_NONE;
    const PathTag* tag = nullptr;
    const _stCvtCmd* cmd = nullptr;
};

// Classifies the `rest` bytes at `text`: a path tag, "<!--$_if(", "$_$" or a
// known variable. Anything else is copied to the page as it stands, byte by
// byte, which is what a run of such bytes amounts to.
// The first byte from `from` on (before `len`) that may start a token.
inline long skip_plain(const char* text, long from, long len) {
    const unsigned char* p = (const unsigned char*)text;
    while (from + 4 <= len && !(token_starts.code[p[from]] | token_starts.code[p[from + 1]] |
                                token_starts.code[p[from + 2]] | token_starts.code[p[from + 3]]))
        from += 4;
    while (from < len && token_starts.code[p[from]] == 0) ++from;
    return from;
}

TokenAt token_at(const char* text, long rest, unsigned char code) {
    TokenAt t;
    if (code >= 3) {
        const PathTag* p = &PathTags[code - 3];
        if (starts_nocase(text, rest, p->tag, p->len)) {
            t.kind = TK_TAG;
            t.tag = p;
        }
        return t;
    }
    if (code == 2) {
        if (rest >= 9 && text[1] == '!' && starts_nocase(text + 2, rest - 2, "--$_if(", 7))
            t.kind = TK_IF;
        return t;
    }
    if (rest >= 2 && text[1] == '_') {
        if (rest >= 3 && text[2] == '$') {   // "$_$" : a literal "$"
            t.kind = TK_DOLLAR;
        } else if ((t.cmd = find_CvtCmd(text + 2, rest - 2)) != nullptr) {
            t.kind = TK_VAR;
        }
    }
    return t;
}

}  // namespace

long convert_put(const char* text, long len, const char* path, HiddenFn fn) {
    if (!text || len <= 0) return 0;
    BufferScope scope(text, len);
    // The directory prefix is needed only once a path tag turns up.
    char prefix[TPL_PREFIX_MAX + 1];
    bool have_prefix = false;

    long l = 0;
    while (l < len) {
        // Bytes that start no tag, conditional or variable go out in one
        // write, up to the next one that does.
        long end = l;
        TokenAt tok;
        while (end < len) {
            end = skip_plain(text, end, len);
            if (end >= len) break;
            tok = token_at(text + end, len - end, token_starts.code[(unsigned char)text[end]]);
            if (tok.kind != TK_NONE) break;
            ++end;
        }
        if (end > l) {
            TPL_PutBytes(text + l, (size_t)(end - l));
            l = end;
        }
        if (l >= len) break;

        switch (tok.kind) {
            case TK_TAG:
                // Path tags, anywhere in the text.
                TPL_PutBytes(tok.tag->tag, tok.tag->len);
                l += tok.tag->len;
                if (!have_prefix) {
                    directory_prefix(prefix, path);
                    have_prefix = true;
                }
                l += put_absdir(text + l, len - l, prefix);
                break;
            case TK_IF: {
                // "<!--$_if(" : a conditional whose markers are HTML comments.
                const char* after = text + l + 9;
                l += 9 + if_cmd(after, TPL_Avail(after), path, fn);
                break;
            }
            case TK_DOLLAR:
                putchar_unlocked('$');
                l += 3;
                break;
            case TK_VAR:
                l += 2 + tok.cmd->len;
                l += put_CvtCmd(tok.cmd, text + l, len - l, path, fn);
                break;
            case TK_NONE: break;
        }
    }
    return l;
}

long MHTMLIB_convert_put(char* text, long len, char* path, void (*fn)()) {
    return convert_put(text, len, path, fn);
}

void include_file(const char* path, const char* caller_path, HiddenFn fn) {
    (void)caller_path;
    // A file that includes itself, directly or through others, stops here.
    if (include_depth >= TPL_INCLUDE_DEPTH) return;
    struct Depth {
        Depth() { ++include_depth; }
        ~Depth() { --include_depth; }
    } depth;
    long size = 0;
    std::unique_ptr<char, void (*)(void*)> buf(load_FileToMem(&size, path), free);
    convert_put(buf.get(), size, path, fn);
}
