// Requests that die in the middle of a write: killed outright at a random
// moment while posting with attachments, replying, deleting or generating test
// posts, and asked to terminate while they hold a lock. Afterwards every kind
// of request still works, the link index is rebuilt where it disagrees with
// the list, the checker's repair leaves no broken invariant, and no post whose
// save was confirmed is lost.
//
// The default run makes a few dozen kills; MIREL_STRESS_KILLS selects more.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>

#include "site_files.h"
#include "stress_harness.h"

using namespace stress;

namespace {

const char* const BOARD = "TEST";

struct Post {
    long fno = 0;
    long fsize[2] = {0, 0};
};

class CrashSite {
public:
    CrashSite() {
        site = dir.path();
        work = site + "/stresswork";
        EXPECT_TRUE(copy_site_to(site));
        EXPECT_EQ(mkdir(work.c_str(), 0700), 0);
        register_board(site, BOARD);
    }

    Request post_request(const std::string& token, long parent, long size0, long size1) {
        Fields f = {{"type", parent ? "reply" : "new"}, {"id", BOARD}, {"lev", "2"},
                    {"title", post_title(token)}, {"text", post_body(token, 0)}, {"pass", "pw"}};
        if (parent) f.push_back({"fno", std::to_string(parent)});
        std::vector<UploadFile> files;
        if (size0 > 0) files.push_back({"file", file_name(token, 0), file_data(token, 0, size0)});
        if (size1 > 0) files.push_back({"exfile", file_name(token, 1), file_data(token, 1, size1)});
        return multipart_request(f, files);
    }

    Request delete_request(long fno) {
        return get_request("type=del&id=" + std::string(BOARD) + "&fno=" + std::to_string(fno) +
                           "&lev=1&chkpass=pw");
    }

    Request mktestfile_request() {
        return get_request("type=mktestfile&id=" + std::string(BOARD) + "&name=boss&pass=secret");
    }

    // Posts and waits; the post is confirmed by its redirect.
    bool save(const std::string& token, long parent, long size0, long size1) {
        Outcome o = run(site, work, post_request(token, parent, size0, size1));
        if (o.msgno() != (parent ? 5050 : 5040) || o.redirect_fno() <= 0) {
            ADD_FAILURE() << token << ": " << excerpt(o.out);
            return false;
        }
        Post& p = confirmed[token];
        p.fno = o.redirect_fno();
        p.fsize[0] = size0;
        p.fsize[1] = size1;
        return true;
    }

    // Every confirmed post is stored with its body and attachments; no
    // deleted one remains.
    void expect_posts_intact(const char* when) {
        std::map<std::string, long> found;
        for (const StoredPost& p : live_posts(site, BOARD)) {
            std::string token = token_of(p.rec.title, sizeof p.rec.title);
            if (!token.empty()) found[token] = p.fno;
            auto it = confirmed.find(token);
            if (it == confirmed.end()) continue;
            const Post& want = it->second;
            EXPECT_EQ(p.fno, want.fno) << when << ": " << token;
            EXPECT_EQ(p.body, post_body(token, 0)) << when << ": " << token;
            const char* stored[2] = {p.rec.file, p.rec.exfile};
            for (int w = 0; w < 2; ++w) {
                if (want.fsize[w] == 0) continue;
                EXPECT_EQ(std::string(stored[w]), file_name(token, w)) << when << ": " << token;
                EXPECT_TRUE(read_file(up() + file_name(token, w)) == file_data(token, w, want.fsize[w]))
                    << when << ": attachment " << w << " of " << token << " differs";
            }
        }
        for (const auto& kv : confirmed)
            EXPECT_EQ(found.count(kv.first), 1u) << when << ": confirmed post " << kv.first
                                                 << " (slot " << kv.second.fno << ") is lost";
        for (const std::string& token : deleted)
            EXPECT_EQ(found.count(token), 0u) << when << ": deleted post " << token << " remains";
    }

    std::string up() const { return site + "/ID_" + BOARD + "/UP_FILES/"; }

    TempDir dir;
    std::string site, work;
    std::map<std::string, Post> confirmed;
    std::set<std::string> deleted;
};

enum Kind { NEW_POST, REPLY, DELETE, MKTESTFILE };
const char* const KIND_NAMES[] = {"new post", "reply", "delete", "mktestfile"};

TEST(StressCrash, KilledWritesLeaveARepairableBoardAndLoseNoConfirmedPost) {
    const long kills = env_number("MIREL_STRESS_KILLS", 36);
    CrashSite s;
    Rng rng(0xC0FFEE);
    long seq = 0;
    auto token = [&] { return "k" + std::to_string(++seq); };

    // Posts to start from, and how long each kind of write takes when left alone.
    long took[4] = {0, 0, 0, 0};
    for (int i = 0; i < 6; ++i) {
        long t0 = now_us();
        ASSERT_TRUE(s.save(token(), 0, 200000 + 50000L * i, 3000));
        took[NEW_POST] = now_us() - t0;
    }
    {
        long t0 = now_us();
        ASSERT_TRUE(s.save(token(), s.confirmed.begin()->second.fno, 300000, 0));
        took[REPLY] = now_us() - t0;
    }
    took[DELETE] = took[NEW_POST];
    took[MKTESTFILE] = took[NEW_POST] + 400000;

    long killed = 0, finished = 0, out_of_step = 0, mktest_runs = 0;
    std::map<std::string, long> kills_of;
    for (long k = 0; k < kills; ++k) {
        // A mix of writes; the test-post generator a few times only, since
        // each run adds up to ten thousand posts.
        Kind kind = (Kind)(k % 4);
        if (kind == MKTESTFILE && ++mktest_runs > kills / 18) kind = NEW_POST;
        if (kind == DELETE && s.confirmed.size() < 4) kind = NEW_POST;

        std::string tk = token();
        long size0 = 100000 + rng.below(900000), size1 = rng.below(2) ? 1 + rng.below(20000) : 0;
        long target = 0;
        std::string target_token;
        Request req;
        if (kind == NEW_POST || kind == REPLY) {
            if (kind == REPLY) {
                auto it = s.confirmed.begin();
                std::advance(it, rng.below((long)s.confirmed.size()));
                target = it->second.fno;
            }
            req = s.post_request(tk, target, size0, size1);
        } else if (kind == DELETE) {
            auto it = s.confirmed.begin();
            std::advance(it, rng.below((long)s.confirmed.size()));
            target_token = it->first;
            req = s.delete_request(it->second.fno);
        } else {
            req = s.mktestfile_request();
        }

        Running r = start(s.site, s.work, req);
        const long at = rng.below(took[kind] + took[kind] / 3 + 1);
        Outcome o = signal_after(r, at, SIGKILL);
        if (o.signal == SIGKILL) {
            ++killed;
            ++kills_of[KIND_NAMES[kind]];
            // Unconfirmed: a post may or may not be there, a deletion may or
            // may not have happened. Only the deleted post's fate is unknown.
            if (kind == DELETE) s.confirmed.erase(target_token);
        } else {
            ++finished;
            ASSERT_EQ(o.status, 0) << KIND_NAMES[kind] << ": " << excerpt(o.out);
            if (kind == NEW_POST || kind == REPLY) {
                ASSERT_EQ(o.msgno(), kind == REPLY ? 5050 : 5040) << excerpt(o.out);
                Post& p = s.confirmed[tk];
                p.fno = o.redirect_fno();
                p.fsize[0] = size0;
                p.fsize[1] = size1;
            } else if (kind == DELETE) {
                ASSERT_EQ(o.msgno(), 5070) << excerpt(o.out);
                s.confirmed.erase(target_token);
                s.deleted.insert(target_token);
            }
        }

        // The next request finds the board usable; an index left out of step
        // with the list is rebuilt by it.
        const bool in_step = index_count(s.site, BOARD) == list_head(s.site, BOARD).count;
        if (!in_step) ++out_of_step;
        Outcome list = run(s.site, s.work, get_request("id=" + std::string(BOARD)));
        ASSERT_TRUE(list.full_page()) << "after a killed " << KIND_NAMES[kind] << " at " << at
                                      << " us: " << excerpt(list.out);
        EXPECT_EQ(index_count(s.site, BOARD), list_head(s.site, BOARD).count)
            << "after a killed " << KIND_NAMES[kind];
    }
    std::string by_kind;
    for (const auto& kv : kills_of) by_kind += " " + kv.first + "=" + std::to_string(kv.second);
    printf("[ stress ] %ld writes: %ld killed (%s ), %ld finished first; index out of step %ld times\n",
           kills, killed, by_kind.c_str(), finished, out_of_step);
    ::testing::Test::RecordProperty("killed", (int)killed);
    // How many kills land depends on the machine's speed and load; the test
    // only means something when some did.
    EXPECT_GE(killed, 1) << "no kill landed before its request ended";

    ProcResult repair = run_checker(s.site, true);
    EXPECT_EQ(repair.status, 0) << repair.out;
    EXPECT_EQ(repair.out, std::string(BOARD) + ": ok\n");
    s.expect_posts_intact("after the kills");

    // Every kind of request works on the board again.
    const std::string id = BOARD;
    int views = 0;
    for (const auto& kv : s.confirmed) {
        if (++views > 8) break;
        Outcome v = run(s.site, s.work, get_request("type=view&id=" + id + "&fno=" + std::to_string(kv.second.fno)));
        EXPECT_TRUE(v.full_page()) << kv.first << ": " << excerpt(v.out);
        if (kv.second.fsize[0] > 0) {
            Outcome d = run(s.site, s.work, get_request("type=dnfile&id=" + id + "&fno=" + std::to_string(kv.second.fno)));
            const std::string want = file_data(kv.first, 0, kv.second.fsize[0]);
            EXPECT_TRUE(d.msgno() < 0 && d.out.size() >= want.size() &&
                        d.out.compare(d.out.size() - want.size(), want.size(), want) == 0)
                << kv.first << ": download " << excerpt(d.out);
        }
    }
    EXPECT_TRUE(run(s.site, s.work, get_request("id=" + id + "&filtby=title&filter=k")).full_page());
    EXPECT_TRUE(run(s.site, s.work, get_request("type=vote&id=" + id + "&fno=" +
                                                std::to_string(s.confirmed.begin()->second.fno) +
                                                "&vovalue=3")).full_page());
    ASSERT_TRUE(s.save("after1", 0, 1000, 10));
    ASSERT_TRUE(s.save("after2", s.confirmed["after1"].fno, 0, 0));
    Outcome e = run(s.site, s.work,
                    form_request({{"type", "edit"}, {"id", id}, {"fno", std::to_string(s.confirmed["after2"].fno)},
                                  {"lev", "2"}, {"chkpass", "pw"}, {"title", post_title("after2")},
                                  {"text", post_body("after2", 0)}, {"pass", "pw"}}));
    EXPECT_EQ(e.msgno(), 5060) << excerpt(e.out);
    Outcome d = run(s.site, s.work, s.delete_request(s.confirmed["after1"].fno));
    EXPECT_EQ(d.msgno(), 5070) << excerpt(d.out);
    s.confirmed.erase("after1");
    s.deleted.insert("after1");

    ProcResult check = run_checker(s.site, false);
    EXPECT_EQ(check.status, 0) << check.out;
    s.expect_posts_intact("after the last requests");
}

// A termination or hang-up signal while the list is locked is put off until
// the write is complete; while no lock is held it ends the request at once.
TEST(StressCrash, TerminationWaitsForTheWriteUnderWay) {
    for (int sig : {SIGTERM, SIGHUP}) {
        CrashSite s;
        ASSERT_TRUE(s.save("first", 0, 0, 0));
        const int32_t before = list_head(s.site, BOARD).count;

        // The test-post generator holds the list lock for its whole run: the
        // signal arrives once it has started adding posts.
        Running r = start(s.site, s.work, s.mktestfile_request());
        const long deadline = now_us() + 20000000L;
        while (read_file(r.out_path).find("Add Test Record Number") == std::string::npos &&
               now_us() < deadline)
            usleep(200);
        kill(r.pid, sig);
        Outcome o = finish(r);
        EXPECT_EQ(o.signal, 0) << sig;
        EXPECT_EQ(o.status, 0) << sig;
        EXPECT_NE(o.out.find("TOTAL PROCESS TIME"), std::string::npos) << sig << ": the run was cut short";
        EXPECT_EQ(list_head(s.site, BOARD).count, before + 10000) << sig;
        ProcResult check = run_checker(s.site, false);
        EXPECT_EQ(check.status, 0) << sig << "\n" << check.out;

        // Waiting for a lock another process holds, the request has nothing
        // under way: the signal ends it at once and nothing is written.
        // (Read before the lock is taken: closing any other descriptor of the
        // file would drop this process's lock.)
        const std::string list = s.site + "/ID_" + BOARD + "/MR_LIST.cgi";
        const int32_t count = list_head(s.site, BOARD).count;
        const int32_t account = list_account(list);
        int fd = open(list.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(lockf(fd, F_LOCK, 1), 0);
        r = start(s.site, s.work, s.post_request("waiting", 0, 100, 0));
        o = signal_after(r, 400000, sig);
        lseek(fd, 0, SEEK_SET);
        lockf(fd, F_ULOCK, 1);
        close(fd);
        EXPECT_EQ(o.signal, 0) << sig;
        EXPECT_EQ(o.status, 0) << sig;
        EXPECT_LT(o.micros, 2000000) << sig << ": the request went on waiting";
        EXPECT_EQ(o.msgno(), -1) << sig << ": " << excerpt(o.out);
        EXPECT_EQ(list_head(s.site, BOARD).count, count) << sig;
        EXPECT_EQ(list_account(list), account) << sig;
        s.expect_posts_intact("after the signals");
    }
}

}  // namespace
