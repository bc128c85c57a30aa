// A request as the web server presents it to the parsers: CGI variables in the
// environment and the body on standard input, inside a fresh working folder.
#pragma once
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cgi/output.h"
#include "cgi/query.h"
#include "testutil.h"

class CgiRequest : public ::testing::Test {
protected:
    TempDir dir;
    _stQuery q{};

    void SetUp() override {
        for (const char* v : {"REQUEST_METHOD", "QUERY_STRING", "CONTENT_LENGTH", "CONTENT_TYPE",
                              "HTTP_USER_AGENT", "HTTP_COOKIE"})
            unsetenv(v);
        MHTMLIB_UpLimit = 0;
        MHTMLIB_RemoveUploads();  // forget a folder name left by an earlier test
        stdin_from("");
    }
    void TearDown() override {
        free_Query(&q);
        MHTMLIB_cleanup_hook = nullptr;
    }

    // Standard input reads `data` from now on.
    void stdin_from(const std::string& data) {
        std::string path = dir.path() + "/.stdin";
        write_file(path, data);
        if (!freopen(path.c_str(), "rb", stdin)) abort();
    }

    void get(const char* query) {
        setenv("REQUEST_METHOD", "GET", 1);
        if (query) setenv("QUERY_STRING", query, 1);
    }

    // A POST with `body` on standard input; `length` is CONTENT_LENGTH (the
    // body's size when empty).
    void post(const std::string& body, const char* ctype = nullptr, const std::string& length = "") {
        setenv("REQUEST_METHOD", "POST", 1);
        setenv("CONTENT_LENGTH", length.empty() ? std::to_string(body.size()).c_str() : length.c_str(),
               1);
        if (ctype) setenv("CONTENT_TYPE", ctype, 1);
        stdin_from(body);
    }

    void multipart(const std::string& body, const std::string& length = "",
                   const char* boundary = "XyZ") {
        std::string ct = std::string("multipart/form-data; boundary=") + boundary;
        post(body, ct.c_str(), length);
    }

    // How many bytes of standard input are still unread.
    long stdin_left() {
        long pos = ftell(stdin);
        fseek(stdin, 0, SEEK_END);
        long end = ftell(stdin);
        fseek(stdin, pos, SEEK_SET);
        return end - pos;
    }
};

// Multipart body pieces with the boundary "XyZ".
inline std::string mp_field(const std::string& name, const std::string& value,
                            const std::string& b = "XyZ") {
    return "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
           "\r\n";
}
inline std::string mp_file(const std::string& name, const std::string& filename,
                           const std::string& content, const std::string& ctype = "text/plain",
                           const std::string& b = "XyZ") {
    return "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" +
           filename + "\"\r\nContent-Type: " + ctype + "\r\n\r\n" + content + "\r\n";
}
inline std::string mp_end(const std::string& b = "XyZ") { return "--" + b + "--\r\n"; }

// Every regular file below `root` (relative paths), found with find(1).
inline std::vector<std::string> files_below(const std::string& root) {
    std::vector<std::string> out;
    std::string cmd = "cd '" + root + "' 2>/dev/null && find . -type f -o -type l";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char line[4096];
    while (fgets(line, sizeof line, p)) {
        std::string s(line);
        while (!s.empty() && s.back() == '\n') s.pop_back();
        out.push_back(s);
    }
    pclose(p);
    return out;
}
