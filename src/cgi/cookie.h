// Request cookies (HTTP_COOKIE) and Set-Cookie header lines.
#pragma once
#include <cstdint>

constexpr int COOKIE_MAX = 20;

struct _stCookie {
    int16_t count;
    char* pName[COOKIE_MAX];
    char* pValue[COOKIE_MAX];
    char* pBuf;
};

extern _stCookie ACookie;

int GetCookie(_stCookie* c);
const char* pget_CValue(const char* name, _stCookie* c);
const char* pget_CValueXNull(const char* name, _stCookie* c);
bool chk_Cookie(_stCookie* c, const char* name, const char* value);
// Set-Cookie lines belong to the header block: once the content-type header is
// out (MHTMLIB_HeaderSent) they write nothing. Name, value, path and expiry are
// each cut at their first control character, so no text can start another
// header line; a value that is empty or blank after that writes nothing.
void set_Cookie(const char* name, const char* value, const char* path, int days);
// The same line with the HttpOnly attribute after the others, so that scripts
// on the page cannot read the cookie ("Set-Cookie:adid=FREE; HttpOnly;").
void set_Cookie_HttpOnly(const char* name, const char* value, const char* path, int days);
void del_Cookie(const char* name, const char* value, const char* expires);
char* mgets_expdays(int days);
void free_Cookie(_stCookie* c);
