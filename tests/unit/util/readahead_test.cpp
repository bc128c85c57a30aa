// Blocks of a file kept for read-only walks: pieces come back as the file held
// them, across block edges, past the end of the file and between descriptors.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "testutil.h"
#include "util/readahead.h"

namespace {

// A file whose byte at offset i is (i * 7 + i / 251) & 0xff, so a piece read
// from the wrong offset never matches.
std::string pattern_file(const char* path, long size) {
    std::string data((size_t)size, '\0');
    for (long i = 0; i < size; ++i) data[(size_t)i] = (char)((i * 7 + i / 251) & 0xff);
    write_file(path, data);
    return data;
}

TEST(ReadAhead, PiecesMatchTheFileWhereverTheyLie) {
    TempDir dir;
    const std::string data = pattern_file("f", 10000);
    int fd = open("f", O_RDONLY);
    ASSERT_GE(fd, 0);
    // Blocks of 1,500 bytes read at multiples of 1,000 from offset 10.
    static char store[3 * 1500];
    ReadAhead ra(store, 3, 1000, 1500, 10);
    struct Case {
        long off, len;
        bool served;
    } cases[] = {
        {10, 1, true},        // first byte of the first block
        {500, 400, true},     // inside one block
        {1009, 501, true},    // from the last byte of a grid step to the block's end
        {1009, 502, false},   // one byte past the block of its first byte
        {9999, 1, true},      // the file's last byte
        {9990, 11, false},    // runs past the end of the file
        {12000, 1, false},    // wholly past the end
        {9, 1, false},        // before the base
        {4321, 0, true},      // an empty piece inside the file
    };
    // Twice: first read, then (partly) from the blocks kept.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.off) + "+" + std::to_string(c.len));
            const char* p = ra.get(fd, c.off, c.len);
            ASSERT_EQ(p != nullptr, c.served);
            if (p) {
                EXPECT_EQ(std::string(p, (size_t)c.len), data.substr((size_t)c.off, (size_t)c.len));
            }
        }
    }
    EXPECT_EQ(ra.get(-1, 100, 1), nullptr);
    close(fd);
}

TEST(ReadAhead, KeepsItsBlocksUntilForgottenAndTellsDescriptorsApart) {
    TempDir dir;
    std::string a = pattern_file("a", 4000);
    write_file("b", std::string(4000, 'b'));
    int fa = open("a", O_RDWR);
    int fb = open("b", O_RDWR);
    static char store[2 * 1000];
    ReadAhead ra(store, 2, 1000, 1000, 0);

    ASSERT_NE(ra.get(fa, 100, 10), nullptr);
    // The same offsets of another descriptor are another file (kept in the
    // other place: block k of the grid goes to place k % 2).
    const char* pb = ra.get(fb, 1100, 10);
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(std::string(pb, 10), std::string(10, 'b'));

    // A change behind the blocks' back is not seen: they are a snapshot...
    ASSERT_EQ(pwrite(fa, "XYZ", 3, 100), 3);
    const char* pa = ra.get(fa, 100, 3);
    ASSERT_NE(pa, nullptr);
    EXPECT_EQ(std::string(pa, 3), a.substr(100, 3));
    // ...until they are forgotten.
    ra.forget();
    pa = ra.get(fa, 100, 3);
    ASSERT_NE(pa, nullptr);
    EXPECT_EQ(std::string(pa, 3), "XYZ");

    // A block takes the place of the one of its parity.
    ASSERT_NE(ra.get(fb, 100, 1), nullptr);      // place 0: b@0
    ASSERT_NE(ra.get(fa, 1100, 1), nullptr);     // place 1: a@1000
    ASSERT_NE(ra.get(fa, 2500, 1), nullptr);     // place 0: a@2000 replaces b@0
    ASSERT_EQ(pwrite(fa, "Q", 1, 1200), 1);
    ASSERT_EQ(pwrite(fb, "Q", 1, 120), 1);
    pa = ra.get(fa, 1200, 1);
    ASSERT_NE(pa, nullptr);
    EXPECT_EQ(*pa, a[1200]);                     // a@1000 was kept
    pb = ra.get(fb, 120, 1);
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(*pb, 'Q');                         // b@0 was read again
    close(fa);
    close(fb);
}

}  // namespace
