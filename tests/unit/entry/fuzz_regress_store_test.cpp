// Stored fuzzing inputs of whole requests over damaged store files, replayed
// through the fuzz driver, and the faults they once found.
#include <string>

#include <gtest/gtest.h>

#include "../../../fuzz/core_driver.h"
#include "fuzz_replay.h"
#include "ops_board.h"

TEST(FuzzRegressStore, StoredRequestsOverDamagedFiles) {
    replay_fuzz_corpus("store", mirel_fuzz::run_store);
    PubMRRec.Release();
}

// An index whose count is the largest 32-bit number claims entries far past
// its end: it is not taken as it stands but rebuilt from the list.
TEST(FuzzRegressStore, IndexCountAtTheTopOfItsRangeIsRebuilt) {
    TempDir dir;
    UseThrowingExit();
    std::string index;
    {
        OpsBoard b;
        long first = b.add("one");
        b.add("two");
        b.add("re: one", first);
        index = b.path(MR_PATH_LIDX);
    }
    poke32(index, 1 + 12, INT32_MAX);
    PubMRRec.set_ID("TEST", nullptr, 0);
    EXPECT_EQ(PubMRRec.LIdxHead.count, 3);
    EXPECT_EQ(peek32(index, 1 + 12), 3);
    PubMRRec.Release();
}
