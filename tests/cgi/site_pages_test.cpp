// The shipped site files driven the way a browser drives them: every page is
// rendered from the shipped templates, and every form is read out of the page
// and submitted with the fields the page itself defines, so a field name the
// handlers do not read (or a protocol field the page forgets) shows up as a
// wrong result instead of passing unnoticed.
#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cgi_site.h"
#include "entry/globals.h"
#include "ops_board.h"
#include "registry/idfile.h"
#include "store/layout.h"
#include "store/mrlist.h"
#include "util/strutil.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// ---- a small HTML reader: tags, attributes, forms and links ---------------

std::string lower(std::string s) {
    for (char& c : s) c = (char)tolower((unsigned char)c);
    return s;
}

struct Tag {
    std::string name;                          // lower case; "/form" for an end tag
    std::map<std::string, std::string> attrs;  // lower-case names
    bool has(const std::string& a) const { return attrs.count(a) != 0; }
    std::string get(const std::string& a) const {
        auto it = attrs.find(a);
        return it == attrs.end() ? std::string() : it->second;
    }
};

// Reads the tag that starts at `html[pos]` ('<'); returns the position after it.
size_t read_tag(const std::string& html, size_t pos, Tag& tag) {
    tag = Tag();
    if (html.compare(pos, 4, "<!--") == 0) {
        size_t end = html.find("-->", pos + 4);
        tag.name = "!--";
        return end == std::string::npos ? html.size() : end + 3;
    }
    size_t p = pos + 1;
    while (p < html.size() && (isalnum((unsigned char)html[p]) || html[p] == '/' || html[p] == '!'))
        tag.name += (char)tolower((unsigned char)html[p++]);
    while (p < html.size() && html[p] != '>') {
        if (isspace((unsigned char)html[p]) || html[p] == '/') {
            ++p;
            continue;
        }
        std::string name;
        while (p < html.size() && !isspace((unsigned char)html[p]) && html[p] != '=' && html[p] != '>')
            name += (char)tolower((unsigned char)html[p++]);
        std::string value;
        if (p < html.size() && html[p] == '=') {
            ++p;
            if (p < html.size() && (html[p] == '"' || html[p] == '\'')) {
                char q = html[p++];
                size_t end = html.find(q, p);
                if (end == std::string::npos) end = html.size();
                value = html.substr(p, end - p);
                p = end + 1;
            } else {
                while (p < html.size() && !isspace((unsigned char)html[p]) && html[p] != '>')
                    value += html[p++];
            }
        }
        tag.attrs[name] = value;
    }
    return p < html.size() ? p + 1 : html.size();
}

// A form as a browser would submit it without the visitor touching it.
struct Form {
    Tag tag;
    Fields fields;                  // successful controls in document order
    Fields buttons;                 // named submit buttons (only the pressed one is sent)
    std::vector<std::string> files; // names of the file inputs
    std::vector<std::string> names; // every control name, hidden ones included

    std::string method() const { return lower(tag.get("method")); }
    bool has_field(const std::string& n) const {
        for (const auto& f : fields)
            if (f.first == n) return true;
        return false;
    }
    std::string value(const std::string& n) const {
        for (const auto& f : fields)
            if (f.first == n) return f.second;
        return std::string();
    }
    // What the visitor types or ticks: replaces the control's value (or adds it).
    void set(const std::string& n, const std::string& v) {
        for (auto& f : fields)
            if (f.first == n) {
                f.second = v;
                return;
            }
        fields.emplace_back(n, v);
    }
    void unset(const std::string& n) {
        for (size_t i = 0; i < fields.size();)
            if (fields[i].first == n)
                fields.erase(fields.begin() + (long)i);
            else
                ++i;
    }
};

std::vector<Form> read_forms(const std::string& html) {
    std::vector<Form> forms;
    Form* cur = nullptr;
    size_t pos = 0;
    while ((pos = html.find('<', pos)) != std::string::npos) {
        Tag t;
        size_t next = read_tag(html, pos, t);
        if (t.name == "form") {
            forms.emplace_back();
            forms.back().tag = t;
            cur = &forms.back();
        } else if (t.name == "/form") {
            cur = nullptr;
        } else if (cur && t.name == "input" && t.has("name")) {
            std::string type = lower(t.get("type"));
            std::string name = t.get("name");
            cur->names.push_back(name);
            if (type == "file") {
                cur->files.push_back(name);
            } else if (type == "submit") {
                cur->buttons.emplace_back(name, t.get("value"));
            } else if (type == "checkbox" || type == "radio") {
                if (t.has("checked")) cur->fields.emplace_back(name, t.has("value") ? t.get("value") : "on");
            } else {
                cur->fields.emplace_back(name, t.get("value"));
            }
        } else if (cur && t.name == "button" && t.has("name")) {
            cur->names.push_back(t.get("name"));
            cur->buttons.emplace_back(t.get("name"), t.get("value"));
        } else if (cur && t.name == "textarea" && t.has("name")) {
            size_t end = html.find("</textarea>", next);
            if (end == std::string::npos) end = html.size();
            cur->names.push_back(t.get("name"));
            cur->fields.emplace_back(t.get("name"), html.substr(next, end - next));
            next = end;
        } else if (cur && t.name == "select" && t.has("name")) {
            size_t end = html.find("</select>", next);
            if (end == std::string::npos) end = html.find("</SELECT>", next);
            if (end == std::string::npos) end = html.size();
            std::string first, chosen;
            bool any = false, picked = false;
            for (size_t o = next; (o = html.find('<', o)) != std::string::npos && o < end;) {
                Tag opt;
                o = read_tag(html, o, opt);
                if (opt.name != "option") continue;
                if (!any) first = opt.get("value"), any = true;
                if (opt.has("selected") && !picked) chosen = opt.get("value"), picked = true;
            }
            cur->names.push_back(t.get("name"));
            if (any) cur->fields.emplace_back(t.get("name"), picked ? chosen : first);
            next = end;
        }
        pos = next;
    }
    return forms;
}

// The query of the link whose text is `text` (the part after '?').
std::string link_query(const std::string& html, const std::string& text) {
    size_t at = html.find(">" + text + "</a>");
    if (at == std::string::npos) return std::string();
    size_t open = html.rfind("<a ", at);
    if (open == std::string::npos) return std::string();
    Tag t;
    read_tag(html, open, t);
    std::string href = t.get("href");
    size_t q = href.find('?');
    return q == std::string::npos ? std::string() : href.substr(q + 1);
}

// The target of a message page's refresh header, and its delay.
bool refresh_of(const std::string& html, int& seconds, std::string& url) {
    const std::string key = "http-equiv=\"refresh\" content=\"";
    size_t at = html.find(key);
    if (at == std::string::npos) return false;
    at += key.size();
    seconds = atoi(html.c_str() + at);
    size_t u = html.find(";URL='", at);
    size_t end = u == std::string::npos ? u : html.find("'\"", u + 6);
    if (end == std::string::npos) return false;
    url = html.substr(u + 6, end - u - 6);
    return true;
}

bool any_message(const std::string& out) { return out.find("Message No.<B>") != std::string::npos; }

// A page the engine finished: no message page, the trailer, no unexpanded
// token, and the page's Korean text in EUC-KR.
void expect_whole_page(const CgiResponse& r, const std::string& what) {
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_FALSE(any_message(r.out)) << what << "\n" << r.out;
    EXPECT_NE(r.body.find("<!--Mirel Ver."), std::string::npos) << what << "\n" << r.out;
    EXPECT_EQ(r.body.find("$_"), std::string::npos)
        << what << ": " << r.body.substr(r.body.find("$_") == std::string::npos ? 0 : r.body.find("$_"), 60);
    EXPECT_NE(r.body.find("charset=euc-kr"), std::string::npos) << what;
}

// Korean text as the page must carry it (this source is compiled to EUC-KR)
// and as it must not (the UTF-8 of the site sources).
void expect_euckr(const std::string& body, const char* euckr, const char* utf8, const std::string& what) {
    EXPECT_NE(body.find(euckr), std::string::npos) << what;
    EXPECT_EQ(body.find(utf8), std::string::npos) << what;
}

class SitePages : public ::testing::Test {
protected:
    void SetUp() override {
        int fd = open_IDFile();
        _stIDRec b;
        init_IDRec(&b, "TEST");
        b.flags = ID_FLAG_ltypesel;
        b.deflpp = 3;
        copy_field(b.idname, sizeof b.idname, "시험 게시판");
        copy_field(b.adname, sizeof b.adname, "boss");
        copy_field(b.adpass, sizeof b.adpass, "secret");
        add_ID(fd, &b);
        close(fd);
    }

    _stIDRec board(const char* id = "TEST") {
        _stIDRec b;
        memset(&b, 0, sizeof b);
        int fd = open_IDFile();
        bool found = find_ID(fd, id, &b);
        close(fd);
        if (!found) memset(&b, 0, sizeof b);
        return b;
    }
    _stIDHead head() {
        _stIDHead h;
        int fd = open_IDFile();
        load_IDHead(fd, &h);
        close(fd);
        return h;
    }
    _stMRRec rec(long fno) { return stored_rec("ID_TEST/MR_LIST.cgi", fno); }

    // The one form of a page (the root page has several: `index`).
    Form form_of(const CgiResponse& r, size_t index = 0) {
        std::vector<Form> forms = read_forms(r.body);
        if (index >= forms.size()) {
            ADD_FAILURE() << "no form " << index << " on the page\n" << r.out;
            return Form();
        }
        return forms[index];
    }

    // Submits `f` as a browser does, pressing `button` (a named submit button)
    // when given and attaching `files` to its file inputs.
    CgiResponse submit(const Form& f, const std::string& button = "",
                       const std::vector<UploadFile>& files = {}) {
        EXPECT_EQ(f.tag.get("action"), CGI_NAME);
        Fields fields = f.fields;
        for (const auto& b : f.buttons)
            if (b.first == button) fields.push_back(b);
        if (f.method() == "get") {
            std::string q;
            for (const auto& kv : fields) q += (q.empty() ? "" : "&") + url_encode(kv.first) + "=" + url_encode(kv.second);
            return site.get(q);
        }
        if (lower(f.tag.get("enctype")) == "multipart/form-data") {
            // A browser sends every file input, an empty part when nothing was chosen.
            std::vector<UploadFile> all = files;
            for (const std::string& name : f.files) {
                bool given = false;
                for (const auto& u : files) given = given || u.field == name;
                if (!given) all.push_back({name, "", ""});
            }
            return site.post_multipart(fields, all);
        }
        return site.post(fields);
    }

    // Writes a post through the shipped form reached from `query`; returns
    // the slot number the saved-page refreshes to.
    long write(const std::string& query, const std::string& title, const std::string& text,
               const std::vector<UploadFile>& files = {}, int saved_no = 5040) {
        CgiResponse page = site.get(query);
        Form f = form_of(page);
        f.set("title", title);
        f.set("text", text);
        f.set("name", "hong");
        f.set("pass", "pw");
        f.set("email", "hong@example.com");
        f.set("home", "example.com");
        CgiResponse r = submit(f, "", files);
        EXPECT_TRUE(r.shows(saved_no)) << r.out;
        int seconds = -1;
        std::string url;
        if (!refresh_of(r.body, seconds, url)) return 0;
        size_t at = url.find("fno=");
        return at == std::string::npos ? 0 : atol(url.c_str() + at + 4);
    }

    CgiSite site;  // the shipped site files
};

}  // namespace

TEST_F(SitePages, EveryTemplateRendersAWholePageOfABoardWithThreadsFilesAndPages) {
    const std::string jpg = read_file(MIREL_SITE_DIR "/mr_ficon/jpg.gif");
    long top = write("type=new&id=TEST", "첫 글", "첫 줄\r\n둘째 줄",
                     {{"file", "photo.gif", jpg}, {"exfile", "notes.txt", "hello"}});
    ASSERT_GT(top, 0);
    long reply = write("type=reply&id=TEST&fno=" + std::to_string(top), "", "답글 본문", {}, 5050);
    long deeper = write("type=reply&id=TEST&fno=" + std::to_string(reply), "깊은 답글", "x", {}, 5050);
    for (int i = 0; i < 6; ++i) write("type=new&id=TEST", "글 " + std::to_string(i), "본문");
    ASSERT_GT(deeper, 0);
    EXPECT_STREQ(rec(top).file, "photo.gif");
    EXPECT_STREQ(rec(top).exfile, "notes.txt");

    const std::string t = std::to_string(top), rp = std::to_string(reply), d = std::to_string(deeper);
    const std::string pages[] = {
        "id=TEST",
        "id=TEST&fno=" + d,                       // the last page, with the thread
        "id=TEST&filtby=title&filter=" + url_encode("답글"),
        "type=view&id=TEST&fno=" + t,
        "type=view&id=TEST&fno=" + rp,
        "type=view&id=TEST&fno=" + d,
        "type=vote&id=TEST&vovalue=1&fno=" + t,
        "type=new&id=TEST",
        "type=reply&id=TEST&fno=" + t,
        "type=edit&id=TEST&fno=" + t,             // the password page
        "type=edit&id=TEST&lev=1&chkpass=pw&fno=" + t,
        "type=admin&id=TEST&lev=1&chkname=boss&chkpass=secret",
        "type=root&id=TEST&lev=1&chkname=root&chkpass=kelp",
    };
    for (const std::string& q : pages) {
        site.cookies.clear();
        expect_whole_page(site.get(q), q);
    }

    // The list: tree heads before the replies, icons of both attachments,
    // the page navigation and the three select lists.
    CgiResponse last = site.get("id=TEST&fno=" + d);
    EXPECT_NE(last.body.find("<span class=\"tr\">└</span>"), std::string::npos) << last.body;
    EXPECT_NE(last.body.find("<img src=\"mr_ficon/gif.gif\""), std::string::npos);
    EXPECT_NE(last.body.find("<img src=\"mr_ficon/txt.gif\""), std::string::npos);
    EXPECT_NE(last.body.find("<SELECT NAME='pglist'"), std::string::npos);
    EXPECT_NE(last.body.find("<SELECT NAME='idlist'"), std::string::npos);
    EXPECT_NE(last.body.find("<i class=\"cur\"></i>"), std::string::npos);  // the page shown
    expect_euckr(last.body, "글쓰기", u8"글쓰기", "list");
    EXPECT_NE(last.body.find("첫 글"), std::string::npos);

    // The view: body with its line break, both attachments with download
    // links and a preview of the picture, votes and the thread.
    CgiResponse view = site.get("type=view&id=TEST&fno=" + t);
    EXPECT_NE(view.body.find("첫 줄<br>둘째 줄"), std::string::npos) << view.body;
    EXPECT_NE(view.body.find("?type=dnfile&id=TEST&fno=" + t + "\"><img src=\"mr_ficon/gif.gif\""),
              std::string::npos);
    EXPECT_NE(view.body.find("?type=dnexfile&id=TEST&fno=" + t + "\"><img src=\"mr_ficon/txt.gif\""),
              std::string::npos);
    EXPECT_NE(view.body.find("<img src=\"ID_TEST/UP_FILES/photo.gif\""), std::string::npos);
    EXPECT_NE(view.body.find("type=vote&id=TEST&fno=" + t + "&vovalue=1"), std::string::npos);
    EXPECT_NE(view.body.find("type=vote&id=TEST&fno=" + t + "&vovalue=-1"), std::string::npos);
    EXPECT_NE(view.body.find("깊은 답글"), std::string::npos);  // in the thread list
    expect_euckr(view.body, "답글", u8"답글", "view");

    // The neighbour links of the view move the cursor and back: the post's
    // own links after them still name it.
    CgiResponse mid = site.get("type=view&id=TEST&fno=" + rp);
    EXPECT_EQ(link_query(mid.body, "답글"), "type=reply&id=TEST&fno=" + rp);
    EXPECT_NE(mid.body.find("<span class=\"t\">첫 글</span>"), std::string::npos);      // the one above
    EXPECT_NE(mid.body.find("<span class=\"t\">깊은 답글</span>"), std::string::npos);  // the one below
    EXPECT_EQ(link_query(mid.body, "게시판 관리"), "type=admin&id=TEST");
}

TEST_F(SitePages, PostingFormsCarryTheProtocolAndTheFieldsTheHandlersRead) {
    // The new-post form: multipart, both file inputs, the hidden protocol.
    CgiResponse page = site.get("type=new&id=TEST");
    Form f = form_of(page);
    EXPECT_EQ(f.method(), "post");
    EXPECT_EQ(lower(f.tag.get("enctype")), "multipart/form-data");
    EXPECT_EQ(f.files, (std::vector<std::string>{"file", "exfile"}));
    EXPECT_EQ(f.value("type"), "new");
    EXPECT_EQ(f.value("id"), "TEST");
    EXPECT_EQ(f.value("lev"), "2");
    for (const char* n : {"name", "pass", "email", "home", "title", "text"})
        EXPECT_TRUE(f.has_field(n)) << n;
    f.set("title", "제목 하나");
    f.set("text", "내용");
    f.set("name", "hong");
    f.set("pass", "pw");
    f.set("email", "hong@example.com");
    f.set("home", "example.com");
    CgiResponse saved = submit(f, "", {{"file", "a.zip", "PK"}});
    ASSERT_TRUE(saved.shows(5040)) << saved.out;
    int seconds = -1;
    std::string url;
    ASSERT_TRUE(refresh_of(saved.body, seconds, url)) << saved.body;
    EXPECT_EQ(seconds, 1);
    EXPECT_EQ(url.substr(0, url.find('?')), "mirel.cgi");
    EXPECT_NE(url.find("id=TEST"), std::string::npos);
    long fno = atol(url.c_str() + url.find("fno=") + 4);
    _stMRRec r = rec(fno);
    EXPECT_STREQ(r.title, "제목 하나");
    EXPECT_STREQ(r.name, "hong");
    EXPECT_STREQ(r.pass, "pw");
    EXPECT_STREQ(r.email, "hong@example.com");
    EXPECT_STREQ(r.home, "example.com");
    EXPECT_STREQ(r.file, "a.zip");
    EXPECT_EQ(r.flags & MR_FLAG_refmail, 0);  // the mail box was left unticked

    // The next new-post form is filled from the remembered visitor.
    Form again = form_of(site.get("type=new&id=TEST"));
    EXPECT_EQ(again.value("name"), "hong");
    EXPECT_EQ(again.value("email"), "hong@example.com");
    EXPECT_EQ(again.value("home"), "example.com");
    EXPECT_EQ(again.value("pass"), "");  // a password is shown only when editing

    // Reply through the link of the view page: the form carries the post
    // replied to and its title.
    CgiResponse view = site.get("type=view&id=TEST&fno=" + std::to_string(fno));
    const std::string reply_q = link_query(view.body, "답글");
    ASSERT_FALSE(reply_q.empty()) << view.body;
    Form rf = form_of(site.get(reply_q));
    EXPECT_EQ(rf.value("title"), "제목 하나");
    EXPECT_EQ(rf.value("fno"), std::to_string(fno));
    rf.set("text", "답입니다");
    rf.set("refmail", "1");  // this time the visitor ticks the mail box
    CgiResponse replied = submit(rf);
    ASSERT_TRUE(replied.shows(5050)) << replied.out;
    EXPECT_EQ(rec(fno + 1).parent_link, MR_FNo2FPtr(fno));
    EXPECT_STREQ(rec(fno + 1).name, "hong");
    EXPECT_NE(rec(fno + 1).flags & MR_FLAG_refmail, 0);

    // Edit: the view's link asks for the password, whose form leads to the
    // filled edit form; saving it without a new file keeps the attachment.
    site.cookies.clear();
    CgiResponse pass = site.get(link_query(view.body, "수정"));
    Form pf = form_of(pass);
    EXPECT_EQ(pf.method(), "post");
    EXPECT_EQ(pf.value("lev"), "1");
    EXPECT_TRUE(pf.has_field("chkpass"));
    EXPECT_TRUE(pf.has_field("chkname"));
    pf.set("chkpass", "pw");
    CgiResponse ef_page = submit(pf);
    Form ef = form_of(ef_page);
    EXPECT_EQ(ef.value("title"), "제목 하나");
    EXPECT_EQ(ef.value("pass"), "pw");
    EXPECT_EQ(ef.value("text"), "내용");
    EXPECT_EQ(ef.value("lev"), "2");
    EXPECT_EQ(ef.value("chkpass"), "pw");
    EXPECT_NE(ef_page.body.find("a.zip"), std::string::npos);  // the current attachment
    ef.set("title", "고친 제목");
    CgiResponse edited = submit(ef);
    ASSERT_TRUE(edited.shows(5060)) << edited.out;
    EXPECT_STREQ(rec(fno).title, "고친 제목");
    EXPECT_STREQ(rec(fno).file, "a.zip");
    EXPECT_NE(site.get("type=view&id=TEST&fno=" + std::to_string(fno)).body.find("내용"), std::string::npos);

    // A wrong password ends on the shipped message page with its text.
    pf.set("chkpass", "nope");
    CgiResponse wrong = submit(pf);
    EXPECT_TRUE(wrong.shows(1070)) << wrong.out;
    EXPECT_NE(wrong.body.find("암호가 틀립니다."), std::string::npos);
    EXPECT_EQ(wrong.body.find("$_"), std::string::npos);

    // Delete: the password page is the confirmation.
    Form df = form_of(site.get(link_query(site.get("type=view&id=TEST&fno=" + std::to_string(fno)).body, "삭제")));
    df.set("chkpass", "pw");
    CgiResponse deleted = submit(df);
    ASSERT_TRUE(deleted.shows(5070)) << deleted.out;
    EXPECT_EQ(site.get("id=TEST").body.find("고친 제목"), std::string::npos);
}

TEST_F(SitePages, ConsoleFormsSubmittedUnchangedKeepEverySetting) {
    // A board with every option that the form can show set to its less
    // common value, so a widget that drops its value would clear it.
    {
        int fd = open_IDFile();
        _stIDRec b;
        ASSERT_TRUE(find_ID(fd, "TEST", &b));
        b.flags = ID_FLAG_ltypesel | ID_FLAG_allowsel | ID_FLAG_prpo | ID_FLAG_ascend |
                  ID_FLAG_ascref | ID_FLAG_nrl;
        copy_field(b.adhome, sizeof b.adhome, "http://boss.example");
        copy_field(b.ademail, sizeof b.ademail, "boss@example.com");
        copy_field(b.mainhtml, sizeof b.mainhtml, "mr_main.html");
        copy_field(b.relpath, sizeof b.relpath, "skin");
        update_ID(fd, b.fptr, &b);
        close(fd);
    }
    const _stIDRec before = board();

    // The board console through its password page.
    CgiResponse login = site.get("type=admin&id=TEST");
    Form lf = form_of(login);
    EXPECT_EQ(lf.value("type"), "admin");
    lf.set("chkname", "boss");
    lf.set("chkpass", "secret");
    CgiResponse console = submit(lf);
    expect_whole_page(console, "admin console");
    Form af = form_of(console);
    for (const char* n : {"idstr", "idname", "adname", "adpass", "adhome", "ademail", "deflpp",
                          "mainhtml", "viewhtml", "edithtml", "passhtml", "relpath", "ltypesel",
                          "allowsel", "urpath", "prpo", "ascend", "ascref", "nrl"})
        EXPECT_NE(std::find(af.names.begin(), af.names.end(), n), af.names.end()) << n;
    CgiResponse saved = submit(af);
    EXPECT_TRUE(saved.shows(0)) << saved.out;
    _stIDRec after = board();
    EXPECT_EQ((int)after.flags, (int)before.flags);
    EXPECT_EQ(after.deflpp, before.deflpp);
    EXPECT_STREQ(after.idname, before.idname);
    EXPECT_STREQ(after.adname, before.adname);
    EXPECT_STREQ(after.adpass, before.adpass);
    EXPECT_STREQ(after.adhome, before.adhome);
    EXPECT_STREQ(after.ademail, before.ademail);
    EXPECT_STREQ(after.relpath, before.relpath);
    EXPECT_STREQ(after.viewhtml, before.viewhtml);

    // Unticking a box and choosing the other list type change just those.
    af.unset("nrl");
    af.set("ltypesel", "0");
    submit(af);
    EXPECT_EQ((int)board().flags, before.flags & ~(ID_FLAG_nrl | ID_FLAG_ltypesel));

    // The root console: the settings form saved as shown keeps the header.
    {
        int fd = open_IDFile();
        _stIDHead h;
        load_IDHead(fd, &h);
        h.uplimit = 2048;
        h.nrlimit = 5;
        copy_field(h.roothome, sizeof h.roothome, "http://root.example");
        copy_field(h.rootmail, sizeof h.rootmail, "root@example.com");
        save_IDHead(fd, &h);
        close(fd);
    }
    const _stIDHead hb = head();
    CgiResponse root = site.get("type=root&id=TEST&lev=1&chkname=root&chkpass=kelp");
    expect_whole_page(root, "root console");
    std::vector<Form> forms = read_forms(root.body);
    ASSERT_EQ(forms.size(), 3u);
    CgiResponse r1 = submit(forms[0], "btn");
    EXPECT_TRUE(r1.shows(0)) << r1.out;
    _stIDHead ha = head();
    EXPECT_EQ(ha.uplimit, hb.uplimit);
    EXPECT_EQ(ha.nrlimit, hb.nrlimit);
    EXPECT_STREQ(ha.rootname, hb.rootname);
    EXPECT_STREQ(ha.rootpass, hb.rootpass);
    EXPECT_STREQ(ha.roothome, hb.roothome);
    EXPECT_STREQ(ha.rootmail, hb.rootmail);

    // Adding a board, then opening and removing it through the board select.
    Form add = forms[2];
    add.set("idstr", "news");
    add.set("idname", "소식");
    add.set("adname", "ed");
    add.set("adpass", "pw");
    EXPECT_TRUE(submit(add, "addbtn").shows(0));
    EXPECT_STREQ(board("NEWS").idname, "소식");
    EXPECT_STREQ(board("NEWS").adname, "ed");

    Form pick = read_forms(site.get("type=root&id=TEST&lev=1&chkname=root&chkpass=kelp").body)[1];
    pick.set("idstr", "NEWS");
    CgiResponse open = submit(pick, "editbtn");
    int seconds = -1;
    std::string url;
    ASSERT_TRUE(open.shows(0));
    EXPECT_NE(open.out.find("type=admin"), std::string::npos) << open.out;
    EXPECT_NE(open.out.find("id=NEWS"), std::string::npos) << open.out;
    CgiResponse del = submit(pick, "delbtn");
    EXPECT_TRUE(del.shows(0)) << del.out;
    EXPECT_EQ(board("NEWS").id[0], '\0');
    EXPECT_STREQ(board("TEST").id, "TEST");
    (void)seconds;
}

TEST_F(SitePages, MessagePagesShowTheirNumberTextAndWayOn) {
    long fno = write("type=new&id=TEST", "하나", "본문");
    ASSERT_GT(fno, 0);
    struct Case {
        std::string query;
        int no;
        const char* text;  // the message text the page must show, or null
    };
    const Case cases[] = {
        {"type=edit&id=TEST&lev=1&chkpass=nope&fno=" + std::to_string(fno), 1070, "암호가 틀립니다."},
        {"type=admin&id=TEST&lev=1&chkname=boss&chkpass=nope", 1300, "관리자 작업이 거부 되었습니다."},
        {"type=root&id=TEST&lev=1&chkname=root&chkpass=nope", 1270, "최상위 관리자 작업이 거부 되었습니다."},
        {"id=TEST&html=mr_admin.html", 1000, nullptr},
        {"id=NOSUCH", 1430, nullptr},
        {"type=view&id=TEST&fno=999", 3380, nullptr},
    };
    for (const Case& c : cases) {
        site.cookies.clear();
        CgiResponse r = site.get(c.query);
        EXPECT_TRUE(r.shows(c.no)) << c.query << "\n" << r.out;
        EXPECT_EQ(r.body.find("$_"), std::string::npos) << c.query;
        EXPECT_EQ(r.body.find("MHTMLIB MESSAGE"), std::string::npos) << c.query << ": built-in page";
        if (c.text) {
            EXPECT_NE(r.body.find(c.text), std::string::npos) << c.query;
        }
        EXPECT_NE(r.body.find("<a class=\"pri\" href=\"mirel.cgi"), std::string::npos) << c.query;
    }

    // An upload over the site's limit: the limit and the size are shown.
    {
        int fd = open_IDFile();
        _stIDHead h;
        load_IDHead(fd, &h);
        h.uplimit = 1;
        save_IDHead(fd, &h);
        close(fd);
    }
    Form f = form_of(site.get("type=new&id=TEST"));
    f.set("title", "큰 파일");
    CgiResponse big = submit(f, "", {{"file", "big.zip", std::string(4096, 'x')}});
    EXPECT_TRUE(big.shows(9133)) << big.out;
    EXPECT_NE(big.body.find("1(up:"), std::string::npos) << big.body;
    expect_euckr(big.body, "파일이 너무 큽니다", u8"파일이 너무 큽니다", "9133");

    // Every saved page refreshes after one second to the list at the post.
    {
        int fd = open_IDFile();
        _stIDHead h;
        load_IDHead(fd, &h);
        h.uplimit = 0;
        save_IDHead(fd, &h);
        close(fd);
    }
    site.cookies.clear();
    Form pf = form_of(site.get("type=del&id=TEST&fno=" + std::to_string(fno)));
    pf.set("chkpass", "pw");
    CgiResponse gone = submit(pf);
    ASSERT_TRUE(gone.shows(5070)) << gone.out;
    int seconds = -1;
    std::string url;
    ASSERT_TRUE(refresh_of(gone.body, seconds, url)) << gone.body;
    EXPECT_EQ(seconds, 1);
    EXPECT_EQ(url, "mirel.cgi?id=TEST");
    EXPECT_NE(gone.body.find("<a class=\"pri\" href=\"mirel.cgi?id=TEST\">"), std::string::npos);
}

TEST_F(SitePages, TemplatesWorkFromABoardsOwnTemplateFolder) {
    // A board that keeps copies of the shipped templates in its own folder:
    // the engine then rewrites relative paths after src, href and background
    // with that folder. The shipped pages refer to nothing relative, so no
    // link, style or icon may pick the folder up; a relative reference that
    // slipped in would point into the folder instead of the program's own.
    mkdir("skin", 0755);
    for (const char* name : {"mr_main.html", "mr_view.html", "mr_edit.html", "mr_pass.html"})
        write_file(std::string("skin/") + name, read_file(std::string(MIREL_SITE_DIR "/") + name));
    {
        int fd = open_IDFile();
        _stIDRec b;
        ASSERT_TRUE(find_ID(fd, "TEST", &b));
        b.flags |= ID_FLAG_urpath;
        copy_field(b.relpath, sizeof b.relpath, "skin");
        update_ID(fd, b.fptr, &b);
        close(fd);
    }
    long fno = write("type=new&id=TEST", "하나", "본문", {{"file", "a.txt", "x"}});
    ASSERT_GT(fno, 0);
    write("type=reply&id=TEST&fno=" + std::to_string(fno), "둘", "본문", {}, 5050);
    const std::string f = std::to_string(fno);
    for (const std::string& q : {std::string("id=TEST"), "type=view&id=TEST&fno=" + f,
                                 std::string("type=new&id=TEST"), "type=edit&id=TEST&fno=" + f}) {
        site.cookies.clear();
        CgiResponse r = site.get(q);
        expect_whole_page(r, q);
        // (The page select names the template in use, "html=skin/mr_main.html".)
        EXPECT_EQ(r.body.find("=\"skin/"), std::string::npos) << q << "\n" << r.body;
        EXPECT_EQ(r.body.find("='skin/"), std::string::npos) << q << "\n" << r.body;
    }
}
