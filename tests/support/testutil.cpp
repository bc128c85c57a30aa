/*
 * Test support: redirects the library's exit on message pages into a MsgRaised exception, gives
 * each test a temporary working folder, wraps stat and whole-file reads and writes, and runs
 * programs as child processes with temporary files for their standard streams. It also finds
 * message-page markers in output and reads the access count from a list file header.
 */
#include "testutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "cgi/output.h"
#include "store/layout.h"
#include "util/fileblock.h"

namespace {
// The exception EXPECT_MSG catches to learn the message number.
[[noreturn]] void throwing_exit(int no) { throw MsgRaised{no}; }

// Removes the folder through the shell with the path in single quotes; the exit status is ignored.
void remove_tree(const std::string& path) {
    std::string cmd = "rm -rf '" + path + "'";
    if (system(cmd.c_str()) != 0) {
    }
}
}  // namespace

// Also clears the header-sent flag and all four lock counters, so state left by an earlier test
// does not carry over.
void UseThrowingExit() {
    MHTMLIB_exit_hook = throwing_exit;
    MHTMLIB_cleanup_hook = nullptr;
    MHTMLIB_ResetHeader();
    MR_LOCKED = ID_LOCKED = TX_LOCKED = LX_LOCKED = 0;
}

// mkdtemp fills in the XXXXXX; failing to create or enter the folder aborts the test program. The
// old directory is kept only when getcwd succeeds.
TempDir::TempDir() {
    char tmpl[] = "/tmp/mirel-test-XXXXXX";
    char* d = mkdtemp(tmpl);
    if (!d) abort();
    path_ = d;
    char buf[4096];
    if (getcwd(buf, sizeof buf)) old_cwd_ = buf;
    if (chdir(path_.c_str()) != 0) abort();
    UseThrowingExit();
}

// Leaves the folder before removing it, and goes back only when the old directory was recorded.
TempDir::~TempDir() {
    if (!old_cwd_.empty() && chdir(old_cwd_.c_str()) != 0) {
    }
    remove_tree(path_);
}

// A missing file reads as an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), (std::streamsize)data.size());
}

bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

long file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

int file_mode(const std::string& path) {
    struct stat st;
    // Keeps the permission bits together with setuid, setgid and sticky.
    return stat(path.c_str(), &st) == 0 ? (int)(st.st_mode & 07777) : -1;
}

namespace {
// Reads a descriptor to its end into `out`.
void drain(int fd, std::string& out) {
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, (size_t)n);
    }
}
}  // namespace

// Any failed mkstemp gives the default result with status -1.
ProcResult run_process(const std::string& program, const std::vector<std::string>& args,
                       const std::string& cwd, const std::map<std::string, std::string>& env,
                       const std::string& input, bool clear_env) {
    ProcResult r;
    char inname[] = "/tmp/mirel-in-XXXXXX";
    char outname[] = "/tmp/mirel-out-XXXXXX";
    char errname[] = "/tmp/mirel-err-XXXXXX";
    int infd = mkstemp(inname), outfd = mkstemp(outname), errfd = mkstemp(errname);
    if (infd < 0 || outfd < 0 || errfd < 0) return r;
    if (!input.empty() && write(infd, input.data(), input.size()) != (ssize_t)input.size()) return r;
    // The child shares this descriptor's file offset, so it must be rewound for the child to read
    // the input from the start.
    lseek(infd, 0, SEEK_SET);
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(infd, 0);
        dup2(outfd, 1);
        dup2(errfd, 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        if (clear_env) {
            // PATH and sanitizer options are copied before clearenv, because the strings getenv
            // returned are no longer valid afterwards.
            std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
            std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
            std::string ubsan = getenv("UBSAN_OPTIONS") ? getenv("UBSAN_OPTIONS") : "";
            clearenv();
            setenv("PATH", path.c_str(), 1);
            if (!asan.empty()) setenv("ASAN_OPTIONS", asan.c_str(), 1);
            if (!ubsan.empty()) setenv("UBSAN_OPTIONS", ubsan.c_str(), 1);
        }
        // Added after the cleared environment is rebuilt, so these entries override PATH or the
        // sanitizer options.
        for (const auto& kv : env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    // status is -1 when a signal ended the child; a failed exec exits with 127.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    // The child's writes moved the shared offsets to the end, so both files are rewound before
    // reading.
    lseek(outfd, 0, SEEK_SET);
    lseek(errfd, 0, SEEK_SET);
    drain(outfd, r.out);
    drain(errfd, r.err);
    close(infd);
    close(outfd);
    close(errfd);
    unlink(inname);
    unlink(outname);
    unlink(errname);
    return r;
}

ProcResult run_cgi(const std::string& cwd, const std::map<std::string, std::string>& env,
                   const std::string& input, const std::vector<std::string>& args) {
    return run_process(MIREL_CGI_PATH, args, cwd, env, input, true);
}


// For example 42 gives "Message No.<B>42</B>".
std::string message_marker(int no) { return "Message No.<B>" + std::to_string(no) + "</B>"; }

// The closing tag is part of the match, so message 4 does not match a page showing 42.
bool shows_message(const std::string& out, int no) {
    return out.find(message_marker(no)) != std::string::npos;
}

int32_t list_account(const std::string& list_path) {
    std::string bytes = read_file(list_path);
    // The header starts at byte 1 of the file, so the account field is read at 1 plus its offset;
    // a shorter file gives -1.
    const size_t off = 1 + offsetof(_stMRHead, account);
    int32_t v = -1;
    if (bytes.size() >= off + sizeof v) memcpy(&v, bytes.data() + off, sizeof v);
    return v;
}
