// Many visitors on one board at the same moment, each request its own process
// of the real program: writers post, reply (also to posts their authors are
// deleting), edit, delete and vote; readers list, view, search and download.
// Afterwards the board must be sound, must hold exactly what the visitors
// were told was saved, and its counters must add up. No request may end in a
// lock message at this load.
//
// The default run is short; MIREL_STRESS_SECONDS and MIREL_STRESS_CLIENTS
// select a longer or heavier one.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "site_files.h"
#include "stress_harness.h"

using namespace stress;

namespace {

// Every client and every stable post uses this one board, which register_board creates before any
// request is made.
const char* const BOARD = "TEST";
// Writers save their posts with this password and send it as chkpass to edit and delete them; the
// stable posts are saved with a different one.
const char* const PASS = "pw";

// Messages a request may end with that are not failures of the program: the
// post asked for is gone (deleted by its author meanwhile).
bool is_refusal(const std::string& op, int no) {
    // Only viewany and reply pick their post from known.txt, which still lists posts deleted
    // since, so only they may end on this message without counting as bad.
    if (no == 3751) return op == "viewany" || op == "reply";
    if (no == 3216) return op == "reply";   // the post answered was deleted first
    return false;
}

// A post made before the visitors arrive; never deleted, so its counters can
// be compared exactly with the requests that touched it.
struct StablePost {
    // The title marker of the post; the checks find the post again through token_of on the stored
    // title.
    std::string token;
    long fno = 0;
    // Attachment sizes; a download must end with file_data of exactly this size.
    long fsize[2] = {0, 0};
};

// Built fully before the fork and only read afterwards, so each child works on its own copy;
// deadline_us is fixed first, so all clients stop at the same time.
struct Shared {
    std::string site, work;
    std::vector<StablePost> stable;
    long deadline_us = 0;
};

// One visitor process. Every request goes to the client's log as one line:
//   op fno token version result msgno value
class Client {
public:
    // Each index gets its own seed (index 1 starts 977 above index 0), so every client draws a
    // different but repeatable sequence.
    Client(const Shared& sh, int index, bool writer)
        : sh_(sh), index_(index), writer_(writer), rng_(0x5eed0000u + (uint64_t)index * 977) {}

    // Returns 1 if the log cannot be opened, which the parent's wait reports as a failed client;
    // the deadline is checked only between requests, so the last one may run past it.
    int run() {
        log_ = fopen((sh_.work + "/client" + std::to_string(index_) + ".log").c_str(), "w");
        if (!log_) return 1;
        while (now_us() < sh_.deadline_us) {
            if (writer_) write_once();
            else read_once();
        }
        fclose(log_);
        return 0;
    }

private:
    // A post this writer saved and may still edit or delete; version is the body number of the
    // last edit sent.
    struct Own {
        std::string token;
        long fno;
        int version;
    };

    // Each request is a separate run of the program on the copied site.
    Outcome send(const Request& req) { return stress::run(sh_.site, sh_.work, req); }

    // Classifies and logs one finished request; returns its result word.
    std::string note(const std::string& op, long fno, const std::string& token, int version,
                     const Outcome& o, bool ok, const std::string& value = "-") {
        // Negative when the output holds no message page.
        int no = o.msgno();
        std::string result;
        if (ok) result = "ok";
        else if (o.status == 0 && no >= 0 && is_lock_message(no)) result = "lock";
        else if (o.status == 0 && no >= 0 && is_refusal(op, no)) result = "refused";
        else result = "bad";
        // Output on stderr turns even a confirmed save into a failure.
        if (!o.err.empty() && result != "bad") result = "bad";   // nothing may go to stderr
        // An empty token is written as "-", so read_logs always finds seven space-separated fields
        // in the same order.
        fprintf(log_, "%s %ld %s %d %s %d %s\n", op.c_str(), fno, token.empty() ? "-" : token.c_str(),
                version, result.c_str(), no, value.c_str());
        // Flushed after each line, so the log holds every request noted so far.
        fflush(log_);
        // The details go to bad<index>.txt, which the test reads back and reports.
        if (result == "bad") {
            std::string path = sh_.work + "/bad" + std::to_string(index_) + ".txt";
            FILE* f = fopen(path.c_str(), "a");
            if (f) {
                fprintf(f, "== %s fno %ld token %s: status %d signal %d message %d\n%s\n%s\n",
                        op.c_str(), fno, token.c_str(), o.status, o.signal, no,
                        excerpt(o.out).c_str(), o.err.substr(0, 2000).c_str());
                fclose(f);
            }
        }
        return result;
    }

    // Slot numbers of posts the writers saved so far (shared through a file).
    std::vector<long> known_posts() {
        // Always starts with the stable posts, so the random picks below never index an empty
        // list.
        std::vector<long> out;
        for (const StablePost& s : sh_.stable) out.push_back(s.fno);
        std::ifstream in(sh_.work + "/known.txt");
        long n;
        while (in >> n) out.push_back(n);
        return out;
    }

    // Each line goes out in one write on an O_APPEND descriptor, so lines from other writer
    // processes land after it rather than over it.
    void publish(long fno) {
        int fd = open((sh_.work + "/known.txt").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
        if (fd < 0) return;
        std::string line = std::to_string(fno) + "\n";
        // A failed write only means other clients never pick this post.
        if (write(fd, line.data(), line.size()) < 0) {
        }
        close(fd);
    }

    const StablePost& some_stable() { return sh_.stable[(size_t)rng_.below((long)sh_.stable.size())]; }

    // A new post or a reply, with attachments now and then.
    void create(bool reply) {
        // Carries the client index, so tokens are unique across clients; client 2's third post is
        // "c2n3".
        std::string token = "c" + std::to_string(index_) + "n" + std::to_string(++seq_);
        long parent = 0;
        if (reply) {
            std::vector<long> known = known_posts();
            // Mostly the newest posts: their authors may be deleting them right now.
            long n = (long)known.size();
            // 60% of replies go to the newest few: with 10 known posts, below(6) gives 0..5, so
            // one of indexes 9 down to 4; with 3 posts, one of indexes 2 down to 0.
            parent = rng_.chance(60) ? known[(size_t)(n - 1 - rng_.below(n < 6 ? n : 6))]
                                     : known[(size_t)rng_.below(n)];
        }
        Fields f = {{"type", reply ? "reply" : "new"}, {"id", BOARD}, {"lev", "2"},
                    {"title", post_title(token)}, {"text", post_body(token, 0)},
                    {"name", "client" + std::to_string(index_)}, {"pass", PASS},
                    {"email", "c@example.kr"}};
        if (reply) f.push_back({"fno", std::to_string(parent)});
        // A size of 0 means no attachment; the sizes are logged as "first,second" for read_logs.
        long size[2] = {0, 0};
        Request req;
        if (rng_.chance(50)) {
            std::vector<UploadFile> files;
            // Between 1 and 40000 bytes, never 0, since 0 stands for no attachment.
            size[0] = 1 + rng_.below(40000);
            files.push_back({"file", file_name(token, 0), file_data(token, 0, size[0])});
            if (rng_.chance(50)) {
                size[1] = 1 + rng_.below(8000);
                files.push_back({"exfile", file_name(token, 1), file_data(token, 1, size[1])});
            }
            req = multipart_request(f, files);
        } else {
            req = form_request(f);
        }
        Outcome o = send(req);
        const int want = reply ? 5050 : 5040;
        const long fno = o.redirect_fno();
        // A save counts only with the expected message and a slot number in the refresh.
        const bool ok = o.status == 0 && o.msgno() == want && fno > 0;
        std::string value = std::to_string(size[0]) + "," + std::to_string(size[1]);
        // On failure the parent slot is logged instead (0 for a new post).
        note(reply ? "reply" : "new", ok ? fno : parent, token, 0, o, ok, value);
        if (ok) {
            own_.push_back({token, fno, 0});
            publish(fno);
        }
    }

    void edit() {
        // write_once never calls this with own_ empty.
        Own& p = own_[(size_t)rng_.below((long)own_.size())];
        const int version = p.version + 1;
        Request req = form_request({{"type", "edit"}, {"id", BOARD}, {"fno", std::to_string(p.fno)},
                                    {"lev", "2"}, {"chkpass", PASS}, {"title", post_title(p.token)},
                                    {"text", post_body(p.token, version)},
                                    {"name", "client" + std::to_string(index_)}, {"pass", PASS}});
        Outcome o = send(req);
        const bool ok = o.status == 0 && o.msgno() == 5060;
        note("edit", p.fno, p.token, version, o, ok);
        // A failed edit may still have been written: the next edit moves on.
        p.version = version;
    }

    void remove() {
        size_t k = (size_t)rng_.below((long)own_.size());
        // Copied because the entry is erased below.
        Own p = own_[k];
        Outcome o = send(get_request("type=del&id=" + std::string(BOARD) + "&fno=" +
                                     std::to_string(p.fno) + "&lev=1&chkpass=" + PASS));
        const bool ok = o.status == 0 && o.msgno() == 5070;
        note("del", p.fno, p.token, p.version, o, ok);
        // Erased even after a failed delete, which read_logs records as maybe_deleted, so this
        // writer never touches the post again.
        own_.erase(own_.begin() + (long)k);
    }

    void vote() {
        const StablePost& s = some_stable();
        // below(26) gives 0..25, so the vote is between -5 and 20.
        long value = rng_.below(26) - 5;
        Outcome o = send(get_request("type=vote&id=" + std::string(BOARD) + "&fno=" +
                                     std::to_string(s.fno) + "&vovalue=" + std::to_string(value)));
        note("vote", s.fno, s.token, 0, o, o.full_page(), std::to_string(value));
    }

    void write_once() {
        long r = rng_.below(100);
        // With no posts of its own, the edit and delete range (55..89) becomes a new post, so edit
        // and remove always find one; otherwise 30% new, 25% reply, 15% edit, 20% delete, 10%
        // vote.
        if (own_.empty() && r >= 55 && r < 90) r = 0;
        if (r < 30) create(false);
        else if (r < 55) create(true);
        else if (r < 70) edit();
        else if (r < 90) remove();
        else vote();
    }

    void read_once() {
        long r = rng_.below(100);
        const std::string id = BOARD;
        if (r < 20) {
            Outcome o = send(get_request(rng_.chance(50) ? "id=" + id : "type=list&id=" + id));
            note("list", 0, "", 0, o, o.full_page());
        } else if (r < 35) {
            // Search titles for the posts of one writer.
            std::string filter = "c" + std::to_string(2 * rng_.below(4)) + "n";
            Outcome o = send(get_request("id=" + id + "&filtby=title&filter=" + filter));
            note("search", 0, "", 0, o, o.full_page());
        } else if (r < 55) {
            const StablePost& s = some_stable();
            Outcome o = send(get_request("type=view&id=" + id + "&fno=" + std::to_string(s.fno)));
            note("view", s.fno, s.token, 0, o, o.full_page());
        } else if (r < 75) {
            std::vector<long> known = known_posts();
            long fno = known[(size_t)rng_.below((long)known.size())];
            Outcome o = send(get_request("type=view&id=" + id + "&fno=" + std::to_string(fno)));
            note("viewany", fno, "", 0, o, o.full_page());
        } else {
            const StablePost& s = some_stable();
            int which = (int)rng_.below(2);
            Outcome o = send(get_request(std::string("type=") + (which ? "dnexfile" : "dnfile") +
                                         "&id=" + id + "&fno=" + std::to_string(s.fno)));
            // The page carries headers before the file, so only the end of the output is compared;
            // the attachment number goes into the version field of the log.
            const std::string want = file_data(s.token, which, s.fsize[which]);
            const bool ok = o.status == 0 && o.msgno() < 0 && o.out.size() >= want.size() &&
                            o.out.compare(o.out.size() - want.size(), want.size(), want) == 0;
            note("download", s.fno, s.token, which, o, ok);
        }
    }

    // Refers to the Shared of the test, which fork copied into this process.
    const Shared& sh_;
    int index_;
    bool writer_;
    Rng rng_;
    FILE* log_ = nullptr;
    long seq_ = 0;
    std::vector<Own> own_;
};

// What the logs say about one post.
struct Expect {
    long fno = 0;
    // Set only from a confirmed save; maybe_created marks a save that failed without a refusal and
    // so may still have been written.
    bool created = false;     // the save was confirmed
    bool maybe_created = false;
    bool deleted = false;     // the deletion was confirmed
    bool maybe_deleted = false;
    // A confirmed edit narrows this to its own version; a failed one only adds its version.
    std::set<int> versions;   // bodies the post may hold now
    long fsize[2] = {0, 0};
};

struct Tally {
    std::map<std::string, std::map<std::string, long>> by_op;   // op -> result -> count
    long requests = 0, locks = 0, bad = 0;
    // Keyed by slot; only the stable posts are compared, though viewany also adds reads for other
    // slots.
    std::map<long, long> votes, vote_sum, reads, downloads;      // per stable fno
};

void read_logs(const std::string& work, int clients, std::map<std::string, Expect>& posts,
               Tally& t) {
    for (int i = 0; i < clients; ++i) {
        std::ifstream in(work + "/client" + std::to_string(i) + ".log");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream ls(line);
            std::string op, token, result, value;
            long fno = 0;
            int version = 0, no = 0;
            ls >> op >> fno >> token >> version >> result >> no >> value;
            ++t.requests;
            ++t.by_op[op][result];
            if (result == "lock") ++t.locks;
            if (result == "bad") ++t.bad;
            const bool ok = result == "ok";
            if (op == "new" || op == "reply") {
                // A refused reply was answering a deleted post and saved nothing.
                if (result == "refused") continue;
                Expect& e = posts[token];
                e.versions = {0};
                if (ok) {
                    e.created = true;
                    e.fno = fno;
                } else {
                    e.maybe_created = true;
                }
                sscanf(value.c_str(), "%ld,%ld", &e.fsize[0], &e.fsize[1]);
            } else if (op == "edit") {
                // Only the client named in a token edits or deletes that post, so its lines all
                // sit in one log in the order they happened.
                Expect& e = posts[token];
                if (ok) e.versions = {version};
                else e.versions.insert(version);
            } else if (op == "del") {
                Expect& e = posts[token];
                if (ok) e.deleted = true;
                else e.maybe_deleted = true;
            } else if (op == "vote" && ok) {
                ++t.votes[fno];
                t.vote_sum[fno] += atol(value.c_str());
                // A vote shows the post, so it also counts as a read of it.
                ++t.reads[fno];
            } else if ((op == "view" || op == "viewany") && ok) {
                ++t.reads[fno];
            } else if (op == "download" && ok) {
                ++t.downloads[fno];
            }
        }
    }
}

// One line per operation, e.g. "  new: bad=0 ok=12".
std::string summary(const Tally& t) {
    std::string s;
    for (const auto& op : t.by_op) {
        s += "  " + op.first + ":";
        for (const auto& r : op.second) s += " " + r.first + "=" + std::to_string(r.second);
        s += "\n";
    }
    return s;
}

TEST(StressConcurrency, ParallelWritersAndReadersLeaveTheBoardExactlyAsTold) {
    // Defaults: 8 clients for 10 seconds.
    const int clients = (int)env_number("MIREL_STRESS_CLIENTS", 8);
    const long seconds = env_number("MIREL_STRESS_SECONDS", 10);

    TempDir dir;
    Shared sh;
    sh.site = dir.path();
    sh.work = dir.path() + "/stresswork";
    ASSERT_TRUE(copy_site_to(sh.site));
    ASSERT_EQ(mkdir(sh.work.c_str(), 0700), 0);
    register_board(sh.site, BOARD);

    // The stable posts, saved through the program with two attachments each.
    for (int i = 0; i < 4; ++i) {
        StablePost s;
        s.token = "s" + std::to_string(i);
        // Post 1 gets attachments of 12919 and 131 bytes.
        s.fsize[0] = 5000 + 7919L * i;
        s.fsize[1] = 100 + 31L * i;
        Outcome o = run(sh.site, sh.work,
                        multipart_request({{"type", "new"}, {"id", BOARD}, {"lev", "2"},
                                           {"title", post_title(s.token)}, {"pass", "stable"},
                                           {"text", post_body(s.token, 0)}},
                                          {{"file", file_name(s.token, 0), file_data(s.token, 0, s.fsize[0])},
                                           {"exfile", file_name(s.token, 1),
                                            file_data(s.token, 1, s.fsize[1])}}));
        // Later checks rely on all four stable posts existing.
        ASSERT_EQ(o.msgno(), 5040) << o.out;
        s.fno = o.redirect_fno();
        sh.stable.push_back(s);
    }
    const std::string list_path = sh.site + "/ID_" + BOARD + "/MR_LIST.cgi";
    // Taken after the stable posts, so the later difference counts only the visitors' requests.
    const int32_t account_before = list_account(list_path);

    sh.deadline_us = now_us() + seconds * 1000000L;
    std::vector<pid_t> kids;
    for (int i = 0; i < clients; ++i) {
        // Flushed before forking so buffered output is not printed again by a child.
        fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            // Even indexes write and odd ones read: 8 clients give writers 0, 2, 4 and 6.
            Client c(sh, i, i % 2 == 0);
            // _exit ends the child without running the test framework's exit code.
            _exit(c.run());
        }
        ASSERT_GT(pid, 0);
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int st = 0;
        waitpid(pid, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "a client process failed";
    }

    std::map<std::string, Expect> posts;
    Tally t;
    read_logs(sh.work, clients, posts, t);
    for (int i = 0; i < clients; ++i) {
        std::string bad = read_file(sh.work + "/bad" + std::to_string(i) + ".txt");
        if (!bad.empty()) ADD_FAILURE() << "client " << i << " saw failures:\n" << bad.substr(0, 4000);
    }
    printf("[ stress ] %d clients, %ld s: %ld requests, %ld ended in a lock message\n%s", clients,
           seconds, t.requests, t.locks, summary(t).c_str());
    ::testing::Test::RecordProperty("requests", (int)t.requests);
    ::testing::Test::RecordProperty("lock_failures", (int)t.locks);
    EXPECT_GT(t.by_op["new"]["ok"], 0);
    EXPECT_GT(t.by_op["del"]["ok"], 0);
    if (clients <= 8) {
        EXPECT_EQ(t.locks, 0) << "requests ended in a lock message at moderate load";
    }
    EXPECT_EQ(t.bad, 0);
    // Exact totals hold only when no request failed, since a failed one may have been partly
    // written.
    const bool certain = t.locks == 0 && t.bad == 0;

    // The checker finds nothing wrong.
    ProcResult check = run_checker(sh.site, false);
    EXPECT_EQ(check.status, 0) << check.out;
    // The checker prints exactly one line for the board.
    EXPECT_EQ(check.out, std::string(BOARD) + ": ok\n");

    // The board holds what the visitors were told, and nothing they were told is gone.
    std::vector<StoredPost> live = live_posts(sh.site, BOARD);
    const std::string up = sh.site + "/ID_" + BOARD + "/UP_FILES/";
    std::map<std::string, long> seen;
    // The stable posts were never logged as saves, so they are added here.
    for (const StablePost& s : sh.stable) {
        Expect& e = posts[s.token];
        e.created = true;
        e.fno = s.fno;
        e.versions = {0};
        e.fsize[0] = s.fsize[0];
        e.fsize[1] = s.fsize[1];
    }
    for (const StoredPost& p : live) {
        const std::string token = token_of(p.rec.title, sizeof p.rec.title);
        auto it = posts.find(token);
        if (it == posts.end()) {
            ADD_FAILURE() << "slot " << p.fno << " holds a post nobody saved: " << p.rec.title;
            continue;
        }
        const Expect& e = it->second;
        if (++seen[token] > 1) ADD_FAILURE() << token << " is stored twice";
        EXPECT_FALSE(e.deleted) << token << " was deleted but is still in slot " << p.fno;
        EXPECT_TRUE(e.created || e.maybe_created) << token;
        if (e.created) {
            // A confirmed save must still sit in the slot its refresh named.
            EXPECT_EQ(p.fno, e.fno) << token;
        }
        bool body_ok = false;
        // After failed edits the body may be any version that was tried.
        for (int v : e.versions) body_ok = body_ok || p.body == post_body(token, v);
        EXPECT_TRUE(body_ok) << token << " in slot " << p.fno << " has the body [" << p.body << "]";
        const char* stored[2] = {p.rec.file, p.rec.exfile};
        const int32_t bytes[2] = {p.rec.filebyte, p.rec.exfilebyte};
        for (int w = 0; w < 2; ++w) {
            if (e.fsize[w] == 0) {
                EXPECT_STREQ(stored[w], "") << token;
                continue;
            }
            EXPECT_EQ(std::string(stored[w]), file_name(token, w)) << token;
            EXPECT_EQ(bytes[w], e.fsize[w]) << token;
            EXPECT_TRUE(read_file(up + file_name(token, w)) == file_data(token, w, e.fsize[w]))
                << token << ": attachment " << w << " differs";
        }
    }
    long expected_live = 0;
    for (const auto& kv : posts) {
        const Expect& e = kv.second;
        // A confirmed post that no delete even tried must be stored exactly once.
        if (e.created && !e.deleted && !e.maybe_deleted) {
            ++expected_live;
            EXPECT_EQ(seen[kv.first], 1) << kv.first << " was saved (slot " << e.fno << ") but is gone";
        }
        // Only confirmed deletions require their attachments to be gone.
        if (!e.deleted) continue;
        for (int w = 0; w < 2; ++w) {
            if (e.fsize[w] > 0) {
                EXPECT_FALSE(file_exists(up + file_name(kv.first, w)))
                    << kv.first << ": attachment of a deleted post left behind";
            }
        }
    }

    // The counters add up.
    _stMRHead head = list_head(sh.site, BOARD);
    EXPECT_EQ(head.count, (int32_t)live.size());
    EXPECT_EQ(index_count(sh.site, BOARD), (long)live.size());
    if (certain) {
        EXPECT_EQ((long)live.size(), expected_live);
        // Each request of a client, failed ones included, adds one access.
        EXPECT_EQ(list_account(list_path) - account_before, t.requests)
            << "every request counts one access";
        for (const StoredPost& p : live) {
            const std::string token = token_of(p.rec.title, sizeof p.rec.title);
            // Only the stable posts have counts that the logs track completely.
            if (token.empty() || token[0] != 's') continue;
            EXPECT_EQ(p.rec.vocount, t.votes[p.fno]) << token;
            EXPECT_EQ(p.rec.vovalue, t.vote_sum[p.fno]) << token;
            EXPECT_EQ(p.rec.rdcount, t.reads[p.fno]) << token;
            EXPECT_EQ(p.rec.dncount, t.downloads[p.fno]) << token;
        }
    }
    // No upload is left in transit.
    EXPECT_TRUE(files_in(sh.site + "/tmp").empty()) << files_in(sh.site + "/tmp").size()
                                                     << " uploads left in tmp/";
}

}  // namespace
