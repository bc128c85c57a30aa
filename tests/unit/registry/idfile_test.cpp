#include "registry/idfile.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "cgi/output.h"
#include "testutil.h"
#include "util/fileblock.h"
#include "util/strutil.h"

namespace {
constexpr long ENTRY0 = 381;
constexpr long ENTRY1 = 381 + 852;
constexpr long ENTRY2 = 381 + 2 * 852;

_stIDRec board(const char* id, const char* name = "") {
    _stIDRec r;
    init_IDRec(&r, id);
    copy_field(r.idname, sizeof r.idname, name);
    return r;
}

_stIDHead head_of(int fd) {
    _stIDHead h;
    load_IDHead(fd, &h);
    return h;
}

_stIDRec entry_at(int fd, long fptr) {
    _stIDRec r;
    load_IDbyFPtr(fd, fptr, &r);
    return r;
}

// A registry holding DEFAULT, A and B (at 381, 1233, 2085).
int registry_with_two_more() {
    int fd = open_IDFile();
    _stIDRec a = board("A", "board a"), b = board("B", "board b");
    add_ID(fd, &a);
    add_ID(fd, &b);
    return fd;
}
}  // namespace

TEST(Registry, CreatedWithDefaultsOnFirstOpen) {
    TempDir dir;
    int fd = open_IDFile();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(file_size("MR_ID.cgi"), 1233);
    EXPECT_EQ(file_mode("MR_ID.cgi"), 0600);
    std::string bytes = read_file("MR_ID.cgi");
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes.substr(1, 8), std::string("MRI1.00\0", 8));

    _stIDHead h = head_of(fd);
    EXPECT_EQ(h.id_count, 1);
    EXPECT_EQ(h.uplimit, 0);
    EXPECT_EQ(h.nrlimit, 3);
    EXPECT_STREQ(h.rootname, "root");
    EXPECT_STREQ(h.rootpass, "kelp");
    EXPECT_STREQ(h.roothome, "");

    _stIDRec e;
    load_FirstID(fd, &e);
    EXPECT_EQ(e.fptr, ENTRY0);
    EXPECT_STREQ(e.id, "DEFAULT");
    EXPECT_STREQ(e.idname, "기본게시판");
    EXPECT_STREQ(e.adname, "admin");
    EXPECT_STREQ(e.adpass, "tulip");
    EXPECT_STREQ(e.mainhtml, "mr_main.html");
    EXPECT_STREQ(e.viewhtml, "mr_view.html");
    EXPECT_STREQ(e.edithtml, "mr_edit.html");
    EXPECT_STREQ(e.passhtml, "mr_pass.html");
    EXPECT_STREQ(e.relpath, "./");
    EXPECT_EQ(e.deflpp, 15);
    EXPECT_EQ(e.flags, ID_FLAG_ltypesel);
    close(fd);

    // A second open changes nothing.
    fd = open_IDFile();
    EXPECT_EQ(read_file("MR_ID.cgi"), bytes);
    close(fd);
    EXPECT_EQ(ID_LOCKED, 0);
}

TEST(Registry, EmptyFileLeftByAnInterruptedCreationIsFilled) {
    TempDir dir;
    write_file("MR_ID.cgi", "");
    int fd = open_IDFile();
    EXPECT_EQ(file_size("MR_ID.cgi"), 1233);
    EXPECT_TRUE(find_ID(fd, "DEFAULT", nullptr));
    close(fd);
}

TEST(Registry, FindIgnoresCaseAndLeavesOutAloneWhenAbsent) {
    TempDir dir;
    int fd = registry_with_two_more();
    _stIDRec out;
    EXPECT_TRUE(find_ID(fd, "default", &out));
    EXPECT_STREQ(out.id, "DEFAULT");
    EXPECT_EQ(out.fptr, ENTRY0);
    EXPECT_TRUE(find_ID(fd, "b", &out));
    EXPECT_EQ(out.fptr, ENTRY2);
    EXPECT_STREQ(out.idname, "board b");
    EXPECT_TRUE(find_ID(fd, "A", nullptr));

    memset(&out, 0x5a, sizeof out);
    _stIDRec before = out;
    EXPECT_FALSE(find_ID(fd, "NOPE", &out));
    EXPECT_EQ(memcmp(&out, &before, sizeof out), 0);

    EXPECT_MSG(load_ID(fd, "NOPE", &out), 1430);
    load_ID(fd, "a", &out);
    EXPECT_EQ(out.fptr, ENTRY1);
    close(fd);
}

TEST(Registry, AddAppendsAndRefusesDuplicateIgnoringCase) {
    TempDir dir;
    int fd = registry_with_two_more();
    EXPECT_EQ(head_of(fd).id_count, 3);
    EXPECT_EQ(file_size("MR_ID.cgi"), 1 + 380 + 3 * 852);
    EXPECT_STREQ(entry_at(fd, ENTRY1).id, "A");

    std::string before = read_file("MR_ID.cgi");
    _stIDRec dup = board("default");
    EXPECT_MSG(add_ID(fd, &dup), 1510);
    EXPECT_EQ(read_file("MR_ID.cgi"), before);
    close(fd);
}

TEST(Registry, DeleteFirstOfThreeMovesTheOthersDown) {
    TempDir dir;
    int fd = registry_with_two_more();
    long size = file_size("MR_ID.cgi");
    del_ID(fd, "default");
    EXPECT_EQ(head_of(fd).id_count, 2);
    EXPECT_EQ(file_size("MR_ID.cgi"), size);
    _stIDRec out;
    ASSERT_TRUE(find_ID(fd, "A", &out));
    EXPECT_EQ(out.fptr, ENTRY0);
    ASSERT_TRUE(find_ID(fd, "B", &out));
    EXPECT_EQ(out.fptr, ENTRY1);
    EXPECT_FALSE(find_ID(fd, "DEFAULT", nullptr));
    load_FirstID(fd, &out);
    EXPECT_STREQ(out.id, "A");

    EXPECT_MSG(del_ID(fd, "DEFAULT"), 1470);
    EXPECT_MSG(del_ID(-1, "A"), 1460);
    close(fd);
}

TEST(Registry, EntryOffsetsAreChecked) {
    TempDir dir;
    int fd = registry_with_two_more();
    _stIDRec r = board("X");
    // The header area, a misaligned offset and one past the counted entries.
    for (long fptr : {0L, 1L, 380L}) {
        EXPECT_MSG(load_IDbyFPtr(fd, fptr, &r), 1410);
        EXPECT_MSG(update_ID(fd, fptr, &r), 1440);
    }
    for (long fptr : {ENTRY1 + 1, ENTRY2 + 852})
        EXPECT_MSG(load_IDbyFPtr(fd, fptr, &r), 1410);
    EXPECT_MSG(load_IDbyFPtr(-1, ENTRY0, &r), 1410);
    EXPECT_MSG(load_IDbyFPtr(fd, ENTRY0, nullptr), 1410);
    EXPECT_MSG(update_ID(fd, ENTRY0, nullptr), 1440);
    EXPECT_MSG(find_ID(-1, "A", &r), 1520);
    EXPECT_MSG(load_FirstID(fd, nullptr), 1630);
    close(fd);
}

TEST(Registry, UpdateRewritesTheEntryInPlace) {
    TempDir dir;
    int fd = registry_with_two_more();
    _stIDRec a = entry_at(fd, ENTRY1);
    copy_field(a.idname, sizeof a.idname, "renamed");
    a.fptr = 0;
    update_ID(fd, ENTRY1, &a);
    EXPECT_EQ(a.fptr, ENTRY1);
    EXPECT_STREQ(entry_at(fd, ENTRY1).idname, "renamed");
    EXPECT_STREQ(entry_at(fd, ENTRY2).id, "B");
    EXPECT_EQ(head_of(fd).id_count, 3);

    // An ID change keeps the slot when the old ID is named.
    copy_field(a.id, sizeof a.id, "ANEW");
    update_ID(fd, ENTRY1, &a, "A");
    EXPECT_STREQ(entry_at(fd, ENTRY1).id, "ANEW");
    EXPECT_FALSE(find_ID(fd, "A", nullptr));
    close(fd);
}

// Another request removed a board between this one's load and its update: the
// entries moved down, so the loaded offset now holds the next board.
TEST(Registry, UpdateAfterConcurrentDeletionFindsTheBoardAgain) {
    TempDir dir;
    int fd = registry_with_two_more();
    _stIDRec a = entry_at(fd, ENTRY1);   // A, loaded at 1233
    _stIDRec b = entry_at(fd, ENTRY2);   // B, loaded at 2085
    del_ID(fd, "DEFAULT");               // A now at 381, B at 1233

    copy_field(a.idname, sizeof a.idname, "a changed");
    update_ID(fd, ENTRY1, &a);
    EXPECT_EQ(a.fptr, ENTRY0);
    EXPECT_STREQ(entry_at(fd, ENTRY0).idname, "a changed");
    EXPECT_STREQ(entry_at(fd, ENTRY1).id, "B");
    EXPECT_STREQ(entry_at(fd, ENTRY1).idname, "board b");

    // The same with an ID change: found by the ID it was loaded under.
    copy_field(b.id, sizeof b.id, "BNEW");
    update_ID(fd, ENTRY2, &b, "B");
    EXPECT_EQ(b.fptr, ENTRY1);
    EXPECT_STREQ(entry_at(fd, ENTRY1).id, "BNEW");
    EXPECT_STREQ(entry_at(fd, ENTRY0).idname, "a changed");
    EXPECT_EQ(head_of(fd).id_count, 2);

    // A board deleted meanwhile is not written anywhere.
    _stIDRec gone = entry_at(fd, ENTRY0);
    del_ID(fd, gone.id);
    std::string before = read_file("MR_ID.cgi");
    EXPECT_MSG(update_ID(fd, ENTRY0, &gone), 1430);
    EXPECT_EQ(read_file("MR_ID.cgi"), before);
    close(fd);
}

// The console checks a new ID before saving, but another request may register
// that ID in between: the update must not leave two boards with one ID (the
// second would be unreachable and both would share one board directory).
// Changing only the letter case of a board's own ID stays allowed.
TEST(Registry, UpdateRefusesAnIDAnotherBoardHolds) {
    TempDir dir;
    int fd = registry_with_two_more();
    _stIDRec a = entry_at(fd, ENTRY1);
    copy_field(a.id, sizeof a.id, "b");
    std::string before = read_file("MR_ID.cgi");
    EXPECT_MSG(update_ID(fd, ENTRY1, &a, "A"), 1451);
    EXPECT_TRUE(read_file("MR_ID.cgi") == before) << "the registry changed";
    UseThrowingExit();

    copy_field(a.id, sizeof a.id, "a");
    update_ID(fd, ENTRY1, &a, "A");
    EXPECT_STREQ(entry_at(fd, ENTRY1).id, "a");
    EXPECT_STREQ(entry_at(fd, ENTRY2).id, "B");
    close(fd);
}

TEST(Registry, PreviousLayoutIsUpgradedOnce) {
    TempDir dir;
    // The previous layout: the header from id_count on, at offset 0, then the entries.
    _stIDHead h;
    memset(&h, 0, sizeof h);
    h.id_count = 2;
    h.nrlimit = 7;
    copy_field(h.rootname, sizeof h.rootname, "boss");
    copy_field(h.rootpass, sizeof h.rootpass, "secret");
    std::string old((const char*)&h + 116, sizeof h - 116);
    ASSERT_EQ(old.size(), 264u);
    _stIDRec a = board("OLDA", "first"), b = board("OLDB", "second");
    a.fptr = 264;
    b.fptr = 264 + 852;
    old += std::string((const char*)&a, sizeof a) + std::string((const char*)&b, sizeof b);
    write_file("MR_ID.cgi", old);

    int fd = open_IDFile();
    EXPECT_EQ(file_size("MR_ID.cgi"), (long)old.size() + 117);
    _stIDHead nh = head_of(fd);
    EXPECT_STREQ(nh.version, "MRI1.00");
    EXPECT_EQ(nh.uplimit, 0);
    EXPECT_EQ(nh.id_count, 2);
    EXPECT_EQ(nh.nrlimit, 7);
    EXPECT_STREQ(nh.rootname, "boss");
    EXPECT_STREQ(nh.rootpass, "secret");
    _stIDRec out;
    ASSERT_TRUE(find_ID(fd, "oldb", &out));
    EXPECT_EQ(out.fptr, ENTRY1);
    EXPECT_STREQ(out.idname, "second");
    close(fd);
    EXPECT_EQ(ID_LOCKED, 0);

    fd = open_IDFile();
    EXPECT_EQ(file_size("MR_ID.cgi"), (long)old.size() + 117);
    close(fd);
}

TEST(Registry, LoadFirstOfAnEmptyRegistryIsRefused) {
    TempDir dir;
    int fd = open_IDFile();
    _stIDHead h = head_of(fd);
    h.id_count = 0;
    save_IDHead(fd, &h);
    _stIDRec out;
    EXPECT_MSG(load_FirstID(fd, &out), 1430);
    close(fd);
}

// Several processes add boards at once, each through its own descriptor: the
// header read that places a new entry happens under the lock, so no entry is
// overwritten and the count is exact.
TEST(Registry, ConcurrentAdditionsAreAllKept) {
    TempDir dir;
    close(open_IDFile());
    const int procs = 4, each = 5;
    pid_t pids[procs];
    for (int p = 0; p < procs; ++p) {
        pids[p] = fork();
        ASSERT_GE(pids[p], 0);
        if (pids[p] == 0) {
            int rc = 0;
            try {
                int fd = open_IDFile();
                for (int i = 0; i < each; ++i) {
                    std::string id = "P" + std::to_string(p) + "N" + std::to_string(i);
                    _stIDRec r = board(id.c_str());
                    add_ID(fd, &r);
                }
                close(fd);
            } catch (const MsgRaised&) {
                rc = 1;
            }
            _exit(rc);
        }
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    int fd = open_IDFile();
    EXPECT_EQ(head_of(fd).id_count, 1 + procs * each);
    for (int p = 0; p < procs; ++p)
        for (int i = 0; i < each; ++i)
            EXPECT_TRUE(find_ID(fd, ("P" + std::to_string(p) + "N" + std::to_string(i)).c_str(), nullptr));
    close(fd);
}
