// mirel-cgi-run: runs a CGI program as a web server would (one process per
// request, CGI environment, body on standard input, page read from a pipe)
// and prints what the request benchmark (scripts/bench) needs.
//
//   mirel-cgi-run [-n RUNS] [-d DIR] [-q QUERY] [-p BODY] [-o FILE] PROGRAM
//
// -d is the working folder of every run, -q the QUERY_STRING, -p makes the
// request a url-encoded POST with that body, -o keeps the last page in FILE.
// Prints one line:
//   runs N bytes B rps R p50_ms X p99_ms Y rss_kb K
// where B is the size of the last page (headers included), R the requests
// per second over the whole series, X and Y the median and 99th percentile
// of one request, and K the largest peak resident size of one process.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

struct Result {
    double seconds;
    long bytes;
    long rss_kb;
    int status;
    std::string page;
};

Result run_once(const char* prog, const char* dir, const std::vector<std::string>& env,
                const std::string& body) {
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) exit(1);
    const auto t0 = Clock::now();
    pid_t pid = fork();
    if (pid < 0) exit(1);
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        if (dir && chdir(dir) != 0) _exit(126);
        std::vector<char*> envp;
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(prog), nullptr};
        execve(prog, argv, envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (!body.empty()) {
        ssize_t w = write(in[1], body.data(), body.size());
        (void)w;
    }
    close(in[1]);
    Result r{0, 0, 0, 0, std::string()};
    char buf[65536];
    for (;;) {
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        r.bytes += n;
        r.page.append(buf, (size_t)n);
    }
    close(out[0]);
    struct rusage ru;
    int st = 0;
    wait4(pid, &st, 0, &ru);
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    r.rss_kb = ru.ru_maxrss;
    r.status = st;
    return r;
}
}  // namespace

int main(int argc, char** argv) {
    long runs = 200;
    const char* dir = nullptr;
    const char* keep = nullptr;
    std::string query, body;
    bool post = false;
    int opt;
    while ((opt = getopt(argc, argv, "n:d:q:p:o:")) != -1) {
        switch (opt) {
            case 'n': runs = atol(optarg); break;
            case 'd': dir = optarg; break;
            case 'q': query = optarg; break;
            case 'p': body = optarg; post = true; break;
            case 'o': keep = optarg; break;
            default: return 2;
        }
    }
    if (optind >= argc || runs < 1) {
        fprintf(stderr, "usage: mirel-cgi-run [-n RUNS] [-d DIR] [-q QUERY] [-p BODY] [-o FILE] PROGRAM\n");
        return 2;
    }
    const char* prog = argv[optind];
    std::vector<std::string> env = {
        "GATEWAY_INTERFACE=CGI/1.1", "SERVER_PROTOCOL=HTTP/1.1", "SERVER_NAME=127.0.0.1",
        "SERVER_PORT=80", "REMOTE_ADDR=127.0.0.1", "SCRIPT_NAME=/mirel.cgi",
        "HTTP_USER_AGENT=mirel-cgi-run", "PATH=/usr/bin:/bin",
        std::string("QUERY_STRING=") + (post ? "" : query),
        std::string("REQUEST_METHOD=") + (post ? "POST" : "GET")};
    if (post) {
        env.push_back("CONTENT_TYPE=application/x-www-form-urlencoded");
        env.push_back("CONTENT_LENGTH=" + std::to_string(body.size()));
    }

    std::vector<double> times;
    long bytes = 0, rss = 0;
    std::string last;
    const auto t0 = Clock::now();
    for (long i = 0; i < runs; ++i) {
        Result r = run_once(prog, dir, env, body);
        if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0) {
            fprintf(stderr, "mirel-cgi-run: %s exited with status %d\n", prog, r.status);
            return 1;
        }
        times.push_back(r.seconds);
        bytes = r.bytes;
        last.swap(r.page);
        rss = std::max(rss, r.rss_kb);
    }
    if (keep) {
        FILE* f = fopen(keep, "wb");
        if (!f || fwrite(last.data(), 1, last.size(), f) != last.size() || fclose(f) != 0) return 1;
    }
    const double total = std::chrono::duration<double>(Clock::now() - t0).count();
    std::sort(times.begin(), times.end());
    const double p50 = times[times.size() / 2];
    const double p99 = times[std::min(times.size() - 1, (size_t)(times.size() * 0.99))];
    printf("runs %ld bytes %ld rps %.1f p50_ms %.3f p99_ms %.3f rss_kb %ld\n", runs, bytes,
           runs / total, p50 * 1e3, p99 * 1e3, rss);
    return 0;
}
