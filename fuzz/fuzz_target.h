// Common setup of the libFuzzer targets: each process works in its own
// scratch folder (uploads land in its "tmp/"), removed when the run ends, and
// the pages the library writes go nowhere.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "request_driver.h"

namespace mirel_fuzz {

inline std::string& scratch_folder() {
    static std::string path;
    return path;
}

inline void remove_scratch_folder() {
    if (scratch_folder().empty()) return;
    if (chdir("/") != 0) return;
    std::string cmd = "rm -rf '" + scratch_folder() + "'";
    if (system(cmd.c_str()) != 0) {
    }
}

// The run leaves the starting folder, so paths on the command line (corpus
// folders, input files and the flags below) are made absolute first, and
// crash inputs are saved in the starting folder unless a prefix is given.
inline void absolute_arguments(int* argc, char*** argv) {
    static std::vector<std::string> args;
    static std::vector<char*> ptrs;
    char buf[4096];
    std::string cwd = getcwd(buf, sizeof buf) ? buf : ".";
    auto absolute = [&](const std::string& p) { return p.empty() || p[0] == '/' ? p : cwd + "/" + p; };
    bool has_prefix = false;
    for (int i = 0; i < *argc; ++i) {
        std::string a = (*argv)[i];
        if (i > 0 && a[0] != '-') {
            a = absolute(a);
        } else {
            for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict="}) {
                size_t n = strlen(flag);
                if (a.compare(0, n, flag) == 0) {
                    a = flag + absolute(a.substr(n));
                    if (strcmp(flag, "-artifact_prefix=") == 0) has_prefix = true;
                }
            }
        }
        args.push_back(a);
    }
    if (!has_prefix) args.insert(args.begin() + 1, "-artifact_prefix=" + cwd + "/");
    for (auto& a : args) ptrs.push_back(&a[0]);
    ptrs.push_back(nullptr);
    *argc = (int)args.size();
    *argv = ptrs.data();
}

inline void enter_scratch_folder() {
    char tmpl[] = "/tmp/mirel-fuzz-XXXXXX";
    if (!mkdtemp(tmpl) || chdir(tmpl) != 0) {
        perror("mirel fuzz: scratch folder");
        abort();
    }
    scratch_folder() = tmpl;
    atexit(remove_scratch_folder);
    if (!freopen("/dev/null", "w", stdout)) abort();
}

// A broken expectation is a finding: report it and abort so the fuzzer keeps
// the input.
inline void require(const std::string& err) {
    if (err.empty()) return;
    fprintf(stderr, "mirel fuzz: %s\n", err.c_str());
    abort();
}

}  // namespace mirel_fuzz

#define MIREL_FUZZ_TARGET(run)                                                      \
    extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {                  \
        mirel_fuzz::absolute_arguments(argc, argv);                                 \
        mirel_fuzz::enter_scratch_folder();                                         \
        return 0;                                                                   \
    }                                                                               \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {       \
        mirel_fuzz::require(run(data, size));                                       \
        return 0;                                                                   \
    }
