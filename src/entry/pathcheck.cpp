#include "entry/pathcheck.h"

#include <strings.h>

#include <cstring>

namespace {
// Whether the component [p, p+n) is exactly `word`.
bool component_is(const char* p, size_t n, const char* word) {
    return n == strlen(word) && strncmp(p, word, n) == 0;
}
}  // namespace

bool is_SafeTemplatePath(const char* path) {
    if (!path || !*path) return false;
    if (path[0] == '/' || path[0] == '\\') return false;
    // A drive letter ("C:") is an absolute path for some servers as well.
    if (strchr(path, ':')) return false;
    const char* p = path;
    while (*p) {
        size_t n = strcspn(p, "/\\");
        if (component_is(p, n, "..")) return false;
        // Board directories hold attachments; "tmp" holds uploads in transit.
        // Any directory component counts, so "./ID_X/a.html" is caught too.
        bool is_dir = p[n] != '\0';
        if (is_dir && (strncasecmp(p, "ID_", 3) == 0 || (n == 3 && strncasecmp(p, "tmp", 3) == 0)))
            return false;
        p += n;
        if (*p) ++p;
    }
    for (const unsigned char* c = (const unsigned char*)path; *c; ++c)
        if (*c < 0x20 || *c == 0x7f) return false;
    return true;
}

bool is_ValidBoardID(const char* id) {
    if (!id || !*id) return false;
    if (strcmp(id, ".") == 0 || strcmp(id, "..") == 0) return false;
    for (const unsigned char* c = (const unsigned char*)id; *c; ++c)
        if (*c < 0x20 || *c == 0x7f || *c == '/' || *c == '\\') return false;
    return true;
}
