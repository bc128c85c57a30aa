// A board in a temporary folder with a cursor of its own, and a quick way to
// add posts to it through the store.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "cursor/mrrec.h"
#include "registry/idfile.h"
#include "store/ldx.h"
#include "store/mrlist.h"
#include "store/mrrecops.h"
#include "testutil.h"
#include "util/strutil.h"

// Registers a board (the registry is created on first use) with the given
// option bits and lines per page.
inline void register_board(const char* id, uint8_t flags, int deflpp = 15,
                           const char* relpath = nullptr) {
    int fd = open_IDFile();
    _stIDRec rec;
    init_IDRec(&rec, id);
    rec.flags = flags;
    rec.deflpp = deflpp;
    if (relpath) copy_field(rec.relpath, sizeof rec.relpath, relpath);
    add_ID(fd, &rec);
    close(fd);
}

struct PostFields {
    const char* title = "post";
    const char* name = "hong";
    const char* text = nullptr;
    long parent_fno = 0;
};

// Adds a post to the board the cursor has selected; returns its slot number.
inline long add_post(MRRecClass& cur, const PostFields& p) {
    _stMRRec r;
    memset(&r, 0, sizeof r);
    copy_field(r.title, sizeof r.title, p.title);
    copy_field(r.name, sizeof r.name, p.name);
    r.parent_link = p.parent_fno ? (int32_t)MR_FNo2FPtr(p.parent_fno) : 0;
    MR_AddRec(cur.fdList, cur.fdText, &cur.fdLIdx, &cur.LIdxHead, &cur.IDRec, &cur.ListHead, &r,
              p.text, nullptr, nullptr);
    return MR_FPtr2FNo(r.fptr);
}

inline long add_post(MRRecClass& cur, const char* title, long parent_fno = 0) {
    PostFields p;
    p.title = title;
    p.parent_fno = parent_fno;
    return add_post(cur, p);
}

// A temporary site with one board "TEST" selected by a private cursor.
class BoardTest : public ::testing::Test {
protected:
    void open_board(uint8_t flags, int deflpp = 15) {
        register_board("TEST", flags, deflpp);
        cur.set_ID("TEST", nullptr, 0);
    }
    // Adds `n` top posts titled "p1", "p2", ... and selects the board again.
    void add_top_posts(int n) {
        for (int i = 1; i <= n; ++i) add_post(cur, ("p" + std::to_string(i)).c_str());
        cur.set_ID("TEST", nullptr, 0);
    }

    // Starts over with an empty site in the same folder.
    void reset_site() {
        cur.Release();
        if (system("rm -rf MR_ID.cgi ID_*") != 0) ADD_FAILURE() << "cannot clear the site";
    }

    TempDir dir;
    MRRecClass cur;
};
