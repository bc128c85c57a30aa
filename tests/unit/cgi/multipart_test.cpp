// Multipart form data: fields, stored uploads, hostile file names, private
// upload folders and their removal, the size limit and malformed bodies.
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cgi_env.h"

namespace {
using Multipart = CgiRequest;

// Walks i links along pNext and returns the i-th element, or null when the list is shorter than
// that.
_stQEle* element(_stQuery* q, int i) {
    _stQEle* e = q->pQEle;
    while (e && i-- > 0) e = e->pNext;
    return e;
}

// Content with line breaks, zero bytes and text that looks like the boundary
// without being the line break plus delimiter that ends the part.
std::string tricky_content() {
    // This starts with "--XyZ" but has no line break before it, so it is content and not a
    // delimiter.
    std::string s = "--XyZ at the start\r\n";
    s += std::string("\0\x01\xff\r\n", 5);
    // Fragments that begin like the delimiter but differ from it: "--Xy" followed by a lone CR,
    // "--XyQ", and "--Xyz" in lower case.
    s += "\r\n--Xy\r\r\n--XyQ\n\r\n--Xyz";
    // A fixed-seed linear congruential sequence gives 3000 pseudo-random bytes that are the same
    // on every run.
    unsigned x = 12345;
    for (int i = 0; i < 3000; ++i) {
        x = x * 1103515245u + 12345u;
        s += (char)(x >> 16);
    }
    // The parser must strip only the line break that comes just before the delimiter, so the
    // stored file still ends in this CRLF.
    s += "\r\n";  // a line break that belongs to the content
    return s;
}

// Resolves "..", "." and symbolic links. Returns an empty string when the path does not exist.
std::string real(const std::string& p) {
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

TEST_F(Multipart, FieldsAndFiles) {
    std::string content = tricky_content();
    // Guards the test itself, making sure the random bytes did not form the real delimiter by
    // accident.
    ASSERT_EQ(content.find("\r\n--XyZ"), std::string::npos);
    // The preamble before the first delimiter is skipped. The result has four elements, because
    // the file counts as one element.
    std::string body = "preamble text\r\n" + mp_field("id", "test") +
                       mp_file("file", "C:\\photos\\a.jpg", content, "image/png") +
                       mp_field("text", "line1\r\nline2") + mp_field("id", "second") + mp_end();
    multipart(body);
    EXPECT_EQ(GetQuery(&q), 4);
    EXPECT_EQ(q.type, 1);

    long len = 0;
    // A name sent twice yields its first value.
    EXPECT_STREQ(pget_Value("id", &q, &len), "test");  // the first occurrence
    EXPECT_EQ(len, 4);
    EXPECT_STREQ(pget_Value("text", &q, &len), "line1\r\nline2");
    // The inner CRLF is kept, giving 12 bytes. Only the line break before the delimiter is
    // removed.
    EXPECT_EQ(len, 12);

    _stQEle* f = element(&q, 1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->isFile, 1);
    EXPECT_STREQ(f->pName, "file");
    // The size counts the content's own trailing CRLF.
    EXPECT_EQ(f->size, (int32_t)content.size());
    EXPECT_EQ(std::string(f->pCType).rfind("image/png", 0), 0u);
    std::string path = f->pValue;
    // The stored path is relative, lies under tmp/, and ends in the last component of the client's
    // name "C:\photos\a.jpg".
    EXPECT_EQ(path.rfind("tmp/", 0), 0u);
    EXPECT_EQ(path.substr(path.size() - 6), "/a.jpg");
    EXPECT_EQ(read_file(path), content);
    EXPECT_EQ(file_mode(path), 0644);
    // For a file, the lookup returns the stored path pointer itself and sets len to the file size.
    EXPECT_EQ(pget_Value("file", &q, &len), f->pValue);
    EXPECT_EQ(len, (long)content.size());

    // Releasing the record removes the stored file and the request's folder.
    free_Query(&q);
    EXPECT_FALSE(file_exists(path));
    EXPECT_TRUE(files_below("tmp").empty());
    // `ls -A tmp` prints nothing only when the per-request folder is gone as well.
    EXPECT_EQ(system("test -z \"$(ls -A tmp)\""), 0) << "tmp/ keeps a folder";
}

// An upload with no file name, an upload with empty content and an empty field each add no
// element. This leaves only "before" and "after".
TEST_F(Multipart, EmptyInputsAddNoElementAndLeaveNoFile) {
    std::string body = mp_field("before", "1") + mp_file("file", "", "") +
                       mp_file("exfile", "zero.txt", "") + mp_field("empty", "") +
                       mp_field("after", "2") + mp_end();
    multipart(body);
    EXPECT_EQ(GetQuery(&q), 2);
    EXPECT_EQ(pget_Value("file", &q, nullptr), nullptr);
    EXPECT_EQ(pget_Value("exfile", &q, nullptr), nullptr);
    EXPECT_EQ(pget_Value("empty", &q, nullptr), nullptr);
    EXPECT_STREQ(pget_ValueXNull("empty", &q, nullptr), "");
    EXPECT_STREQ(pget_Value("after", &q, nullptr), "2");
    EXPECT_TRUE(files_below("tmp").empty());
}

TEST_F(Multipart, ClientFileNamesAreReducedToASafeLastComponent) {
    struct Case {
        std::string client;
        std::string stored;
    };
    const Case cases[] = {
        {"C:\\photos\\a.jpg", "a.jpg"},
        {"a.jpg", "a.jpg"},
        {"../../etc/passwd", "passwd"},
        {"..\\..\\x", "x"},
        {"dir/..\\mixed/name.txt", "name.txt"},
        {"..", "__"},
        {".", "_"},
        {"", "_"},
        {"dir/", "_"},
        {".htaccess", "_htaccess"},
        {"a..b.txt", "a..b.txt"},
        {"a\x01" "b\x7f.txt", "a_b_.txt"},
        {"a\r\nb", "a__b"},
        {"\xC7\xD1\xB1\xDB.txt", "\xC7\xD1\xB1\xDB.txt"},  // Korean bytes unchanged
        {std::string(300, 'n') + ".jpg", std::string(255, 'n')},
    };
    for (const Case& c : cases) {
        char out[MULTIPART_FILENAME_MAX + 1];
        upload_BaseName(out, sizeof out, c.client.c_str());
        EXPECT_EQ(std::string(out), c.stored) << c.client;
    }
    // A cut at the length limit never splits a two-byte character.
    std::string korean = "x";
    for (int i = 0; i < 200; ++i) korean += "\xB0\xA1";
    char out[MULTIPART_FILENAME_MAX + 1];
    upload_BaseName(out, sizeof out, korean.c_str());
    EXPECT_EQ(strlen(out), 255u);
    EXPECT_EQ((unsigned char)out[254], 0xA1);
}

TEST_F(Multipart, HostileNamesStayInsideTheRequestFolder) {
    // The folder is created so that a name climbing out of tmp/ would have a real place to write
    // into.
    ASSERT_EQ(mkdir("etc", 0755), 0);  // a target the name "../../etc/passwd" could reach
    std::string body = mp_file("f1", "../../etc/passwd", "one") + mp_file("f2", "..\\..\\x", "two") +
                       mp_file("f3", "..", "three") + mp_file("f4", "/abs/path/y", "four") +
                       mp_end();
    multipart(body);
    ASSERT_EQ(GetQuery(&q), 4);
    std::string tmp = real("tmp") + "/";
    const char* names[] = {"passwd", "x", "__", "y"};
    const char* contents[] = {"one", "two", "three", "four"};
    for (int i = 0; i < 4; ++i) {
        _stQEle* e = element(&q, i);
        ASSERT_NE(e, nullptr);
        std::string p = e->pValue;
        SCOPED_TRACE(p);
        EXPECT_EQ(p.rfind("tmp/", 0), 0u);
        EXPECT_EQ(p.find(".."), std::string::npos);
        // realpath follows links, so a path that only looks as if it is under tmp/ would fail this
        // check.
        EXPECT_EQ(real(p).rfind(tmp, 0), 0u) << "stored outside tmp/";
        EXPECT_EQ(p.substr(p.rfind('/') + 1), names[i]);
        EXPECT_EQ(read_file(p), contents[i]);
    }
    // Neither etc/ nor the working folder receives any of the uploads.
    EXPECT_TRUE(files_below("etc").empty());
    EXPECT_FALSE(file_exists("x"));
}

TEST_F(Multipart, TwoFilesOfOneNameKeepTheirOwnContent) {
    std::string body = mp_file("file", "a.jpg", "first") + mp_file("exfile", "a.jpg", "second!") +
                       mp_end();
    multipart(body);
    ASSERT_EQ(GetQuery(&q), 2);
    _stQEle* a = element(&q, 0);
    _stQEle* b = element(&q, 1);
    // Two uploads of the same client name get different stored paths. Both still end in "/a.jpg",
    // and each keeps its own bytes: "second!" is 7 bytes.
    EXPECT_STRNE(a->pValue, b->pValue);
    EXPECT_EQ(read_file(a->pValue), "first");
    EXPECT_EQ(read_file(b->pValue), "second!");
    EXPECT_EQ(b->size, 7);
    for (_stQEle* e : {a, b}) {
        std::string p = e->pValue;
        EXPECT_EQ(p.substr(p.rfind('/') + 1), "a.jpg");
    }
}

TEST_F(Multipart, SimultaneousRequestsDoNotShareStoredFiles) {
    // A second process parses an upload of the same name and stays alive
    // (a request still running) while this one parses its own.
    multipart(mp_file("file", "same.txt", "from the other request") + mp_end());
    int to_parent[2], to_child[2];
    ASSERT_EQ(pipe(to_parent), 0);
    ASSERT_EQ(pipe(to_child), 0);
    // Flushing before the fork keeps buffered output from being written by both processes.
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(to_parent[0]);
        close(to_child[1]);
        _stQuery cq{};
        int rc = 0;
        try {
            // Each failure stage sets its own exit code, so the parent's waitpid can tell the
            // stages apart.
            if (GetQuery(&cq) != 1) rc = 2;
        } catch (...) {
            rc = 3;
        }
        std::string path = rc == 0 ? cq.pQEle->pValue : "";
        path += '\n';
        if (write(to_parent[1], path.data(), path.size()) != (ssize_t)path.size()) rc = 4;
        char c;
        // Blocks until the parent closes its write end, and then returns 0 at end of file. This
        // keeps the child's upload alive while the parent parses.
        if (read(to_child[0], &c, 1) < 0) rc = 5;  // until the other request is done
        // _exit skips atexit handlers and stdio flushing, so the child leaves no second copy of
        // the test framework's output.
        _exit(rc);
    }
    ASSERT_GT(pid, 0);
    close(to_parent[1]);
    close(to_child[0]);
    std::string other;
    char c;
    while (read(to_parent[0], &c, 1) == 1 && c != '\n') other += c;
    close(to_parent[0]);

    multipart(mp_file("file", "same.txt", "mine") + mp_end());
    int n = -1;
    try {
        // A raised message is caught here, so the child is still released and reaped below.
        n = GetQuery(&q);
    } catch (const MsgRaised& m) {
        ADD_FAILURE() << "message " << m.no;
    }
    if (n == 1 && !other.empty()) {
        std::string mine = q.pQEle->pValue;
        EXPECT_NE(mine, other);
        EXPECT_EQ(read_file(mine), "mine");
        EXPECT_EQ(read_file(other), "from the other request");
        free_Query(&q);
        // Freeing this request must remove only its own upload, not the file stored by the live
        // child.
        EXPECT_EQ(read_file(other), "from the other request") << "removed another request's upload";
    } else {
        ADD_FAILURE() << "parsed " << n << " elements; other request stored '" << other << "'";
    }

    // Closing the last write end makes the child's blocking read return end of file.
    close(to_child[1]);  // lets the other request end
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

// A message page with the exit flag removes the stored uploads and the request folder. A page
// without the exit flag leaves them in place.
TEST_F(Multipart, AMessagePageRemovesTheStoredUploads) {
    multipart(mp_field("id", "x") + mp_file("file", "a.txt", "data") + mp_end());
    ASSERT_EQ(GetQuery(&q), 2);
    ASSERT_EQ(files_below("tmp").size(), 1u);
    // A later failure ends the request through a message page.
    EXPECT_MSG(MHTMLIB_MSG(1430, true, nullptr, 0, nullptr), 1430);
    EXPECT_TRUE(files_below("tmp").empty());
    EXPECT_EQ(system("test -z \"$(ls -A tmp)\""), 0) << "tmp/ keeps the request folder";
    // A notice that returns leaves them for the handler.
    free_Query(&q);
    multipart(mp_file("file", "b.txt", "data") + mp_end());
    ASSERT_EQ(GetQuery(&q), 1);
    testing::internal::CaptureStdout();
    // The page text is captured only to keep it out of the test output.
    MHTMLIB_MSG(100, false, nullptr, 0, nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(files_below("tmp").size(), 1u);
}

TEST_F(Multipart, BodyOverTheLimitIsDrainedAndRefused) {
    // The limit is counted in units of 1024 bytes: the 600000-byte body is 585 such units (600000
    // / 1024 = 585.9), which gives "500(up:585)" in the message.
    MHTMLIB_UpLimit = 500;
    std::string body = mp_file("file", "big.bin", std::string(600000 - 200, 'b')) + mp_end();
    // Pads the body with newlines after the closing delimiter, so it is exactly 600000 bytes long.
    body.resize(600000, '\n');
    multipart(body);
    EXPECT_MSG(GetQuery(&q), 9133);
    EXPECT_STREQ(pMSG, "500(up:585)");
    // The refused body is still read to its end before the message is raised.
    EXPECT_EQ(stdin_left(), 0);
    EXPECT_TRUE(files_below("tmp").empty());

    // A body of exactly the limit is accepted.
    free_Query(&q);
    UseThrowingExit();
    MHTMLIB_UpLimit = 1;
    std::string tail = mp_field("a", "1") + mp_end();
    // The pad field's value is sized so that the whole body comes to exactly 1024 bytes, which is
    // a limit of 1.
    size_t pad = 1024 - tail.size() - mp_field("pad", "").size();
    std::string exact = mp_field("pad", std::string(pad, 'p')) + tail;
    ASSERT_EQ(exact.size(), 1024u);
    multipart(exact);
    EXPECT_EQ(GetQuery(&q), 2);
}

// Each case sets up a fresh request and checks both the returned count and q.count.
TEST_F(Multipart, MalformedAndOversizedBodies) {
    const std::string field = mp_field("a", "1");
    const std::string longb(MULTIPART_BOUNDARY_MAX, 'b');
    const std::string toolongb(MULTIPART_BOUNDARY_MAX + 1, 'b');
    std::string parts300;
    for (int i = 0; i < 300; ++i) parts300 += mp_field("f" + std::to_string(i), "v");
    std::string truncated = field + "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; "
                                    "filename=\"cut.txt\"\r\n\r\npartial content";
    struct Case {
        const char* what;
        // With a type given, the body is posted with that exact Content-Type. With null, the
        // multipart type is built from `boundary`.
        const char* ctype;  // nullptr: multipart with `boundary`
        std::string boundary;
        std::string body;
        std::string length;
        int count;
        std::function<void(_stQuery*)> check;
    };
    const std::vector<Case> cases = {
        {"no boundary", "multipart/form-data", "", field + mp_end(), "", 0, nullptr},
        {"empty boundary", "multipart/form-data; boundary=", "", field + mp_end(), "", 0, nullptr},
        {"boundary at the limit", nullptr, longb, mp_field("a", "1", longb) + mp_end(longb), "", 1,
         [](_stQuery* q) { EXPECT_STREQ(pget_Value("a", q, nullptr), "1"); }},
        {"boundary too long", nullptr, toolongb, mp_field("a", "1", toolongb) + mp_end(toolongb), "", 0,
         nullptr},
        {"negative length", nullptr, "XyZ", field + mp_end(), "-1", 0, nullptr},
        {"length not a number", nullptr, "XyZ", field + mp_end(), "abc", 0, nullptr},
        {"length beyond the body; the file was cut short", nullptr, "XyZ", truncated, "100000", 1,
         [](_stQuery* q) {
             // The field before the cut-off file survives, while the partial file is dropped and
             // nothing is left on disk.
             EXPECT_STREQ(pget_Value("a", q, nullptr), "1");
             EXPECT_EQ(pget_Value("f", q, nullptr), nullptr);
             EXPECT_TRUE(files_below("tmp").empty());
         }},
        {"length shorter than the body", nullptr, "XyZ", field + mp_field("b", "2") + mp_end(),
         std::to_string(field.size()), 1, nullptr},
        {"headers without their blank line", nullptr, "XyZ",
         "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n", "", 0, nullptr},
        {"no delimiter at all", nullptr, "XyZ", "just some text\r\nname=\"a\"\r\n\r\n1\r\n", "", 0,
         nullptr},
        {"empty body", nullptr, "XyZ", "", "", 0, nullptr},
        {"parts after the closing delimiter", nullptr, "XyZ", field + mp_end() + mp_field("b", "2"), "", 1,
         [](_stQuery* q) { EXPECT_EQ(pget_Value("b", q, nullptr), nullptr); }},
        {"field name too long", nullptr, "XyZ", mp_field(std::string(100, 'n'), "v") + mp_end(), "", 1,
         [](_stQuery* q) {
             // A 100-byte name is kept only up to MULTIPART_NAME_MAX bytes, and the value stays
             // reachable under the shortened name.
             EXPECT_STREQ(pget_Value(std::string(MULTIPART_NAME_MAX, 'n').c_str(), q, nullptr), "v");
         }},
        {"content type too long", nullptr, "XyZ", mp_file("f", "a.txt", "x", std::string(300, 't')) + mp_end(),
         "", 1, [](_stQuery* q) { EXPECT_EQ(strlen(q->pQEle->pCType), (size_t)MULTIPART_CTYPE_MAX); }},
        {"unquoted name", nullptr, "XyZ",
         "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n" + mp_end(), "", 1,
         [](_stQuery* q) { EXPECT_STREQ(pget_Value("a", q, nullptr), "1"); }},
        {"a field whose name contains \"filename\"", nullptr, "XyZ",
         mp_field("xfilename", "plain") + mp_end(), "", 1,
         [](_stQuery* q) {
             // Only a filename attribute marks a part as a file; a field name that merely contains
             // "filename" does not.
             EXPECT_EQ(q->pQEle->isFile, 0);
             EXPECT_STREQ(pget_Value("xfilename", q, nullptr), "plain");
         }},
        {"more parts than the limit", nullptr, "XyZ", parts300 + mp_file("late", "l.txt", "x") + mp_end(),
         "", MULTIPART_MAX_PARTS,
         [](_stQuery* q) {
             // Parts f0 to f255 are kept, which is MULTIPART_MAX_PARTS parts. Later parts,
             // including the file, are neither stored nor written.
             EXPECT_STREQ(pget_Value("f255", q, nullptr), "v");
             EXPECT_EQ(pget_Value("f256", q, nullptr), nullptr);
             EXPECT_EQ(pget_Value("late", q, nullptr), nullptr);
             EXPECT_TRUE(files_below("tmp").empty());
         }},
        {"field value beyond its limit", nullptr, "XyZ",
         mp_field("big", std::string(MULTIPART_VALUE_MAX + 10, 'v')) + mp_field("after", "1") +
             mp_end(),
         "", 2,
         [](_stQuery* q) {
             // The long value is cut to MULTIPART_VALUE_MAX, and the field after it is still
             // parsed.
             long len = 0;
             pget_Value("big", q, &len);
             EXPECT_EQ(len, MULTIPART_VALUE_MAX);
             EXPECT_STREQ(pget_Value("after", q, nullptr), "1");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        free_Query(&q);
        // Cleared so that a type set for the previous case cannot carry over to this one.
        unsetenv("CONTENT_TYPE");
        if (c.ctype)
            post(c.body, c.ctype, c.length);
        else
            multipart(c.body, c.length, c.boundary.c_str());
        EXPECT_EQ(GetQuery(&q), c.count);
        EXPECT_EQ(q.count, c.count);
        if (c.check) c.check(&q);
    }
}

TEST_F(Multipart, HeaderValues) {
    struct Case {
        const char* line;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"Content-Disposition: form-data; name=\"up\"; filename=\"a.jpg\"", "name", "up"},
        {"Content-Disposition: form-data; name=\"up\"; filename=\"a.jpg\"", "filename", "a.jpg"},
        {"Content-Disposition: form-data; name=\"up\"", "filename", ""},
        {"Content-Disposition: form-data; name=\"open", "name", ""},
        {"Content-Disposition: form-data; name=\"\"", "name", ""},
        {"Content-Disposition: form-data; name=\"myfilename\"; filename=\"b.txt\"", "filename",
         "b.txt"},
    };
    for (const Case& c : cases) {
        char out[64] = "garbage";
        // The buffer starts with "garbage" to show that a missing key, an unclosed quote or an
        // empty value still leaves "". A key is matched whole, so name="myfilename" does not count
        // as filename.
        _cp_ValueType1(out, sizeof out, c.line, c.key);
        EXPECT_STREQ(out, c.value) << c.line << " / " << c.key;
    }
    char small[4];
    // A 4-byte buffer holds three characters and the terminator.
    _cp_ValueType1(small, sizeof small, "x; name=\"abcdef\"", "name");
    EXPECT_STREQ(small, "abc");
}

TEST_F(Multipart, TrailingLineBreak) {
    struct Case {
        std::string in;
        std::string out;
    };
    // One trailing line break is removed, whether it is CR LF, LF CR, or a single CR or LF. A
    // second break stays, as in "ab\n\n" becoming "ab\n".
    const Case cases[] = {{"ab\r\n", "ab"}, {"ab\n\r", "ab"}, {"ab\n", "ab"},  {"ab\r", "ab"},
                          {"ab\n\n", "ab\n"}, {"ab", "ab"},   {"", ""},        {"\r\n", ""}};
    for (const Case& c : cases) {
        std::string buf = c.in;
        // The zero byte after the text lets c_str() show where the function cut the buffer.
        buf.push_back('\0');
        int n = remove_EndCRLF(&buf[0], (int)c.in.size());
        EXPECT_EQ(std::string(buf.c_str()), c.out);
        EXPECT_EQ(n, (int)c.out.size());
    }
}
}  // namespace
