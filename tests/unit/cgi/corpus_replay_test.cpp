// Replays the stored fuzzing inputs (fuzz/corpus/<target>/) through the same
// request drivers the fuzz targets use, so every build with the sanitizers
// checks them: valid requests, hostile names, truncated bodies and every
// input that once broke a parser.
#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../fuzz/request_driver.h"
#include "testutil.h"

namespace {

typedef std::string (*Driver)(const uint8_t*, size_t);

std::vector<std::string> corpus_files(const std::string& target) {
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

void replay(const std::string& target, Driver run) {
    std::vector<std::string> files = corpus_files(target);
    ASSERT_FALSE(files.empty()) << "no stored inputs for " << target;
    for (const std::string& path : files) {
        std::string input = read_file(path);
        TempDir dir;
        ::testing::internal::CaptureStdout();  // message pages of refused requests
        std::string err = run(reinterpret_cast<const uint8_t*>(input.data()), input.size());
        (void)::testing::internal::GetCapturedStdout();
        EXPECT_EQ(err, "") << path;
    }
}

TEST(CorpusReplay, UrlEncoded) { replay("query", mirel_fuzz::run_query); }
TEST(CorpusReplay, Multipart) { replay("multipart", mirel_fuzz::run_multipart); }
TEST(CorpusReplay, Cookie) { replay("cookie", mirel_fuzz::run_cookie); }

}  // namespace
