// The shipped list and view templates render whole pages, on an empty board
// and on a board with a thread, for every reading request.
#include <string>

#include "read_site.h"

namespace {
bool any_message(const std::string& out) { return out.find("Message No.<B>") != std::string::npos; }

// A page that the template engine finished: no message page, and the trailer
// comment that ends every rendered page.
void expect_whole_page(const CgiResponse& r, const std::string& what) {
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_FALSE(any_message(r.out)) << what << "\n" << r.out;
    EXPECT_NE(r.head.find("content-type:text/html"), std::string::npos) << what;
    EXPECT_NE(r.body.find("<!--Mirel Ver."), std::string::npos) << what << "\n" << r.out;
}
}  // namespace

TEST(ReadShipped, ListRendersOnAnEmptyBoard) {
    ReadSite s(true);
    ASSERT_TRUE(file_exists("mr_main.html")) << "shipped site files missing";
    for (const char* q : {"", "id=TEST", "id=TEST&filtby=title&filter=x", "type=none&id=TEST&fno=0"})
        expect_whole_page(s.get(q), q);
}

TEST(ReadShipped, ListAndViewRenderOnABoardWithAThread) {
    ReadSite s(true);
    ASSERT_TRUE(file_exists("mr_view.html")) << "shipped site files missing";
    write_file("a.txt", "attached");
    long top = s.post("top post", 0, "a.txt", nullptr, "first line\nsecond line");
    long reply = s.post("a reply", top);
    long deeper = s.post("deeper", reply);
    s.post("another thread");

    const std::string t = std::to_string(ReadSite::fno(top));
    const std::string rp = std::to_string(ReadSite::fno(reply));
    const std::string d = std::to_string(ReadSite::fno(deeper));
    const std::string queries[] = {
        "id=TEST",
        "id=TEST&fno=" + rp,
        "id=TEST&filtby=title&filter=reply",
        "id=TEST&filtby=all&filter=nothing-matches",
        "type=view&id=TEST&fno=" + t,
        "type=view&id=TEST&fno=" + rp,
        "type=view&id=TEST&fno=" + d,
        "type=flink&id=TEST&fno=" + t,
        "type=rlink&id=TEST&fno=" + d,
        "type=nlink&id=TEST&fno=" + rp,
        "type=plink&id=TEST&fno=" + rp,
        "type=vote&id=TEST&vovalue=3&fno=" + t,
        "type=dnexfile&id=TEST&fno=" + t,   // no second attachment: the view
    };
    for (const std::string& q : queries) expect_whole_page(s.get(q), q);

    // The view shows the post itself, its body and its attachment.
    CgiResponse v = s.get("type=view&id=TEST&fno=" + t);
    EXPECT_NE(v.body.find("top post"), std::string::npos) << v.body;
    EXPECT_NE(v.body.find("second line"), std::string::npos) << v.body;
    EXPECT_NE(v.body.find("a.txt"), std::string::npos) << v.body;
    // The list names every thread.
    CgiResponse l = s.get("id=TEST");
    EXPECT_NE(l.body.find("another thread"), std::string::npos) << l.body;
    EXPECT_NE(l.body.find("top post"), std::string::npos) << l.body;
    EXPECT_EQ(s.rec(top).vocount, 1);
    EXPECT_EQ(s.rec(top).rdcount, 4);   // two views, the vote and the dnexfile
    EXPECT_EQ(s.rec(reply).rdcount, 5); // its view and four moves that end on it
}
