// The program as the web server runs it: creating the site on the first
// request, choosing the board named by "id" and the post named by "fno".
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>

#include "cursor/mrrec.h"
#include "registry/idfile.h"
#include "store/mrlist.h"
#include "store/mrrecops.h"
#include "testutil.h"
#include "util/strutil.h"

namespace {

// Runs the program once as a GET request with `query` as its query string and no request body.
ProcResult get(const TempDir& dir, const std::string& query) {
    return run_cgi(dir.path(), {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}});
}

// The `::` reaches the global helper that searches the page text; without it the call would pick
// this overload again.
bool shows_message(const ProcResult& r, int no) { return ::shows_message(r.out, no); }

// Three posts on the default board, the second of them deleted again.
void make_posts() {
    MRRecClass cur;
    // Selecting with no ID gives the board the posts go to; the list, text and index handles used
    // by the adds below come from this cursor.
    cur.set_ID(nullptr, nullptr, 0);
    for (const char* title : {"one", "two", "three"}) {
        _stMRRec r;
        // Zeroing first leaves every field the test does not set at zero; copy_field then cuts the
        // title to its field and keeps it terminated.
        memset(&r, 0, sizeof r);
        copy_field(r.title, sizeof r.title, title);
        MR_AddRec(cur.fdList, cur.fdText, &cur.fdLIdx, &cur.LIdxHead, &cur.IDRec, &cur.ListHead, &r,
                  nullptr, nullptr, nullptr);
    }
    // MR_FNo2FPtr turns post number 2 into its record position. The slot stays in the list after
    // deletion, so "fno=2" later gives 3751 rather than the 3380 of a number past the end.
    MR_DelRec(cur.fdList, &cur.IDRec, &cur.ListHead, cur.fdLIdx, &cur.LIdxHead, MR_FNo2FPtr(2));
}

TEST(BoardSelection, FirstRequestCreatesTheSite) {
    TempDir dir;
    ProcResult r = get(dir, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Exact byte sizes of the freshly made registry and list files, so any change to either layout
    // fails here.
    EXPECT_EQ(file_size("MR_ID.cgi"), 1233);
    EXPECT_EQ(file_size("ID_DEFAULT/MR_LIST.cgi"), 2457);
    EXPECT_TRUE(file_exists("ID_DEFAULT/MR_TEXT.cgi"));
    EXPECT_TRUE(file_exists("ID_DEFAULT/MR_LIDX.cgi"));
    EXPECT_TRUE(file_exists("ID_DEFAULT/UP_FILES"));
    // The request that creates the site already counts as the first access.
    EXPECT_EQ(list_account("ID_DEFAULT/MR_LIST.cgi"), 1);

    // Every request that selects the board counts one access; the registry
    // is not created twice.
    get(dir, "id=default");
    EXPECT_EQ(list_account("ID_DEFAULT/MR_LIST.cgi"), 2);
    // An unchanged registry size shows the second request reused the registry instead of writing
    // it again.
    EXPECT_EQ(file_size("MR_ID.cgi"), 1233);
}

TEST(BoardSelection, UnknownBoardEndsWithTheRegistryMessage) {
    TempDir dir;
    ProcResult r = get(dir, "id=NOSUCH");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(shows_message(r, 1430)) << r.out;
    // Refusing an unknown ID must not leave a directory made for it.
    EXPECT_FALSE(file_exists("ID_NOSUCH"));
}

TEST(BoardSelection, RequestedPostMustExist) {
    TempDir dir;
    make_posts();
    struct {
        const char* query;
        int message;   // 0: the request reaches its handler
    } cases[] = {
        {"fno=1", 0},          {"fno=3", 0},  {"fno=abc", 0}, {"fno=-2", 0}, {"", 0},
        {"fno=4", 3380},       {"fno=99999999999999999999", 3380},
        {"fno=2", 3751},   // a deleted post's slot
    };
    for (const auto& c : cases) {
        ProcResult r = get(dir, c.query);
        EXPECT_EQ(r.status, 0) << c.query;
        EXPECT_EQ(r.err, "") << c.query;
        // Both messages are checked in every case, so the expected one must appear and the other
        // must not; a case with 0 allows neither.
        for (int no : {3380, 3751})
            EXPECT_EQ(shows_message(r, no), no == c.message) << c.query << "\n" << r.out;
        if (c.message == 3751) {
            // The deleted-slot page must also carry the board's Korean notice text, not just the
            // message number.
            EXPECT_NE(r.out.find("해당 게시물이 존재하지 않습니다."), std::string::npos);
        }
    }
}

TEST(BoardSelection, PostOnABoardWithoutPostsDoesNotExist) {
    TempDir dir;
    get(dir, "");
    ProcResult r = get(dir, "fno=1");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(shows_message(r, 3751)) << r.out;
}

TEST(BoardSelection, UploadLimitComesFromTheRegistry) {
    TempDir dir;
    get(dir, "");
    // Limit the site to 1 KiB.
    int fd = open("MR_ID.cgi", O_RDWR);
    ASSERT_GE(fd, 0);
    const int32_t limit = 1;
    // Writes a native 32-bit 1 at byte 13 of the registry, where the limit in KiB is read.
    ASSERT_EQ(pwrite(fd, &limit, 4, 1 + 12), 4);
    close(fd);

    const std::string boundary = "XyZ";
    std::string body = "--" + boundary +
                       "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\n" +
                       std::string(4000, 'a') + "\r\n--" + boundary + "--\r\n";
    ProcResult r = run_cgi(dir.path(),
                           {{"REQUEST_METHOD", "POST"},
                            {"CONTENT_TYPE", "multipart/form-data; boundary=" + boundary},
                            {"CONTENT_LENGTH", std::to_string(body.size())}},
                           body);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(shows_message(r, 9133)) << r.out;
}

}  // namespace
