// A site with one writable board "TEST" (administrator boss/secret) for the
// posting handlers: tiny templates that show the form record and the hidden
// fields exactly, posts prepared through the store, and readers of what the
// program stored.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cgi_site.h"
#include "ops_board.h"
#include "registry/idfile.h"
#include "store/layout.h"
#include "store/mrlist.h"
#include "store/mrtext.h"
#include "util/strutil.h"

// Everything here lives in its own namespace: other test files of the same
// program have helpers of the same names.
namespace posttest {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The edit form shows the record the handler prepared and its hidden fields.
constexpr const char* EDIT_TPL = "EDIT[$_title|$_name|$_pass|$_email|$_home2]$_hidden";
constexpr const char* PASS_TPL = "PASS$_hidden";

class PostSite {
public:
    explicit PostSite(uint8_t flags = 0, bool shipped = false) : site(shipped) {
        int fd = open_IDFile();
        _stIDRec b;
        init_IDRec(&b, "TEST");
        b.flags = flags;
        copy_field(b.adname, sizeof b.adname, "boss");
        copy_field(b.adpass, sizeof b.adpass, "secret");
        add_ID(fd, &b);
        close(fd);
        if (!shipped) {
            write_file("mr_edit.html", EDIT_TPL);
            write_file("mr_pass.html", PASS_TPL);
            write_file("mr_main.html", "LIST");
            write_file("mr_view.html", "VIEW");
        }
    }

    // Adds a post through the store; returns its slot number.
    long add(const char* title, long parent_fno = 0, const char* pass = "pw",
             const char* text = "body") {
        OpsBoard b;
        _stMRRec r;
        memset(&r, 0, sizeof r);
        copy_field(r.title, sizeof r.title, title);
        copy_field(r.name, sizeof r.name, "hong");
        copy_field(r.pass, sizeof r.pass, pass);
        r.parent_link = (int32_t)(parent_fno ? MR_FNo2FPtr(parent_fno) : 0);
        return MR_FPtr2FNo(b.add_rec(r, text));
    }

    CgiResponse get(const std::string& query) { return site.get(query); }
    CgiResponse post(const Fields& fields, const std::string& query = "") {
        return site.post(fields, query);
    }

    // The record stored in slot `fno`.
    _stMRRec rec(long fno) { return stored_rec("ID_TEST/MR_LIST.cgi", fno); }

    _stMRHead head() {
        _stMRHead h;
        memset(&h, 0, sizeof h);
        int fd = open("ID_TEST/MR_LIST.cgi", O_RDONLY);
        if (fd >= 0 && pread(fd, &h, sizeof h, 1) != (ssize_t)sizeof h) memset(&h, 0, sizeof h);
        if (fd >= 0) close(fd);
        return h;
    }

    // The stored body of the post in slot `fno`.
    std::string body(long fno) {
        OpsBoard b;
        _stMRRec r = rec(fno);
        std::vector<char> buf(1 << 16);
        _stMRTxtRHead hdr;
        if (!TX_GetText(b.tfd, b.lfd, &b.board, &r, &hdr, buf.data(), (int)buf.size())) return "";
        return std::string(buf.data(), (size_t)r.txtbyte);
    }

    CgiSite site;
};

// The URL a message page refreshes to ("" when it does not refresh).
inline std::string redirect_url(const CgiResponse& r) {
    size_t at = r.body.find("URL='");
    if (at == std::string::npos) return "";
    at += 5;
    size_t end = r.body.find('\'', at);
    return r.body.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The page as the template made it: without the empty line that follows the
// header block and the banner and trailer comments the engine appends.
inline std::string page(const CgiResponse& r) {
    std::string b = r.body.substr(0, r.body.find("\n<!--"));
    return b.compare(0, 1, "\n") == 0 ? b.substr(1) : b;
}

inline std::string hidden(const char* name, const std::string& value) {
    return std::string("<input type=\"hidden\" name=\"") + name + "\" value=\"" + value + "\">";
}

}  // namespace posttest
