/*
 * Builds CGI requests (query string, urlencoded form, multipart), runs the built program as a
 * child process with its standard streams on scratch files, and turns the result into an Outcome
 * with exit status, signal, output and elapsed time. A request goes through start and then exactly
 * one of finish or signal_after, both of which go through collect; collect deletes the scratch
 * files and marks the Running as done. The file also makes post contents that can be rebuilt from
 * a token through the seeded Rng. It reads a board's list, index and text files directly, so tests
 * can compare what is stored with what the pages said.
 */
#include "stress_harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "registry/idfile.h"
#include "util/strutil.h"

namespace stress {

namespace {

// The CGI variables every request starts with; start copies them first, so any key in a Request's
// env replaces the value here.
const std::map<std::string, std::string>& base_env() {
    static const std::map<std::string, std::string> env = {
        {"REMOTE_ADDR", "127.0.0.1"},
        {"SERVER_NAME", "localhost"},
        {"SERVER_PORT", "80"},
        {"SCRIPT_NAME", "mirel.cgi"},
        {"GATEWAY_INTERFACE", "CGI/1.1"},
    };
    return env;
}

// An unopenable file gives an empty string. It reads in 64 KiB chunks, retries on EINTR and stops
// at end of file or on an error, keeping what was read before the error.
std::string read_all(const std::string& path) {
    std::string out;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return out;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, (size_t)n);
    }
    close(fd);
    return out;
}

// Creates or truncates the file readable by the owner only and loops over short writes. It returns
// true only when every byte went out, so empty data succeeds as soon as the file opens.
bool write_all_to(const std::string& path, const std::string& data) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += (size_t)n;
    }
    close(fd);
    return done == data.size();
}

// Zero or negative waits return at once, which lets signal_after fire immediately when its moment
// has passed. For 1,500,000 us the timespec is {1 s, 500,000,000 ns}; nanosleep writes the
// remaining time back into ts, so an interrupted sleep resumes with only the rest.
void sleep_us(long us) {
    if (us <= 0) return;
    struct timespec ts = {us / 1000000, (us % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// status stays -1 when a signal ended the child and signal stays 0 when it exited. Setting pid to
// -1 makes a later finish or signal_after on the same Running return an empty Outcome instead of
// waiting again.
Outcome collect(Running& r, int st) {
    Outcome o;
    o.micros = now_us() - r.start_us;
    if (WIFEXITED(st)) o.status = WEXITSTATUS(st);
    else if (WIFSIGNALED(st)) o.signal = WTERMSIG(st);
    o.out = read_all(r.out_path);
    o.err = read_all(r.err_path);
    unlink(r.in_path.c_str());
    unlink(r.out_path.c_str());
    unlink(r.err_path.c_str());
    r.pid = -1;
    return o;
}

// Retries only on EINTR; on any other waitpid error st stays 0, which collect reads as a normal
// exit with status 0.
int wait_for(pid_t pid) {
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return st;
}

// Reads `len` bytes at `off` of a file.
bool pread_path(const std::string& path, void* buf, size_t len, long off) {
    // A single pread; a short read counts as failure just like a missing file.
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    bool ok = pread(fd, buf, len, off) == (ssize_t)len;
    close(fd);
    return ok;
}

// For example site "/tmp/s" and id "TEST" give "/tmp/s/ID_TEST".
std::string board_dir(const std::string& site, const std::string& id) {
    return site + "/ID_" + id;
}

}  // namespace

// No input, so start writes an empty standard-input file.
Request get_request(const std::string& query) {
    Request r;
    r.env = {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}};
    return r;
}

// Names and values are both url_encode'd, "&" goes only before the second and later pairs, and
// CONTENT_LENGTH is the size of the encoded body.
Request form_request(const Fields& fields) {
    Request r;
    for (const auto& f : fields) {
        if (!r.input.empty()) r.input += "&";
        r.input += url_encode(f.first) + "=" + url_encode(f.second);
    }
    r.env = {{"REQUEST_METHOD", "POST"},
             {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
             {"CONTENT_LENGTH", std::to_string(r.input.size())}};
    return r;
}

// Plain fields come first, then files, each part ending in CRLF; names, file names and values are
// inserted without escaping.
Request multipart_request(const Fields& fields, const std::vector<UploadFile>& files) {
    const std::string b = "----MirelStressBoundary51c9";
    Request r;
    for (const auto& f : fields)
        r.input += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + f.first +
                   "\"\r\n\r\n" + f.second + "\r\n";
    for (const auto& f : files)
        r.input += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + f.field +
                   "\"; filename=\"" + f.filename +
                   "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + f.data + "\r\n";
    // The closing delimiter has the trailing "--", and CONTENT_LENGTH below is counted after it is
    // appended.
    r.input += "--" + b + "--\r\n";
    r.env = {{"REQUEST_METHOD", "POST"},
             {"CONTENT_TYPE", "multipart/form-data; boundary=" + b},
             {"CONTENT_LENGTH", std::to_string(r.input.size())}};
    return r;
}

// Only the first marker counts; atoi reads the digits after it, so a marker followed by no digits
// yields 0, not -1.
int Outcome::msgno() const {
    static const std::string marker = "Message No.<B>";
    size_t at = out.find(marker);
    if (at == std::string::npos) return -1;
    return atoi(out.c_str() + at + marker.size());
}

// Takes the text between "URL='" and the next quote, or the rest of the output when there is none,
// then the number after its first "fno=". For URL='x.cgi?fno=12&a=1' atol stops at '&' and gives
// 12.
long Outcome::redirect_fno() const {
    size_t at = out.find("URL='");
    if (at == std::string::npos) return 0;
    size_t end = out.find('\'', at + 5);
    std::string url = out.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5);
    size_t f = url.find("fno=");
    if (f == std::string::npos) return 0;
    return atol(url.c_str() + f + 4);
}

bool Outcome::full_page() const {
    return status == 0 && msgno() < 0 && out.find("Mirel Ver.") != std::string::npos;
}

// Without a marker this is the first 600 bytes. Otherwise it starts up to 800 bytes before the
// marker and spans 1600 bytes: a marker at 2000 gives bytes 1200 to 2800, and one at 300 starts at
// 0.
std::string excerpt(const std::string& out) {
    size_t at = out.find("Message No.<B>");
    if (at == std::string::npos) return out.substr(0, 600);
    size_t from = at > 800 ? at - 800 : 0;
    return out.substr(from, 1600);
}

// A monotonic clock, so changes to the system time do not disturb micros or the delays of
// signal_after.
long now_us() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long)ts.tv_sec * 1000000L + ts.tv_nsec / 1000;
}

// The scratch name joins the process id with an atomic counter, so concurrent starts from several
// threads never share files. When the input cannot be written, pid stays -1 and finish and
// signal_after return an empty Outcome.
Running start(const std::string& site, const std::string& scratch, const Request& req) {
    static std::atomic<long> serial{0};
    Running r;
    std::string stem = scratch + "/req-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    r.in_path = stem + ".in";
    r.out_path = stem + ".out";
    r.err_path = stem + ".err";
    if (!write_all_to(r.in_path, req.input)) return r;
    std::map<std::string, std::string> env = base_env();
    for (const auto& kv : req.env) env[kv.first] = kv.second;
    // Everything the child needs is prepared before the fork.
    std::vector<std::string> env_lines;
    // The child gets only PATH (with a default when unset), any sanitizer options and the CGI
    // variables; nothing else of the test's environment is passed on.
    env_lines.push_back(std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"));
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
        if (getenv(keep)) env_lines.push_back(std::string(keep) + "=" + getenv(keep));
    for (const auto& kv : env) env_lines.push_back(kv.first + "=" + kv.second);
    std::vector<char*> envp;
    // envp points into the strings of env_lines, so env_lines must stay unchanged until execve in
    // the child.
    for (auto& s : env_lines) envp.push_back(&s[0]);
    envp.push_back(nullptr);
    const char* program = MIREL_CGI_PATH;
    char* argv[] = {const_cast<char*>(program), nullptr};
    // Flushing before fork keeps buffered test output from being copied into the child.
    fflush(stdout);
    // Taken just before the fork, so signal_after's delay and micros both count from here.
    r.start_us = now_us();
    // A failed fork leaves pid at -1, which finish and signal_after treat like a request that
    // never started.
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(r.in_path.c_str(), O_RDONLY);
        int out = open(r.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(r.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Any setup failure in the child shows up as status 127 in the Outcome.
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // The program runs inside the site folder, so its relative store paths resolve there.
        if (chdir(site.c_str()) != 0) _exit(127);
        // The test process may ignore or block signals; the program starts
        // with the defaults, as under a web server.
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        // An empty mask clears any signals the test process had blocked, since fork and execve
        // keep the signal mask.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(program, argv, envp.data());
        _exit(127);
    }
    r.pid = pid;
    return r;
}

Outcome finish(Running& r) {
    if (r.pid <= 0) return Outcome();
    return collect(r, wait_for(r.pid));
}

// The target moment is start_us + after_us: started at 1,000,000 with after_us 5000 and now
// 1,002,000, it sleeps 3000 us. A child that has already exited but is not yet reaped still
// accepts the kill harmlessly.
Outcome signal_after(Running& r, long after_us, int sig) {
    if (r.pid <= 0) return Outcome();
    sleep_us(r.start_us + after_us - now_us());
    kill(r.pid, sig);
    return collect(r, wait_for(r.pid));
}

Outcome run(const std::string& site, const std::string& scratch, const Request& req) {
    Running r = start(site, scratch, req);
    return finish(r);
}

// A linear search of a fixed list; any number not in it gives false.
bool is_lock_message(int no) {
    static const int lock_messages[] = {100,  1081, 1481, 1511, 1581, 1621, 3031, 3071,
                                        3111, 3171, 3201, 3221, 3261, 3391, 3421, 3491,
                                        3532, 3561, 3580, 3670, 3691, 3770};
    for (int n : lock_messages)
        if (n == no) return true;
    return false;
}

// Each call advances the state by a fixed step and mixes it, so equal seeds always give equal
// sequences.
uint64_t Rng::next() {
    // splitmix64
    uint64_t z = (s_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

std::string post_title(const std::string& token) { return "T " + token; }

// The seed comes from the token's std::hash and the version, so the same token and version rebuild
// the same body within one run. It adds 0 to 11 extra lines.
std::string post_body(const std::string& token, int version) {
    std::string body = "body of " + token + " v" + std::to_string(version) + "\n";
    // A length of its own for every post and version, so bodies of different
    // sizes share the text file; some Korean text as well.
    Rng rng(std::hash<std::string>()(token) + (uint64_t)version * 7919);
    long lines = rng.below(12);
    for (long i = 0; i < lines; ++i) body += "line " + std::to_string(i) + " 한글 본문 " + token + "\n";
    return body;
}

std::string file_name(const std::string& token, int which) {
    return token + (which == 0 ? "-a.bin" : "-b.txt");
}

// The data starts with a CRLF, "--" and the token, a CRLF and a NUL byte, then seeded random
// bytes. resize cuts it to exactly size, so size 3 gives "\r\n-" and size 0 gives an empty string.
std::string file_data(const std::string& token, int which, long size) {
    std::string data;
    data.reserve((size_t)size);
    Rng rng(std::hash<std::string>()(token) * 31 + (uint64_t)which);
    // Bytes a multipart parser must not mistake for structure, then noise.
    data += "\r\n--" + token + "\r\n";
    data.push_back('\0');
    while ((long)data.size() < size) data.push_back((char)(rng.next() & 0xff));
    data.resize((size_t)size);
    return data;
}

// strnlen keeps the read inside a fixed-width field that may lack a terminating NUL. "T abc" gives
// "abc", while "T " alone and any title without that prefix give "".
std::string token_of(const char* title, size_t width) {
    std::string t(title, strnlen(title, width));
    return t.compare(0, 2, "T ") == 0 ? t.substr(2) : "";
}

// The header is read at byte 1 of the list file; on failure the result is all zeros.
_stMRHead list_head(const std::string& site, const std::string& id) {
    _stMRHead h;
    memset(&h, 0, sizeof h);
    if (!pread_path(board_dir(site, id) + "/MR_LIST.cgi", &h, sizeof h, 1)) memset(&h, 0, sizeof h);
    return h;
}

// Also read at byte 1; a short or missing file gives -1.
long index_count(const std::string& site, const std::string& id) {
    _stLDXHead h;
    if (!pread_path(board_dir(site, id) + "/MR_LIDX.cgi", &h, sizeof h, 1)) return -1;
    return h.count;
}

// The walk starts at first_fptr and follows next_fptr. It stops at 0, at a pointer that is off a
// record boundary or runs past the file, or after slots + 1 steps, so a cycle cannot loop forever.
// fno counts records from 1: FirstRec_fptr + 2 * MR_REC_SIZE gives 3.
std::vector<StoredPost> live_posts(const std::string& site, const std::string& id) {
    std::vector<StoredPost> out;
    const std::string list = read_all(board_dir(site, id) + "/MR_LIST.cgi");
    const std::string text = read_all(board_dir(site, id) + "/MR_TEXT.cgi");
    if (list.size() < (size_t)FirstRec_fptr) return out;
    _stMRHead h;
    memcpy(&h, list.data() + 1, sizeof h);
    long cur = h.first_fptr;
    for (long steps = 0; cur != 0 && steps <= h.slots; ++steps) {
        if (cur < FirstRec_fptr || (cur - FirstRec_fptr) % MR_REC_SIZE != 0 ||
            cur + MR_REC_SIZE > (long)list.size())
            break;
        StoredPost p;
        memcpy(&p.rec, list.data() + cur, sizeof p.rec);
        p.fno = (cur - FirstRec_fptr) / MR_REC_SIZE + 1;
        // The body follows a text record header at text_fptr and is kept only when it lies wholly
        // inside the text file; otherwise it stays empty.
        long body_at = (long)p.rec.text_fptr + (long)sizeof(_stMRTxtRHead);
        if (p.rec.text_fptr != 0 && p.rec.txtbyte > 0 &&
            body_at + p.rec.txtbyte <= (long)text.size())
            p.body = text.substr((size_t)body_at, (size_t)p.rec.txtbyte);
        out.push_back(p);
        cur = p.rec.next_fptr;
    }
    return out;
}

// Names come in readdir order, unsorted; an unopenable folder gives an empty list.
std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (struct dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) out.push_back(e->d_name);
    closedir(d);
    return out;
}

ProcResult run_checker(const std::string& site, bool repair, const std::string& id) {
    std::vector<std::string> args;
    if (repair) args.push_back("--repair");
    args.push_back(id);
    return run_process(MIREL_CHECK_PATH, args, site, {}, "", true);
}

// Changes the working directory of the whole process while it works. An id already in the registry
// is left as it is, so flags are applied only when the entry is created.
void register_board(const std::string& site, const std::string& id, uint8_t flags) {
    char old[4096];
    if (!getcwd(old, sizeof old) || chdir(site.c_str()) != 0) {
        ADD_FAILURE() << "cannot enter " << site;
        return;
    }
    int fd = open_IDFile();
    _stIDRec b;
    if (!find_ID(fd, id.c_str(), &b)) {
        init_IDRec(&b, id.c_str());
        b.flags = flags;
        copy_field(b.adname, sizeof b.adname, "boss");
        copy_field(b.adpass, sizeof b.adpass, "secret");
        add_ID(fd, &b);
    }
    close(fd);
    if (chdir(old) != 0) ADD_FAILURE() << "cannot return to " << old;
}

// Only a whole, positive decimal string counts: "0", "-3" and "12x" all give fallback.
long env_number(const char* name, long fallback) {
    const char* v = getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    long n = strtol(v, &end, 10);
    return (end && *end == '\0' && n > 0) ? n : fallback;
}

}  // namespace stress
