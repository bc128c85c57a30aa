// Searches walk the board through blocks of records, index entries and bodies
// read ahead: they must find exactly the posts a record-by-record walk finds,
// on boards larger than the blocks, and see at once what this process wrote.
#include <set>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "store/mrtext.h"

namespace {

class SearchWalk : public BoardTest {
protected:
    // Posts 1..n; every seventh has "needle" in its title, every eleventh in
    // its body; a reply follows every fifth top post at once, and another
    // much later, so the walk in thread order jumps between far slots.
    void make(int n) {
        open_board(0);
        std::vector<long> tops;
        for (int i = 1; i <= n; ++i) {
            std::string title = "post " + std::to_string(i) + (i % 7 == 0 ? " needle" : "");
            std::string body = std::string((size_t)(200 + (i * 37) % 1800), 'x') +
                               (i % 11 == 0 ? " needle " : " hay ") + std::to_string(i);
            PostFields p;
            p.title = title.c_str();
            p.text = body.c_str();
            if (i % 5 == 0 && !tops.empty()) p.parent_fno = tops.back();
            if (i % 13 == 0 && tops.size() > 40) p.parent_fno = tops[tops.size() - 40];
            long fno = add_post(cur, p);
            if (p.parent_fno == 0) tops.push_back(fno);
        }
    }

    // Slot numbers of the posts a filtered walk from the newest end visits.
    std::set<long> walk(const char* filter, int code) {
        cur.set_ID("TEST", filter, code);
        std::set<long> seen;
        if (cur.go_LastRec()) {
            do seen.insert(cur.FNo);
            while (cur.go_PrevRec());
        }
        return seen;
    }

    // The same, deciding for each post by its title or body read on its own.
    std::set<long> expected(const char* needle, int code) {
        cur.set_ID("TEST", nullptr, 0);
        std::set<long> want;
        for (long r = 1; r <= cur.LIdxHead.count; ++r) {
            if (!cur.set_RNo(r)) continue;
            bool hit;
            if (code == 3) {
                hit = strstr(cur.CurRec.title, needle) != nullptr;
            } else {
                std::vector<char> buf((size_t)cur.CurRec.txtbyte + 1);
                _stMRTxtRHead hdr;
                hit = TX_GetText(cur.fdText, cur.fdList, &cur.IDRec, &cur.CurRec, &hdr, buf.data(),
                                 (int)buf.size()) &&
                      strstr(buf.data(), needle) != nullptr;
            }
            if (hit) want.insert(cur.FNo);
        }
        return want;
    }
};

TEST_F(SearchWalk, FindsWhatARecordByRecordWalkFinds) {
    make(700);
    for (int code : {3, 4}) {
        SCOPED_TRACE(code == 3 ? "title" : "body");
        std::set<long> want = expected("needle", code);
        ASSERT_GT(want.size(), 40u);
        EXPECT_EQ(walk("needle", code), want);
        // Walking up from the oldest end finds the same posts.
        cur.set_ID("TEST", "needle", code);
        std::set<long> up;
        if (cur.go_FirstRec()) {
            do up.insert(cur.FNo);
            while (cur.go_NextRec());
        }
        EXPECT_EQ(up, want);
    }
}

TEST_F(SearchWalk, SeesThePostsThisProcessWroteSinceTheLastSearch) {
    make(300);
    std::set<long> before = walk("needle", 4);

    // A new post, a body rewritten to match and a matching post deleted, each
    // between two searches of one process.
    PostFields p;
    p.title = "late";
    p.text = "a late needle";
    long late = add_post(cur, p);
    std::set<long> after = walk("needle", 4);
    EXPECT_EQ(after.count(late), 1u);
    EXPECT_EQ(after.size(), before.size() + 1);

    cur.set_ID("TEST", nullptr, 0);
    ASSERT_TRUE(cur.set_FNo(3));
    ASSERT_EQ(walk("needle", 4).count(3), 0u);
    cur.set_ID("TEST", nullptr, 0);
    ASSERT_TRUE(cur.set_FNo(3));
    _stMRRec rec = cur.CurRec;
    MR_UpdateRec(cur.fdList, cur.fdText, &cur.IDRec, &cur.ListHead, rec.fptr, &rec, "needle now",
                 nullptr, nullptr);
    EXPECT_EQ(walk("needle", 4).count(3), 1u);

    const long gone = *before.begin();
    cur.set_ID("TEST", nullptr, 0);
    MR_DelRec(cur.fdList, &cur.IDRec, &cur.ListHead, cur.fdLIdx, &cur.LIdxHead, MR_FNo2FPtr(gone));
    EXPECT_EQ(walk("needle", 4).count(gone), 0u);

    // Titles likewise, through a record rewritten in place.
    cur.set_ID("TEST", nullptr, 0);
    ASSERT_TRUE(cur.set_FNo(4));
    rec = cur.CurRec;
    copy_field(rec.title, sizeof rec.title, "needle title");
    MR_UpdateRec(cur.fdList, cur.fdText, &cur.IDRec, &cur.ListHead, rec.fptr, &rec, nullptr, nullptr,
                 nullptr);
    EXPECT_EQ(walk("needle", 3).count(4), 1u);
}

TEST_F(SearchWalk, AWriteInTheMiddleOfAWalkIsSeenByTheRestOfIt) {
    for (int code : {3, 4}) {
        SCOPED_TRACE(code == 3 ? "title" : "body");
        make(300);
        // The order of the whole walk, and the records as stored.
        cur.set_ID("TEST", nullptr, 0);
        std::vector<_stMRRec> order;
        if (cur.go_LastRec()) {
            do order.push_back(cur.CurRec);
            while (cur.go_PrevRec());
        }
        cur.set_ID("TEST", "needle", code);
        ASSERT_TRUE(cur.go_LastRec());   // the blocks around the first match are read
        const _stMRRec first = cur.CurRec;
        // A post further down the walk whose record (title) or body lies in a
        // block read for the first match, and that does not match yet.
        const _stMRRec* target = nullptr;
        bool past = false;
        for (const _stMRRec& r : order) {
            if (r.fptr == first.fptr) {
                past = true;
                continue;
            }
            if (!past) continue;
            const bool near = code == 3 ? (MR_FPtr2FNo(r.fptr) - 1) / 32 == (MR_FPtr2FNo(first.fptr) - 1) / 32
                                        : (r.text_fptr - 49) / 32768 == (first.text_fptr - 49) / 32768;
            if (near && !strstr(r.title, "needle")) {
                target = &r;
                break;
            }
        }
        ASSERT_NE(target, nullptr);
        _stMRRec rec = *target;
        if (code == 3) {
            copy_field(rec.title, sizeof rec.title, "needle at last");
            MR_UpdateRec(cur.fdList, cur.fdText, &cur.IDRec, &cur.ListHead, rec.fptr, &rec, nullptr,
                         nullptr, nullptr);
        } else {
            // A shorter body is rewritten in place.
            MR_UpdateRec(cur.fdList, cur.fdText, &cur.IDRec, &cur.ListHead, rec.fptr, &rec,
                         "needle", nullptr, nullptr);
            ASSERT_EQ(rec.text_fptr, target->text_fptr);
        }
        std::set<long> seen;
        do seen.insert(cur.FNo);
        while (cur.go_PrevRec());
        EXPECT_EQ(seen.count(MR_FPtr2FNo(rec.fptr)), 1u);
        reset_site();
    }
}

}  // namespace
