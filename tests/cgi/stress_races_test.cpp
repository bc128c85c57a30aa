// Races that the parallel runs found, replayed one step at a time: a request
// that loaded the board's headers meets a post that another request added
// afterwards.
#include <cstring>

#include "cursor/mrrec.h"
#include "ops_board.h"
#include "store/check.h"
#include "store/mrlist.h"
#include "store/mrrecops.h"
#include "util/fileblock.h"
#include "util/strutil.h"
#include "testutil.h"

namespace {

// A reader selected the board while it had one post; then another request
// adds a post in a new slot. Display numbers and reply links read from the
// files now name that slot, which the reader's header does not know yet: the
// reader must reach the new post instead of ending with a message page.
TEST(StressRaces, ReaderReachesASlotAddedAfterItLoadedTheHeader) {
    struct Case {
        const char* how;
    } cases[] = {{"display number"}, {"reply link"}};
    for (const Case& c : cases) {
        TempDir dir;
        long top;
        {
            OpsBoard setup;
            top = setup.add("top");
        }
        MRRecClass reader;
        reader.set_ID("TEST", nullptr, 0);
        ASSERT_EQ(reader.ListHead.slots, 1);

        OpsBoard writer;
        long reply = writer.add("reply", top);   // slot 2
        ASSERT_EQ(MR_FPtr2FNo(reply), 2);

        bool moved = false;
        int raised = -1;
        try {
            if (strcmp(c.how, "display number") == 0) {
                // Newest first: the reply sits before its thread's top post,
                // at display number 1.
                moved = reader.set_RNo(1);
            } else {
                ASSERT_TRUE(reader.set_FNo(MR_FPtr2FNo(top)));
                moved = reader.go_FirstLink();
            }
        } catch (const MsgRaised& m) {
            raised = m.no;
        }
        EXPECT_EQ(raised, -1) << c.how;
        EXPECT_TRUE(moved) << c.how;
        EXPECT_STREQ(reader.CurRec.title, "reply") << c.how;
        EXPECT_EQ(reader.get_FNo(POS_CURR, 0), 2) << c.how;

        // A number past every slot there is still ends the request.
        EXPECT_MSG(reader.set_FNo(9), 3380);
        reader.Release();
    }
}

// A post request that dies while its body and attachments are being copied
// (killed, or ended by a failure there) has already linked the new post into
// the chain and the reply tree. The post's own back links must be on disk by
// then, or the board is left with a chain and tree that no later request can
// walk or change.
TEST(StressRaces, PostThatDiesWhileCopyingItsBodyLeavesSoundLinks) {
    TempDir dir;
    OpsBoard b;
    long top = b.add("top");
    b.add("first reply", top);
    _stMRRec r;
    memset(&r, 0, sizeof r);
    copy_field(r.title, sizeof r.title, "dies");
    r.parent_link = (int32_t)top;
    int raised = -1;
    try {
        // No text file: the body copy fails after the post was linked.
        MR_AddRec(b.lfd, -1, &b.xfd, &b.lh, &b.board, &b.head, &r, "body", nullptr, nullptr);
    } catch (const MsgRaised& m) {
        raised = m.no;
    }
    EXPECT_EQ(raised, 3220);
    MR_LOCKED = 0;   // the request would have ended here, releasing its lock
    UnLockFile(b.lfd);
    for (const std::string& p : MR_CheckBoard("TEST"))
        EXPECT_EQ(p.find("index"), 0u) << "only the link index may be out of step: " << p;
    MR_RepairIndex("TEST");
    EXPECT_TRUE(MR_CheckBoard("TEST").empty());
}

}  // namespace
