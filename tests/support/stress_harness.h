// Tools for tests that load one board with many requests of the real program
// at once and interrupt requests with signals: starting a request as a
// process without waiting for it, ending it at a chosen moment, reading the
// outcome the way a browser would (message page number, redirect target),
// and reading the board's files afterwards to compare them with what the
// visitors were told.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cgi_site.h"
#include "store/layout.h"

namespace stress {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The CGI variables and standard input of one request.
struct Request {
    std::map<std::string, std::string> env;
    std::string input;
};

Request get_request(const std::string& query);
Request form_request(const Fields& fields);
Request multipart_request(const Fields& fields, const std::vector<UploadFile>& files);

// What came back from one request.
struct Outcome {
    int status = -1;     // exit status; -1 when a signal ended the process
    int signal = 0;      // the signal that ended it, 0 when it exited
    std::string out;     // everything written to standard output
    std::string err;     // everything written to standard error
    long micros = 0;     // wall time from start to end

    // The number of the message page shown, -1 when the output is no message page.
    int msgno() const;
    // The post number ("fno") the page refreshes to, 0 when there is none.
    long redirect_fno() const;
    // A complete page from a template: no message, the trailer comment present.
    bool full_page() const;
};

// A request that is running.
struct Running {
    pid_t pid = -1;
    std::string in_path, out_path, err_path;
    long start_us = 0;
};

// Starts the program in `site` with `req` (stdin and stdout are files in
// `scratch`, so any size of request or page works without a reader).
Running start(const std::string& site, const std::string& scratch, const Request& req);
// Waits for the request to end.
Outcome finish(Running& r);
// Sends `sig` `after_us` microseconds after the start (at once when that moment
// has passed), then waits for the request to end.
Outcome signal_after(Running& r, long after_us, int sig);
// Starts and waits.
Outcome run(const std::string& site, const std::string& scratch, const Request& req);

// The part of a page that tells what went wrong: around the first message
// number when there is one, else its start.
std::string excerpt(const std::string& out);

// Microseconds on a monotonic clock.
long now_us();

// The message numbers raised when a store file's lock cannot be taken or
// released.
bool is_lock_message(int no);

// A deterministic pseudo-random sequence (each client has its own).
class Rng {
public:
    explicit Rng(uint64_t seed) : s_(seed * 2654435761u + 0x9e3779b97f4a7c15ull) {}
    uint64_t next();
    // Uniform in [0, n).
    long below(long n) { return n <= 0 ? 0 : (long)(next() % (uint64_t)n); }
    bool chance(int percent) { return below(100) < percent; }

private:
    uint64_t s_;
};

// Contents that can be regenerated from a post's token alone, so the board
// can be checked against them after the run.
std::string post_title(const std::string& token);
std::string post_body(const std::string& token, int version);
std::string file_name(const std::string& token, int which);   // 0: "file", 1: "exfile"
std::string file_data(const std::string& token, int which, long size);
// The token a stored title carries ("" when the title is not one of ours).
std::string token_of(const char* title, size_t width);

// One post as stored.
struct StoredPost {
    long fno = 0;
    _stMRRec rec;
    std::string body;
};

// The list header of board `id` under `site`.
_stMRHead list_head(const std::string& site, const std::string& id = "TEST");
// The entry count of the board's link index (-1 when unreadable).
long index_count(const std::string& site, const std::string& id = "TEST");
// Every post reached by the list's insertion chain, with its body; the walk
// is bounded by the slot count.
std::vector<StoredPost> live_posts(const std::string& site, const std::string& id = "TEST");
// The files now in a folder (names only).
std::vector<std::string> files_in(const std::string& dir);

// Runs the checker on board `id` (with --repair when asked).
ProcResult run_checker(const std::string& site, bool repair, const std::string& id = "TEST");

// Registers board `id` with administrator boss/secret in the site's registry
// (created by a first request when absent).
void register_board(const std::string& site, const std::string& id, uint8_t flags = 0);

// A number from the environment, or `fallback` when unset or not a number.
long env_number(const char* name, long fallback);

}  // namespace stress
