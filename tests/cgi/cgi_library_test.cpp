// The CGI library as the web server drives it: failures of the request
// itself, uploads with hostile names, their removal, and the upload limit.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testutil.h"

namespace fs = std::filesystem;

namespace {
// Every page, error pages included, must begin with this exact header and its three newlines.
const std::string HEADER = "content-type:text/html\n\n\n";

// Regular files (and links) anywhere below `root`.
std::vector<std::string> files_below(const std::string& root) {
    std::vector<std::string> out;
    // The error_code overloads keep a missing or unreadable entry from throwing; the walk stops at
    // its first error and returns what it has so far.
    std::error_code ec;
    if (!fs::exists(root, ec)) return out;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (ec) break;
        // Anything that is not a directory is collected, so the result lists every upload left
        // behind at any depth.
        if (!it->is_directory(ec)) out.push_back(it->path().string());
    }
    return out;
}

std::string mp_field(const std::string& name, const std::string& value) {
    // The boundary "B0undary" must match the one multipart_env declares, or the program finds no
    // parts.
    return "--B0undary\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}
std::string mp_file(const std::string& name, const std::string& filename, const std::string& content) {
    return "--B0undary\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" +
           filename + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n";
}
// Closing delimiter; a body without it ends with its last part open.
const std::string MP_END = "--B0undary--\r\n";

std::map<std::string, std::string> multipart_env(const std::string& body) {
    return {{"GATEWAY_INTERFACE", "CGI/1.1"},
            {"REQUEST_METHOD", "POST"},
            {"CONTENT_TYPE", "multipart/form-data; boundary=B0undary"},
            {"CONTENT_LENGTH", std::to_string(body.size())}};
}

TEST(CgiLibrary, RequestFailuresEndInTheBuiltInPage) {
    TempDir dir;
    struct Case {
        std::map<std::string, std::string> env;
        int no;
    };
    const Case cases[] = {
        {{{"REQUEST_METHOD", "POST"}}, 9112},  // no CONTENT_LENGTH
        {{{"QUERY_STRING", "type=view"}}, 9110},  // no REQUEST_METHOD
    };
    for (const Case& c : cases) {
        ProcResult r = run_cgi(dir.path(), c.env, "type=view");
        SCOPED_TRACE(c.no);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // rfind from position 0 returns 0 only when the output starts with the header followed by
        // "<HTML>".
        EXPECT_EQ(r.out.rfind(HEADER + "<HTML>", 0), 0u) << r.out;
        EXPECT_NE(r.out.find(message_marker(c.no)), std::string::npos) << r.out;
    }
}

TEST(CgiLibrary, HostileUploadNamesStayUnderTmpAndAreRemoved) {
    TempDir dir;
    // The program runs two levels down, with a folder that "../../etc/passwd"
    // would reach from "tmp/".
    fs::create_directories(dir.path() + "/a/b");
    fs::create_directories(dir.path() + "/a/etc");
    const std::string site = dir.path() + "/a/b";
    std::string big(300000, '\0');
    // Byte i is (i*31+7) mod 256, for example 7, 38, 69, so the 300000-byte content is not text
    // and is large enough to be read in many pieces.
    for (size_t i = 0; i < big.size(); ++i) big[i] = (char)(i * 31 + 7);
    // Three hostile names: a backslash climb, a slash climb that would reach a/etc from tmp/, and
    // a bare "..".
    std::string body = mp_field("type", "view") + mp_file("file", "..\\..\\x", "one") +
                       mp_file("exfile", "../../etc/passwd", big) + mp_file("f3", "..", "three") +
                       MP_END;
    ProcResult r = run_cgi(site, multipart_env(body), body);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind(HEADER, 0), 0u);
    // The absence of 9113 shows the uploads were accepted and later removed, not refused up front.
    EXPECT_EQ(r.out.find(message_marker(9113)), std::string::npos) << "the uploads were refused";
    for (const std::string& f : files_below(dir.path())) {
        std::string name = fs::path(f).filename().string();
        // No stored file may keep any of the three hostile base names anywhere below the test
        // directory.
        EXPECT_TRUE(name != "x" && name != "passwd" && name != "..") << "stored upload left: " << f;
    }
    EXPECT_TRUE(files_below(site + "/tmp").empty());
    // The a/etc folder stays empty, so the climb never left tmp/.
    EXPECT_TRUE(files_below(dir.path() + "/a/etc").empty());
}

TEST(CgiLibrary, UploadsOfARequestEndingInAnErrorPageAreRemoved) {
    TempDir dir;
    // The unknown board ends the request in an error page after the upload was already received.
    std::string body = mp_field("type", "view") + mp_field("id", "NOSUCHBOARD") +
                       mp_file("file", "photo.jpg", "data") + MP_END;
    ProcResult r = run_cgi(dir.path(), multipart_env(body), body);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Message No."), std::string::npos);
    // Even on the error path the received upload must be gone from tmp.
    EXPECT_TRUE(files_below(dir.path() + "/tmp").empty());
}

TEST(CgiLibrary, FoldersLeftByKilledRequestsAreSweptLater) {
    TempDir dir;
    // Private folders of requests that a signal ended: one old, one recent; and
    // an old folder that is not of that form.
    const std::string tmp = dir.path() + "/tmp";
    // The first two names have the form of a request's private folder; "keep-me" does not.
    for (const char* d : {"/4242-0badf00d", "/4243-00c0ffee", "/keep-me"}) {
        fs::create_directories(tmp + d);
        write_file(tmp + d + "/photo.jpg", "left");
    }
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
    // Backdating makes the first folder old enough to sweep, while the second stays recent.
    fs::last_write_time(tmp + "/4242-0badf00d", old);
    fs::last_write_time(tmp + "/keep-me", old);

    std::string body = mp_field("type", "view") + mp_file("file", "a.txt", "data") + MP_END;
    // Any upload request triggers the sweep, which removes only the old folder of that form.
    ProcResult r = run_cgi(dir.path(), multipart_env(body), body);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(fs::exists(tmp + "/4242-0badf00d"));
    EXPECT_TRUE(fs::exists(tmp + "/4243-00c0ffee/photo.jpg"));
    EXPECT_TRUE(fs::exists(tmp + "/keep-me/photo.jpg"));
}

TEST(CgiLibrary, UploadOverTheLimitIsRefused) {
    TempDir dir;
    // The first request creates the registry; its upload limit (KiB) is set
    // to 1 here, as the root console would store it.
    ProcResult first = run_cgi(dir.path(), {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "type=view"}});
    ASSERT_EQ(first.status, 0);
    int fd = open((dir.path() + "/MR_ID.cgi").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // The value 1 written as four little-endian bytes at byte 13, the offset the limit is read
    // from.
    const unsigned char one[4] = {1, 0, 0, 0};
    ASSERT_EQ(pwrite(fd, one, 4, 1 + 12), 4);
    close(fd);

    std::string body = mp_field("type", "view") + mp_file("file", "big.bin", std::string(5000, 'z')) +
                       MP_END;
    ProcResult r = run_cgi(dir.path(), multipart_env(body), body);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(message_marker(9133)), std::string::npos) << r.out;
    // The page shows the limit and the request size in KiB, rounded down. For example, a body of
    // 5200 bytes would read "1(up:5)".
    EXPECT_NE(r.out.find("1(up:" + std::to_string(body.size() / 1024) + ")"), std::string::npos);
    EXPECT_TRUE(files_below(dir.path() + "/tmp").empty());

    // Within the limit the request goes through.
    body = mp_field("type", "view") + mp_file("file", "small.bin", "z") + MP_END;
    r = run_cgi(dir.path(), multipart_env(body), body);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find(message_marker(9133)), std::string::npos);
    // The accepted upload is removed too once the request ends.
    EXPECT_TRUE(files_below(dir.path() + "/tmp").empty());
}

TEST(CgiLibrary, MalformedMultipartNeverHangs) {
    TempDir dir;
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        std::string input;
    };
    std::string body = mp_field("type", "view") + MP_END;
    // A missing boundary, a negative length, a length far beyond the bytes sent (only half the
    // body arrives), and no length at all. Each must still end with the header and exit 0.
    const Case cases[] = {
        {"no boundary",
         {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "multipart/form-data"},
          {"CONTENT_LENGTH", std::to_string(body.size())}},
         body},
        {"negative length",
         {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "multipart/form-data; boundary=B0undary"},
          {"CONTENT_LENGTH", "-20"}},
         body},
        {"length beyond the body",
         {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "multipart/form-data; boundary=B0undary"},
          {"CONTENT_LENGTH", "99999999"}},
         body.substr(0, body.size() / 2)},
        {"no length",
         {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "multipart/form-data; boundary=B0undary"}},
         body},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProcResult r = run_cgi(dir.path(), c.env, c.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind(HEADER, 0), 0u);
    }
}
}  // namespace
