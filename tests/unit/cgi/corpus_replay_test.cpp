// Replays the stored fuzzing inputs (fuzz/corpus/<target>/) through the same
// request drivers the fuzz targets use, so every build with the sanitizers
// checks them: valid requests, hostile names, truncated bodies and every
// input that once broke a parser.
#include <gtest/gtest.h>

#include "../../../fuzz/request_driver.h"
#include "fuzz_replay.h"

namespace {

TEST(CorpusReplay, UrlEncoded) { replay_fuzz_corpus("query", mirel_fuzz::run_query); }
TEST(CorpusReplay, Multipart) { replay_fuzz_corpus("multipart", mirel_fuzz::run_multipart); }
TEST(CorpusReplay, Cookie) { replay_fuzz_corpus("cookie", mirel_fuzz::run_cookie); }

}  // namespace
