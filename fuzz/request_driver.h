// Runs one raw input through a request parser the way a web server presents a
// request (CGI variables in the environment, the body on standard input) and
// checks what the parser built. Shared by the libFuzzer targets in this folder
// and by the unit test that replays the stored inputs.
//
// Input formats (kept readable so stored inputs can be written by hand):
//   query      "<REQUEST_METHOD>\n<payload>": the payload is QUERY_STRING for
//              GET (up to its first zero byte) and the body on standard input
//              otherwise, with CONTENT_LENGTH its size. Without a line break
//              the whole input is the method and the payload is empty.
//   multipart  "<boundary>\n<body>": CONTENT_TYPE is
//              "multipart/form-data; boundary=<boundary>" (cut at a zero byte),
//              the body goes to standard input with CONTENT_LENGTH its size.
//   cookie     the whole input (up to its first zero byte) is HTTP_COOKIE; an
//              empty input leaves HTTP_COOKIE unset.
//
// Every function expects the working folder to be a private scratch folder:
// it writes the body to ".stdin" there and the multipart parser stores uploads
// under "tmp/". A message page with the exit flag raises StopRequest instead
// of ending the process. The result is empty when everything held, otherwise
// a description of what went wrong.
#pragma once
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cgi/cookie.h"
#include "cgi/output.h"
#include "cgi/query.h"

namespace mirel_fuzz {

struct StopRequest {
    int no;
};

[[noreturn]] inline void stop_request(int no) { throw StopRequest{no}; }

// Makes message pages raise StopRequest and forgets what an earlier request
// left in the library's globals.
inline void reset_library() {
    MHTMLIB_exit_hook = stop_request;
    MHTMLIB_cleanup_hook = nullptr;
    MHTMLIB_UpLimit = 0;
    MHTMLIB_ResetHeader();
    for (const char* v : {"REQUEST_METHOD", "QUERY_STRING", "CONTENT_LENGTH", "CONTENT_TYPE",
                          "HTTP_USER_AGENT", "HTTP_COOKIE"})
        unsetenv(v);
}

// Standard input reads `data` from now on.
inline bool stdin_from(const std::string& data) {
    FILE* f = fopen(".stdin", "wb");
    if (!f) return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = fclose(f) == 0 && ok;
    return ok && freopen(".stdin", "rb", stdin) != nullptr;
}

// Splits the input at its first line break.
inline void split_first_line(const uint8_t* data, size_t size, std::string* head,
                             std::string* rest) {
    const char* p = reinterpret_cast<const char*>(data);
    const char* nl = static_cast<const char*>(memchr(p, '\n', size));
    if (!nl) {
        head->assign(p, size);
        rest->clear();
        return;
    }
    head->assign(p, (size_t)(nl - p));
    rest->assign(nl + 1, (size_t)(p + size - (nl + 1)));
}

inline long stat_size(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) ? (long)st.st_size : -1;
}

// Names left in "tmp/" (empty when the folder is empty or absent).
inline std::string leftovers_in_tmp() {
    std::string names;
    DIR* d = opendir("tmp");
    if (!d) return names;
    while (struct dirent* ent = readdir(d)) {
        if (strcmp(ent->d_name, ".") == 0 || strcmp(ent->d_name, "..") == 0) continue;
        names += std::string(" ") + ent->d_name;
    }
    closedir(d);
    return names;
}

inline bool inside(const char* p, const char* base, size_t n) { return p >= base && p < base + n; }

// A url-encoded request (GET or POST).
inline std::string run_query(const uint8_t* data, size_t size) {
    reset_library();
    std::string method, payload;
    split_first_line(data, size, &method, &payload);
    setenv("REQUEST_METHOD", method.c_str(), 1);
    setenv("QUERY_STRING", payload.c_str(), 1);
    setenv("CONTENT_LENGTH", std::to_string(payload.size()).c_str(), 1);
    setenv("CONTENT_TYPE", "application/x-www-form-urlencoded", 1);
    if (!stdin_from(payload)) return "cannot write the request body";

    _stQuery q{};
    std::string err;
    try {
        int n = GetQuery(&q);
        if (q.type != 0) err = "url-encoded request parsed as multipart";
        else if (n >= 0 && n != q.count) err = "result differs from the pair count";
        else if (q.count < 0 || q.count > QUERY_MAX_PAIRS) err = "pair count out of range";
        for (int i = 0; err.empty() && i < q.count; ++i) {
            const char* name = q.ppName[i];
            const char* value = q.ppValue[i];
            if (!name || !value) {
                err = "pair without text";
                break;
            }
            // Texts live in the record's own areas (the sanitizers see reads
            // past their ends).
            if (name < q.pNameBuf || value < q.pValueBuf) err = "pair text before its area";
            // Every pair is found by its name and yields a terminated text.
            long len = -1;
            const char* found = pget_Value(name, &q, &len);
            if (found && (long)strlen(found) != len) err = "looked-up length differs";
            if (!found && len != 0) err = "missing value with a length";
        }
        long len = -1;
        if (err.empty() && pget_ValueXNull("\x01no such name", &q, &len)[0] != '\0')
            err = "an absent name has a value";
    } catch (const StopRequest&) {
        // A message page ended the request: a refused request, not a fault.
    }
    free_Query(&q);
    MHTMLIB_cleanup_hook = nullptr;
    return err;
}

// A multipart request with uploads.
inline std::string run_multipart(const uint8_t* data, size_t size) {
    reset_library();
    std::string boundary, body;
    split_first_line(data, size, &boundary, &body);
    boundary = boundary.c_str();  // the environment cannot hold a zero byte
    std::string ctype = "multipart/form-data; boundary=" + boundary;
    setenv("REQUEST_METHOD", "POST", 1);
    setenv("CONTENT_TYPE", ctype.c_str(), 1);
    setenv("CONTENT_LENGTH", std::to_string(body.size()).c_str(), 1);
    if (!stdin_from(body)) return "cannot write the request body";
    const std::string delimiter = "\r\n--" + boundary;

    _stQuery q{};
    std::string err;
    try {
        int n = GetQuery(&q);
        int listed = 0;
        for (_stQEle* e = q.pQEle; e && err.empty(); e = e->pNext) {
            ++listed;
            if (!e->pName || !e->pValue) {
                err = "element without name or value";
                break;
            }
            if (strlen(e->pName) > (size_t)MULTIPART_NAME_MAX) err = "field name too long";
            if (e->size <= 0) err = "element with no content";
            if (!err.empty()) break;
            if (e->isFile == 1) {
                // The stored file is the content that came right before a
                // delimiter, and it lies under tmp/.
                if (strncmp(e->pValue, "tmp/", 4) != 0 || strstr(e->pValue, "/../") ||
                    strlen(e->pValue) > (size_t)MULTIPART_PATH_MAX) {
                    err = std::string("stored path out of place: ") + e->pValue;
                    break;
                }
                if (!e->pCType || strlen(e->pCType) > (size_t)MULTIPART_CTYPE_MAX) {
                    err = "content type missing or too long";
                    break;
                }
                long stored = stat_size(e->pValue);
                if (stored != e->size) {
                    err = "stored file size differs from the element size";
                    break;
                }
                std::string content;
                if (FILE* f = fopen(e->pValue, "rb")) {
                    content.resize((size_t)stored);
                    if (stored > 0 && fread(&content[0], 1, content.size(), f) != content.size())
                        err = "stored file unreadable";
                    fclose(f);
                } else {
                    err = "stored file unreadable";
                }
                if (err.empty() && body.find(content + delimiter) == std::string::npos)
                    err = "stored file is not a part's content";
            } else {
                if (e->isFile != 0) err = "element kind out of range";
                else if (e->size > MULTIPART_VALUE_MAX) err = "field value too long";
                else if (e->pValue[e->size] != '\0') err = "field value not terminated at its size";
                else if (body.find(std::string(e->pValue, (size_t)e->size)) == std::string::npos)
                    err = "field value is not taken from the body";
            }
            // Lookups by every name go through the list (a value starting
            // with a zero byte reads as absent, so only the walk is checked).
            long len = -1;
            (void)pget_Value(e->pName, &q, &len);
        }
        if (err.empty() && (listed != q.count || n != q.count || q.type != 1))
            err = "element count differs from the list";
        if (err.empty() && q.count > MULTIPART_MAX_PARTS) err = "too many elements";
    } catch (const StopRequest&) {
    }
    free_Query(&q);
    MHTMLIB_cleanup_hook = nullptr;
    // Releasing the record removes every stored upload and the request's folder.
    std::string left = leftovers_in_tmp();
    if (err.empty() && !left.empty()) err = "uploads left in tmp/:" + left;
    return err;
}

// The request's cookies.
inline std::string run_cookie(const uint8_t* data, size_t size) {
    reset_library();
    std::string header(reinterpret_cast<const char*>(data), size);
    header = header.c_str();
    if (size > 0) setenv("HTTP_COOKIE", header.c_str(), 1);

    _stCookie c;
    std::string err;
    try {
        int n = GetCookie(&c);
        if (n != c.count || c.count < 0 || c.count > COOKIE_MAX) err = "cookie count out of range";
        size_t room = c.pBuf ? header.size() + 1 : 0;
        for (int i = 0; err.empty() && i < c.count; ++i) {
            if (!inside(c.pName[i], c.pBuf, room) || !inside(c.pValue[i], c.pBuf, room)) {
                err = "cookie text outside the copied header";
                break;
            }
            const char* v = pget_CValue(c.pName[i], &c);
            if (!v) err = "a listed cookie is not found by its name";
            else if (!chk_Cookie(&c, c.pName[i], v)) err = "a cookie does not match its own value";
        }
    } catch (const StopRequest&) {
    }
    free_Cookie(&c);
    return err;
}

}  // namespace mirel_fuzz
