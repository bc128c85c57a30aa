// Stored fuzzing inputs of whole requests over damaged store files, replayed
// through the fuzz driver, and the faults they once found.
#include <cstddef>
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

// A list header that claims far more slots than the file holds must not let a
// cycle in the reply links run the index rebuild for billions of entries: the
// walk is bounded by the slots really in the file.
TEST(FuzzRegressStore, IndexRebuildOverACycleEndsWhenTheHeaderOverstatesTheSlots) {
    TempDir dir;
    UseThrowingExit();
    std::string list, index;
    long reply = 0;
    {
        OpsBoard b;
        long first = b.add("one");
        reply = b.add("re: one", first);
        b.add("two");
        list = b.path(MR_PATH_LIST);
        index = b.path(MR_PATH_LIDX);
    }
    poke32(list, 1 + offsetof(_stMRHead, slots), 0x7ffffff0);
    poke32(list, reply + (long)offsetof(_stMRRec, next_link), (int32_t)reply);
    poke32(list, reply + (long)offsetof(_stMRRec, prev_link), (int32_t)reply);
    poke(index, 1, "MRX0.00", 7);  // makes the next opening rebuild it
    EXPECT_MSG(PubMRRec.set_ID("TEST", nullptr, 0), 0);
    PubMRRec.Release();
    EXPECT_LT(file_size(index), 1000);
}
