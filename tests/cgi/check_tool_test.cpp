// The mirel-check program run on a board made in a temporary site folder.
#include "ops_board.h"
#include "store/mrlist.h"
#include "testutil.h"

namespace {

// Record positions of posts A, B and C in the list file, 612 bytes apart.
constexpr long S1 = 2457, S2 = 3069, S3 = 3681;

ProcResult check(const TempDir& dir, const std::vector<std::string>& args) {
    return run_process(MIREL_CHECK_PATH, args, dir.path(), {}, "", true);
}

class CheckTool : public ::testing::Test {
protected:
    void SetUp() override {
        // A has a body; B is added with A's position S1 as its second argument; C uses the
        // defaults.
        b.add("A", 0, "body");
        b.add("B", S1);
        b.add("C");
    }
    TempDir dir;
    OpsBoard b{ID_FLAG_ascend | ID_FLAG_ascref};
};

TEST_F(CheckTool, SoundBoardIsOk) {
    ProcResult r = check(dir, {"TEST"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "TEST: ok\n");
}

TEST_F(CheckTool, DamagedBoardIsReportedWithStatus1) {
    // A's next pointer now points at C (3681). Walking the chain, C's stored prev_fptr is 3069
    // (B), but the record before it in the walk is A at 2457.
    poke32(b.path(2), S1 + 12, (int32_t)S3);   // A.next_fptr skips B
    ProcResult r = check(dir, {"TEST"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("slot 3 (fptr 3681): prev_fptr 3069 but previous in chain is 2457\n"),
              std::string::npos)
        << r.out;
    // A damaged board must never also be reported as ok.
    EXPECT_EQ(r.out.find("ok"), std::string::npos);
}

TEST_F(CheckTool, RepairRebuildsADamagedIndex) {
    // Overwrites the index's first entry with C's position, so the index lists C, B, C while the
    // list still holds A, B, C.
    poke32(b.path(4), 21, (int32_t)S3);        // entries A B C -> C B C
    ProcResult r = check(dir, {"TEST"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("index entry"), std::string::npos) << r.out;

    // With --repair the index is rebuilt from the list, after which the check passes and the
    // entries are back in list order.
    r = check(dir, {"--repair", "TEST"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "TEST: ok\n");
    EXPECT_EQ(b.index_entries(), std::vector<long>({S1, S2, S3}));
}

TEST_F(CheckTool, UsageAndUnknownBoard) {
    // Running without a board ID is a usage error (status 2); an unknown ID is status 1 with a
    // message naming the registry file.
    EXPECT_EQ(check(dir, {}).status, 2);
    ProcResult r = check(dir, {"NOPE"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "MR_ID.cgi: no board with the ID NOPE\n");
}

}  // namespace
