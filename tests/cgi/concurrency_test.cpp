// Many visitors at the same moment: every request selects the board and counts
// an access under the list lock. None may get an error page and no count may
// be lost.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

// Starts `n` requests for the default board at once; returns how many did not
// end in a complete page without a failure message.
int failed_requests(const TempDir& dir, int n, int hold_lock_ms) {
    // While `hold_lock_ms` runs this process holds the list file's lock, as a
    // request updating the board would.
    int fd = -1;
    if (hold_lock_ms > 0) {
        fd = open((dir.path() + "/ID_DEFAULT/MR_LIST.cgi").c_str(), O_RDWR);
        if (fd < 0 || lockf(fd, F_LOCK, 1) != 0) return n;
    }
    std::vector<pid_t> kids;
    for (int i = 0; i < n; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            ProcResult r =
                run_cgi(dir.path(), {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "id=default"}});
            // A lock message or any other failure shows up as a message page.
            bool ok = r.status == 0 && r.err.empty() &&
                      r.out.rfind("content-type:text/html", 0) == 0 &&
                      r.out.find("Message No.<B>") == std::string::npos &&
                      r.out.find("LIST-PAGE") != std::string::npos;
            _exit(ok ? 0 : 1);
        }
        if (pid < 0) return n;
        kids.push_back(pid);
    }
    if (fd >= 0) {
        usleep((useconds_t)hold_lock_ms * 1000);
        lseek(fd, 0, SEEK_SET);
        lockf(fd, F_ULOCK, 1);
        close(fd);
    }
    int failed = 0;
    for (pid_t pid : kids) {
        int st = 0;
        waitpid(pid, &st, 0);
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) ++failed;
    }
    return failed;
}

// A site whose list page is one line.
void make_site(const TempDir& dir) {
    write_file(dir.path() + "/mr_main.html", "LIST-PAGE $_count");
    ASSERT_EQ(run_cgi(dir.path(), {{"REQUEST_METHOD", "GET"}}).status, 0);
}

}  // namespace

TEST(Concurrency, RequestsWaitForABoardUpdateInsteadOfFailing) {
    TempDir dir;
    make_site(dir);
    const std::string list = dir.path() + "/ID_DEFAULT/MR_LIST.cgi";
    int32_t before = list_account(list);
    EXPECT_EQ(failed_requests(dir, 6, 400), 0);
    EXPECT_EQ(list_account(list), before + 6);
}

TEST(Concurrency, SimultaneousRequestsAllSucceedAndAllCount) {
    TempDir dir;
    make_site(dir);
    const std::string list = dir.path() + "/ID_DEFAULT/MR_LIST.cgi";
    int32_t before = list_account(list);
    EXPECT_EQ(failed_requests(dir, 24, 0), 0);
    EXPECT_EQ(list_account(list), before + 24);
}
