// The invariant checker: silent on sound boards, one precise line per kind of
// damage, and it always ends, whatever the files hold.
#include <algorithm>

#include "ops_board.h"
#include "store/check.h"
#include "store/mrlist.h"
#include "testutil.h"

namespace {

// Offsets of slots 1 to 7 in the list file, 612 bytes apart, the first at 2457.
constexpr long S1 = 2457, S2 = 3069, S3 = 3681, S4 = 4293, S5 = 4905, S6 = 5517, S7 = 6129;

// Record field offsets.
constexpr long F_PREV = 8, F_NEXT = 12, F_LAST = 24, F_PREVLINK = 28, F_LEV = 36, F_TITLE = 243,
               F_TEXT = 344, F_TXTBYTE = 348;

// A newline is added after each line, so an empty report compares equal to "" and a failure prints
// one problem per line.
std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& l : v) s += l + "\n";
    return s;
}

// A(1) with replies B(2), C(3); B with reply D(4); top post E(5); slots 6 and
// 7 freed (free list 7 -> 6). Bodies on A, B and E. Replies oldest first,
// oldest thread first: index A B D C E.
class Checker : public ::testing::Test {
protected:
    // x1 and x2 are added only to be deleted, so the board has free slots for the free-list
    // checks. Reply parents are passed as slot offsets: S1 is A and S2 is B.
    void SetUp() override {
        b.add("A", 0, "body of A");
        b.add("B", S1, "body of B");
        b.add("C", S1);
        b.add("D", S2);
        b.add("E", 0, "body of E");
        b.add("x1");
        b.add("x2");
        b.del(S6);
        b.del(S7);
    }
    TempDir dir;
    // The ascend and ascref flags give the oldest-first order that the index expectations below
    // rely on.
    OpsBoard b{ID_FLAG_ascend | ID_FLAG_ascref};
};

TEST_F(Checker, SoundBoardIsOk) {
    // D (S4) comes right after its parent B and before B's younger sibling C (S3), so thread order
    // differs from slot order.
    EXPECT_EQ(b.index_entries(), std::vector<long>({S1, S2, S4, S3, S5}));
    EXPECT_EQ(joined(MR_CheckBoard("TEST")), "");
    EXPECT_EQ(joined(MR_CheckBoard("test")), "");   // IDs ignore letter case
}

TEST_F(Checker, UnknownBoardIsReported) {
    EXPECT_EQ(joined(MR_CheckBoard("NOPE")), "MR_ID.cgi: no board with the ID NOPE\n");
}

// Each case writes one value into one file, looks for the expected text in any report line and
// then restores the file, so the cases stay independent. The final run shows that every restore
// left the board sound.
TEST_F(Checker, EveryDamageIsReportedPrecisely) {
    enum File { List, Index, Text };
    struct Case {
        const char* what;
        File file;
        long off;
        int32_t value;
        int width;            // bytes written of value (1 or 4)
        const char* expect;   // a line of the report
    };
    const Case cases[] = {
        {"broken next_fptr", List, S1 + F_NEXT, (int32_t)S3, 4,
         "slot 3 (fptr 3681): prev_fptr 3069 but previous in chain is 2457"},
        {"chain shorter than count", List, S3 + F_NEXT, 0, 4,
         "the chain holds 3 records but count is 5"},
        {"cycle in the chain", List, S5 + F_NEXT, (int32_t)S1, 4,
         "next_fptr 2457 of slot 5 (fptr 4905) leads back to slot 1 (fptr 2457): the chain has a "
         "cycle"},
        {"chain link outside the slots", List, S2 + F_PREV, 77, 4,
         "slot 2 (fptr 3069): prev_fptr 77 but previous in chain is 2457"},
        {"wrong lev", List, S4 + F_LEV, 5, 1,
         "slot 4 (fptr 4293): lev 5 but its parent slot 2 (fptr 3069) has lev 1"},
        {"reply list ends early", List, S1 + F_LAST, (int32_t)S2, 4,
         "slot 1 (fptr 2457): last_link 3069 but its replies end at 3681"},
        {"top post with a sibling", List, S5 + F_PREVLINK, (int32_t)S1, 4,
         "slot 5 (fptr 4905): top post with sibling links prev_link 2457, next_link 0"},
        {"free slot not zero", List, S6 + F_TITLE, 'x', 1,
         "slot 6 (fptr 5517): free slot not zero (byte 243 is 120)"},
        {"cycle in the free list", List, S6 + F_NEXT, (int32_t)S7, 4,
         "next_fptr 6129 of slot 6 (fptr 5517) leads back to slot 7 (fptr 6129): the free list "
         "has a cycle"},
        {"slots beyond the file", List, 1 + 28, 9, 4, "slots need 7965"},
        {"list version", List, 1, 'X', 1, "version \"XRL1.00\" but \"MRL1.00\" expected"},
        {"index entry swapped", Index, 21, (int32_t)S2, 4,
         "index entry 1 is slot 2 (fptr 3069) but the thread order has slot 1 (fptr 2457) there"},
        {"index count short", Index, 1 + 12, 4, 4, "index count 4 but the thread order has 5 entries"},
        {"index entry of a free slot", Index, 25, (int32_t)S6, 4,
         "index entry 2: 5517 is not a live post"},
        {"index flags", Index, 1 + 16, 0, 1,
         "index flags 0 but the board's options (ascend, ascref, nrl) call for 3"},
        {"text_fptr out of file", List, S1 + F_TEXT, 999999, 4,
         "slot 1 (fptr 2457): text_fptr 999999 outside the text file"},
        {"text_fptr off a record", List, S1 + F_TEXT, 50, 4,
         "slot 1 (fptr 2457): no record boundary at text_fptr 50"},
        {"txtbyte beyond the record", List, S2 + F_TXTBYTE, 10000, 4,
         "slot 2 (fptr 3069): txtbyte 10000 but the text record holds 9"},
        {"text version", Text, 4, 'X', 1, "version \"MRTX.01\" but \"MRT1.01\" expected"},
    };
    // Board file numbers 2, 4 and 3 are taken in the order of the File enum (list, index, text),
    // so c.file indexes this array directly.
    const std::string paths[] = {b.path(2), b.path(4), b.path(3)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = paths[c.file];
        std::string saved = read_file(path);
        // One-byte writes change a version character, a lev or a byte of a free slot; the others
        // write a 32-bit value.
        if (c.width == 1) {
            char v = (char)c.value;
            poke(path, c.off, &v, 1);
        } else {
            poke32(path, c.off, c.value);
        }
        std::vector<std::string> lines = MR_CheckBoard("TEST");
        bool found = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(c.expect) != std::string::npos;
        });
        EXPECT_TRUE(found) << "report:\n" << joined(lines);
        write_file(path, saved);
    }
    EXPECT_EQ(joined(MR_CheckBoard("TEST")), "");
}

// Every 4-byte field from offset 8 through 32 of each slot points at the slot itself, so every
// chain, reply list and free list loops at once.
TEST_F(Checker, ABoardOfNothingButCyclesEnds) {
    // Every record points at itself in every link.
    for (long f : {S1, S2, S3, S4, S5, S6, S7})
        for (long field = 8; field <= 32; field += 4) poke32(b.path(2), f + field, (int32_t)f);
    // An index count of 1 << 30 (1073741824) entries; the checker must still finish, with a report
    // that is not empty but under 200 lines.
    poke32(b.path(4), 1 + 12, 1 << 30);
    std::vector<std::string> lines = MR_CheckBoard("TEST");
    EXPECT_FALSE(lines.empty());
    EXPECT_LT(lines.size(), 200u);
}

// Thirty orphans of one kind must be folded into a summary line, keeping the report under 40
// lines.
TEST_F(Checker, ManyProblemsOfOneKindAreSummedUp) {
    // Without first_fptr nothing is in the chain: every live slot is an orphan.
    OpsBoard big;
    for (int i = 0; i < 30; ++i) big.add("p");
    poke32(big.path(2), 1 + 44, 0);
    std::vector<std::string> lines = MR_CheckBoard("TEST");
    EXPECT_NE(joined(lines).find("more problems of the kind \"orphan\""), std::string::npos)
        << joined(lines);
    EXPECT_LT(lines.size(), 40u);
}

// Index entry 1 (offset 21) is overwritten with S2 and the count cut to 2. MR_RepairIndex rebuilds
// from the list, so the checker is silent again and the order A B D C E returns.
TEST_F(Checker, RepairRebuildsTheIndex) {
    poke32(b.path(4), 21, (int32_t)S2);
    poke32(b.path(4), 1 + 12, 2);
    ASSERT_NE(joined(MR_CheckBoard("TEST")), "");
    MR_RepairIndex("TEST");
    EXPECT_EQ(joined(MR_CheckBoard("TEST")), "");
    EXPECT_EQ(b.index_entries(), std::vector<long>({S1, S2, S4, S3, S5}));
}

}  // namespace
