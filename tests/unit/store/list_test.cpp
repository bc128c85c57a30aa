/*
 * Exercises the board list file: creating it, upgrading the older layout, mapping post numbers to
 * slot offsets, checking offsets, loading and saving records, walking the insertion chain both
 * ways, and raising counters. Slots are 612 bytes and start at 2457, so post n starts at 2457 + (n
 * - 1) * 612. A failure shows a message page in one of two ways. Some calls throw MsgRaised with
 * the page number, which captured or EXPECT_MSG catch. Others only print the page and return
 * false. Several tests also check that MR_LOCKED is zero once the calls return.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "cgi/output.h"
#include "store/mrextra.h"
#include "store/mrlist.h"
#include "store_fixture.h"
#include "testutil.h"
#include "util/fileblock.h"
#include "util/strutil.h"

namespace {
// The first three slot offsets: 2457, 3069 and 3681. On a two-post board S3 is the slot just past
// the last one in use.
constexpr long S1 = 2457, S2 = 2457 + 612, S3 = 2457 + 2 * 612;

// Runs `fn` with standard output captured; returns the output and sets
// `raised` to the number of an ending message page (-1 when none).
template <class Fn>
std::string captured(Fn fn, int* raised) {
    *raised = -1;
    ::testing::internal::CaptureStdout();
    // A page that ends the request arrives as MsgRaised. Catching it here still returns the
    // captured output, so a test can check both the page printed and the page raised.
    try {
        fn();
    } catch (const MsgRaised& m) {
        *raised = m.no;
    }
    return ::testing::internal::GetCapturedStdout();
}

// Reads the raw record at fptr, applies change and writes it back, going around the store's own
// checks so that a test can plant broken links.
void patch_rec(int fd, long fptr, void (*change)(_stMRRec&)) {
    _stMRRec r;
    ASSERT_EQ(pread(fd, &r, sizeof r, fptr), (ssize_t)sizeof r);
    change(r);
    ASSERT_EQ(pwrite(fd, &r, sizeof r, fptr), (ssize_t)sizeof r);
}
}  // namespace

TEST(ListFile, NewBoardGetsDirectoriesAndAnEmptyListFile) {
    TempDir dir;
    _stIDRec board = make_board_entry("DEFAULT");
    _stMRHead head;
    // Filling the header with 0x77 first shows that MR_Open sets each field it is checked for
    // below, instead of leaving junk.
    memset(&head, 0x77, sizeof head);
    int fd = MR_Open(&board, &head);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(file_mode("ID_DEFAULT"), 0711);
    EXPECT_EQ(file_mode("ID_DEFAULT/UP_FILES"), 0711);
    EXPECT_EQ(file_mode("ID_DEFAULT/MR_LIST.cgi"), 0600);
    std::string bytes = read_file("ID_DEFAULT/MR_LIST.cgi");
    ASSERT_EQ(bytes.size(), 2457u);
    std::string expected(2457, '\0');
    // The new file is only a 2457-byte header: a zero byte, the version text at bytes 1 to 7, and
    // zeros up to the first slot.
    expected.replace(1, 7, "MRL1.00");
    EXPECT_EQ(bytes, expected);
    EXPECT_STREQ(head.version, "MRL1.00");
    EXPECT_EQ(head.count, 0);
    EXPECT_EQ(head.slots, 0);
    EXPECT_EQ(MR_LOCKED, 0);
    close(fd);

    // Opening again reads the header and changes nothing.
    fd = MR_Open(&board, &head);
    // The version is now current, so the second open leaves every byte as it was.
    EXPECT_EQ(read_file("ID_DEFAULT/MR_LIST.cgi"), bytes);
    close(fd);
}

// Of two first requests to a new board, one creates the file and the other
// may open it before it is filled: the empty file is filled, not "upgraded".
TEST(ListFile, EmptyListFileIsFilledAsNew) {
    TempDir dir;
    ASSERT_EQ(mkdir("ID_DEFAULT", 0711), 0);
    write_file("ID_DEFAULT/MR_LIST.cgi", "");
    _stIDRec board = make_board_entry("DEFAULT");
    _stMRHead head;
    int fd = MR_Open(&board, &head);
    // Size 2457 and the current version mean the empty file got the same header a new board gets.
    EXPECT_EQ(file_size("ID_DEFAULT/MR_LIST.cgi"), 2457);
    EXPECT_STREQ(head.version, "MRL1.00");
    close(fd);
}

TEST(ListFile, PathsAndSlotNumbers) {
    _stIDRec board = make_board_entry("FREE");
    char buf[MR_PATH_MAX];
    struct {
        char kind;
        const char* name;
        const char* path;
    } paths[] = {
        {MR_PATH_DIR, nullptr, "ID_FREE"},
        {MR_PATH_UPDIR, nullptr, "ID_FREE/UP_FILES"},
        {MR_PATH_LIST, nullptr, "ID_FREE/MR_LIST.cgi"},
        {MR_PATH_TEXT, nullptr, "ID_FREE/MR_TEXT.cgi"},
        {MR_PATH_LIDX, nullptr, "ID_FREE/MR_LIDX.cgi"},
        {MR_PATH_UPFILE, "a.jpg", "ID_FREE/UP_FILES/a.jpg"},
        {MR_PATH_DIR, "mr_ficon/gif.gif", "ID_FREE/mr_ficon/gif.gif"},
        {9, nullptr, "ID_FREE"},
    };
    // MR_PATH_DIR with a name appends that name to the directory, and the unknown kind 9 yields
    // the bare directory.
    for (auto& p : paths) EXPECT_STREQ(MR_GenPath(p.kind, &board, buf, p.name), p.path);

    struct {
        long fno, fptr;
    } fnos[] = {{1, 2457}, {2, 3069}, {0, 0}, {-3, 0},
                // Stored offsets are 32-bit: a number past the last slot such an
                // offset can reach names no post (and must not overflow).
                {3508957, 2147483529}, {3508958, 0}, {LONG_MAX, 0}};
    // Example: fno 2 gives 2457 + 612 = 3069. Fno 3508957 gives 2457 + 3508956 * 612 = 2147483529,
    // which is still below 2^31 - 1. The next slot would start at 2147484141, which no 32-bit
    // offset holds, so it maps to 0. Zero and negative numbers also give 0.
    for (auto& c : fnos) EXPECT_EQ(MR_FNo2FPtr(c.fno), c.fptr) << c.fno;
    struct {
        long fptr, fno;
    } fptrs[] = {{2457, 1}, {3068, 1}, {3069, 2}, {100, 0}, {2456, 0}, {0, 0}};
    // Any byte inside a slot maps to that slot's number, so 3068, the last byte of slot 1, gives
    // 1. Offsets inside the 2457-byte header give 0.
    for (auto& c : fptrs) EXPECT_EQ(MR_FPtr2FNo(c.fptr), c.fno) << c.fptr;
}

TEST(ListFile, OffsetCheckAcceptsOnlySlotsOfTheFile) {
    TempDir dir;
    StoreBoard b;
    b.append("one");
    b.append("two");
    ASSERT_EQ(b.head.slots, 2);
    // An offset passes only when it is the start of one of head.slots slots. S3 is the slot after
    // the last one. S1 ± 1 and S2 - 4 fall inside slots, and 0 is in the header.
    struct {
        long fptr;
        bool ok;
    } cases[] = {{S1, true},       {S2, true},  {S3, false},  {S3 + 612, false},
                 {S1 - 1, false},  {S1 + 1, false}, {S2 - 4, false}, {0, false}};
    for (auto& c : cases) {
        int raised;
        bool result = true;
        std::string out = captured([&] { result = MR_FPtrCheck(b.lfd, &b.head, c.fptr); }, &raised);
        EXPECT_EQ(result, c.ok) << c.fptr;
        EXPECT_EQ(raised, -1);   // the check shows its message but does not end the request
        EXPECT_EQ(shows_message(out, 3440), !c.ok) << c.fptr;
    }
    int raised;
    // A bad descriptor is reported with page 3430 instead of the offset page 3440, and it also
    // does not end the request.
    std::string out = captured([&] { EXPECT_FALSE(MR_FPtrCheck(-1, &b.head, S1)); }, &raised);
    EXPECT_EQ(raised, -1);
    EXPECT_TRUE(shows_message(out, 3430));

    // A failed check is followed by the caller's own message.
    _stMRRec r;
    // MR_LoadRec first lets the check print 3440 and then raises its own 3380.
    out = captured([&] { MR_LoadRec(b.lfd, &b.head, &r, 2456); }, &raised);
    EXPECT_EQ(raised, 3380);
    EXPECT_TRUE(shows_message(out, 3440));
    // MR_SaveRec raises 3420 both for a misaligned offset and for a slot past the last one.
    EXPECT_MSG(MR_SaveRec(b.lfd, &b.head, &r, S1 + 10), 3420);
    EXPECT_MSG(MR_SaveRec(b.lfd, &b.head, &r, S3), 3420);
}

TEST(ListFile, RecordsRoundTripWithTheirOffsets) {
    TempDir dir;
    StoreBoard b;
    b.append("one");
    b.append("two");
    _stMRRec r = make_record("changed", "kim", "kim@example.com");
    r.rdcount = 9;
    r.fptr = 0;
    // r.fptr is cleared beforehand to show that saving sets it to the offset written.
    MR_SaveRec(b.lfd, &b.head, &r, S2);
    EXPECT_EQ(r.fptr, S2);
    _stMRRec back;
    memset(&back, 0, sizeof back);
    // The return value is the offset just past the record read, here the start of the next slot:
    // 3069 + 612.
    EXPECT_EQ(MR_LoadRec(b.lfd, &b.head, &back, S2), S2 + 612);
    EXPECT_EQ(back.fptr, S2);
    EXPECT_STREQ(back.title, "changed");
    EXPECT_EQ(back.rdcount, 9);

    // The _curpos pair work at the file position and report it in fptr.
    ASSERT_EQ(lseek(b.lfd, S1, SEEK_SET), S1);
    EXPECT_EQ(MR_LoadRec_curpos(b.lfd, &back), S2);
    EXPECT_EQ(back.fptr, S1);
    EXPECT_STREQ(back.title, "one");
    copy_field(back.title, sizeof back.title, "again");
    ASSERT_EQ(lseek(b.lfd, S1, SEEK_SET), S1);
    back.fptr = 0;
    MR_SaveRec_curpos(b.lfd, &back);
    EXPECT_EQ(back.fptr, S1);
    EXPECT_STREQ(b.load(S1).title, "again");
    EXPECT_EQ(MR_LOCKED, 0);

    // Reading past the end of the file.
    ASSERT_EQ(lseek(b.lfd, S3, SEEK_SET), S3);
    // At S3 there is no third record to read, so the load hits the end of the file.
    EXPECT_MSG(MR_LoadRec_curpos(b.lfd, &back), 3350);
    // Header reads and writes on a bad descriptor raise their own pages.
    EXPECT_MSG(MR_LoadHead(-1, &b.head), 3000);
    EXPECT_MSG(MR_SaveHead(-1, &b.head), 3020);
}

TEST(ListFile, ChainWalksBothWays) {
    TempDir dir;
    StoreBoard b;
    _stMRRec r;
    // On an empty board there is no first or last record, and a zeroed copy has no neighbours to
    // step to.
    EXPECT_FALSE(MR_FirstRec(b.lfd, &b.head, &r));
    EXPECT_FALSE(MR_LastRec(b.lfd, &b.head, &r));
    memset(&r, 0, sizeof r);
    EXPECT_FALSE(MR_NextRec(b.lfd, &b.head, &r));   // empty board
    EXPECT_FALSE(MR_PrevRec(b.lfd, &b.head, &r));

    b.append("one");
    b.append("two");
    // The walk still gives insertion order, even with S1 passed as append's second argument.
    b.append("three", S1);
    std::string seen;
    for (bool ok = MR_FirstRec(b.lfd, &b.head, &r); ok; ok = MR_NextRec(b.lfd, &b.head, &r))
        seen += std::string(r.title) + ",";
    EXPECT_EQ(seen, "one,two,three,");
    seen.clear();
    for (bool ok = MR_LastRec(b.lfd, &b.head, &r); ok; ok = MR_PrevRec(b.lfd, &b.head, &r))
        seen += std::string(r.title) + ",";
    EXPECT_EQ(seen, "three,two,one,");

    // With a bad descriptor, each kind of step raises a page of its own.
    EXPECT_MSG(MR_FirstRec(-1, &b.head, &r), 3270);
    EXPECT_MSG(MR_LastRec(-1, &b.head, &r), 3280);
    EXPECT_MSG(MR_NextRec(-1, &b.head, &r), 3320);
    EXPECT_MSG(MR_PrevRec(-1, &b.head, &r), 3290);
}

// Damaged chains: each walk ends with a message, never in a loop or a read
// outside the slots.
TEST(ListFile, DamagedChainsEndWithAMessage) {
    // Pages 3340 and 3310 mark a forward or backward link that is not the start of a slot in use.
    // Pages 3330 and 3300 mark a link that lands on a slot but breaks the chain: zero too early,
    // or pointing at a record that does not link back.
    struct Case {
        const char* what;
        long at;                       // record to damage
        void (*damage)(_stMRRec&);
        bool forward;                  // walk direction
        int no;
    } cases[] = {
        {"next missing before the newest", S2, [](_stMRRec& r) { r.next_fptr = 0; }, true, 3330},
        {"next beyond the slots", S2, [](_stMRRec& r) { r.next_fptr = S3 + 612; }, true, 3340},
        {"next not on a slot", S2, [](_stMRRec& r) { r.next_fptr = S3 + 8; }, true, 3340},
        {"next into the header", S2, [](_stMRRec& r) { r.next_fptr = 100; }, true, 3340},
        {"next back to the oldest", S3, [](_stMRRec& r) { r.next_fptr = S1; }, true, 3330},
        {"prev missing after the oldest", S2, [](_stMRRec& r) { r.prev_fptr = 0; }, false, 3300},
        {"prev below the slots", S2, [](_stMRRec& r) { r.prev_fptr = 2000; }, false, 3310},
        {"prev not on a slot", S2, [](_stMRRec& r) { r.prev_fptr = S1 + 1; }, false, 3310},
        {"prev skipping a record", S3, [](_stMRRec& r) { r.prev_fptr = S1; }, false, 3300},
    };
    // Each case gets a fresh directory and board, so damage from one case does not carry into the
    // next.
    for (const Case& c : cases) {
        TempDir dir;
        StoreBoard b;
        b.append("one");
        b.append("two");
        b.append("three");
        patch_rec(b.lfd, c.at, c.damage);
        _stMRRec r;
        int steps = 0;
        // A three-record walk needs at most three steps, so ten steps would mean the walk had
        // looped instead of stopping with the page.
        EXPECT_MSG(
            {
                bool ok = c.forward ? MR_FirstRec(b.lfd, &b.head, &r) : MR_LastRec(b.lfd, &b.head, &r);
                while (ok && ++steps < 10)
                    ok = c.forward ? MR_NextRec(b.lfd, &b.head, &r) : MR_PrevRec(b.lfd, &b.head, &r);
            },
            c.no);
        EXPECT_LT(steps, 10) << c.what;
    }
}

// A circle whose back links agree (one -> two -> one) cannot be walked round.
TEST(ListFile, ConsistentCircleThroughTheOldestIsRefused) {
    TempDir dir;
    StoreBoard b;
    b.append("one");
    b.append("two");
    patch_rec(b.lfd, S2, [](_stMRRec& r) { r.next_fptr = S1; });
    patch_rec(b.lfd, S1, [](_stMRRec& r) { r.prev_fptr = S2; });
    _stMRRec r;
    // One and then two are reached. Going from two back to one is refused even though one's back
    // link names two.
    ASSERT_TRUE(MR_FirstRec(b.lfd, &b.head, &r));
    ASSERT_TRUE(MR_NextRec(b.lfd, &b.head, &r));
    EXPECT_MSG(MR_NextRec(b.lfd, &b.head, &r), 3330);
}

// A caller's record copy that predates another request's addition: the walk
// follows the stored chain instead of failing.
TEST(ListFile, WalkFromAStaleCopyFollowsTheStoredChain) {
    TempDir dir;
    StoreBoard b;
    b.append("one");
    _stMRRec r;
    ASSERT_TRUE(MR_FirstRec(b.lfd, &b.head, &r));   // next_fptr 0 in this copy
    b.append("two");                                // head now names two as newest
    // The copy still says no next record, yet the step reaches two. So the walk goes by what is
    // stored, not only by the caller's copy.
    ASSERT_TRUE(MR_NextRec(b.lfd, &b.head, &r));
    EXPECT_STREQ(r.title, "two");
    EXPECT_FALSE(MR_NextRec(b.lfd, &b.head, &r));
}

TEST(ListFile, PreviousLayoutIsUpgradedAndRelinked) {
    TempDir dir;
    ASSERT_EQ(mkdir("ID_OLD", 0711), 0);
    // Old layout: 32-byte header from `count`, three 50-entry rank tables,
    // slots from 1232. Post A (1232) with one reply B (1844).
    const long A = 1232, B = 1844;
    // Eight 32-bit header words. The checks below expect these to become count 2, slots 2,
    // modcount 1, account 7, first A, last B and free 0.
    int32_t hdr[8] = {2, 2, 2, 1, 7, (int32_t)A, (int32_t)B, 0};
    std::string file((const char*)hdr, sizeof hdr);
    // Three tables of 50 eight-byte entries make 1200 bytes, so the old slots start at 32 + 1200 =
    // 1232.
    std::string ranks(1200, '\0');
    _stMRRankEntry top = {5, (int32_t)A};
    memcpy(&ranks[0], &top, sizeof top);         // table 0, entry 0
    _stMRRankEntry mid = {3, (int32_t)B};
    // Table 1 starts at byte 400, and its last entry, 49, is 392 bytes further on.
    memcpy(&ranks[400 + 49 * 8], &mid, sizeof mid);   // table 1, entry 49
    file += ranks;
    _stMRRec a = make_record("A"), rb = make_record("B");
    a.fptr = (int32_t)A;
    a.next_fptr = (int32_t)B;
    a.first_link = a.last_link = (int32_t)B;
    a.rdcount = 5;
    rb.fptr = (int32_t)B;
    rb.prev_fptr = (int32_t)A;
    rb.parent_link = (int32_t)A;
    rb.lev = 1;
    file += std::string((const char*)&a, sizeof a) + std::string((const char*)&rb, sizeof rb);
    // The 1232-byte prefix is followed by two 612-byte records.
    ASSERT_EQ(file.size(), 1232u + 2 * 612);
    write_file("ID_OLD/MR_LIST.cgi", file);

    _stIDRec board = make_board_entry("OLD");
    _stMRHead head;
    int fd = MR_Open(&board, &head);
    // The file grows by 1225 = 2457 - 1232, the distance the first slot moves. Every stored offset
    // moves by the same amount: A 1232 becomes 2457 (S1) and B 1844 becomes 3069 (S2).
    EXPECT_EQ(file_size("ID_OLD/MR_LIST.cgi"), (long)file.size() + 1225);
    EXPECT_EQ(MR_LOCKED, 0);
    EXPECT_STREQ(head.version, "MRL1.00");
    EXPECT_EQ(head.count, 2);
    EXPECT_EQ(head.slots, 2);
    EXPECT_EQ(head.modcount, 1);
    EXPECT_EQ(head.account, 7);
    EXPECT_EQ(head.first_fptr, A + 1225);
    EXPECT_EQ(head.last_fptr, B + 1225);
    EXPECT_EQ(head.free_fptr, 0);

    _stMRRec r;
    ASSERT_TRUE(MR_FirstRec(fd, &head, &r));
    EXPECT_STREQ(r.title, "A");
    EXPECT_EQ(r.fptr, S1);
    EXPECT_EQ(r.next_fptr, S2);
    EXPECT_EQ(r.first_link, S2);
    EXPECT_EQ(r.last_link, S2);
    // Zero links mean none, so they stay zero instead of being moved by 1225.
    EXPECT_EQ(r.prev_fptr, 0);
    EXPECT_EQ(r.parent_link, 0);
    EXPECT_EQ(r.rdcount, 5);
    ASSERT_TRUE(MR_NextRec(fd, &head, &r));
    EXPECT_STREQ(r.title, "B");
    EXPECT_EQ(r.prev_fptr, S1);
    EXPECT_EQ(r.parent_link, S1);
    EXPECT_EQ(r.next_fptr, 0);
    EXPECT_EQ(r.lev, 1);

    // Each table keeps its 50 old entries (their offsets moved with the
    // records) followed by 50 empty ones.
    _stMRRanks t;
    MR_LoadRanks(0, fd, &t);
    EXPECT_EQ(t.e[0].value, 5);
    EXPECT_EQ(t.e[0].fptr, S1);
    MR_LoadRanks(1, fd, &t);
    EXPECT_EQ(t.e[49].value, 3);
    EXPECT_EQ(t.e[49].fptr, S2);
    for (int k = 0; k < 3; ++k) {
        MR_LoadRanks(k, fd, &t);
        for (int i = 50; i < 100; ++i) EXPECT_TRUE(t.e[i].value == 0 && t.e[i].fptr == 0) << k << " " << i;
    }
    close(fd);

    long size = file_size("ID_OLD/MR_LIST.cgi");
    // The version is current now, so a second open does not upgrade again.
    fd = MR_Open(&board, &head);
    EXPECT_EQ(file_size("ID_OLD/MR_LIST.cgi"), size);
    close(fd);
}

TEST(ListFile, CountersRaiseTheStoredValues) {
    TempDir dir;
    StoreBoard b;
    b.append("one");
    _stMRRec r = b.load(S1);
    MR_IncReadCount(b.lfd, &b.head, &r, S1);
    MR_IncDownCount(b.lfd, &b.head, &r, S1);
    // Two votes of -3 and +5 leave vocount 2 and vovalue 2.
    MR_IncVoteCount(b.lfd, &b.head, &r, S1, -3);
    MR_IncVoteCount(b.lfd, &b.head, &r, S1, 5);
    _stMRRec stored = b.load(S1);
    EXPECT_EQ(stored.rdcount, 1);
    EXPECT_EQ(stored.dncount, 1);
    EXPECT_EQ(stored.vocount, 2);
    EXPECT_EQ(stored.vovalue, 2);
    // The caller's copy is left identical to the stored record.
    EXPECT_EQ(memcmp(&stored, &r, sizeof r), 0);
    MR_IncReadCount(b.lfd, &b.head, nullptr, S1);   // no record: nothing
    EXPECT_EQ(b.load(S1).rdcount, 1);

    MR_IncAccessCount(b.lfd, &b.head);
    EXPECT_EQ(b.head.account, 1);
    // A bad descriptor or a null header is skipped without a page, and the reload confirms the
    // stored count is still 1.
    MR_IncAccessCount(-1, &b.head);
    MR_IncAccessCount(b.lfd, nullptr);
    b.reload_head();
    EXPECT_EQ(b.head.account, 1);
    EXPECT_EQ(MR_LOCKED, 0);
}

// Two requests loaded the same record (and header) before either counted: both
// counts are kept, and each caller ends with the stored values.
TEST(ListFile, CountsFromStaleCopiesAreNotLost) {
    TempDir dir;
    StoreBoard b;
    b.append("one");
    b.append("two");
    _stMRRec first = b.load(S2), second = b.load(S2);
    _stMRHead h1 = b.head, h2 = b.head;
    // Both copies start with rdcount 0. The second call does not write 0 + 1; it counts from the
    // stored 1, and refreshes its copy to 2.
    MR_IncReadCount(b.lfd, &h1, &first, S2);
    MR_IncReadCount(b.lfd, &h2, &second, S2);
    EXPECT_EQ(b.load(S2).rdcount, 2);
    EXPECT_EQ(second.rdcount, 2);

    MR_IncVoteCount(b.lfd, &h1, &first, S2, 4);
    // The stored vote survives, so counting a download does not write second's whole outdated copy
    // back.
    MR_IncDownCount(b.lfd, &h2, &second, S2);   // second's copy has no vote yet
    _stMRRec stored = b.load(S2);
    EXPECT_EQ(stored.vocount, 1);
    EXPECT_EQ(stored.vovalue, 4);
    EXPECT_EQ(stored.dncount, 1);

    MR_IncAccessCount(b.lfd, &h1);
    MR_IncAccessCount(b.lfd, &h2);
    b.reload_head();
    EXPECT_EQ(b.head.account, 2);
    EXPECT_EQ(h2.account, 2);
    EXPECT_EQ(b.head.last_fptr, S2);   // the header's other fields are untouched
}

TEST(ListFile, CountsFromConcurrentProcessesAreNotLost) {
    TempDir dir;
    {
        StoreBoard b;
        b.append("one");
    }
    // Four processes with 25 rounds each should leave 100 reads and 100 accesses.
    const int procs = 4, each = 25;
    // Each child blocks reading the gate until every write end is closed. The read then returns 0
    // at end of file, so all children start together.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    pid_t pids[procs];
    for (int p = 0; p < procs; ++p) {
        pids[p] = fork();
        ASSERT_GE(pids[p], 0);
        if (pids[p] == 0) {
            int rc = 0;
            // The child's own copy of the write end must be closed first, or its read could never
            // reach end of file.
            close(gate[1]);
            try {
                StoreBoard b;   // own descriptor, own header and record copies
                _stMRRec r = b.load(S1);
                char c;
                if (read(gate[0], &c, 1) != 0) rc = 2;   // all start together
                for (int i = 0; i < each; ++i) {
                    MR_IncReadCount(b.lfd, &b.head, &r, S1);
                    MR_IncAccessCount(b.lfd, &b.head);
                }
            } catch (const MsgRaised&) {
                rc = 1;
            }
            // _exit ends the child at once with rc as its only report, without running the test
            // framework's exit handling.
            _exit(rc);
        }
    }
    // The parent closes its write end only after every fork, which releases all children at once.
    close(gate[0]);
    close(gate[1]);
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    StoreBoard b;
    EXPECT_EQ(b.load(S1).rdcount, procs * each);
    EXPECT_EQ(b.head.account, procs * each);
}
