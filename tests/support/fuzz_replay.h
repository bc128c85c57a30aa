// Replays the stored inputs of one fuzz target (fuzz/corpus/<target>/) through
// its driver, each in a fresh temporary folder, and expects every one to end
// without a broken expectation. Under the sanitizer build a memory fault in
// any of them fails the run.
#pragma once
#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testutil.h"

typedef std::string (*FuzzDriver)(const uint8_t*, size_t);

inline std::vector<std::string> fuzz_corpus_files(const std::string& target) {
    std::vector<std::string> files;
    std::string dir = std::string(MIREL_SOURCE_DIR) + "/fuzz/corpus/" + target;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* ent = readdir(d))
            if (ent->d_name[0] != '.') files.push_back(dir + "/" + ent->d_name);
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

inline void replay_fuzz_corpus(const std::string& target, FuzzDriver run) {
    std::vector<std::string> files = fuzz_corpus_files(target);
    ASSERT_FALSE(files.empty()) << "no stored inputs for " << target;
    for (const std::string& path : files) {
        std::string input = read_file(path);
        TempDir dir;
        fflush(stdout);
        ::testing::internal::CaptureStdout();
        std::string err = run(reinterpret_cast<const uint8_t*>(input.data()), input.size());
        fflush(stdout);
        (void)::testing::internal::GetCapturedStdout();
        EXPECT_EQ(err, "") << path;
    }
}
