// Races that the parallel runs found, replayed one step at a time: a request
// that loaded the board's headers meets a post that another request added
// afterwards.
#include <cstring>

#include "cursor/mrrec.h"
#include "ops_board.h"
#include "store/mrlist.h"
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

}  // namespace
