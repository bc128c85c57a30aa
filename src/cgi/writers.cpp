// Small HTML writers: hidden form fields, URLs, preview tags and body text.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "cgi/output.h"
#include "util/strutil.h"

// Hidden fields carry request texts back to the next step of a form; escaped,
// they cannot leave the attribute, and the browser submits them unchanged.
void put_HiddenElement(const char* name, const char* value) {
    fputs("<input type=\"hidden\" name=\"", stdout);
    put_HTMLAttr(name, stdout);
    fputs("\" value=\"", stdout);
    put_HTMLAttr(value, stdout);
    fputs("\">", stdout);
}

void put_URL(const char* url) {
    if (!url || !*url) return;
    if (strncasecmp(url, "http://", 7) != 0) fputs("http://", stdout);
    fputs(url, stdout);
}

const char* img_tag4preview(const char* ext) {
    if (!ext || !*ext) return nullptr;
    if (strstr("gif/jpg/jpeg/bmp", ext)) return "img";
    if (strstr("asf/avi/mpg/mpeg/mp3/mid/wav", ext)) return "embed";
    return nullptr;
}

void put_FilterHTML(const char* text, int len, FILE* out) {
    (void)len;
    if (!text) return;
    fputs(text, out ? out : stdout);
}

void put_TextCvtLFCR(const char* text) {
    if (!text) return;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') {
            fputs("<br>", stdout);
            if (p[1] == '\r') ++p;  // the carriage return paired with it; never a letter
        } else if (*p != '\r') {
            putchar(*p);
        }
    }
}

void puts_http(int mode, const char* text, int max) {
    if (!text) return;
    int len = (int)strlen(text);
    int n = len;
    if (max > 0 && max < len) n = euckr_cut(text, max);
    for (int i = 0; i < n; ++i) {
        char c = text[i];
        if (mode == 1 && i + 1 < n &&
            ((c == '\n' && text[i + 1] == '\r') || (c == '\r' && text[i + 1] == '\n'))) {
            fputs("<br>", stdout);
            ++i;
        } else {
            putchar(c);
        }
    }
    if (n < len) fputs(" <후략>", stdout);
}
