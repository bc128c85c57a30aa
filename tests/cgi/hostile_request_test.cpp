// Hostile requests through the program: oversized and malformed requests,
// upload names that try to leave the upload folder, header lines smuggled in
// through cookies and form fields, markup in echoed values, template names
// and board IDs that point elsewhere, and numbers at the ends of their range.
// Every one must end with a whole answer and exit normally, and none may
// write outside the places the program owns.
#include <dirent.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "post_fixture.h"

namespace hostile {

using posttest::Fields;
using posttest::PostSite;

// A page that reached its trailer, a numbered message page or a download.
bool whole_answer(const std::string& out) {
    // A response is whole only if it carries a content-type header, in either letter case; without
    // one it fails before the body is looked at.
    if (out.find("content-type:") == std::string::npos &&
        out.find("Content-Type:") == std::string::npos)
        return false;
    // Any one of three markers then makes it whole: the number label of a message page, the "
    // sec-->" comment that ends a timed page, or the disposition header of a download. A page cut
    // off before its trailer has none of these and fails.
    return out.find("Message No.<B>") != std::string::npos ||
           out.find(" sec-->") != std::string::npos ||
           out.find("Content-Disposition:") != std::string::npos;
}

// Checks both that the exit status is zero and that the answer is whole, and tags each failure
// with the case description and the first 1500 characters of output. The do/while(0) wrapper lets
// the macro stand as one statement, for example after an unbraced if.
#define EXPECT_CLEAN_END(res, what)                                         \
    do {                                                                    \
        EXPECT_EQ((res).status, 0) << (what);                               \
        EXPECT_TRUE(whole_answer((res).out)) << (what) << "\n"              \
                                             << (res).out.substr(0, 1500); \
    } while (0)

// Recursively inserts every entry below dir into out, named relative to the starting folder with
// "/" between parts. The top call passes an empty prefix so top entries get no leading slash; for
// example dir/a/b yields "a" and then "a/b".
void list_tree(const std::string& dir, const std::string& prefix, std::set<std::string>* out) {
    DIR* d = opendir(dir.c_str());
    // A folder that cannot be opened, including one that does not exist, adds nothing, so a
    // missing tmp folder counts as empty.
    if (!d) return;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string rel = prefix.empty() ? name : prefix + "/" + name;
        out->insert(rel);
        struct stat st;
        // lstat is used rather than stat, so a symbolic link to a folder is listed but not
        // entered; the walk stays inside dir and cannot loop through links.
        if (lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            list_tree(dir + "/" + name, rel, out);
    }
    closedir(d);
}

// Every path under `dir` (relative to it).
std::set<std::string> tree(const std::string& dir) {
    std::set<std::string> s;
    list_tree(dir, "", &s);
    return s;
}

// Paths in `after` that `before` lacks.
std::vector<std::string> added(const std::set<std::string>& before,
                               const std::set<std::string>& after) {
    // Walks after in its sorted order, so the result is sorted too; an empty vector means nothing
    // new appeared.
    std::vector<std::string> v;
    for (const std::string& p : after)
        if (!before.count(p)) v.push_back(p);
    return v;
}

// The names directly in `dir`.
std::set<std::string> tree_top(const std::string& dir) {
    std::set<std::string> s;
    // Unlike list_tree, this keeps "." and ".." and does not recurse; its caller only looks for
    // names starting with "ID_", so those two entries never match.
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d)) s.insert(e->d_name);
        closedir(d);
    }
    return s;
}

// Drops the last "/" and what follows, e.g. "/tmp/x/site" gives "/tmp/x". With no "/" at all,
// rfind gives npos and substr returns the whole string.
std::string parent_of(const std::string& dir) { return dir.substr(0, dir.rfind('/')); }

// The header lines of a response, without their carriage returns.
std::vector<std::string> header_lines(const CgiResponse& r) {
    std::vector<std::string> lines;
    size_t pos = 0;
    // The loop runs while pos is at most the size, so text after the last newline is returned too,
    // and a head ending in "\n" adds one empty final line. Example: "A\r\nB" gives "A" and "B";
    // "A\n" gives "A" and "".
    while (pos <= r.head.size()) {
        size_t eol = r.head.find('\n', pos);
        // The last piece has no newline, so it runs to the end; pos then becomes size+1 and the
        // loop stops.
        if (eol == std::string::npos) eol = r.head.size();
        std::string line = r.head.substr(pos, eol - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        pos = eol + 1;
    }
    return lines;
}

// Builds n copies back to back; repeat("a=1&", 25000) is 100000 characters.
std::string repeat(const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace hostile

using namespace hostile;

// Every case runs the program once against a site holding one post. GATEWAY_INTERFACE is forced on
// so the program takes its web-server path. Each case must exit 0 with a whole answer and write
// nothing to stderr.
TEST(HostileRequest, MalformedAndOversizedRequestsEndWithAnAnswer) {
    PostSite s;
    s.add("first");
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        std::string input;
    };
    // About 24 characters of real fields followed by 100000 characters of repeated pairs, which
    // keeps the variable under the environment limit noted below.
    const std::string big_query = "type=view&id=TEST&fno=1&" + repeat("a=1&", 25000);
    const std::string long_value = "type=list&id=TEST&filter=" + std::string(120000, 'x');
    // This body is exactly 30 characters, so the cases with CONTENT_LENGTH 30 match it. The
    // 1000000 case claims far more than is sent, and the -1, overflowing and "abc" cases give no
    // usable length.
    const std::string body = "type=new&id=TEST&lev=2&title=t";
    // The boundary "XyZ" is shared by the multipart cases that are cut short inside a part header
    // or inside file data.
    const std::string mp = "multipart/form-data; boundary=XyZ";
    // (A single environment string is limited to 128 KB by the system.)
    const std::vector<Case> cases = {
        {"no method at all", {}, ""},
        {"unknown method", {{"REQUEST_METHOD", "BREW"}, {"QUERY_STRING", "id=TEST"}}, ""},
        {"100 KB of pairs", {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", big_query}}, ""},
        {"120 KB filter", {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", long_value}}, ""},
        {"broken escapes", {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "%&%%=%4&id=%zz&type=%"}}, ""},
        {"names without values", {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "=&==&&type&id&fno"}}, ""},
        {"zero byte in the id", {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "id=TE%00ST&type=view&fno=1"}}, ""},
        {"body shorter than its length",
         {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
          {"CONTENT_LENGTH", "1000000"}}, body},
        {"negative length",
         {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
          {"CONTENT_LENGTH", "-1"}}, body},
        {"length beyond any number",
         {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
          {"CONTENT_LENGTH", "99999999999999999999999"}}, body},
        {"length not a number",
         {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
          {"CONTENT_LENGTH", "abc"}}, body},
        {"no content type", {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "30"}}, body},
        {"multipart without boundary",
         {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "multipart/form-data"}, {"CONTENT_LENGTH", "30"}},
         body},
        {"multipart with a boundary longer than any line",
         {{"REQUEST_METHOD", "POST"},
          {"CONTENT_TYPE", "multipart/form-data; boundary=" + std::string(5000, 'b')},
          {"CONTENT_LENGTH", "30"}}, body},
        {"multipart cut in a part header",
         {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", mp}, {"CONTENT_LENGTH", "60"}},
         "--XyZ\r\nContent-Disposition: form-data; name=\"type\"\r\nCont"},
        {"multipart cut in a file",
         {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", mp}, {"CONTENT_LENGTH", "200"}},
         "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n"
         "Content-Type: text/plain\r\n\r\nabcdef"},
        {"multipart part header of 100 KB",
         {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", mp}, {"CONTENT_LENGTH", "100100"}},
         "--XyZ\r\nContent-Disposition: form-data; name=\"" + std::string(100000, 'n') + "\"\r\n\r\nv\r\n--XyZ--\r\n"},
        {"cookie header of 120 KB",
         {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "id=TEST"},
          {"HTTP_COOKIE", repeat("uid=x; ", 17000)}}, ""},
        {"cookies without names or values",
         {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "id=TEST"}, {"HTTP_COOKIE", ";;=;==;uid;upass=;="}}, ""},
        {"user agent of 100 KB",
         {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "type=view&id=TEST&fno=1"},
          {"HTTP_USER_AGENT", std::string(100000, 'M')}}, ""},
        {"address that is no address",
         {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
          {"CONTENT_LENGTH", "30"}, {"REMOTE_ADDR", "999.-1.abc." + std::string(500, '9')}}, body},
    };
    // The environment is copied so the case table can stay const while GATEWAY_INTERFACE is added.
    for (const Case& c : cases) {
        std::map<std::string, std::string> env = c.env;
        env["GATEWAY_INTERFACE"] = "CGI/1.1";
        ProcResult p = run_cgi(s.site.path(), env, c.input);
        EXPECT_CLEAN_END(p, c.what);
        EXPECT_EQ(p.err, "") << c.what;
    }
    // Nothing was left in the folder for uploads in transit.
    std::set<std::string> left = tree(s.site.path() + "/tmp");
    // Upload temporaries belong under tmp, and none may remain after any case; the first leftover
    // is printed on failure.
    EXPECT_TRUE(left.empty()) << *left.begin();
}

// Each name uses a fresh site, so a file stored for one name cannot hide or satisfy the checks for
// another.
TEST(HostileRequest, UploadNamesStayInTheUploadFolder) {
    const std::vector<std::string> names = {
        "../../evil.html", "..", ".", "a/b/c.txt", "..\\..\\win.txt", "C:\\Users\\x\\doc.txt",
        "/etc/passwd", "....//x.txt", "name\".txt", "tab\tand\x01control.txt",
        std::string(300, 'L') + ".txt", "ID_TEST/../../up.html",
    };
    // Names cover parent steps, absolute paths, backslash and drive separators, quotes, control
    // bytes, and a 304-character name.
    for (const std::string& name : names) {
        PostSite s;
        const std::string site = s.site.path();
        const std::set<std::string> before = tree(site);
        // Where a name's last part would land if its separators were followed.
        const std::string last = name.substr(name.find_last_of("/\\") == std::string::npos
                                                 ? 0
                                                 : name.find_last_of("/\\") + 1);
        // These are the places the name's last part would land if its separators were followed:
        // beside the site, two levels up, or in the board folder outside UP_FILES. For
        // "../../evil.html" the last part is "evil.html".
        const std::vector<std::string> strays = {parent_of(site) + "/" + last,
                                                 parent_of(parent_of(site)) + "/" + last,
                                                 site + "/ID_TEST/" + last};
        CgiResponse r = s.site.post_multipart(
            {{"type", "new"}, {"id", "TEST"}, {"lev", "2"}, {"title", "t"}, {"pass", "pw"}},
            {{"file", name, "attached bytes"}});
        EXPECT_CLEAN_END(r, name);
        // The board's files appear with its first request; uploads only below UP_FILES.
        for (const std::string& p : added(before, tree(site))) {
            // 11 is the length of "ID_TEST/MR_" and 17 that of "ID_TEST/UP_FILES/". New paths may
            // only be the board folder, its upload folder, its MR_ files, anything under UP_FILES,
            // or tmp itself.
            const bool board_file = p == "ID_TEST" || p == "ID_TEST/UP_FILES" ||
                                    p.compare(0, 11, "ID_TEST/MR_") == 0;
            EXPECT_TRUE(board_file || p.compare(0, 17, "ID_TEST/UP_FILES/") == 0 || p == "tmp")
                << name << " stored " << p;
        }
        EXPECT_TRUE(tree(site + "/tmp").empty()) << name;
        // When the last part is empty, "." or "..", the stray paths would name folders that
        // already exist, such as the site's own parent. Those names therefore skip the stray
        // check; ".." and "." still face the checks on the stored name below.
        if (!last.empty() && last != "." && last != "..") {
            for (const std::string& stray : strays)
                EXPECT_FALSE(file_exists(stray)) << name << " reached " << stray;
        }
        if (!r.shows(5040)) continue;  // refused: nothing stored, checked above
        // From here the post was stored as record 1, and its recorded file name must be one plain
        // component.
        _stMRRec rec = s.rec(1);
        const std::string stored = rec.file;
        EXPECT_EQ(stored.find('/'), std::string::npos) << name << " -> " << stored;
        EXPECT_NE(stored, "..") << name;
        EXPECT_NE(stored, ".") << name;
        // An empty stored name means the record kept no file, so there is no download to check.
        if (stored.empty()) continue;
        EXPECT_EQ(read_file("ID_TEST/UP_FILES/" + stored), "attached bytes") << name;
        // The download sends those bytes, and the name adds no header line.
        CgiResponse d = s.get("type=dnfile&id=TEST&fno=1");
        EXPECT_EQ(d.body, "attached bytes") << name;
        // std::string("\r\x01", 2) gives the explicit two-character set. header_lines has already
        // dropped the trailing carriage return, so any CR still present, or the control byte from
        // the tab-and-control name, means the file name broke into the headers.
        for (const std::string& line : header_lines(d))
            EXPECT_EQ(line.find_first_of(std::string("\r\x01", 2)), std::string::npos) << name;
    }
}

// Line breaks are planted first in the posted fields and then in cookies sent back. No header line
// of the three responses may start with X-Injected or contain <script>, and no Set-Cookie line may
// name adid.
TEST(HostileRequest, HeaderLinesCannotBeSmuggledIn) {
    PostSite s;
    s.add("first");
    // Through the fields the program remembers in cookies.
    CgiResponse r = s.post({{"type", "new"}, {"id", "TEST"}, {"lev", "2"}, {"title", "t"},
                            {"name", "kim\r\nX-Injected: name"},
                            {"email", "a@b.kr\nSet-Cookie: adid=DEFAULT"},
                            {"home", "h.kr\r\n\r\n<script>x</script>"},
                            {"pass", "pw\nX-Injected: pass"}});
    EXPECT_CLEAN_END(r, "fields");
    // Through the cookies a visitor sends back.
    s.site.keep_cookies = false;
    // The cookies are set by hand to values carrying CR/LF or a bare LF, one per remembered field
    // plus adid.
    s.site.cookies = {{"uid", "kim\r\nX-Injected: cookie"}, {"upass", "pw\nX-Injected: c2"},
                      {"adid", "DEFAULT\r\nX-Injected: admin"}};
    CgiResponse again = s.post({{"type", "new"}, {"id", "TEST"}, {"lev", "2"}, {"title", "t2"}});
    EXPECT_CLEAN_END(again, "cookies");
    CgiResponse page = s.get("type=new&id=TEST&lev=1&chkpass=pw");
    EXPECT_CLEAN_END(page, "form with cookies");
    for (const CgiResponse* x : {&r, &again, &page}) {
        for (const std::string& line : header_lines(*x)) {
            EXPECT_NE(line.compare(0, 10, "X-Injected"), 0) << x->head;
            EXPECT_EQ(line.find("<script>"), std::string::npos) << x->head;
            // Both letter cases of the header are checked; the email field tried to smuggle an
            // adid cookie, so no cookie line may mention adid.
            if (line.compare(0, 11, "Set-Cookie:") == 0 || line.compare(0, 11, "set-cookie:") == 0) {
                EXPECT_EQ(line.find("adid"), std::string::npos) << x->head;
            }
        }
    }
}

TEST(HostileRequest, MarkupInEchoedValuesIsEscaped) {
    // The value closes an attribute quote and a tag before the script, so an unescaped echo shows
    // up whether it lands inside an attribute or in text.
    const std::string evil = "\"><script>alert(1)</script>";
    // Hidden fields of the posting steps.
    {
        PostSite s;
        s.add("first");
        // Covers the new, edit and reply steps, each of which echoes chkname, and chkpass for new,
        // back into the form.
        for (const std::string& q :
             {"type=new&id=TEST&lev=1&chkpass=" + url_encode(evil) + "&chkname=" + url_encode(evil),
              "type=edit&id=TEST&fno=1&lev=1&chkpass=pw&chkname=" + url_encode(evil),
              "type=reply&id=TEST&fno=1&chkname=" + url_encode(evil)}) {
            CgiResponse r = s.get(q);
            EXPECT_CLEAN_END(r, q);
            EXPECT_EQ(r.out.find("<script>alert"), std::string::npos) << q << "\n" << r.out;
        }
        // The redirect after a change carries the template name.
        CgiResponse r = s.post({{"type", "new"}, {"id", "TEST"}, {"lev", "2"}, {"title", "t"},
                                {"html", "a" + evil + ".html"}});
        EXPECT_CLEAN_END(r, "redirect");
        EXPECT_EQ(r.out.find("<script>alert"), std::string::npos) << r.out;
    }
    // The search box and page links of the shipped templates keep the filter.
    {
        PostSite s(0, true);
        // The post title holds markup of its own, and the second query's filter starts with
        // "first" so that it can match this title.
        s.add("first <b>one</b>");
        for (const std::string& q :
             {"id=TEST&filtby=title&filter=" + url_encode(evil),
              "id=TEST&filtby=all&filter=" + url_encode("first" + evil),
              "type=view&id=TEST&fno=1&filtby=title&filter=" + url_encode(evil)}) {
            CgiResponse r = s.get(q);
            EXPECT_CLEAN_END(r, q);
            EXPECT_EQ(r.out.find("<script>alert"), std::string::npos) << q << "\n" << r.out;
        }
    }
}

// Files marked SECRET- are planted beside the site, under UP_FILES, under tmp, and at the site
// top. Every name must be refused for both list and view, whether it reaches them by "..", an
// absolute path, doubled or leading "./" separators, a backslash, or by naming a data file.
TEST(HostileRequest, TemplateNamesOutsideTheTemplatesAreRefused) {
    PostSite s;
    s.add("first");
    const std::string site = s.site.path();
    // The process id keeps the file beside the site distinct between runs that share a parent
    // folder.
    const std::string outside_name = "mirel-outside-" + std::to_string(getpid()) + ".html";
    const std::string outside = parent_of(site) + "/" + outside_name;
    write_file(outside, "SECRET-OUTSIDE");
    // The mkdir results are not checked; the folders only need to exist before the files are
    // written.
    mkdir("ID_TEST/UP_FILES", 0711);
    write_file("ID_TEST/UP_FILES/up.html", "SECRET-UPLOAD");
    mkdir("tmp", 0700);
    write_file("tmp/t.html", "SECRET-TMP");
    write_file("mr_admin.html", "SECRET-ADMIN");
    const std::vector<std::string> names = {
        "../" + outside_name,     outside,                   "ID_TEST/UP_FILES/up.html",
        "./ID_TEST/UP_FILES/up.html", "ID_TEST//UP_FILES/up.html", "tmp/t.html", "./tmp/t.html",
        "tmp//t.html",            "mr_message/../tmp/t.html", "x/../../" + outside_name,
        "..\\" + outside_name,    "MR_ID.cgi",               "ID_TEST/MR_LIST.cgi",
        "./mr_admin.html",
    };
    for (const std::string& name : names) {
        for (const char* type : {"list", "view"}) {
            const std::string q = std::string("type=") + type + "&id=TEST&fno=1&html=" + url_encode(name);
            CgiResponse r = s.get(q);
            EXPECT_CLEAN_END(r, q);
            EXPECT_EQ(r.out.find("SECRET-"), std::string::npos) << q << "\n" << r.out;
            EXPECT_EQ(r.out.find("MRL1.00"), std::string::npos) << q;
            EXPECT_EQ(r.out.find("MRI1.00"), std::string::npos) << q;
        }
    }
    // The planted file lies beside the site rather than in it, so it is removed here by hand.
    unlink(outside.c_str());
}

TEST(HostileRequest, BoardIdsWithSeparatorsNameNoBoard) {
    PostSite s;
    s.add("first");
    const std::string site = s.site.path();
    // IDs with separators, parent steps, a leading space, a trailing newline, 300 characters, and
    // one already spelled with the ID_ prefix.
    const std::vector<std::string> ids = {
        "../TEST", "TEST/..", "..", ".", "a/b", "TEST/../DEFAULT", "/etc", "TE\\ST",
        "TEST%2F..", std::string(300, 'A'), " TEST", "TEST\n", "ID_TEST",
    };
    const std::set<std::string> before = tree(site);
    // Board folders that a separator in an ID could put beside the site.
    auto boards_beside = [&] {
        std::set<std::string> found;
        for (const std::string& p : {parent_of(site), parent_of(parent_of(site))})
            for (const std::string& name : tree_top(p))
                if (name.compare(0, 3, "ID_") == 0) found.insert(p + "/" + name);
        return found;
    };
    // Taken before any request, so ID_ folders already beside the site are not counted as new.
    const std::set<std::string> outside = boards_beside();
    for (const std::string& id : ids) {
        const std::string e = url_encode(id);
        for (const std::string& q : {"id=" + e, "type=view&fno=1&id=" + e,
                                     "type=dnfile&fno=1&id=" + e}) {
            CgiResponse r = s.get(q);
            EXPECT_CLEAN_END(r, q);
        }
        // Besides being read, each ID is posted to, and then offered to the DEFAULT administrator
        // as a new name in idstr.
        CgiResponse p = s.post({{"type", "new"}, {"id", id}, {"lev", "2"}, {"title", "t"}});
        EXPECT_CLEAN_END(p, "new post on " + id);
        // The administrator of DEFAULT may not rename the board to it.
        CgiResponse a = s.post({{"type", "admin"}, {"id", "DEFAULT"}, {"lev", "2"},
                                {"chkname", "admin"}, {"chkpass", "tulip"}, {"idstr", id}});
        EXPECT_CLEAN_END(a, "rename to " + id);
    }
    // Only the registry and the boards that were there changed; no folder
    // appeared anywhere, and DEFAULT kept its ID.
    for (const std::string& p : added(before, tree(site)))
        EXPECT_TRUE(p.compare(0, 7, "ID_TEST") == 0 || p.compare(0, 10, "ID_DEFAULT") == 0) << p;
    // No new ID_ folder may appear beside or above the site.
    EXPECT_EQ(added(outside, boards_beside()), std::vector<std::string>{});
    CgiResponse d = s.get("id=DEFAULT");
    EXPECT_CLEAN_END(d, "DEFAULT afterwards");
    EXPECT_FALSE(d.shows(1080)) << d.out;
}

TEST(HostileRequest, NumbersAtTheEndsOfTheirRange) {
    PostSite s;
    s.add("first");
    s.add("re: first", 1);
    // Signed 32-bit limits and one past them, 4294967297 (2^32+1, which is 1 if cut to 32 bits),
    // values beyond 64 bits, and exponent, leading space, hex and empty forms.
    const std::vector<std::string> numbers = {
        "-1", "0", "2147483647", "2147483648", "4294967297", "-2147483649",
        "99999999999999999999999", "-99999999999999999999999", "1e9", " 2", "0x10", "",
    };
    for (const std::string& n : numbers) {
        const std::string e = url_encode(n);
        // Each number goes to seven request types as fno, or as vovalue for the vote on post 2,
        // and then to a reply post.
        for (const std::string& q :
             {"type=view&id=TEST&fno=" + e, "type=rlink&id=TEST&fno=" + e,
              "type=nlink&id=TEST&fno=" + e, "type=dnfile&id=TEST&fno=" + e,
              "type=del&id=TEST&lev=1&chkpass=other&fno=" + e, "type=vote&id=TEST&fno=2&vovalue=" + e,
              "type=list&id=TEST&fno=" + e}) {
            CgiResponse r = s.get(q);
            EXPECT_CLEAN_END(r, q);
        }
        CgiResponse r = s.post({{"type", "reply"}, {"id", "TEST"}, {"fno", n}, {"lev", "2"},
                                {"title", "r"}, {"pass", "pw"}});
        EXPECT_CLEAN_END(r, "reply to " + n);
    }
    // The first post is still there with its reply.
    _stMRRec first = s.rec(1);
    EXPECT_STREQ(first.title, "first");
    // A nonzero first_link shows that the reply added at setup is still linked after all the odd
    // numbers.
    EXPECT_NE(first.first_link, 0);
}

TEST(HostileRequest, StoredLimitsAtTheEndsOfTheirRange) {
    // Page lengths and upload limits the consoles would refuse, found in the
    // registry anyway.
    struct Case {
        // Out-of-range values written straight into the registry: both 32-bit extremes, zero page
        // length with limit 1, and -1 for both.
        int32_t deflpp, uplimit;
    } cases[] = {{INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}, {0, 1}, {-1, -1}};
    for (const Case& c : cases) {
        PostSite s;
        s.add("first");
        s.add("second");
        // Per the existing note, the first record after ID_FIRST_ENTRY is DEFAULT, so one more
        // record length reaches TEST.
        const long entry = ID_FIRST_ENTRY + (long)sizeof(_stIDRec);  // TEST follows DEFAULT
        poke32("MR_ID.cgi", entry + (long)offsetof(_stIDRec, deflpp), c.deflpp);
        // The header fields are addressed from byte 1 of the registry file, hence the added 1.
        poke32("MR_ID.cgi", 1 + (long)offsetof(_stIDHead, uplimit), c.uplimit);
        const std::string what = std::to_string(c.deflpp) + "/" + std::to_string(c.uplimit);
        for (const std::string& q : {std::string("id=TEST"), std::string("type=list&id=TEST&fno=1"),
                                     std::string("type=view&id=TEST&fno=2")}) {
            CgiResponse r = s.get(q);
            EXPECT_CLEAN_END(r, what + " " + q);
        }
        CgiResponse up = s.site.post_multipart(
            {{"type", "new"}, {"id", "TEST"}, {"lev", "2"}, {"title", "t"}, {"pass", "pw"}},
            {{"file", "a.txt", std::string(5000, 'z')}});
        EXPECT_CLEAN_END(up, what + " upload");
        // Even with these limits, a 5000-byte upload may leave nothing in tmp.
        EXPECT_TRUE(tree(s.site.path() + "/tmp").empty()) << what;
    }
}
