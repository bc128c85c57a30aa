// Damaged data files met by the program: a registry, list, text or index file
// cut short, with another version string, with links that point outside the
// file or round in a cycle, with bodies longer than the file. Every request
// must end with a page or a message page and exit normally: no crash, no hang
// and (in the sanitizer build) no read outside a buffer.
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "read_site.h"
#include "registry/idfile.h"

namespace corrupt {

// A request run with a time limit, so a damaged file that made the program
// loop fails the test instead of stopping the suite.
struct Outcome {
    // The exit status, standard output and standard error of one run.
    int status;
    std::string out, err;
};

// The program is killed after 20 seconds by timeout. A run that hangs therefore ends with a
// non-zero status and fails the status check.
Outcome run_limited(const std::string& cwd, const std::map<std::string, std::string>& env,
                    const std::string& input = "") {
    ProcResult p = run_process("/usr/bin/timeout", {"-s", "KILL", "20", MIREL_CGI_PATH}, cwd, env,
                               input, true);
    return {p.status, p.out, p.err};
}

// Whether the response is a whole answer: a page that reached its trailer, a
// numbered message page, or a download header block.
bool whole_answer(const std::string& out) {
    // The output must first open with a header: either it starts with "content-type:" or
    // "Content-Length:", or it has a "content-type:" line further down. It must then hold one of
    // three endings: a message page number, the " sec-->" page trailer, or a download's
    // Content-Disposition.
    if (out.compare(0, 13, "content-type:") != 0 && out.compare(0, 15, "Content-Length:") != 0 &&
        out.find("\ncontent-type:") == std::string::npos)
        return false;
    return out.find("Message No.<B>") != std::string::npos ||
           out.find(" sec-->") != std::string::npos ||
           out.find("Content-Disposition:") != std::string::npos;
}

// For a POST, `query` is sent on standard input, and its size becomes CONTENT_LENGTH.
struct Request {
    std::string query;   // GET query, or the url-encoded body of a POST
    bool post = false;
};

// Each name and value is url_encoded and the pairs are joined with "&". An empty list gives an
// empty body.
std::string encode_form(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& f : fields) {
        if (!body.empty()) body += "&";
        body += url_encode(f.first) + "=" + url_encode(f.second);
    }
    return body;
}

// A board with two threads (replies two levels deep), a post with an
// attachment, and one deleted post (a free slot), made with the shipped
// templates. Its files are kept so that every damage starts from them.
class CorruptSite {
public:
    // The site uses the shipped templates. The add lambda fills a record with a fixed author,
    // password, mail and two-line body. A parent of 0 makes a top-level post; otherwise the post
    // is a reply to that list offset. The order builds two threads, one two levels deep, then
    // deletes "gone" so that a free slot lies among live ones.
    CorruptSite() : s(true) {
        auto add = [this](const char* title, long parent, const char* file = nullptr) {
            _stMRRec r;
            memset(&r, 0, sizeof r);
            copy_field(r.title, sizeof r.title, title);
            copy_field(r.name, sizeof r.name, "hong");
            copy_field(r.pass, sizeof r.pass, "pw");
            copy_field(r.email, sizeof r.email, "hong@example.org");
            r.parent_link = (int32_t)parent;
            return s.board->add_rec(r, "line one\nline two", file);
        };
        // The source file for the attachment of "with a file".
        write_file("up.txt", "attachment bytes");
        first = add("first", 0);
        reply = add("re: first", first);
        add("re: re: first", reply);
        long gone = add("gone", 0);
        files = add("with a file", 0, "up.txt");
        add("re: with a file", files);
        s.board->del(gone);
        paths = {{'I', "MR_ID.cgi"},
                 {'L', s.board->path(MR_PATH_LIST)},
                 {'T', s.board->path(MR_PATH_TEXT)},
                 {'X', s.board->path(MR_PATH_LIDX)}};
        s.board.reset();  // the program runs alone on the files
        // These copies are the starting point that restore() writes back before each request.
        for (const auto& kv : paths) saved[kv.first] = read_file(kv.second);
    }

    // All four files are written back, so one case's damage, or a write by an earlier request,
    // never reaches the next request.
    void restore() {
        for (const auto& kv : paths) write_file(kv.second, saved[kv.first]);
    }

    // Turns a list offset into the post number that the queries use.
    static long fno(long fptr) { return MR_FPtr2FNo(fptr); }

    // Builds a GET query for the action `type` on the post at `fptr`. For example, on("view",
    // reply) gives "type=view&id=TEST&fno=" followed by reply's number.
    std::string on(const char* type, long fptr) const {
        return std::string("type=") + type + "&id=TEST&fno=" + std::to_string(fno(fptr));
    }

    // The requests every damage is met with: the list, a search through the
    // bodies, a reply's view and reply list, a new post and a reply.
    std::vector<Request> requests() const {
        // The two POSTs append to the list and text files, so they meet the damage while writing,
        // not only while reading.
        return {{"id=TEST"},
                {"id=TEST&filtby=text&filter=two"},
                {on("view", reply)},
                {on("rlink", reply)},
                {encode_form({{"type", "new"}, {"id", "TEST"}, {"lev", "2"}, {"title", "n"},
                              {"text", "new body"}, {"name", "kim"}, {"pass", "pw"}}),
                 true},
                {encode_form({{"type", "reply"}, {"id", "TEST"}, {"lev", "2"},
                              {"fno", std::to_string(fno(reply))}, {"title", "r"},
                              {"text", "reply body"}, {"name", "kim"}, {"pass", "pw"}}),
                 true}};
    }
    // Moves along the links and the insertion chain, and a deletion.
    std::vector<Request> moves() const {
        // The delete request uses the post's own password, "pw", so it reaches the point of
        // removing the post.
        return {{on("plink", reply)}, {on("nlink", reply)}, {on("flink", first)},
                {"type=list&id=TEST&fno=" + std::to_string(fno(reply))},
                {on("del", files) + "&lev=1&chkpass=pw"}};
    }
    // The requests that read a post's counters and attachment.
    std::vector<Request> post_fields() const {
        return {{on("view", files)}, {on("dnfile", files)}, {on("vote", files) + "&vovalue=1"}};
    }

    // Applies `damage` to the fresh files and runs every request on them.
    void check(const std::string& what, const std::function<void()>& damage,
               std::vector<Request> extra = {}) {
        // The extra requests run first and the standard six after them. Each request starts again
        // from the restored files with the damage applied fresh.
        std::vector<Request> all = requests();
        all.insert(all.begin(), extra.begin(), extra.end());
        for (const Request& r : all) {
            restore();
            damage();
            std::map<std::string, std::string> env = {{"GATEWAY_INTERFACE", "CGI/1.1"},
                                                      {"REMOTE_ADDR", "10.0.0.9"}};
            Outcome o;
            if (r.post) {
                env["REQUEST_METHOD"] = "POST";
                env["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
                // CONTENT_LENGTH is set to the exact body size so that the program reads the whole
                // form.
                env["CONTENT_LENGTH"] = std::to_string(r.query.size());
                o = run_limited(s.site.path(), env, r.query);
            } else {
                env["REQUEST_METHOD"] = "GET";
                env["QUERY_STRING"] = r.query;
                o = run_limited(s.site.path(), env);
            }
            // Standard error must stay empty, since a sanitizer report is written there. The
            // output in each failure message is cut short to keep it readable.
            EXPECT_EQ(o.status, 0) << what << ": " << r.query << "\n" << o.err.substr(0, 3000);
            EXPECT_EQ(o.err, "") << what << ": " << r.query;
            EXPECT_TRUE(whole_answer(o.out)) << what << ": " << r.query << "\n"
                                             << o.out.substr(0, 2000);
        }
    }

    // These use operator[], so an unknown letter inserts an empty entry. Only I, L, T and X are
    // filled.
    const std::string& path(char kind) { return paths[kind]; }
    const std::string& original(char kind) { return saved[kind]; }

    // Keeps the first `size` bytes of the original file. A size larger than the file keeps it
    // whole.
    void cut(char kind, long size) { write_file(path(kind), original(kind).substr(0, size)); }

    ReadSite s;
    long first = 0, reply = 0, files = 0;
    std::map<char, std::string> paths;
    std::map<char, std::string> saved;
};

constexpr long LIST_HEAD = 1;     // the list header follows the lock byte
constexpr long INDEX_HEAD = 1;
constexpr long INDEX_FIRST = 21;  // first index entry
constexpr long REG_HEAD = 1;
constexpr long REG_FIRST = ID_FIRST_ENTRY;

// The file offset of a member of the record at `fptr`. Because `fptr` is the record's offset in
// the list file, a poke at field(reply, offsetof(_stMRRec, next_link)) changes only that member of
// reply.
long field(long fptr, size_t offset) { return fptr + (long)offset; }

}  // namespace corrupt

using corrupt::CorruptSite;

// Undamaged files must pass every request, including the moves and the post-field requests.
// Otherwise a damage case could pass only because the board never opened.
TEST(CorruptStore, TheSoundBoardServesEveryRequest) {
    CorruptSite c;
    std::vector<corrupt::Request> all = c.moves();
    for (const corrupt::Request& r : c.post_fields()) all.push_back(r);
    c.check("sound board", [] {}, all);
    // The damage tests below start from whole pages, not from a board the
    // program cannot open.
    c.restore();
    CgiResponse list = c.s.get("id=TEST");
    EXPECT_FALSE(shows_message(list.out, 0) || list.out.find("Message No.") != std::string::npos)
        << list.out;
    EXPECT_NE(list.body.find("re: re: first"), std::string::npos) << list.body;
    CgiResponse view = c.s.get(c.on("view", c.reply));
    EXPECT_NE(view.body.find("line two"), std::string::npos) << view.body;
}

// Each damage is applied to the original list file. Cases that bend links or post fields also run
// the moves or the post-field requests, which follow and read those values.
TEST(CorruptStore, ListFileDamage) {
    CorruptSite c;
    const std::string list = c.path('L');
    const long slots_end = (long)c.original('L').size();
    struct Case {
        const char* what;
        std::function<void()> damage;
        std::vector<corrupt::Request> extra = {};
    };
    // These are copied so the lambdas capture plain numbers along with the site.
    const long first = c.first, reply = c.reply, files = c.files;
    const std::vector<corrupt::Request> moves = c.moves(), fields = c.post_fields();
    const std::vector<Case> cases = {
        {"cut inside the last record", [&] { c.cut('L', slots_end - 300); }, moves},
        {"cut to the header", [&] { c.cut('L', corrupt::LIST_HEAD + (long)sizeof(_stMRHead)); }},
        {"cut inside the header", [&] { c.cut('L', 20); }},
        {"empty", [&] { c.cut('L', 0); }},
        {"version altered", [&] { poke(list, 1, "MRL9.99", 7); }},
        {"slot count far past the end",
         [&] { poke32(list, corrupt::LIST_HEAD + offsetof(_stMRHead, slots), 0x7ffffff0); }},
        {"negative counts", [&] {
             // A negative post count and slot count together.
             poke32(list, corrupt::LIST_HEAD + offsetof(_stMRHead, count), -7);
             poke32(list, corrupt::LIST_HEAD + offsetof(_stMRHead, slots), -1);
         }},
        {"slot count far past the end and replies in a cycle", [&] {
             // A huge slot count together with a reply whose sibling links both point back to
             // itself, so a walk that trusts either one never moves on.
             poke32(list, corrupt::LIST_HEAD + offsetof(_stMRHead, slots), 0x7ffffff0);
             poke32(list, corrupt::field(reply, offsetof(_stMRRec, next_link)), (int32_t)reply);
             poke32(list, corrupt::field(reply, offsetof(_stMRRec, prev_link)), (int32_t)reply);
         }, moves},
        {"newest post outside the file",
         [&] { poke32(list, corrupt::LIST_HEAD + offsetof(_stMRHead, last_fptr), 0x7fffff00); }, moves},
        {"oldest post between two slots",
         [&] { poke32(list, corrupt::LIST_HEAD + offsetof(_stMRHead, first_fptr), (int32_t)first + 5); }, moves},
        {"free list into a live post",
         [&] { poke32(list, corrupt::LIST_HEAD + offsetof(_stMRHead, free_fptr), (int32_t)first); }, moves},
        {"insertion chain in a cycle",
         [&] { poke32(list, corrupt::field(reply, offsetof(_stMRRec, next_fptr)), (int32_t)first); }, moves},
        {"reply is its own parent",
         [&] { poke32(list, corrupt::field(reply, offsetof(_stMRRec, parent_link)), (int32_t)reply); }, moves},
        {"first reply points back up",
         [&] { poke32(list, corrupt::field(reply, offsetof(_stMRRec, first_link)), (int32_t)first); }, moves},
        {"sibling links in a cycle", [&] {
             poke32(list, corrupt::field(files, offsetof(_stMRRec, next_link)), (int32_t)files);
             poke32(list, corrupt::field(files, offsetof(_stMRRec, prev_link)), (int32_t)files);
         }, moves},
        {"links outside the file", [&] {
             poke32(list, corrupt::field(first, offsetof(_stMRRec, first_link)), 0x7ffffff0);
             poke32(list, corrupt::field(reply, offsetof(_stMRRec, next_link)), -612);
         }, moves},
        {"reply level out of range", [&] {
             // lev is a single byte, so 255 is poked as one byte and leaves the fields next to it
             // as they were.
             uint8_t lev = 255;
             poke(list, corrupt::field(reply, offsetof(_stMRRec, lev)), &lev, 1);
         }},
        {"body beyond the text file",
         [&] { poke32(list, corrupt::field(first, offsetof(_stMRRec, text_fptr)), 1 << 30); }},
        {"body longer than the text file",
         [&] { poke32(list, corrupt::field(first, offsetof(_stMRRec, txtbyte)), 0x7fffffff); }, fields},
        {"negative body length",
         [&] { poke32(list, corrupt::field(first, offsetof(_stMRRec, txtbyte)), -50); }},
        {"text fields without their ending zero", [&] {
             // The name and the fields after it are filled with 'A', and the title gets 300 of
             // them, so no string ends with a zero.
             std::string fill(612 - offsetof(_stMRRec, name), 'A');
             poke(list, corrupt::field(first, offsetof(_stMRRec, name)), fill.data(), (long)fill.size());
             poke(list, corrupt::field(files, offsetof(_stMRRec, title)), fill.data(), 300);
         }, fields},
        {"attachment name leaving the upload folder", [&] {
             // sizeof takes in the ending zero, so the whole path is written as a string.
             const char name[] = "../../MR_ID.cgi";
             poke(list, corrupt::field(files, offsetof(_stMRRec, file)), name, sizeof name);
         }, fields},
        {"negative counters", [&] {
             // Each counter and the attachment size are set to the lowest 32-bit value.
             for (size_t off : {offsetof(_stMRRec, rdcount), offsetof(_stMRRec, dncount),
                                offsetof(_stMRRec, vocount), offsetof(_stMRRec, vovalue),
                                offsetof(_stMRRec, filebyte)})
                 poke32(list, corrupt::field(files, off), INT32_MIN);
         }, fields},
    };
    // The file kind is put in front of each label so a failure says which file was damaged.
    for (const Case& k : cases) c.check(std::string("list file: ") + k.what, k.damage, k.extra);
}

TEST(CorruptStore, TextFileDamage) {
    CorruptSite c;
    const std::string text = c.path('T');
    // One lock byte plus the text file header gives the offset of the first body's record header,
    // where these cases poke.
    const long body = 1 + (long)sizeof(_stMRTxtHead);  // the first body's header
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"cut inside the first body", [&] { c.cut('T', body + 40); }},
        {"cut inside the header", [&] { c.cut('T', 10); }},
        {"empty", [&] { c.cut('T', 0); }},
        {"version altered", [&] { poke(text, 1, "MRT0.00", 7); }},
        {"body room past the end",
         [&] { poke32(text, body + offsetof(_stMRTxtRHead, length), 0x7fffffff); }},
        {"negative body room", [&] { poke32(text, body + offsetof(_stMRTxtRHead, length), -1); }},
        {"boundary overwritten", [&] { poke(text, body, "xxxxxxxxxxxxxxxxxxxxxxxx", 24); }},
        {"owned by another slot",
         [&] { poke32(text, body + offsetof(_stMRTxtRHead, owner_fptr), 0x7ffffff0); }},
    };
    for (const auto& k : cases) c.check(std::string("text file: ") + k.first, k.second);
}

TEST(CorruptStore, LinkIndexDamage) {
    CorruptSite c;
    const std::string index = c.path('X');
    // The count sits after the index's lock byte.
    const long count_at = corrupt::INDEX_HEAD + offsetof(_stLDXHead, count);
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"count at the top of its range", [&] { poke32(index, count_at, INT32_MAX); }},
        {"count past the entries", [&] { poke32(index, count_at, 1000); }},
        {"negative count", [&] { poke32(index, count_at, -3); }},
        {"version altered", [&] { poke(index, 1, "MRX0.01", 7); }},
        {"cut inside an entry", [&] { c.cut('X', corrupt::INDEX_FIRST + 6); }},
        {"empty", [&] { c.cut('X', 0); }},
        {"entry outside the list", [&] { poke32(index, corrupt::INDEX_FIRST, 0x7ffffff0); }},
        {"entry between two slots", [&] { poke32(index, corrupt::INDEX_FIRST + 4, (int32_t)c.first + 3); }},
        {"negative entry", [&] { poke32(index, corrupt::INDEX_FIRST + 8, -612); }},
        {"every entry the same post", [&] {
             // The first five entries are all made to name the same reply.
             for (long i = 0; i < 5; ++i) poke32(index, corrupt::INDEX_FIRST + 4 * i, (int32_t)c.reply);
         }},
        {"entry naming the free slot", [&] {
             // The deleted post's slot lies between the first thread and the post with a file.
             poke32(index, corrupt::INDEX_FIRST, (int32_t)(c.files - MR_REC_SIZE));
         }},
    };
    for (const auto& k : cases) {
        // A case also runs the moves when its label contains "entry" or "past". These are the
        // damages that a walk along the index reads, such as "count past the entries" or "cut
        // inside an entry".
        const bool walks = strstr(k.first, "entry") != nullptr || strstr(k.first, "past") != nullptr;
        c.check(std::string("link index: ") + k.first, k.second,
                walks ? c.moves() : std::vector<corrupt::Request>{});
    }
}

TEST(CorruptStore, RegistryDamage) {
    CorruptSite c;
    const std::string reg = c.path('I');
    const long count_at = corrupt::REG_HEAD + offsetof(_stIDHead, id_count);
    // The TEST board's entry follows DEFAULT's, one record further on.
    const long test_entry = corrupt::REG_FIRST + (long)sizeof(_stIDRec);  // after DEFAULT
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"cut inside the board's entry", [&] { c.cut('I', test_entry + 100); }},
        {"cut inside the header", [&] { c.cut('I', 50); }},
        {"version altered", [&] { poke(reg, 1, "MRI0.99", 7); }},
        {"board count past the entries", [&] { poke32(reg, count_at, 0x7fffffff); }},
        {"negative board count", [&] { poke32(reg, count_at, -1); }},
        {"negative upload limit",
         [&] { poke32(reg, corrupt::REG_HEAD + offsetof(_stIDHead, uplimit), -1); }},
        {"entry fields without their ending zero", [&] {
             // The rest of TEST's entry from its ID onward is filled with 'B', so no field in it
             // ends with a zero.
             std::string fill(sizeof(_stIDRec) - offsetof(_stIDRec, id), 'B');
             poke(reg, test_entry + (long)offsetof(_stIDRec, id), fill.data(), (long)fill.size());
         }},
        {"template names leaving the site", [&] {
             // sizeof takes in the ending zero, so the template field holds this exact path.
             const char name[] = "../../../etc/passwd";
             poke(reg, test_entry + (long)offsetof(_stIDRec, mainhtml), name, sizeof name);
         }},
        {"page length out of range", [&] {
             poke32(reg, test_entry + (long)offsetof(_stIDRec, deflpp), INT32_MIN);
         }},
        {"entry's own offset wrong", [&] {
             // The entry's stored offset of itself is poked to a value far past the end of the
             // file.
             poke32(reg, test_entry + (long)offsetof(_stIDRec, fptr), 0x7ffffff0);
         }},
    };
    for (const auto& k : cases) c.check(std::string("registry: ") + k.first, k.second);
}
