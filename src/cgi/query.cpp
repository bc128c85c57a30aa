// Request parameters: the entry point, the url-encoded parser, lookups and
// release of the parsed record.
#include "cgi/query.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cgi/output.h"
#include "util/strutil.h"

int32_t MHTMLIB_UpLimit = 0;
const char* TMP_PATH = "tmp/";
const char* ENCTYPE_MULTYPART = "multipart/form-data";
_stQuery AQuery;

namespace {
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// Decodes the `len` characters of `src` into `dst`, which has room for `room`
// bytes including the terminating zero ("+" is a space, "%XY" one byte, a
// decoded zero byte ends the text). When the decoded text does not fit it is
// cut without splitting a two-byte character and `*cut` is set. Returns the
// bytes written including the terminator; 0 when `room` is 0.
int decode_into(char* dst, long room, const char* src, int len, bool* cut) {
    if (cut) *cut = false;
    if (room <= 0) return 0;
    long out = 0;
    for (int i = 0; i < len;) {
        char c = src[i];
        if (c == '+') {
            c = ' ';
            ++i;
        } else if (c == '%') {
            int hi = i + 1 < len ? hex_digit(src[i + 1]) : 0;
            int lo = i + 2 < len ? hex_digit(src[i + 2]) : 0;
            c = (char)(hi * 16 + lo);
            i += 3;
        } else {
            ++i;
        }
        if (c == '\0') break;
        if (out + 1 >= room) {
            // No room for `c`: put it in the terminator's place only to see
            // whether the text before it ends inside a two-byte character.
            if (cut) *cut = true;
            dst[out] = c;
            out = euckr_cut(dst, (int)out);
            break;
        }
        dst[out++] = c;
    }
    dst[out] = '\0';
    return (int)out + 1;
}

// Reads the url-encoded POST body: at most URLENCODED_BODY_MAX bytes are kept,
// the rest of CONTENT_LENGTH is read and discarded. A body shorter than
// CONTENT_LENGTH is taken as far as it goes.
char* read_post_body() {
    if (getenv("CONTENT_LENGTH") == nullptr) MHTMLIB_MSG(9112, true, nullptr, 0, nullptr);
    long n = MHTMLIB_ContentLength();
    long keep = n < URLENCODED_BODY_MAX ? n : URLENCODED_BODY_MAX;
    char* buf = (char*)malloc((size_t)keep + 1);
    if (!buf) {
        MHTMLIB_DrainInput(n);
        MHTMLIB_MSG(9113, true, nullptr, 0, nullptr);
    }
    size_t got = keep > 0 ? fread(buf, 1, (size_t)keep, stdin) : 0;
    buf[got] = '\0';
    if ((long)got == keep && n > keep) MHTMLIB_DrainInput(n - keep);
    return buf;
}
}  // namespace

long MHTMLIB_ContentLength() {
    const char* text = getenv("CONTENT_LENGTH");
    if (!text) return 0;
    errno = 0;
    char* end = nullptr;
    long n = strtol(text, &end, 10);
    if (end == text || n < 0) return 0;
    if (errno == ERANGE) return LONG_MAX;
    return n;
}

void MHTMLIB_DrainInput(long n) {
    char buf[8192];
    while (n > 0) {
        size_t want = n < (long)sizeof buf ? (size_t)n : sizeof buf;
        size_t got = fread(buf, 1, want, stdin);
        if (got == 0) break;
        n -= (long)got;
    }
}

int GetQuery(_stQuery* q) {
    const char* ctype = get_getenv("CONTENT_TYPE");
    IsMSIE = strstr(get_getenv("HTTP_USER_AGENT"), "MSIE") != nullptr;
    if (!q) MHTMLIB_MSG(9100, true, nullptr, 0, nullptr);
    memset(q, 0, sizeof *q);
    if (strstr(ctype, ENCTYPE_MULTYPART)) {
        q->type = 1;
        return parse_multypart(q);
    }
    q->type = 0;
    return parse_urlencoded(q);
}

int parse_urlencoded(_stQuery* q) {
    const char* method = getenv("REQUEST_METHOD");
    if (!method) MHTMLIB_MSG(9110, true, nullptr, 0, nullptr);
    char* text = nullptr;
    if (strcmp(method, "GET") == 0) {
        text = strdup(get_getenv("QUERY_STRING"));
        if (!text) MHTMLIB_MSG(9111, true, nullptr, 0, nullptr);
    } else if (strcmp(method, "POST") == 0) {
        text = read_post_body();
    } else {
        return -1;
    }
    // The record keeps decoded copies; the raw text is not needed afterwards.
    int n = QueryParse(q, text);
    free(text);
    return n;
}

int ConvertCopy(char* dst, const char* src, int len) {
    return decode_into(dst, (long)len + 1, src, len, nullptr);
}

int QueryParse(_stQuery* q, char* text) {
    if (!text || !*text) return -1;
    char* names = (char*)malloc(QUERY_NAME_AREA);
    char* values = (char*)malloc(QUERY_VALUE_AREA);
    if (!names || !values) {
        free(names);
        free(values);
        MHTMLIB_MSG(9114, true, nullptr, 0, nullptr);
    }
    long name_pos[QUERY_MAX_PAIRS], value_pos[QUERY_MAX_PAIRS];
    long name_used = 0, value_used = 0;
    int count = 0;
    const char* p = text;
    while (count < QUERY_MAX_PAIRS) {
        const char* eq = strchr(p, '=');
        if (!eq) break;
        const char* v = eq + 1;
        const char* amp = strchr(v, '&');
        int vlen = amp ? (int)(amp - v) : (int)strlen(v);
        bool name_cut = false, value_cut = false;
        int nw = decode_into(names + name_used, QUERY_NAME_AREA - name_used, p, (int)(eq - p),
                             &name_cut);
        int vw = decode_into(values + value_used, QUERY_VALUE_AREA - value_used, v, vlen,
                             &value_cut);
        if (nw == 0 || vw == 0) break;  // an area is full: the rest is ignored
        name_pos[count] = name_used;
        value_pos[count] = value_used;
        name_used += nw;
        value_used += vw;
        ++count;
        if (!amp || name_cut || value_cut) break;
        p = amp + 1;
    }
    if (count == 0) {
        free(names);
        free(values);
        return 0;
    }
    q->ppName = (char**)malloc(sizeof(char*) * (size_t)count);
    q->ppValue = (char**)malloc(sizeof(char*) * (size_t)count);
    q->pNameBuf = (char*)malloc((size_t)name_used + 1);
    q->pValueBuf = (char*)malloc((size_t)value_used + 1);
    if (!q->ppName || !q->ppValue || !q->pNameBuf || !q->pValueBuf) {
        free(names);
        free(values);
        MHTMLIB_MSG(9114, true, nullptr, 0, nullptr);
    }
    memcpy(q->pNameBuf, names, (size_t)name_used);
    memcpy(q->pValueBuf, values, (size_t)value_used);
    q->pNameBuf[name_used] = '\0';
    q->pValueBuf[value_used] = '\0';
    free(names);
    free(values);
    for (int i = 0; i < count; ++i) {
        q->ppName[i] = q->pNameBuf + name_pos[i];
        q->ppValue[i] = q->pValueBuf + value_pos[i];
    }
    q->count = (int16_t)count;
    return count;
}

const char* pget_MultyValue(const char* name, _stQEle* first, long* len) {
    if (len) *len = 0;
    if (!name) return nullptr;
    for (_stQEle* e = first; e; e = e->pNext) {
        if (e->pName && strcmp(e->pName, name) == 0) {
            if (len) *len = e->size;
            return (e->pValue && *e->pValue) ? e->pValue : nullptr;
        }
    }
    return nullptr;
}

const char* pget_Value(const char* name, _stQuery* q, long* len) {
    if (len) *len = 0;
    if (!q || !name) return nullptr;
    if (q->type == 1) return pget_MultyValue(name, q->pQEle, len);
    if (!q->ppName || !q->ppValue) return nullptr;
    for (int i = q->count - 1; i >= 0; --i) {
        if (strcmp(q->ppName[i], name) == 0) {
            const char* v = q->ppValue[i];
            if (!*v) return nullptr;
            if (len) *len = (long)strlen(v);
            return v;
        }
    }
    return nullptr;
}

const char* pget_ValueXNull(const char* name, _stQuery* q, long* len) {
    const char* v = pget_Value(name, q, len);
    return v ? v : "";
}

void free_QEle(_stQEle* e) {
    if (!e) return;
    if (e->isFile == 1 && e->pValue) unlink(e->pValue);
    free(e->pCType);
    free(e->pName);
    free(e->pValue);
    free(e);
}

void free_Query(_stQuery* q) {
    if (!q) return;
    if (q->type == 1) {
        // Every element (the list is in part order; the order of release does
        // not matter since each node is independent).
        _stQEle* e = q->pQEle;
        while (e) {
            _stQEle* next = e->pNext;
            free_QEle(e);
            e = next;
        }
    } else {
        free(q->ppName);
        free(q->ppValue);
        free(q->pNameBuf);
        free(q->pValueBuf);
    }
    memset(q, 0, sizeof *q);
    MHTMLIB_RemoveUploads();
}
