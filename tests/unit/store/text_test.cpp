// The text file: layout of new files and records, in-place replacement versus
// append, output modes and cuts, search, upgrades of older layouts, damaged
// references and the lock order of the upgrade.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "hand_board.h"
#include "lock_probe.h"
#include "store/mrlist.h"
#include "store/mrtext.h"
#include "testutil.h"
#include "util/fileblock.h"

namespace {

int32_t i32_at(const std::string& data, long off) {
    int32_t v;
    memcpy(&v, data.data() + off, 4);
    return v;
}

std::string i32_bytes(int32_t v) { return std::string((const char*)&v, 4); }

// A text record as stored: boundary marker, length, owner, body.
std::string text_record(const std::string& body, int32_t owner = 0) {
    std::string marker = ">>--<<k68a12n14gm>>--<<";
    marker.resize(24, '\0');
    return marker + i32_bytes((int32_t)body.size()) + i32_bytes(owner) + body;
}

// An in-memory output stream, released even when the code under test ends
// with a message.
struct MemOut {
    char* buf = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buf, &size);
    ~MemOut() {
        if (f) fclose(f);
        free(buf);
    }
    std::string text() {
        fflush(f);
        return std::string(buf, size);
    }
};

// A board with its text file open and one post whose body is `body`.
struct TextBoard {
    HandBoard hb;
    int tfd;
    _stMRRec rec;
    explicit TextBoard(const std::string& body = "") {
        tfd = TX_FileOpen(hb.lfd, &hb.board);
        rec = hb.load(hb.add());
        if (!body.empty()) TX_TxtAppend(tfd, hb.lfd, &hb.board, &rec, body.data(), (long)body.size());
    }
    ~TextBoard() {
        if (tfd != -1) close(tfd);
    }
    std::string file() { return read_file(hb.path(MR_PATH_TEXT)); }
    std::string put(int mode, int limit) {
        MemOut m;
        TX_PutText(tfd, hb.lfd, &hb.board, &rec, mode, limit, m.f);
        return m.text();
    }
};

struct BannerOff {
    bool saved = IS_PutM;
    BannerOff() { IS_PutM = false; }
    ~BannerOff() { IS_PutM = saved; }
};

}  // namespace

TEST(TextFile, NewFileHasLeadByteAndHeaderOnly) {
    HandBoard hb;
    int tfd = TX_FileOpen(hb.lfd, &hb.board);
    ASSERT_NE(tfd, -1);
    std::string data = read_file(hb.path(MR_PATH_TEXT));
    std::string expected(49, '\0');
    memcpy(&expected[1], "MRT1.01", 7);
    EXPECT_EQ(data, expected);
    EXPECT_EQ(file_mode(hb.path(MR_PATH_TEXT)), 0600);
    // Opening again leaves it as it is.
    int again = TX_FileOpen(hb.lfd, &hb.board);
    EXPECT_EQ(read_file(hb.path(MR_PATH_TEXT)), expected);
    close(again);
    close(tfd);
}

TEST(TextFile, EmptyFileLeftByInterruptedCreationGetsItsHeader) {
    HandBoard hb;
    write_file(hb.path(MR_PATH_TEXT), "");
    // A live post without a body must not be touched as by an upgrade.
    _stMRRec rec = hb.load(hb.add());
    int tfd = TX_FileOpen(hb.lfd, &hb.board);
    EXPECT_EQ(file_size(hb.path(MR_PATH_TEXT)), 49);
    EXPECT_EQ(hb.load(rec.fptr).text_fptr, 0);
    close(tfd);
}

TEST(TextFile, AppendWritesRecordHeaderAndBody) {
    TextBoard tb("a\r\nb");
    EXPECT_EQ(tb.rec.text_fptr, 49);
    EXPECT_EQ(tb.rec.txtbyte, 4);
    EXPECT_EQ(tb.rec.txtline, 2);
    std::string data = tb.file();
    ASSERT_EQ(data.size(), 85u);
    EXPECT_EQ(data.substr(49, 23), ">>--<<k68a12n14gm>>--<<");
    EXPECT_EQ(data[72], '\0');
    EXPECT_EQ(i32_at(data, 49 + 24), 4);
    EXPECT_EQ(i32_at(data, 49 + 28), tb.rec.fptr);
    EXPECT_EQ(data.substr(81), "a\r\nb");
}

TEST(TextFile, LineCountStopsAtTheBodyLength) {
    TextBoard tb;
    // Only the first 3 bytes are the body; the CR after them is not counted.
    const char data[] = "x\ry\rz";
    TX_TxtAppend(tb.tfd, tb.hb.lfd, &tb.hb.board, &tb.rec, data, 3);
    EXPECT_EQ(tb.rec.txtbyte, 3);
    EXPECT_EQ(tb.rec.txtline, 2);
}

TEST(TextFile, ReplacementInPlaceWhenItFitsElseAppended) {
    TextBoard tb("a\r\nb");
    TX_TxtUpdate(tb.tfd, tb.hb.lfd, &tb.hb.board, &tb.rec, "xyz", 3);
    std::string data = tb.file();
    EXPECT_EQ(data.size(), 85u);
    EXPECT_EQ(data.substr(81, 3), "xyz");
    EXPECT_EQ(i32_at(data, 49 + 24), 4);  // the record keeps its room
    EXPECT_EQ(tb.rec.text_fptr, 49);
    EXPECT_EQ(tb.rec.txtbyte, 3);
    EXPECT_EQ(tb.rec.txtline, 1);

    // Back to 4 bytes still fits the room of the record.
    TX_TxtUpdate(tb.tfd, tb.hb.lfd, &tb.hb.board, &tb.rec, "1\r\n2", 4);
    EXPECT_EQ(tb.rec.text_fptr, 49);
    EXPECT_EQ(tb.file().size(), 85u);

    TX_TxtUpdate(tb.tfd, tb.hb.lfd, &tb.hb.board, &tb.rec, "0123456789", 10);
    data = tb.file();
    EXPECT_EQ(tb.rec.text_fptr, 85);
    EXPECT_EQ(tb.rec.txtbyte, 10);
    EXPECT_EQ(data.size(), 85u + 32 + 10);
    EXPECT_EQ(i32_at(data, 85 + 24), 10);
    EXPECT_EQ(data.substr(117), "0123456789");
    EXPECT_EQ(data.substr(81, 4), "1\r\n2");  // the old record stays as dead space
}

TEST(TextFile, ReplacingAPostWithoutBodyAppends) {
    TextBoard tb;
    TX_TxtUpdate(tb.tfd, tb.hb.lfd, &tb.hb.board, &tb.rec, "hello", 5);
    EXPECT_EQ(tb.rec.text_fptr, 49);
    EXPECT_EQ(tb.rec.txtbyte, 5);
    EXPECT_EQ(tb.file().substr(81), "hello");
}

TEST(TextFile, ReplacementNeverOverwritesThroughAReferenceThatIsNoRecord) {
    TextBoard tb("first body");
    _stMRRec other = tb.hb.load(tb.hb.add());
    TX_TxtAppend(tb.tfd, tb.hb.lfd, &tb.hb.board, &other, "second body", 11);
    // A damaged reference that does not point at a record header: an in-place
    // write would land inside the first body.
    tb.rec.text_fptr = 55;
    tb.rec.txtbyte = 3;
    TX_TxtUpdate(tb.tfd, tb.hb.lfd, &tb.hb.board, &tb.rec, "XY", 2);
    std::string data = tb.file();
    EXPECT_EQ(data.substr(81, 10), "first body");
    EXPECT_EQ(data.substr(other.text_fptr + 32, 11), "second body");
    EXPECT_EQ(tb.rec.text_fptr, (int32_t)data.size() - 32 - 2);
    EXPECT_EQ(data.substr(tb.rec.text_fptr + 32), "XY");
}

TEST(TextFile, OutputModes) {
    BannerOff quiet;
    struct Case {
        std::string body;
        int mode;
        std::string out;
    } cases[] = {
        {"x   y", 2, "x &nbsp;&nbsp;y"},
        {"a\r\nb", 2, "a<br>b"},
        {"a\rb\n<&", 2, "a\rb\n<&"},  // a lone CR or LF and markup pass unchanged
        {" lead", 2, " lead"},
        {"a\r\n\r\nb", 2, "a<br><br>b"},
        {"x   y\r\n<b>", 0, "x   y\r\n<b>"},
        {"x   y\r\n<b>", 1, "x   y\r\n<b>"},
    };
    for (const Case& c : cases) {
        TextBoard tb(c.body);
        EXPECT_EQ(tb.put(c.mode, 0), c.out) << "body " << c.body << " mode " << c.mode;
    }
}

TEST(TextFile, LimitCutsWithoutSplittingACharacter) {
    BannerOff quiet;
    struct Case {
        std::string body;
        int limit;
        std::string out;
    } cases[] = {
        {"abcd\xB3\xAA\xB4\xD9\xB6\xF3", 5, "abcd"},  // the 5th byte starts a character
        {"abcd\xB3\xAA\xB4\xD9\xB6\xF3", 6, "abcd\xB3\xAA"},
        {"ab\xB0\xA1\xB3\xAA", 3, "ab"},
        {"ab\xB0\xA1\xB3\xAA", 4, "ab\xB0\xA1"},
        {"abcdef", 3, "abc"},
        {"abcdef", 6, "abcdef"},
        {"abcdef", 0, "abcdef"},
        {"abcdef", 100, "abcdef"},
    };
    for (const Case& c : cases) {
        TextBoard tb(c.body);
        EXPECT_EQ(tb.put(0, c.limit), c.out) << "limit " << c.limit;
        EXPECT_EQ(tb.put(2, c.limit), c.out) << "mode 2, limit " << c.limit;
    }
    // In mode 2 a CR LF split by the cut is not turned into a break.
    TextBoard tb("ab\r\ncd");
    EXPECT_EQ(tb.put(2, 3), "ab\r");
}

TEST(TextFile, BannerFollowsTheBodyOnlyWhenEnabled) {
    TextBoard tb("body");
    IS_PutM = true;
    std::string with = tb.put(2, 0);
    EXPECT_EQ(with.rfind("body", 0), 0u);
    EXPECT_GT(with.size(), 4u);
    EXPECT_NE(with.find("<!--"), std::string::npos);
    IS_PutM = false;
    EXPECT_EQ(tb.put(2, 0), "body");
    IS_PutM = true;
}

TEST(TextFile, NothingWrittenForFreeSlotEmptyBodyOrNoBoard) {
    TextBoard tb("body");
    IS_PutM = true;
    _stMRRec saved = tb.rec;
    tb.rec.serial = 0;
    EXPECT_EQ(tb.put(2, 0), "");
    tb.rec = saved;
    tb.rec.txtbyte = 0;
    EXPECT_EQ(tb.put(2, 0), "");
    tb.rec = saved;
    MemOut m;
    TX_PutText(tb.tfd, tb.hb.lfd, nullptr, &tb.rec, 2, 0, m.f);
    EXPECT_EQ(m.text(), "");
    EXPECT_FALSE(TX_TextSearch(tb.tfd, tb.hb.lfd, nullptr, &tb.rec, "body"));
}

TEST(TextFile, SearchComparesBytesExactly) {
    TextBoard tb("xx abc\r\nyy \xB0\xA1\xB3\xAA");
    struct Case {
        const char* pattern;
        bool found;
    } cases[] = {
        {"abc", true}, {"Abc", false}, {"ABC", false}, {"c\r\ny", true},
        {"\xB0\xA1\xB3\xAA", true}, {"\xB3\xAA\xB3", false}, {"yy \xB0", true}, {"zz", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TX_TextSearch(tb.tfd, tb.hb.lfd, &tb.hb.board, &tb.rec, c.pattern), c.found)
            << c.pattern;
}

TEST(TextFile, GetTextReadsHeaderAndBody) {
    TextBoard tb("hello");
    _stMRTxtRHead hdr;
    char buf[16];
    ASSERT_TRUE(TX_GetText(tb.tfd, tb.hb.lfd, &tb.hb.board, &tb.rec, &hdr, buf, sizeof buf));
    EXPECT_STREQ(hdr.boundary, ">>--<<k68a12n14gm>>--<<");
    EXPECT_EQ(hdr.length, 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_FALSE(TX_GetText(tb.tfd, tb.hb.lfd, &tb.hb.board, &tb.rec, &hdr, buf, 4));
    EXPECT_FALSE(TX_GetText(-1, tb.hb.lfd, &tb.hb.board, &tb.rec, &hdr, buf, sizeof buf));
    // A body reaching past the end of the file is not read.
    tb.rec.txtbyte = 12;
    EXPECT_FALSE(TX_GetText(tb.tfd, tb.hb.lfd, &tb.hb.board, &tb.rec, &hdr, buf, sizeof buf));
}

TEST(TextFile, DamagedReferencesEndWithAMessageNotAStrayRead) {
    TextBoard tb("hello");
    _stMRRec good = tb.rec;
    struct Case {
        int32_t text_fptr;
        int32_t txtbyte;
    } cases[] = {
        {49, 1000000},     // body longer than the file
        {49, 0x7ffffff0},  // absurd length: no huge allocation
        {10, 3},           // inside the file header
        {100000, 3},       // beyond the end
    };
    for (const Case& c : cases) {
        tb.rec = good;
        tb.rec.text_fptr = c.text_fptr;
        tb.rec.txtbyte = c.txtbyte;
        EXPECT_MSG(tb.put(2, 0), 3480);
        EXPECT_MSG(TX_TextSearch(tb.tfd, tb.hb.lfd, &tb.hb.board, &tb.rec, "x"), 3740);
    }
}

TEST(TextFile, ClosedDescriptorMessages) {
    TextBoard tb("hello");
    EXPECT_MSG(TX_TxtAppend(-1, tb.hb.lfd, &tb.hb.board, &tb.rec, "x", 1), 3220);
    EXPECT_MSG(TX_TxtUpdate(-1, tb.hb.lfd, &tb.hb.board, &tb.rec, "x", 1), 3230);
    EXPECT_MSG(TX_PutText(-1, tb.hb.lfd, &tb.hb.board, &tb.rec, 2, 0, nullptr), 3460);
    EXPECT_MSG(TX_TextSearch(-1, tb.hb.lfd, &tb.hb.board, &tb.rec, "x"), 3720);
}

// Upgrades: the list holds a post with a body, a post without one and a free
// slot; the text file is written in the older layout byte by byte.
class TextUpgrade : public ::testing::Test {
protected:
    HandBoard hb;
    long with_body = 0, without_body = 0, freed = 0;

    void make_list(int32_t old_text_fptr, int32_t txtbyte) {
        with_body = hb.add();
        without_body = hb.add();
        freed = hb.add();
        _stMRRec r = hb.load(with_body);
        r.text_fptr = old_text_fptr;
        r.txtbyte = txtbyte;
        hb.save(r);
        // Make the third slot a free one: all zero but next_fptr.
        _stMRRec z;
        memset(&z, 0, sizeof z);
        z.fptr = (int32_t)freed;
        hb.save(z);
    }
    std::string slot(long fptr) { return read_file(hb.path(MR_PATH_LIST)).substr(fptr, 612); }
};

TEST_F(TextUpgrade, Version100IsShiftedByOneByte) {
    std::string head(48, '\0');
    memcpy(&head[0], "MRT1.00", 7);
    std::string old = head + text_record("old body");
    write_file(hb.path(MR_PATH_TEXT), old);
    make_list(48, 8);
    std::string free_before = slot(freed);

    int tfd = TX_FileOpen(hb.lfd, &hb.board);
    std::string data = read_file(hb.path(MR_PATH_TEXT));
    EXPECT_EQ(data.size(), old.size() + 1);
    EXPECT_EQ(data[0], '\0');
    EXPECT_EQ(data.substr(1, 8), std::string("MRT1.01\0", 8));
    EXPECT_EQ(data.substr(49), text_record("old body"));
    EXPECT_EQ(hb.load(with_body).text_fptr, 49);
    EXPECT_EQ(hb.load(without_body).text_fptr, 0);
    EXPECT_EQ(slot(freed), free_before);
    EXPECT_EQ(MR_LOCKED, 0);
    EXPECT_EQ(TX_LOCKED, 0);

    // Once only: opening again changes nothing.
    int again = TX_FileOpen(hb.lfd, &hb.board);
    EXPECT_EQ(read_file(hb.path(MR_PATH_TEXT)), data);
    EXPECT_EQ(hb.load(with_body).text_fptr, 49);
    close(again);

    IS_PutM = false;
    _stMRRec r = hb.load(with_body);
    MemOut m;
    TX_PutText(tfd, hb.lfd, &hb.board, &r, 0, 0, m.f);
    EXPECT_EQ(m.text(), "old body");
    IS_PutM = true;
    close(tfd);
}

TEST_F(TextUpgrade, FileWithoutHeaderIsShiftedBy49) {
    // Two records from offset 0; the first post's body is the second record.
    std::string old = text_record("zero") + text_record("second");
    write_file(hb.path(MR_PATH_TEXT), old);
    make_list(36, 6);
    int tfd = TX_FileOpen(hb.lfd, &hb.board);
    std::string data = read_file(hb.path(MR_PATH_TEXT));
    EXPECT_EQ(data.size(), old.size() + 49);
    std::string head(49, '\0');
    memcpy(&head[1], "MRT1.01", 7);
    EXPECT_EQ(data.substr(0, 49), head);
    EXPECT_EQ(data.substr(49), old);
    EXPECT_EQ(hb.load(with_body).text_fptr, 36 + 49);
    EXPECT_EQ(hb.load(without_body).text_fptr, 0);  // no body: still none
    close(tfd);
}

TEST_F(TextUpgrade, FileWithoutHeaderKeepsTheBodyStoredAtOffsetZero) {
    std::string old = text_record("zero");
    write_file(hb.path(MR_PATH_TEXT), old);
    make_list(0, 4);  // its body is the record at offset 0
    int tfd = TX_FileOpen(hb.lfd, &hb.board);
    EXPECT_EQ(hb.load(with_body).text_fptr, 49);
    EXPECT_EQ(hb.load(without_body).text_fptr, 0);
    close(tfd);
}

TEST_F(TextUpgrade, TakesTheListLockBeforeTheTextLock) {
    std::string head(48, '\0');
    memcpy(&head[0], "MRT1.00", 7);
    std::string old = head + text_record("old body");
    write_file(hb.path(MR_PATH_TEXT), old);
    make_list(48, 8);
    int saved_wait = LockFile_WaitMs;
    LockFile_WaitMs = 300;
    // Another process holds the text lock: the upgrade must already hold the
    // list lock while it waits for the text lock, and give up unchanged.
    bool list_held = watched_locked_during(hb.path(MR_PATH_TEXT), hb.path(MR_PATH_LIST), [&] {
        EXPECT_MSG(TX_FileOpen(hb.lfd, &hb.board), 3670);
    });
    LockFile_WaitMs = saved_wait;
    EXPECT_TRUE(list_held);
    EXPECT_EQ(read_file(hb.path(MR_PATH_TEXT)), old);
    EXPECT_EQ(hb.load(with_body).text_fptr, 48);
    UnLockFile(hb.lfd);
}
