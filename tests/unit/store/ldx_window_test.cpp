// Searching the kept window of index entries: the first entry holding the
// offset wins wherever it stands in the window, and an offset no entry can
// hold is never found.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "store/ldx.h"
#include "testutil.h"

namespace {

// An index of `count` entries holding 5000 + n, except the entries listed in
// `dup`, which all hold 777 (a damaged index naming one post twice or more).
int index_with(long count, std::initializer_list<long> dup) {
    std::string data(21, '\0');
    memcpy(&data[1], "MRX1.01", 7);
    int32_t c = (int32_t)count;
    memcpy(&data[13], &c, 4);
    for (long n = 1; n <= count; ++n) {
        int32_t v = (int32_t)(5000 + n);
        for (long d : dup)
            if (d == n) v = 777;
        data.append((const char*)&v, 4);
    }
    write_file("idx", data);
    return open("idx", O_RDWR);
}

TEST(LinkIndexWindow, FirstEntryHoldingTheOffsetWins) {
    TempDir dir;
    struct {
        std::initializer_list<long> dup;
        long first;
    } cases[] = {{{5, 21, 37}, 5}, {{16, 17}, 16}, {{33, 90}, 33}, {{100}, 100}, {{1, 2, 3}, 1}};
    for (const auto& c : cases) {
        int xfd = index_with(100, c.dup);
        _stLDXHead lh;
        LDX_LoadHead(xfd, &lh);
        for (long guess : {1L, 50L, 100L}) {
            LDX_DiscardWindow();
            EXPECT_EQ(LDX_FindMRFPtrNear(xfd, &lh, 777, guess), c.first) << "guess " << guess;
            EXPECT_EQ(LDX_FindMRFPtrNear(xfd, &lh, 777, guess), c.first) << "again, from the window";
        }
        // Every other entry, at every place in the window's blocks.
        for (long n = 1; n <= 100; ++n) {
            bool dup = false;
            for (long d : c.dup) dup = dup || d == n;
            if (!dup) {
                EXPECT_EQ(LDX_FindMRFPtrNear(xfd, &lh, 5000 + n, 50), n);
            }
        }
        close(xfd);
    }
    LDX_DiscardWindow();
}

TEST(LinkIndexWindow, OffsetsNoEntryCanHoldAreNotFound) {
    TempDir dir;
    int xfd = index_with(40, {});
    _stLDXHead lh;
    LDX_LoadHead(xfd, &lh);
    // 5001 plus a multiple of 2^32 would match an entry if it were cut to 32 bits.
    EXPECT_EQ(LDX_FindMRFPtrNear(xfd, &lh, 5001 + (1L << 32), 1), 0);
    EXPECT_EQ(LDX_FindMRFPtrNear(xfd, &lh, 5001 - (1L << 32), 1), 0);
    EXPECT_EQ(LDX_FindMRFPtrNear(xfd, &lh, 5001, 1), 1);
    close(xfd);
    LDX_DiscardWindow();
}

}  // namespace
