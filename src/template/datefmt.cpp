// Date pictures: "yyyy.mm.dd(yo) ampm hh:mi" and friends.
//
// A picture is copied byte for byte except where a token stands. A token
// matches when its first letter is there exactly (lower case) and the rest
// follows in any letter case, so "YYYY" stays literal text while "yYYY" is the
// four-digit year. Tokens are tried in table order at every position: the
// longer "yyyy" and "ampm" come before "yy" and "ap".
#include <cstdio>
#include <ctime>

#include "template/template.h"

namespace {

enum DateToken { T_YYYY, T_YY, T_MM, T_DD, T_YO, T_HH, T_HO, T_MI, T_SS, T_AMPM, T_AP };

struct DateTok {
    const char* token;
    unsigned char len;
    DateToken what;
};

const DateTok DateToks[] = {
    {"yyyy", 4, T_YYYY}, {"yy", 2, T_YY}, {"mm", 2, T_MM},   {"dd", 2, T_DD},
    {"yo", 2, T_YO},     {"hh", 2, T_HH}, {"ho", 2, T_HO},   {"mi", 2, T_MI},
    {"ss", 2, T_SS},     {"ampm", 4, T_AMPM}, {"ap", 2, T_AP}, {nullptr, 0, T_YYYY},
};

const char* const WeekDays[7] = {"일", "월", "화", "수", "목", "금", "토"};

inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

// Whether `tok` stands at `p`: the first byte exactly, the rest ignoring case.
// Stops at the first difference, so it never reads past the picture's end.
bool token_at(const char* p, const DateTok& tok) {
    if (p[0] != tok.token[0]) return false;
    for (int i = 1; i < tok.len; ++i)
        if (lower(p[i]) != tok.token[i]) return false;
    return true;
}

// A number of at least two digits, as printf's "%02d" writes it.
void put2(int v) {
    if (v < 0 || v > 99) {
        printf("%02d", v);
        return;
    }
    putchar_unlocked('0' + v / 10);
    putchar_unlocked('0' + v % 10);
}

void put_token(DateToken what, const struct tm& t) {
    switch (what) {
        // The last years a time can reach lie beyond the range of int.
        case T_YYYY: printf("%lld", (long long)t.tm_year + 1900); break;
        // The year within its century; kept to two digits for every year.
        case T_YY: put2(((t.tm_year % 100) + 100) % 100); break;
        case T_MM: put2(t.tm_mon + 1); break;
        case T_DD: put2(t.tm_mday); break;
        case T_YO: fputs(WeekDays[(unsigned)t.tm_wday % 7], stdout); break;
        // Twelve-hour clock as the boards have always shown it: noon and
        // midnight both read "00".
        case T_HH: put2(t.tm_hour <= 11 ? t.tm_hour : t.tm_hour - 12); break;
        case T_HO: put2(t.tm_hour); break;
        case T_MI: put2(t.tm_min); break;
        case T_SS: put2(t.tm_sec); break;
        case T_AMPM: fputs(t.tm_hour <= 11 ? "오전" : "오후", stdout); break;
        case T_AP: fputs(t.tm_hour <= 11 ? "AM" : "PM", stdout); break;
    }
}

}  // namespace

void put_DateByFormat(const char* format, const time_t* when) {
    if (!format || !when) return;
    struct tm t;
    if (!localtime_r(when, &t)) return;
    const char* p = format;
    while (*p) {
        const DateTok* hit = nullptr;
        for (const DateTok* tok = DateToks; tok->token; ++tok) {
            if (token_at(p, *tok)) {
                hit = tok;
                break;
            }
        }
        if (hit) {
            put_token(hit->what, t);
            p += hit->len;
        } else {
            putchar_unlocked((unsigned char)*p);
            ++p;
        }
    }
}
