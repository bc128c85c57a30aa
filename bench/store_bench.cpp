// mirel-bench: measures the board store against baselines taken in the same
// run, and prints ratios (never absolute limits).
//
//   mirel-bench [POSTS]        (default 20000 posts)
//
// 1. Entering a reply in the link index in place (moving only the tail of the
//    index) against rebuilding the whole index from the list file.
// 2. One request of the program (registry, board selection, the three store
//    files, one page) against starting a trivial process, when the program's
//    path is given in MIREL_CGI.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "registry/idfile.h"
#include "store/ldx.h"
#include "store/mrlist.h"
#include "store/mrrecops.h"
#include "store/mrtext.h"
#include "util/strutil.h"

namespace {
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct Board {
    _stIDRec rec;
    _stMRHead head;
    _stLDXHead lh;
    int lfd, tfd, xfd;
};

void open_board(Board& b) {
    int fd = open_IDFile();
    load_ID(fd, DEF_ID, &b.rec);
    close(fd);
    b.lfd = MR_Open(&b.rec, &b.head);
    b.tfd = TX_FileOpen(b.lfd, &b.rec);
    b.xfd = LDX_Open(b.lfd, &b.rec, &b.head, &b.lh);
}

long add(Board& b, long parent) {
    _stMRRec r;
    memset(&r, 0, sizeof r);
    copy_field(r.name, sizeof r.name, "bench");
    copy_field(r.title, sizeof r.title, "benchmark post");
    r.parent_link = (int32_t)parent;
    MR_AddRec(b.lfd, b.tfd, &b.xfd, &b.lh, &b.rec, &b.head, &r, "body", nullptr, nullptr);
    return r.fptr;
}

// Runs `argv` with stdout to /dev/null and the given environment additions.
void run(const char* const* argv, bool cgi) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        if (cgi) {
            setenv("GATEWAY_INTERFACE", "CGI/1.1", 1);
            setenv("REQUEST_METHOD", "GET", 1);
            setenv("QUERY_STRING", "id=DEFAULT", 1);
        }
        execv(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    int st;
    waitpid(pid, &st, 0);
}
}  // namespace

int main(int argc, char** argv) {
    long posts = argc > 1 ? atol(argv[1]) : 20000;
    if (posts < 100) posts = 100;
    char dir[] = "/tmp/mirel-bench-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) return 1;

    Board b;
    open_board(b);
    long first = 0;
    for (long i = 0; i < posts; ++i) {
        long f = add(b, 0);
        if (i == 0) first = f;
    }

    // Rebuilds of the whole index: the baseline.
    const int rebuilds = 5;
    auto t0 = Clock::now();
    for (int i = 0; i < rebuilds; ++i) {
        close(b.xfd);
        b.xfd = LDX_Create(b.lfd, &b.rec, &b.head, &b.lh);
    }
    double rebuild = seconds_since(t0) / rebuilds;

    // Replies to the oldest thread: every one moves the tail of the index.
    const int replies = 200;
    t0 = Clock::now();
    for (int i = 0; i < replies; ++i) add(b, first);
    double reply = seconds_since(t0) / replies;

    printf("posts %ld\n", posts);
    printf("index rebuild          %10.3f ms\n", rebuild * 1e3);
    printf("reply, index in place  %10.3f ms   rebuild/in-place = %.1fx\n", reply * 1e3,
           rebuild / reply);

    const char* cgi = getenv("MIREL_CGI");
    if (cgi && *cgi) {
        const int n = 50;
        const char* base_argv[] = {"/bin/true", nullptr};
        const char* cgi_argv[] = {cgi, nullptr};
        t0 = Clock::now();
        for (int i = 0; i < n; ++i) run(base_argv, false);
        double base = seconds_since(t0) / n;
        t0 = Clock::now();
        for (int i = 0; i < n; ++i) run(cgi_argv, true);
        double req = seconds_since(t0) / n;
        printf("trivial process        %10.3f ms\n", base * 1e3);
        printf("one request            %10.3f ms   request/trivial = %.1fx\n", req * 1e3,
               req / base);
    }

    close(b.lfd);
    close(b.tfd);
    close(b.xfd);
    std::string rm = std::string("rm -rf ") + dir;
    if (system(rm.c_str()) != 0) return 1;
    return 0;
}
