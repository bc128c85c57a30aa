// In-place block moves, file copy and the lead-byte lock shared by processes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "testutil.h"
#include "util/fileblock.h"

namespace {
// Bytes without a short period, so a block moved to the wrong place shows.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    unsigned v = 12345;
    for (size_t i = 0; i < n; ++i) {
        v = v * 1103515245u + 12345u;
        s[i] = (char)(v >> 16);
    }
    return s;
}

int open_rw(const std::string& path) { return open(path.c_str(), O_RDWR); }

long elapsed_ms(std::chrono::steady_clock::time_point since) {
    return (long)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now() - since)
        .count();
}

// Whether another process finds byte 0 of `path` locked.
bool locked_elsewhere(const std::string& path) {
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(path.c_str(), O_RDWR);
        if (fd < 0) _exit(2);
        int rc = lockf(fd, F_TEST, 1);
        _exit(rc == 0 ? 0 : (errno == EACCES || errno == EAGAIN) ? 1 : 3);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) <= 1) << "probe failed";
    return WIFEXITED(st) && WEXITSTATUS(st) == 1;
}

// A child process that holds the lock on byte 0 of a file, either for a fixed
// time or until release() is called.
class LockHolder {
public:
    LockHolder(const std::string& path, int hold_ms) : timed_(hold_ms >= 0) {
        int ready[2], go[2];
        if (pipe(ready) != 0 || pipe(go) != 0) abort();
        fflush(stdout);
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(go[1]);
            int fd = open(path.c_str(), O_RDWR);
            if (fd < 0 || lockf(fd, F_LOCK, 1) != 0) _exit(2);
            if (write(ready[1], "L", 1) != 1) _exit(3);
            if (hold_ms >= 0) {
                usleep((useconds_t)hold_ms * 1000);
            } else {
                char c;
                if (read(go[0], &c, 1) < 0) _exit(4);
            }
            _exit(0);  // ending the process releases the lock
        }
        close(ready[1]);
        close(go[0]);
        release_fd_ = go[1];
        char c = 0;
        EXPECT_EQ(read(ready[0], &c, 1), 1) << "holder did not take the lock";
        close(ready[0]);
    }
    ~LockHolder() { release(); }
    void release() {
        if (pid_ <= 0) return;
        // A timed holder has stopped reading; writing to it would raise SIGPIPE.
        if (!timed_ && write(release_fd_, "R", 1) != 1) {
        }
        close(release_fd_);
        int st = 0;
        waitpid(pid_, &st, 0);
        pid_ = -1;
    }

private:
    bool timed_;
    pid_t pid_ = -1;
    int release_fd_ = -1;
};

class FileBlock : public ::testing::Test {
protected:
    TempDir dir;
};

class Locking : public ::testing::Test {
protected:
    void SetUp() override {
        saved_wait_ = LockFile_WaitMs;
        write_file("data", std::string(1, '\0') + "header and records");
        fd = open_rw("data");
        ASSERT_GE(fd, 0);
    }
    void TearDown() override {
        MR_LOCKED = 0;
        if (fd >= 0) close(fd);
        LockFile_WaitMs = saved_wait_;
    }
    TempDir dir;
    int fd = -1;

private:
    int saved_wait_ = 0;
};
}  // namespace

TEST_F(FileBlock, InsertOpensGapAndKeepsTailInOrder) {
    struct Case {
        long size, off, len;
    } cases[] = {
        {10000, 0, 100},    // gap at the start: the whole file moves up
        {10000, 5000, 612}, // one record in the middle
        {12288, 1, 1},      // three full blocks behind the gap
        {10000, 3, 5000},   // a gap longer than one block
        {10000, 10000, 10}, // at the end: nothing moves, the file grows
        {0, 0, 1},          // an empty file gets its lead byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + " off " + std::to_string(c.off) + " len " +
                     std::to_string(c.len));
        std::string old = pattern((size_t)c.size);
        write_file("f", old);
        int fd = open_rw("f");
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(ins_fileblock(fd, c.off, c.len));
        close(fd);
        std::string now = read_file("f");
        ASSERT_EQ((long)now.size(), c.size + c.len);
        EXPECT_EQ(now.substr(0, (size_t)c.off), old.substr(0, (size_t)c.off));
        EXPECT_TRUE(now.substr((size_t)(c.off + c.len)) == old.substr((size_t)c.off))
            << "tail moved out of order";
    }
}

TEST_F(FileBlock, InsertRefusesOffsetBeyondEndAndBadDescriptor) {
    std::string old = pattern(100);
    write_file("f", old);
    int fd = open_rw("f");
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(ins_fileblock(fd, 101, 10));
    close(fd);
    EXPECT_EQ(read_file("f"), old);
    EXPECT_FALSE(ins_fileblock(-1, 0, 10));
}

TEST_F(FileBlock, InsertAndDeleteAtCurrentPosition) {
    std::string old = pattern(5000);
    write_file("f", old);
    int fd = open_rw("f");
    ASSERT_GE(fd, 0);
    lseek(fd, 7, SEEK_SET);
    EXPECT_TRUE(ins_fileblock(fd, -1, 3));
    std::string now = read_file("f");
    EXPECT_EQ(now.substr(0, 7), old.substr(0, 7));
    EXPECT_TRUE(now.substr(10) == old.substr(7));

    lseek(fd, 7, SEEK_SET);
    EXPECT_TRUE(del_fileblock(fd, -1, 3));
    close(fd);
    now = read_file("f");
    EXPECT_TRUE(now.substr(0, old.size()) == old);
}

TEST_F(FileBlock, DeleteMovesRestDownKeepingSize) {
    struct Case {
        long size, off, len;
    } cases[] = {
        {33, 21, 4},
        {10000, 1000, 4500},  // the rest spans more than one block
        {10000, 0, 9000},
        {12288, 1, 612},
        {10000, 9990, 10},    // the last bytes: nothing to move
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + " off " + std::to_string(c.off) + " len " +
                     std::to_string(c.len));
        std::string old = pattern((size_t)c.size);
        write_file("f", old);
        int fd = open_rw("f");
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(del_fileblock(fd, c.off, c.len));
        close(fd);
        std::string now = read_file("f");
        ASSERT_EQ((long)now.size(), c.size);
        EXPECT_EQ(now.substr(0, (size_t)c.off), old.substr(0, (size_t)c.off));
        long moved = c.size - c.off - c.len;
        EXPECT_TRUE(now.substr((size_t)c.off, (size_t)moved) ==
                    old.substr((size_t)(c.off + c.len)))
            << "rest moved out of order";
    }
    EXPECT_FALSE(del_fileblock(-1, 0, 4));
}

TEST_F(FileBlock, FileCopy) {
    std::string data = pattern(50000);  // more than two copy buffers
    write_file("src", data);
    write_file("dst", pattern(60000));  // a longer old destination is truncated
    EXPECT_EQ(filecopy("src", "dst", 0640), 50000);
    EXPECT_TRUE(read_file("dst") == data);
    EXPECT_EQ(file_mode("dst"), 0640);

    write_file("empty", "");
    EXPECT_EQ(filecopy("empty", "copy", 0644), 0);
    EXPECT_EQ(file_size("copy"), 0);

    EXPECT_EQ(filecopy("missing", "none", 0644), 0);
    EXPECT_FALSE(file_exists("none"));
}

TEST_F(FileBlock, IsExist) {
    write_file("here", "x");
    EXPECT_TRUE(is_exist("here"));
    EXPECT_FALSE(is_exist("missing"));
    write_file("private", "x");
    chmod("private", 0);
    if (geteuid() != 0) {
        EXPECT_FALSE(is_exist("private"));  // must be readable
    }
}

TEST_F(Locking, LockHeldByAnotherProcessIsRefusedAfterBoundedWait) {
    LockFile_WaitMs = 200;
    LockHolder holder("data", -1);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(LockFile(fd));
    long waited = elapsed_ms(t0);
    EXPECT_GE(waited, 150);
    EXPECT_LT(waited, 2000);
    holder.release();
    EXPECT_TRUE(LockFile(fd));
    EXPECT_TRUE(UnLockFile(fd));
}

TEST_F(Locking, ShortHoldByAnotherProcessIsWaitedFor) {
    // Two visitors loading a board at the same moment: the second one waits for
    // the first one's short update instead of getting an error page.
    LockFile_WaitMs = 2000;
    LockHolder holder("data", 300);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(LockFile(fd));
    EXPECT_GE(elapsed_ms(t0), 100);
    EXPECT_TRUE(UnLockFile(fd));
}

TEST_F(Locking, HolderRelocksAndKeepsFilePosition) {
    lseek(fd, 17, SEEK_SET);
    EXPECT_TRUE(LockFile(fd));
    EXPECT_TRUE(LockFile(fd));
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 17);
    EXPECT_TRUE(locked_elsewhere("data"));
    EXPECT_TRUE(UnLockFile(fd));
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 17);
    EXPECT_FALSE(locked_elsewhere("data"));
}

TEST_F(Locking, CountedSectionsLockOnceAndUnlockAtZero) {
    lock_enter(MR_LOCKED, fd, 3000);
    lock_enter(MR_LOCKED, fd, 3000);
    EXPECT_EQ(MR_LOCKED, 2);
    EXPECT_TRUE(locked_elsewhere("data"));
    lock_leave(MR_LOCKED, fd, 3000);
    EXPECT_EQ(MR_LOCKED, 1);
    EXPECT_TRUE(locked_elsewhere("data"));
    lock_leave(MR_LOCKED, fd, 3000);
    EXPECT_EQ(MR_LOCKED, 0);
    EXPECT_FALSE(locked_elsewhere("data"));
}

TEST_F(Locking, SectionOnFileLockedElsewhereRaisesItsMessage) {
    LockFile_WaitMs = 100;
    LockHolder holder("data", -1);
    EXPECT_MSG(lock_enter(MR_LOCKED, fd, 3010), 3010);
    EXPECT_EQ(MR_LOCKED, 0);
    // A nested section does not lock again, so it goes ahead.
    MR_LOCKED = 1;
    lock_enter(MR_LOCKED, fd, 3010);
    EXPECT_EQ(MR_LOCKED, 2);
}
