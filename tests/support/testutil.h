// Shared helpers for the test programs.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Raised instead of ending the process when code under test shows a message
// page with the exit flag (see UseThrowingExit).
struct MsgRaised {
    int no;
};

// Makes MHTMLIB_MSG with the exit flag throw MsgRaised instead of exiting, and
// resets the library state a previous test may have left (header flag, lock
// counters).
void UseThrowingExit();

// Runs `stmt` and expects it to end with message page `no`.
#define EXPECT_MSG(stmt, msgno)                                                          \
    do {                                                                              \
        int mirel_raised_ = -1;                                                       \
        ::testing::internal::CaptureStdout();                                         \
        try {                                                                         \
            stmt;                                                                     \
        } catch (const MsgRaised& m) {                                                \
            mirel_raised_ = m.no;                                                     \
        }                                                                             \
        (void)::testing::internal::GetCapturedStdout();                               \
        EXPECT_EQ(mirel_raised_, (msgno)) << "expected message " << (msgno) << " from " #stmt; \
    } while (0)

// A fresh temporary folder that becomes the working directory for the
// object's lifetime (the store works with relative paths); removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string old_cwd_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);
bool file_exists(const std::string& path);
long file_size(const std::string& path);
int file_mode(const std::string& path);   // permission bits, -1 when absent

// The result of running a program as a process.
struct ProcResult {
    int status = -1;        // exit status, or -1 when it did not exit normally
    std::string out;        // everything written to standard output
    std::string err;        // everything written to standard error
};

// Runs the built mirel.cgi in `cwd` with exactly the environment `env` (plus
// PATH) and `input` on standard input.
ProcResult run_cgi(const std::string& cwd, const std::map<std::string, std::string>& env,
                   const std::string& input = "", const std::vector<std::string>& args = {});

// Runs any program with arguments, environment additions and input.
ProcResult run_process(const std::string& program, const std::vector<std::string>& args,
                       const std::string& cwd, const std::map<std::string, std::string>& env,
                       const std::string& input, bool clear_env);


// The part of a message page that names its number: "Message No.<B>N</B>".
std::string message_marker(int no);
// Whether page output shows message page `no`.
bool shows_message(const std::string& out, int no);

// The access count stored in a board's list file header (-1 when unreadable).
int32_t list_account(const std::string& list_path);
