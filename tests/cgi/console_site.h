// A site for the two consoles: tiny templates that show the hidden fields,
// readers of the registry as stored, and the redirect of a message page.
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
#include "util/strutil.h"

using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr const char* HIDDEN_TYPE_ADMIN = "<input type=\"hidden\" name=\"type\" value=\"admin\">";
constexpr const char* HIDDEN_TYPE_ROOT = "<input type=\"hidden\" name=\"type\" value=\"root\">";

inline std::string hidden(const std::string& name, const std::string& value) {
    return "<input type=\"hidden\" name=\"" + name + "\" value=\"" + value + "\">";
}

// The page after the header block (the header ends with one more line break).
inline std::string page(const CgiResponse& r) {
    size_t i = r.body.find_first_not_of('\n');
    return i == std::string::npos ? std::string() : r.body.substr(i);
}

// Whether a rendered page begins with `text`.
inline bool page_starts(const CgiResponse& r, const std::string& text) {
    return page(r).compare(0, text.size(), text) == 0;
}

// Whether the output is any numbered message page.
inline bool any_message(const std::string& out) {
    return out.find("Message No.<B>") != std::string::npos;
}

// The refresh of a message page: seconds and URL ("" when there is none).
struct Refresh {
    int secs = -1;
    std::string url;
    // The query part of the URL, to follow the redirect with a GET.
    std::string query() const {
        size_t q = url.find('?');
        return q == std::string::npos ? std::string() : url.substr(q + 1);
    }
};

inline Refresh refresh_of(const CgiResponse& r) {
    Refresh f;
    const std::string key = "HTTP-EQUIV=\"refresh\" CONTENT=\"";
    size_t p = r.body.find(key);
    if (p == std::string::npos) return f;
    p += key.size();
    f.secs = atoi(r.body.c_str() + p);
    size_t u = r.body.find(";URL='", p);
    if (u == std::string::npos) return f;
    u += 6;
    size_t e = r.body.find('\'', u);
    f.url = r.body.substr(u, e - u);
    return f;
}

class ConsoleSite {
public:
    // Tiny templates of our own unless `shipped`, in which case the site's own
    // templates are used.
    explicit ConsoleSite(bool shipped = false) : site(shipped) {
        UseThrowingExit();
        int fd = open_IDFile();  // the registry with the default board
        close(fd);
        if (!shipped) {
            write_file("mr_pass.html", "PASS$_hidden");
            write_file("mr_admin.html", "ADMIN$_hidden");
            write_file("mr_root.html", "ROOT$_hidden");
            write_file("mr_main.html", "LIST");
            write_file("mr_view.html", "VIEW[$_title]");
        }
    }

    // Registers a board with an administrator (as the root console would).
    void add_board(const char* id, const char* adname = "kim", const char* adpass = "pw") {
        int fd = open_IDFile();
        _stIDRec b;
        init_IDRec(&b, id);
        copy_field(b.adname, sizeof b.adname, adname);
        copy_field(b.adpass, sizeof b.adpass, adpass);
        add_ID(fd, &b);
        close(fd);
    }

    _stIDHead head() {
        _stIDHead h;
        std::string reg = read_file("MR_ID.cgi");
        memset(&h, 0, sizeof h);
        if (reg.size() >= 1 + sizeof h) memcpy(&h, reg.data() + 1, sizeof h);
        return h;
    }
    std::vector<_stIDRec> boards() {
        std::vector<_stIDRec> out;
        std::string reg = read_file("MR_ID.cgi");
        int n = head().id_count;
        for (int i = 0; i < n; ++i) {
            size_t off = ID_FIRST_ENTRY + (size_t)i * ID_ENTRY_SIZE;
            if (off + ID_ENTRY_SIZE > reg.size()) break;
            _stIDRec e;
            memcpy(&e, reg.data() + off, sizeof e);
            out.push_back(e);
        }
        return out;
    }
    // The stored entry of `id` (exact ID); false when there is none.
    bool board(const std::string& id, _stIDRec* out = nullptr) {
        for (const _stIDRec& e : boards()) {
            if (id == e.id) {
                if (out) *out = e;
                return true;
            }
        }
        return false;
    }
    std::vector<std::string> board_ids() {
        std::vector<std::string> ids;
        for (const _stIDRec& e : boards()) ids.push_back(e.id);
        return ids;
    }

    CgiResponse get(const std::string& query) { return site.get(query); }
    CgiResponse post(const Fields& fields, const std::string& query = "") {
        return site.post(fields, query);
    }
    // Follows the redirect of a message page with a GET.
    CgiResponse follow(const CgiResponse& r) { return site.get(refresh_of(r).query()); }

    CgiSite site;
};
