// The program started from a shell and by a web server.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testutil.h"

namespace {
std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    return names;
}
}  // namespace

TEST(Entry, ShellArgumentAnswersVersionOnly) {
    const std::vector<std::vector<std::string>> arg_sets = {{"-v"}, {"version"}, {"a", "b", "c"}};
    for (const auto& args : arg_sets) {
        TempDir dir;
        ProcResult r = run_cgi(dir.path(), {{"QUERY_STRING", "type=view&id=FREE"}}, "", args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "\nmirel.cgi Ver.4.33m.TE.45\n\n");
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(entries(dir.path()).empty()) << "created " << entries(dir.path()).front();
    }
}

TEST(Entry, QueryWordAsArgumentUnderWebServerIsServed) {
    // A web server passes a query string without "=" as command-line words.
    TempDir dir;
    ProcResult r = run_cgi(dir.path(),
                           {{"GATEWAY_INTERFACE", "CGI/1.1"},
                            {"REQUEST_METHOD", "GET"},
                            {"QUERY_STRING", "keyword"},
                            {"SCRIPT_NAME", "/cgi-bin/mirel.cgi"}},
                           "", {"keyword"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("content-type:text/html", 0), 0u) << r.out.substr(0, 200);
    EXPECT_EQ(r.out.find("Ver.4.33m.TE.45\n\n"), std::string::npos);
    EXPECT_EQ(r.err, "");
}

TEST(Entry, AVisitorWhoLeftDoesNotCutTheRequestShort) {
    // The web server closes the output pipe when the visitor goes away; writing
    // the page then must neither kill the process nor change its exit status.
    TempDir dir;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);  // as a web server starts the program
        dup2(fds[1], 1);
        clearenv();
        setenv("PATH", "/usr/bin:/bin", 1);
        setenv("GATEWAY_INTERFACE", "CGI/1.1", 1);
        setenv("REQUEST_METHOD", "GET", 1);
        setenv("QUERY_STRING", "type=view", 1);
        execl(MIREL_CGI_PATH, MIREL_CGI_PATH, (char*)nullptr);
        _exit(127);
    }
    close(fds[1]);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_FALSE(WIFSIGNALED(st)) << "signal " << (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_TRUE(file_exists("MR_ID.cgi"));
}
