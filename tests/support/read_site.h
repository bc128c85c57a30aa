// A test site with a board "TEST" whose posts are made directly through the
// record operations, for tests of the reading requests (list, view, moves,
// votes, downloads). Header only.
#pragma once
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "cgi_site.h"
#include "ops_board.h"
#include "store/layout.h"
#include "store/mrlist.h"
#include "testutil.h"
#include "util/strutil.h"

class ReadSite {
public:
    // `with_site_files`: copy the shipped templates in (else the test writes
    // its own).
    explicit ReadSite(bool with_site_files = false, uint8_t flags = 0) : site(with_site_files) {
        UseThrowingExit();
        board = std::make_unique<OpsBoard>(flags, "TEST");
        if (!with_site_files) {
            write_file("mr_main.html", "LIST[$_title]\n");
            write_file("mr_view.html", "VIEW[$_title|$_rdcount|$_vocount|$_vovalue|$_dncount]\n");
        }
    }

    // A post (a reply to `parent` when not 0) with optional attachments given
    // as paths of files to store; returns its offset.
    long post(const char* title, long parent = 0, const char* file = nullptr,
              const char* exfile = nullptr, const char* text = "body") {
        _stMRRec r;
        memset(&r, 0, sizeof r);
        copy_field(r.title, sizeof r.title, title);
        copy_field(r.name, sizeof r.name, "hong");
        r.parent_link = (int32_t)parent;
        return board->add_rec(r, text, file, exfile);
    }

    // The record as stored now.
    _stMRRec rec(long fptr) { return board->load(fptr); }
    // Changes stored fields of a record in place.
    template <class Fn>
    void patch(long fptr, Fn change) {
        _stMRRec r = board->load(fptr);
        change(r);
        poke(board->path(MR_PATH_LIST), fptr, &r, sizeof r);
    }

    static long fno(long fptr) { return MR_FPtr2FNo(fptr); }

    CgiResponse get(const std::string& query) { return site.get(query); }
    // "type=<type>&id=TEST&fno=<slot of fptr>" plus `extra`.
    CgiResponse on(const std::string& type, long fptr, const std::string& extra = "") {
        return site.get("type=" + type + "&id=TEST&fno=" + std::to_string(fno(fptr)) + extra);
    }

    CgiSite site;
    std::unique_ptr<OpsBoard> board;
};
