// Deleting checks that the slot still holds the post the caller checked.
#include "ops_board.h"
#include "store/mrlist.h"
#include "store/mrrecops.h"
#include "testutil.h"

TEST(DelRecSerial, SlotReusedByANewPostIsNotDeleted) {
    TempDir dir;
    OpsBoard b;
    long first = b.add("first");
    b.add("second");
    _stMRRec checked = b.load(first);   // the request loads the post, checks its password...
    b.del(first);                       // ...another request deletes it...
    long reused = b.add("newcomer");    // ...and a new post takes the free slot
    ASSERT_EQ(reused, first);
    std::string before = board_bytes(b);
    EXPECT_MSG(MR_DelRec(b.lfd, &b.board, &b.head, b.xfd, &b.lh, first, checked.serial),
               MR_MSG_DEL_FREE);
    EXPECT_EQ(board_bytes(b), before);
    EXPECT_STREQ(b.load(reused).title, "newcomer");
}

TEST(DelRecSerial, TheCheckedPostIsDeleted) {
    TempDir dir;
    OpsBoard b;
    long first = b.add("first");
    _stMRRec checked = b.load(first);
    MR_DelRec(b.lfd, &b.board, &b.head, b.xfd, &b.lh, first, checked.serial);
    EXPECT_EQ(b.load(first).serial, 0);
}
