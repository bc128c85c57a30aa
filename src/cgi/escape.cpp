// Escaping of request text written into HTML attribute values and message texts.
#include <cstdio>
#include <cstring>

#include "cgi/output.h"

namespace {
const char* reference_of(char c) {
    switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '"': return "&#34;";
        case '\'': return "&#39;";
        default: return nullptr;
    }
}
}  // namespace

void put_HTMLAttr(const char* text, FILE* out) {
    if (!text) return;
    if (!out) out = stdout;
    for (const char* p = text; *p; ++p) {
        if (const char* ref = reference_of(*p))
            fputs(ref, out);
        else
            putc_unlocked(*p, out);
    }
}

char* MHTMLIB_EscapeTo(char* dst, size_t size, const char* text) {
    if (!dst || size == 0) return dst;
    size_t out = 0;
    const char* p = text ? text : "";
    while (*p) {
        const char* ref = reference_of(*p);
        const char* from = ref ? ref : p;
        // A byte of 0x80 or above followed by another one is a two-byte
        // character: keep it whole. A high byte before a plain ASCII byte is no
        // pair, so that byte is escaped on its own turn.
        size_t n = ref ? strlen(ref)
                       : (((unsigned char)p[0] >= 0x80 && (unsigned char)p[1] >= 0x80) ? 2 : 1);
        if (out + n > size - 1) break;
        memcpy(dst + out, from, n);
        out += n;
        p += ref ? 1 : n;
    }
    dst[out] = '\0';
    return dst;
}
