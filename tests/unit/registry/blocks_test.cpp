// A registry of many boards: the lookup by ID reads the entries a block at a
// time, finds boards in every block and fails only at an entry it could not
// read before the board's own.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "registry/idfile.h"
#include "testutil.h"

namespace {

std::string board_id(int i) {
    char id[8];
    snprintf(id, sizeof id, "B%02d", i);
    return id;
}

// DEFAULT and B01..B39: entry k (from 0) is at 381 + 852 k.
int registry_of_forty() {
    int fd = open_IDFile();
    for (int i = 1; i < 40; ++i) {
        _stIDRec r;
        init_IDRec(&r, board_id(i).c_str());
        add_ID(fd, &r);
    }
    return fd;
}

TEST(RegistryBlocks, EveryBoardIsFoundWithItsOffset) {
    TempDir dir;
    int fd = registry_of_forty();
    for (int i : {1, 15, 16, 17, 31, 32, 39}) {
        _stIDRec r;
        load_ID(fd, board_id(i).c_str(), &r);
        EXPECT_EQ(board_id(i), r.id);
        EXPECT_EQ(r.fptr, 381 + 852 * i) << board_id(i);
    }
    EXPECT_FALSE(find_ID(fd, "NOPE", nullptr));
    EXPECT_TRUE(find_ID(fd, "b39", nullptr));
    close(fd);
}

TEST(RegistryBlocks, AnEntryCutShortFailsOnlyTheLookupsThatReachIt) {
    TempDir dir;
    int fd = registry_of_forty();
    ASSERT_EQ(ftruncate(fd, 381 + 852 * 20 + 100), 0);   // entry 20 cut, 21.. gone
    _stIDRec r;
    load_ID(fd, "B19", &r);
    EXPECT_STREQ(r.id, "B19");
    EXPECT_MSG(load_ID(fd, "B20", &r), 1540);
    EXPECT_MSG(load_ID(fd, "B33", &r), 1540);
    EXPECT_MSG(find_ID(fd, "NOPE", nullptr), 1540);
    close(fd);
}

}  // namespace
