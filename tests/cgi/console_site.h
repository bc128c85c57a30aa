// A site for the two consoles: tiny templates that show the hidden fields,
// readers of the registry as stored, and the redirect of a message page.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <strings.h>

#include <cctype>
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

// The fields a browser submits from the `n`-th form of a page (0-based): text
// and hidden inputs, ticked check boxes and the selected option of each
// select. Buttons are left to the caller, who says which one was pressed.
inline std::string html_unescape(const std::string& v) {
    static const std::pair<const char*, char> refs[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#34;", '"'}, {"&#39;", '\''}};
    std::string out;
    for (size_t i = 0; i < v.size();) {
        bool done = false;
        if (v[i] == '&') {
            for (const auto& r : refs) {
                size_t n = strlen(r.first);
                if (v.compare(i, n, r.first) == 0) {
                    out += r.second;
                    i += n;
                    done = true;
                    break;
                }
            }
        }
        if (!done) out += v[i++];
    }
    return out;
}

// The value of attribute `attr` in the tag text (quoted either way or bare);
// `present` tells whether the attribute appears at all.
inline std::string tag_attr(const std::string& tag, const char* attr, bool* present = nullptr) {
    if (present) *present = false;
    size_t n = strlen(attr);
    for (size_t i = 1; i + n <= tag.size(); ++i) {
        if (!isspace((unsigned char)tag[i - 1]) || strncasecmp(tag.c_str() + i, attr, n) != 0)
            continue;
        size_t j = i + n;
        if (j < tag.size() && (isalnum((unsigned char)tag[j]) || tag[j] == '-')) continue;
        if (present) *present = true;
        if (j >= tag.size() || tag[j] != '=') return "";
        ++j;
        if (j < tag.size() && (tag[j] == '"' || tag[j] == '\'')) {
            char q = tag[j];
            size_t e = tag.find(q, j + 1);
            return html_unescape(tag.substr(j + 1, e - j - 1));
        }
        size_t e = j;
        while (e < tag.size() && !isspace((unsigned char)tag[e]) && tag[e] != '>') ++e;
        return html_unescape(tag.substr(j, e - j));
    }
    return "";
}

inline size_t find_nocase(const std::string& text, const std::string& word, size_t from) {
    for (size_t i = from; i + word.size() <= text.size(); ++i)
        if (strncasecmp(text.c_str() + i, word.c_str(), word.size()) == 0) return i;
    return std::string::npos;
}

inline Fields form_fields(const std::string& page, int n) {
    Fields f;
    size_t start = std::string::npos, from = 0;
    for (int k = 0; k <= n; ++k) {
        start = find_nocase(page, "<form", from);
        if (start == std::string::npos) return f;
        from = start + 5;
    }
    size_t end = find_nocase(page, "</form", start);
    std::string form = page.substr(start, end - start);
    for (size_t i = 0; (i = form.find('<', i)) != std::string::npos; ++i) {
        size_t close = form.find('>', i);
        std::string tag = form.substr(i, close - i + 1);
        if (strncasecmp(tag.c_str(), "<input", 6) == 0) {
            std::string name = tag_attr(tag, "name");
            std::string type = tag_attr(tag, "type");
            bool checked = false;
            tag_attr(tag, "checked", &checked);
            if (name.empty() || strcasecmp(type.c_str(), "submit") == 0) continue;
            if (strcasecmp(type.c_str(), "checkbox") == 0 && !checked) continue;
            f.push_back({name, tag_attr(tag, "value")});
        } else if (strncasecmp(tag.c_str(), "<select", 7) == 0) {
            std::string name = tag_attr(tag, "name");
            size_t send = find_nocase(form, "</select", i);
            std::string value;
            bool first = true;
            for (size_t o = i; (o = find_nocase(form, "<option", o)) < send; ++o) {
                std::string opt = form.substr(o, form.find('>', o) - o + 1);
                bool selected = false;
                tag_attr(opt, "selected", &selected);
                if (first || selected) value = tag_attr(opt, "value");
                first = false;
                if (selected) break;
            }
            if (!name.empty()) f.push_back({name, value});
        }
    }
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

    // Every request ends with status 0, refusals included (a sanitizer
    // report would end it otherwise).
    CgiResponse get(const std::string& query) {
        CgiResponse r = site.get(query);
        EXPECT_EQ(r.status, 0) << query << "\n" << r.out;
        return r;
    }
    CgiResponse post(const Fields& fields, const std::string& query = "") {
        CgiResponse r = site.post(fields, query);
        EXPECT_EQ(r.status, 0) << r.out;
        return r;
    }
    // Follows the redirect of a message page with a GET.
    CgiResponse follow(const CgiResponse& r) { return get(refresh_of(r).query()); }

    CgiSite site;
};
