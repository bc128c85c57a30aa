// Vote sums and counts stay at the limits of their 32-bit fields.
#include <unistd.h>

#include <climits>
#include <cstring>

#include "store/mrlist.h"
#include "store_fixture.h"
#include "testutil.h"

namespace {
// Overwrites only the vote count and sum of the record at fptr, reading and writing the record
// whole, so each case starts from its own values without going through MR_IncVoteCount. An ASSERT
// failure here returns from this helper only, not from the test.
void set_votes(int fd, long fptr, int32_t count, int32_t sum) {
    _stMRRec r;
    ASSERT_EQ(pread(fd, &r, sizeof r, fptr), (ssize_t)sizeof r);
    r.vocount = count;
    r.vovalue = sum;
    ASSERT_EQ(pwrite(fd, &r, sizeof r, fptr), (ssize_t)sizeof r);
}
}  // namespace

TEST(VoteSum, SaturatesAtTheLimitsInsteadOfWrapping) {
    struct Case {
        int32_t count, sum;
        int value;
        int32_t want_count, want_sum;
    } cases[] = {
        {3, INT32_MAX - 1, 5, 4, INT32_MAX},
        {3, INT32_MAX, INT_MAX, 4, INT32_MAX},
        {3, INT32_MIN + 2, -7, 4, INT32_MIN},
        {3, INT32_MIN, INT_MIN, 4, INT32_MIN},
        {3, INT32_MAX, INT_MIN, 4, -1},               // far apart, but in range
        {INT32_MAX, 10, 1, INT32_MAX, 11},            // the count stops as well
        {0, -5, 12, 1, 7},                            // ordinary sums unchanged
    };
    TempDir dir;
    UseThrowingExit();
    StoreBoard b;
    long f = b.append("one");
    // Every case reuses the same post. In the first case the sum starts at INT32_MAX - 1 and 5 is
    // added, so INT32_MAX must be stored with count 4, not a wrapped negative sum.
    for (const Case& c : cases) {
        set_votes(b.lfd, f, c.count, c.sum);
        _stMRRec r = b.load(f);
        MR_IncVoteCount(b.lfd, &b.head, &r, f, c.value);
        _stMRRec stored = b.load(f);
        EXPECT_EQ(stored.vocount, c.want_count) << c.sum << " + " << c.value;
        EXPECT_EQ(stored.vovalue, c.want_sum) << c.sum << " + " << c.value;
        // The caller's copy must end with the same sum as the file.
        EXPECT_EQ(r.vovalue, stored.vovalue);
    }
}
