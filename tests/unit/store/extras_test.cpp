/*
 * Covers three extras of the store: per-board rank tables, attachment files under the board's
 * UP_FILES directory, and reply mail passed to an external mail command. Rank tests change counts
 * in saved records and check that MR_UpdateRanks reads the counts from the file, keeps each table
 * in ascending order with the largest value last and lists a record at most once. Attachment tests
 * stage uploads as tmp/<n>/<name> and check the names MR_CopyFile chooses, replaces and deletes.
 * Mail tests point MIREL_SENDMAIL at a shell script that records its arguments and input, so the
 * exact message can be compared.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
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
// Offsets of the first three slots, 612 bytes apart. A list file holding no slots is 2457 bytes,
// as the first rank test checks, so slot 1 starts where that file ends.
constexpr long S1 = 2457, S2 = 2457 + 612, S3 = 2457 + 2 * 612;

// ---------------------------------------------------------------- ranks

_stMRRanks table(int kind, int lfd) {
    _stMRRanks t;
    MR_LoadRanks(kind, lfd, &t);
    return t;
}

// The count goes through MR_SaveRec because MR_UpdateRanks reads counts from the file. The pointer
// to member lets one helper set either rdcount or vocount.
void set_count(StoreBoard& b, long fptr, int32_t _stMRRec::*field, int32_t value) {
    _stMRRec r = b.load(fptr);
    r.*field = value;
    MR_SaveRec(b.lfd, &b.head, &r, fptr);
}
}  // namespace

// Tables 0 to 2 of a fresh board are all zero. Saving table 1 changes neither of the others and
// does not grow the list file.
TEST(Ranks, TablesStartEmptyAndRoundTrip) {
    TempDir dir;
    StoreBoard b;
    _stMRRanks zero;
    memset(&zero, 0, sizeof zero);
    for (int k = 0; k < 3; ++k) {
        _stMRRanks t = table(k, b.lfd);
        EXPECT_EQ(memcmp(&t, &zero, sizeof t), 0) << k;
    }
    _stMRRanks t = zero;
    // Entry 99 is the last of the 100, the place of the largest value.
    t.e[99] = {42, (int32_t)S1};
    MR_SaveRanks(1, b.lfd, &t);
    EXPECT_EQ(table(1, b.lfd).e[99].value, 42);
    for (int k : {0, 2}) {
        _stMRRanks other = table(k, b.lfd);
        EXPECT_EQ(memcmp(&zero, &other, sizeof zero), 0) << k;
    }
    EXPECT_EQ(file_size("ID_DEFAULT/MR_LIST.cgi"), 2457);

    // A bad descriptor or a kind outside 0..2 raises 3040 on load; a save with a bad descriptor
    // raises 3060.
    EXPECT_MSG(MR_LoadRanks(0, -1, &t), 3040);
    EXPECT_MSG(MR_LoadRanks(3, b.lfd, &t), 3040);
    EXPECT_MSG(MR_SaveRanks(0, -1, &t), 3060);
}

// Ties on value are ordered by fptr. The INT32_MIN against INT32_MAX pair must still give a
// negative sign, which a plain subtraction of the two would not.
TEST(Ranks, CompareOrdersByValueAscending) {
    struct {
        _stMRRankEntry a, b;
        int sign;
    } cases[] = {
        {{1, 9}, {2, 1}, -1}, {{5, 1}, {-5, 1}, 1}, {{3, 2}, {3, 7}, -1}, {{3, 7}, {3, 7}, 0},
        {{-2147483647 - 1, 0}, {2147483647, 0}, -1},
    };
    for (auto& c : cases) {
        // (r > 0) - (r < 0) maps any result to -1, 0 or 1, so only the sign is compared.
        int r = qsort_comp(&c.a, &c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a.value << " " << c.b.value;
    }
}

TEST(Ranks, UpdateKeepsTheLargestCountsInOrder) {
    TempDir dir;
    StoreBoard b;
    b.append("one");
    b.append("two");
    b.append("three");
    set_count(b, S1, &_stMRRec::rdcount, 5);
    set_count(b, S2, &_stMRRec::rdcount, 3);
    for (long f : {S1, S2, S3}) {
        // The copy passed in has zero counts. Ranks follow the file, so S1 (5 reads) and S2 (3
        // reads) enter the table, and S3, with none, does not.
        _stMRRec r = make_record("stale");   // counts come from the file, not this copy
        r.fptr = (int32_t)f;
        MR_UpdateRanks(0, b.lfd, &r);
    }
    _stMRRanks t = table(0, b.lfd);
    EXPECT_EQ(t.e[98].value, 3);
    EXPECT_EQ(t.e[98].fptr, S2);
    EXPECT_EQ(t.e[99].value, 5);
    EXPECT_EQ(t.e[99].fptr, S1);
    EXPECT_EQ(t.e[97].fptr, 0);   // a record with no reads does not enter

    // A record already ranked moves to its new place; it never appears twice.
    set_count(b, S2, &_stMRRec::rdcount, 9);
    // After S2 is raised to 9 it takes entry 99 and S1 drops to 98; its old entry is not kept
    // beside the new one.
    _stMRRec r = b.load(S2);
    MR_UpdateRanks(0, b.lfd, &r);
    t = table(0, b.lfd);
    EXPECT_EQ(t.e[99].fptr, S2);
    EXPECT_EQ(t.e[99].value, 9);
    EXPECT_EQ(t.e[98].fptr, S1);
    EXPECT_EQ(t.e[97].fptr, 0);
    EXPECT_EQ(table(1, b.lfd).e[99].fptr, 0);   // other tables untouched

    // A full table: a larger count displaces the smallest entry, a smaller one
    // changes nothing.
    _stMRRanks full;
    // Values 10 to 109 already in ascending order, with fptrs that match no slot of this board.
    for (int i = 0; i < 100; ++i) full.e[i] = {10 + i, (int32_t)(100000 + i * 612)};
    MR_SaveRanks(2, b.lfd, &full);
    set_count(b, S3, &_stMRRec::vocount, 50);
    r = b.load(S3);
    MR_UpdateRanks(2, b.lfd, &r);
    t = table(2, b.lfd);
    // The count 50 displaces the smallest value, 10, so entry 0 becomes 11; the table stays sorted
    // and holds S3 exactly once.
    EXPECT_EQ(t.e[0].value, 11);
    for (int i = 1; i < 100; ++i) EXPECT_LE(t.e[i - 1].value, t.e[i].value);
    int found = 0;
    for (auto& e : t.e) found += e.fptr == S3 && e.value == 50;
    EXPECT_EQ(found, 1);

    // A count of 5 is below the smallest ranked value, 11, so the table must stay byte for byte
    // the same.
    set_count(b, S1, &_stMRRec::vocount, 5);
    r = b.load(S1);
    _stMRRanks before = table(2, b.lfd);
    MR_UpdateRanks(2, b.lfd, &r);
    t = table(2, b.lfd);
    EXPECT_EQ(memcmp(&t, &before, sizeof t), 0);
    // MR_LOCKED back at 0 shows that the lock taken by each update was released.
    EXPECT_EQ(MR_LOCKED, 0);
}

// ---------------------------------------------------------- attachments

namespace {
// An upload as the CGI library leaves it: tmp/<n>/<client's name>.
std::string upload(const std::string& name, const std::string& data) {
    // The static counter gives each upload its own directory, so two uploads with one name don't
    // collide; mkdir on an existing directory fails harmlessly.
    static int n = 0;
    std::string d = "tmp/" + std::to_string(++n);
    mkdir("tmp", 0700);
    mkdir(d.c_str(), 0700);
    write_file(d + "/" + name, data);
    return d + "/" + name;
}

const std::string UP = "ID_DEFAULT/UP_FILES/";
}  // namespace

// photo.jpg and photo(1).jpg are taken, so the copy gets the first free number, 2, placed before
// the extension. The size 5 comes from the upload, and the copy is made with mode 0644.
TEST(Attach, TakenNamesGetTheNextNumber) {
    TempDir dir;
    StoreBoard b;
    write_file(UP + "photo.jpg", "x");
    write_file(UP + "photo(1).jpg", "y");
    _stMRRec r = make_record("t");
    MR_CopyFile(0, &b.board, &r, upload("photo.jpg", "12345").c_str());
    EXPECT_STREQ(r.file, "photo(2).jpg");
    EXPECT_EQ(r.filebyte, 5);
    EXPECT_EQ(read_file(UP + "photo(2).jpg"), "12345");
    EXPECT_EQ(file_mode(UP + "photo(2).jpg"), 0644);

    // The second attachment uses its own fields; names without an extension
    // are numbered at the end.
    write_file(UP + "readme", "z");
    // Attachment index 1 fills exfile and exfilebyte and leaves file, which index 0 set, as it
    // was.
    MR_CopyFile(1, &b.board, &r, upload("readme", "abc").c_str());
    EXPECT_STREQ(r.exfile, "readme(1)");
    EXPECT_EQ(r.exfilebyte, 3);
    EXPECT_STREQ(r.file, "photo(2).jpg");

    MR_CopyFile(0, &b.board, &r, nullptr);   // no upload: nothing
    EXPECT_STREQ(r.file, "photo(2).jpg");
}

// MR_SeqAttachName writes at most 92 characters plus the terminator into a 93-byte buffer. For 88
// a's plus ".jpg" (92), "(1)" needs 3 more, so the stem is cut to 85. For 92 b's, "(4000000000)"
// takes 12, leaving 80. The last dot starts the extension: a.b.tar gives a.b(12).tar.
TEST(Attach, NumberedNamesFitTheField) {
    const std::string ko = "가나다라마바사아자차카타파하";   // 14 two-byte characters
    std::string long_ko;
    while (long_ko.size() < 90) long_ko += ko;
    struct {
        std::string base;
        long seq;
        std::string expect;   // empty: only the checks below
    } cases[] = {
        {"photo.jpg", 1, "photo(1).jpg"},
        {"readme", 3, "readme(3)"},
        {"a.b.tar", 12, "a.b(12).tar"},
        {std::string(88, 'a') + ".jpg", 1, std::string(85, 'a') + "(1).jpg"},
        {std::string(92, 'b'), 4000000000L, std::string(80, 'b') + "(4000000000)"},
        {"x." + std::string(90, 'e'), 7, ""},
        {long_ko + ".txt", 1, ""},
    };
    for (auto& c : cases) {
        char out[93];
        MR_SeqAttachName(out, c.base.c_str(), c.seq);
        std::string got = out;
        EXPECT_LE(got.size(), 92u) << c.base;
        // Empty expectations only check the length limit and that the number appears.
        if (!c.expect.empty()) {
            EXPECT_EQ(got, c.expect);
        }
        EXPECT_NE(got.find("(" + std::to_string(c.seq) + ")"), std::string::npos) << got;
    }
    // The Korean name is shortened by whole characters and keeps its extension.
    char out[93];
    MR_SeqAttachName(out, (long_ko + ".txt").c_str(), 1);
    std::string got = out;
    size_t paren = got.find("(1).txt");
    ASSERT_NE(paren, std::string::npos);
    EXPECT_EQ(paren + 7, got.size());
    // Every character before the cut takes two bytes, so an even position means no character was
    // split.
    EXPECT_EQ(paren % 2, 0u);
    EXPECT_EQ(got.substr(0, paren), long_ko.substr(0, paren));
}

// The 88-character stem plus ".png" is taken, so the number forces a cut to 85. The 120-character
// name has no extension and no clash, so it is only cut to 92.
TEST(Attach, LongUploadNameIsStoredWithinTheField) {
    TempDir dir;
    StoreBoard b;
    std::string name = std::string(88, 'n') + ".png";
    write_file(UP + name, "old");
    _stMRRec r = make_record("t");
    MR_CopyFile(0, &b.board, &r, upload(name, "new").c_str());
    EXPECT_EQ(std::string(r.file), std::string(85, 'n') + "(1).png");
    EXPECT_EQ(read_file(UP + r.file), "new");

    // A client name longer than the field is cut to 92 characters.
    MR_CopyFile(1, &b.board, &r, upload(std::string(120, 'q'), "q").c_str());
    EXPECT_EQ(std::string(r.exfile), std::string(92, 'q'));
}

// MR_AttachSeqMax limits the numbers tried. With 1 to 3 all taken, MR_CopyFile raises message 0
// and the field stays empty. The limit is restored before the last check so it cannot carry into
// other tests.
TEST(Attach, SearchForAFreeNameIsBounded) {
    TempDir dir;
    StoreBoard b;
    long saved = MR_AttachSeqMax;
    MR_AttachSeqMax = 3;
    write_file(UP + "a.txt", "");
    for (int i = 1; i <= 3; ++i) write_file(UP + "a(" + std::to_string(i) + ").txt", "");
    _stMRRec r = make_record("t");
    EXPECT_MSG(MR_CopyFile(0, &b.board, &r, upload("a.txt", "data").c_str()), 0);
    MR_AttachSeqMax = saved;
    EXPECT_STREQ(r.file, "");
}

// The same name comes back without a number because the old file was deleted before the name was
// chosen. An upload under another name also removes the old file.
TEST(Attach, ReplacementDeletesTheOldFileFirst) {
    TempDir dir;
    StoreBoard b;
    _stMRRec r = make_record("t");
    MR_CopyFile(0, &b.board, &r, upload("photo.jpg", "first").c_str());
    ASSERT_STREQ(r.file, "photo.jpg");
    MR_CopyFile(0, &b.board, &r, upload("photo.jpg", "second!").c_str());
    EXPECT_STREQ(r.file, "photo.jpg");   // the old file was gone before the name was chosen
    EXPECT_EQ(r.filebyte, 7);
    EXPECT_EQ(read_file(UP + "photo.jpg"), "second!");
    EXPECT_FALSE(file_exists(UP + "photo(1).jpg"));

    MR_CopyFile(0, &b.board, &r, upload("other.gif", "gif").c_str());
    EXPECT_STREQ(r.file, "other.gif");
    EXPECT_FALSE(file_exists(UP + "photo.jpg"));
}

// A zero-byte upload is neither copied nor recorded. When it replaces an attachment, the old file
// is deleted and both the name and the size are cleared.
TEST(Attach, EmptyUploadsAreNotRecorded) {
    TempDir dir;
    StoreBoard b;
    _stMRRec r = make_record("t");
    MR_CopyFile(0, &b.board, &r, upload("empty.txt", "").c_str());
    EXPECT_STREQ(r.file, "");
    EXPECT_EQ(r.filebyte, 0);
    EXPECT_FALSE(file_exists(UP + "empty.txt"));

    // Replacing with an empty upload: the old file is deleted, so the record
    // must not keep naming it.
    MR_CopyFile(1, &b.board, &r, upload("old.txt", "old data").c_str());
    ASSERT_STREQ(r.exfile, "old.txt");
    MR_CopyFile(1, &b.board, &r, upload("new.txt", "").c_str());
    EXPECT_FALSE(file_exists(UP + "old.txt"));
    EXPECT_FALSE(file_exists(UP + "new.txt"));
    EXPECT_STREQ(r.exfile, "");
    EXPECT_EQ(r.exfilebyte, 0);

    // A missing upload behaves the same.
    MR_CopyFile(0, &b.board, &r, "tmp/none/missing.txt");
    EXPECT_STREQ(r.file, "");
}

// Paths ending in "..", "." or a slash, and the empty path, give no usable base name. In each case
// the existing attachment and its file are kept.
TEST(Attach, UnusableBaseNamesLeaveTheRecordAlone) {
    TempDir dir;
    StoreBoard b;
    _stMRRec r = make_record("t");
    MR_CopyFile(0, &b.board, &r, upload("keep.txt", "keep").c_str());
    mkdir("tmp/x", 0700);
    for (const char* path : {"tmp/x/..", "tmp/x/.", "tmp/x/", ""}) {
        MR_CopyFile(0, &b.board, &r, path);
        EXPECT_STREQ(r.file, "keep.txt") << path;
        EXPECT_EQ(read_file(UP + "keep.txt"), "keep");
    }
}

// MR_DelFile clears the name but leaves the byte count. A second delete of an empty name does
// nothing, and a stored name with a parent step removes nothing outside UP_FILES.
TEST(Attach, DeleteRemovesTheFileAndTheName) {
    TempDir dir;
    StoreBoard b;
    _stMRRec r = make_record("t");
    MR_CopyFile(0, &b.board, &r, upload("a.txt", "aaaa").c_str());
    MR_CopyFile(1, &b.board, &r, upload("b.txt", "bb").c_str());
    MR_DelFile(0, &b.board, &r);
    EXPECT_STREQ(r.file, "");
    EXPECT_EQ(r.filebyte, 4);   // the size stays as it was
    EXPECT_FALSE(file_exists(UP + "a.txt"));
    EXPECT_TRUE(file_exists(UP + "b.txt"));
    MR_DelFile(1, &b.board, &r);
    EXPECT_FALSE(file_exists(UP + "b.txt"));
    MR_DelFile(1, &b.board, &r);   // nothing named: nothing happens

    // A stored name that leaves the directory is never followed.
    write_file("ID_DEFAULT/MR_keep", "k");
    copy_field(r.file, sizeof r.file, "../MR_keep");
    MR_DelFile(0, &b.board, &r);
    EXPECT_TRUE(file_exists("ID_DEFAULT/MR_keep"));
}

// ------------------------------------------------------------ reply mail

namespace {
// Points MIREL_SENDMAIL at a script that writes its arguments and input to
// files beside it, and sets the server's name and port.
class Mail : public ::testing::Test {
protected:
    // The script finds its own directory through dirname "$0". It writes each argument on its own
    // line to args and its standard input to mail. SERVER_NAME and SERVER_PORT feed the links in
    // the message.
    void SetUp() override {
        script = dir.path() + "/sendmail.sh";
        write_file(script,
                   "#!/bin/sh\n"
                   "d=$(dirname \"$0\")\n"
                   "printf '%s\\n' \"$@\" > \"$d/args\"\n"
                   "cat > \"$d/mail\"\n");
        chmod(script.c_str(), 0755);
        setenv("MIREL_SENDMAIL", script.c_str(), 1);
        setenv("SERVER_NAME", "www.example.com", 1);
        setenv("SERVER_PORT", "8080", 1);
        saved_cgi = pCGINAME;
        pCGINAME = "mirel.cgi";
        board = make_board_entry("DEFAULT");
        reply = make_record("Re: hello", "kim", "kim@example.com");
        // The reply's slot S2 is the second slot, which the links show as fno=2.
        reply.fptr = (int32_t)S2;
    }
    void TearDown() override {
        unsetenv("MIREL_SENDMAIL");
        unsetenv("SERVER_NAME");
        unsetenv("SERVER_PORT");
        pCGINAME = saved_cgi;
    }
    std::string mail() { return read_file(dir.path() + "/mail"); }
    // The mail file exists only once the script has run, so its absence means nothing was sent.
    bool sent() { return file_exists(dir.path() + "/mail"); }
    // The header lines, up to the first empty line.
    std::string header() { return mail().substr(0, mail().find("\n\n") + 1); }

    TempDir dir;
    std::string script;
    const char* saved_cgi = nullptr;
    _stIDRec board;
    _stMRRec reply;
};
}  // namespace

TEST_F(Mail, TextWrittenToTheMailCommand) {
    MR_SendMail("lee@example.org", &board, &reply, "body line\nsecond", nullptr, nullptr);
    // With -i and -t the command takes the recipients from the header lines.
    EXPECT_EQ(read_file(dir.path() + "/args"), "-i\n-t\n");
    // Port 8080 is kept in the host part of both links, which are built from SERVER_NAME,
    // SERVER_PORT and pCGINAME.
    EXPECT_EQ(mail(),
              "Subject: Re: hello\n"
              "From: \"kim\" <kim@example.com>\n"
              "Reply-To: \"lee@example.org\" <lee@example.org>\n"
              "To: lee@example.org\n"
              "Organization: Ostrel Korea.\n"
              "X-Mailer: Mirel Version 4.33\n"
              "\n"
              "+Reply Mail from Mirel\n"
              "-- [Information]\n"
              " Name.....: kim (mailto:kim@example.com)\n"
              " Title....: Re: hello\n"
              " ToView...: http://www.example.com:8080/mirel.cgi?type=view&id=DEFAULT&fno=2\n"
              " ToReply..: http://www.example.com:8080/mirel.cgi?type=reply&id=DEFAULT&fno=2\n"
              "-- [ Contents ] ----------------------------------------------------------\n"
              "body line\nsecond\n"
              "---[ End ] ---------------------------------------------------------------\n"
              "이상 Mirel가 보내 드립니다.");
}

// Port 80 is left out of the link. An attachment adds a File line with its size in kbytes: 1500
// bytes show as 1.
TEST_F(Mail, PortEightyAndAttachmentLine) {
    setenv("SERVER_PORT", "80", 1);
    pCGINAME = "/cgi-bin/mirel.cgi";
    copy_field(reply.file, sizeof reply.file, "photo.jpg");
    reply.filebyte = 1500;
    MR_SendMail("lee@example.org", &board, &reply, nullptr, nullptr, nullptr);
    std::string m = mail();
    EXPECT_NE(m.find(" ToView...: http://www.example.com/cgi-bin/mirel.cgi?type=view&id=DEFAULT&fno=2\n"),
              std::string::npos);
    EXPECT_NE(m.find(" File.: http://www.example.com/cgi-bin/mirel.cgi?type=dnfile&id=DEFAULT&fno=2 "
                     "(1 kbytes)\n-- [ Contents ]"),
              std::string::npos);
    // With no text, the contents block holds only an empty line.
    EXPECT_NE(m.find("-\n\n---[ End ]"), std::string::npos);   // no text: an empty line
}

// The title and name are cut at their first line break and the name loses its quote; an email
// holding a line break is dropped whole, leaving empty angle brackets.
TEST_F(Mail, VisitorTextCannotAddHeaderLines) {
    copy_field(reply.title, sizeof reply.title, "hi\r\nBcc: evil@example.net");
    copy_field(reply.name, sizeof reply.name, "a\"b\nCc: c@example.net");
    copy_field(reply.email, sizeof reply.email, "kim@example.com\nBcc: e@example.net");
    MR_SendMail("lee@example.org", &board, &reply, "text", nullptr, nullptr);
    std::string h = header();
    EXPECT_EQ(h,
              "Subject: hi\n"
              "From: \"ab\" <>\n"
              "Reply-To: \"lee@example.org\" <lee@example.org>\n"
              "To: lee@example.org\n"
              "Organization: Ostrel Korea.\n"
              "X-Mailer: Mirel Version 4.33\n");
}

// Empty, multiline, comma-separated, display-name and domainless recipients are refused before the
// command runs, as is null.
TEST_F(Mail, UnusableRecipientSendsNothing) {
    for (const char* to : {"", "lee@example.org\r\nBcc: x@example.net", "lee@example.org, x@example.net",
                           "\"x\" <lee@example.org>", "nobody"}) {
        MR_SendMail(to, &board, &reply, "text", nullptr, nullptr);
        EXPECT_FALSE(sent()) << to;
    }
    MR_SendMail(nullptr, &board, &reply, "text", nullptr, nullptr);
    EXPECT_FALSE(sent());
}

// An address needs exactly one @, a non-empty local part and a domain with an inner dot that
// neither starts nor ends it. Whitespace, control bytes, quotes, angle brackets, commas,
// semicolons and non-ASCII bytes fail; apostrophe and plus pass.
TEST(MailAddress, PlausibleForms) {
    struct {
        const char* addr;
        bool ok;
    } cases[] = {
        {"lee@example.org", true},     {"o'brien+tag@mail.example.co.kr", true},
        {"a@b.c", true},               {"", false},
        {"lee", false},                {"@example.org", false},
        {"lee@", false},               {"lee@localhost", false},
        {"lee@.org", false},           {"lee@example.", false},
        {"a@b@example.org", false},    {"lee @example.org", false},
        {"lee@example.org\n", false},  {"lee@exa\rmple.org", false},
        {"\"lee\"@example.org", false}, {"<lee@example.org>", false},
        {"a@example.org,b@example.org", false}, {"lee@exam\tple.org", false},
        {"lee;x@example.org", false},  {"\xb0\xa1@example.org", false},
    };
    for (auto& c : cases) EXPECT_EQ(MR_MailAddressOk(c.addr), c.ok) << c.addr;
    EXPECT_FALSE(MR_MailAddressOk(nullptr));
}

// A program that does not exist raises message 0 and prints a not-found line, which is why output
// is captured and the exception caught here by hand. A script that exists but cannot be run also
// raises 0 and sends nothing. An unset or empty MIREL_SENDMAIL falls back to /usr/sbin/sendmail.
TEST_F(Mail, MissingOrUnusableProgramIsReported) {
    setenv("MIREL_SENDMAIL", "/nonexistent/sendmail", 1);
    EXPECT_STREQ(MR_SendMailProgram(), "/nonexistent/sendmail");
    ::testing::internal::CaptureStdout();
    int raised = -1;
    try {
        MR_SendMail("lee@example.org", &board, &reply, "text", nullptr, nullptr);
    } catch (const MsgRaised& m) {
        raised = m.no;
    }
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(raised, 0);
    EXPECT_NE(out.find("SendMail(/nonexistent/sendmail) not found."), std::string::npos);

    chmod(script.c_str(), 0644);   // present but not executable
    setenv("MIREL_SENDMAIL", script.c_str(), 1);
    UseThrowingExit();
    EXPECT_MSG(MR_SendMail("lee@example.org", &board, &reply, "text", nullptr, nullptr), 0);
    EXPECT_FALSE(sent());

    unsetenv("MIREL_SENDMAIL");
    EXPECT_STREQ(MR_SendMailProgram(), "/usr/sbin/sendmail");
    setenv("MIREL_SENDMAIL", "", 1);
    EXPECT_STREQ(MR_SendMailProgram(), "/usr/sbin/sendmail");
}

// A mail command that stops reading early must not end the request.
TEST_F(Mail, ProgramThatIgnoresItsInputDoesNotKillTheProcess) {
    // The script exits without reading its input, and 256 KiB of text is far more than it could
    // take in unread; the test passes if the process survives the write.
    write_file(script, "#!/bin/sh\nexit 0\n");
    chmod(script.c_str(), 0755);
    std::string big(256 * 1024, 'x');
    MR_SendMail("lee@example.org", &board, &reply, big.c_str(), nullptr, nullptr);
    SUCCEED();
}
