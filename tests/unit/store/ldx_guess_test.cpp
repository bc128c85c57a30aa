// Index lookups that start from a guessed entry or go through the kept window
// answer like a plain search whatever the guess, and never beyond the count.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "store/ldx.h"
#include "testutil.h"

namespace {

// An index of `count` entries, entry n holding 100000 + 7 n, with `stale`
// more entries stored past the count (as a removal leaves them).
int make_index(long count, long stale) {
    std::string data(21, '\0');
    memcpy(&data[1], "MRX1.01", 7);
    int32_t c = (int32_t)count;
    memcpy(&data[13], &c, 4);
    for (long n = 1; n <= count + stale; ++n) {
        int32_t v = (int32_t)(100000 + 7 * n);
        data.append((const char*)&v, 4);
    }
    write_file("idx", data);
    return open("idx", O_RDWR);
}

long fptr_of(long n) { return 100000 + 7 * n; }

TEST(LinkIndexGuess, AnyGuessFindsTheEntry) {
    TempDir dir;
    const long count = 40000;   // a few 16,384-entry windows
    int xfd = make_index(count, 50);
    _stLDXHead lh;
    LDX_LoadHead(xfd, &lh);
    ASSERT_EQ(lh.count, count);
    const long guesses[] = {-5, 0, 1, 8191, 8192, 20000, 39999, 40000, 40001, 1000000};
    const long wanted[] = {1, 2, 8192, 16384, 16385, 24577, 32768, 39999, 40000};
    for (long g : guesses) {
        for (long n : wanted) {
            SCOPED_TRACE("guess " + std::to_string(g) + " entry " + std::to_string(n));
            LDX_DiscardWindow();
            EXPECT_EQ(LDX_FindMRFPtrNear(xfd, &lh, fptr_of(n), g), n);
            // and again through the window that found it
            EXPECT_EQ(LDX_FindMRFPtrNear(xfd, &lh, fptr_of(n), g), n);
        }
        // Offsets that are not entries, or only stale bytes past the count.
        EXPECT_EQ(LDX_FindMRFPtrNear(xfd, &lh, 42, g), 0);
        EXPECT_EQ(LDX_FindMRFPtrNear(xfd, &lh, fptr_of(count + 1), g), 0);
        EXPECT_EQ(LDX_FindMRFPtrNear(xfd, &lh, fptr_of(count + 50), g), 0);
    }
    close(xfd);
    LDX_DiscardWindow();
}

TEST(LinkIndexGuess, WindowLookupsByNumberMatchPlainReads) {
    TempDir dir;
    const long count = 5000;
    int xfd = make_index(count, 3);
    _stLDXHead lh;
    LDX_LoadHead(xfd, &lh);
    LDX_DiscardWindow();
    // Down from the top, up from the bottom, and jumps both ways.
    for (long n = count; n >= 1; n -= 3) ASSERT_EQ(LDX_FindRNoAhead(xfd, &lh, n), fptr_of(n)) << n;
    for (long n = 1; n <= count; n += 5) ASSERT_EQ(LDX_FindRNoAhead(xfd, &lh, n), fptr_of(n)) << n;
    for (long n : {4000L, 10L, 2049L, 2048L, 4999L, 1L, 5000L})
        EXPECT_EQ(LDX_FindRNoAhead(xfd, &lh, n), fptr_of(n)) << n;
    EXPECT_EQ(LDX_FindRNoAhead(xfd, &lh, 0), 0);
    // Past the count the window is not used: the file is read as it stands.
    EXPECT_EQ(LDX_FindRNoAhead(xfd, &lh, count + 2), LDX_FindRNo(xfd, &lh, count + 2));
    EXPECT_EQ(LDX_FindRNoAhead(xfd, &lh, count + 4), 0);

    // A smaller count keeps the window's later entries out of a search.
    _stLDXHead small = lh;
    small.count = 100;
    EXPECT_EQ(LDX_FindRNoAhead(xfd, &small, 100), fptr_of(100));
    EXPECT_EQ(LDX_FindMRFPtrNear(xfd, &small, fptr_of(101), 100), 0);
    close(xfd);
    LDX_DiscardWindow();
}

}  // namespace
