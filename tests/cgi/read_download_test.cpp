// Attachment downloads: the header block, the file's bytes exactly, the
// download count and the stored sizes, and names that must not reach beyond
// the board's upload folder or into the header.
#include <string>

#include "read_site.h"

namespace {
// Bytes 0..255 repeated up to `n` bytes, so NUL, CR, LF and high bytes occur.
std::string binary(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = (char)(i * 7 % 256);
    return s;
}

std::string header_block(const std::string& name, size_t size, bool msie) {
    return "Content-Length: " + std::to_string(size) + "\n" +
           (msie ? "Content-Type: application/octet-stream; Name=" : "Content-Type: www/unknown; Name=") +
           name + "\nContent-Disposition: file; filename=" + name + "\n\n";
}
}  // namespace

TEST(ReadDownload, SendsEachAttachmentByteForByteAndCountsIt) {
    ReadSite s;
    // Sizes around the copy's 10240-byte chunks.
    const std::string one = binary(10240), two = binary(10241);
    write_file("one.bin", one);
    write_file("two.dat", two);
    long p = s.post("files", 0, "one.bin", "two.dat");
    ASSERT_STREQ(s.rec(p).file, "one.bin");
    ASSERT_STREQ(s.rec(p).exfile, "two.dat");

    // A request value cannot choose the file: only the record names it.
    s.site.env["HTTP_USER_AGENT"] = "Mozilla/4.0 (compatible; MSIE 6.0)";
    CgiResponse r = s.on("dnfile", p, "&file=two.dat&name=x");
    EXPECT_TRUE(r.out == header_block("one.bin", one.size(), true) + one) << r.head;
    EXPECT_EQ(s.rec(p).dncount, 1);

    s.site.env.erase("HTTP_USER_AGENT");
    r = s.on("dnexfile", p);
    EXPECT_TRUE(r.out == header_block("two.dat", two.size(), false) + two) << r.head;
    _stMRRec stored = s.rec(p);
    EXPECT_EQ(stored.dncount, 2);   // one counter for both attachments
    EXPECT_EQ(stored.rdcount, 0);
    EXPECT_EQ(stored.filebyte, (int32_t)one.size());
    EXPECT_EQ(stored.exfilebyte, (int32_t)two.size());

    // An empty file downloads as an empty body.
    write_file("ID_TEST/UP_FILES/one.bin", "");
    r = s.on("dnfile", p);
    EXPECT_EQ(r.out, header_block("one.bin", 0, false));
    EXPECT_EQ(s.rec(p).filebyte, 0);
}

TEST(ReadDownload, SizeOnDiskCorrectsOnlyThatAttachmentsStoredSize) {
    ReadSite s;
    write_file("a.txt", "aaaa");
    write_file("b.txt", "bbbbbbbb");
    long p = s.post("files", 0, "a.txt", "b.txt");
    write_file("ID_TEST/UP_FILES/b.txt", "bbbbbbbbbbbbbbbbbbbb");   // 20 bytes now
    s.on("dnexfile", p);
    _stMRRec stored = s.rec(p);
    EXPECT_EQ(stored.exfilebyte, 20);
    EXPECT_EQ(stored.filebyte, 4);
    EXPECT_EQ(stored.dncount, 1);
    EXPECT_STREQ(stored.exfile, "b.txt");
    EXPECT_STREQ(stored.title, "files");

    write_file("ID_TEST/UP_FILES/a.txt", "a");
    s.on("dnfile", p);
    stored = s.rec(p);
    EXPECT_EQ(stored.filebyte, 1);
    EXPECT_EQ(stored.exfilebyte, 20);
    EXPECT_EQ(stored.dncount, 2);
}

TEST(ReadDownload, NoAttachmentShowsTheViewAndAMissingFileAMessage) {
    ReadSite s;
    write_file("a.txt", "aaaa");
    long p = s.post("one file", 0, "a.txt");

    CgiResponse r = s.on("dnexfile", p);
    EXPECT_NE(r.body.find("VIEW[one file|1|"), std::string::npos) << r.out;
    EXPECT_EQ(s.rec(p).dncount, 0);
    EXPECT_EQ(s.rec(p).rdcount, 1);

    unlink("ID_TEST/UP_FILES/a.txt");
    r = s.on("dnfile", p);
    EXPECT_TRUE(r.shows(0)) << r.out;
    EXPECT_NE(r.out.find("파일이 없습니다."), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Content-Length"), std::string::npos) << r.out;
    _stMRRec stored = s.rec(p);
    EXPECT_EQ(stored.dncount, 0);
    EXPECT_EQ(stored.filebyte, 4);
}

TEST(ReadDownload, StoredNamesCannotAddHeaderLinesOrLeaveTheUploadFolder) {
    ReadSite s;
    write_file("a.txt", "aaaa");
    long p = s.post("files", 0, "a.txt");

    // A name with line breaks (a damaged record, or a file put there by hand):
    // the header lines stay as they are, the breaks shown as '_'.
    const std::string odd = "x\r\nSet-Cookie: adid=-\n.txt";
    write_file("ID_TEST/UP_FILES/" + odd, "odd!");
    s.patch(p, [&](_stMRRec& r) { copy_field(r.file, sizeof r.file, odd.c_str()); });
    CgiResponse r = s.on("dnfile", p);
    EXPECT_EQ(r.out, header_block("x__Set-Cookie: adid=-_.txt", 4, false) + "odd!");
    EXPECT_TRUE(r.set_cookies.empty());

    // Names that would lead out of the upload folder are refused before any
    // byte is sent.
    for (const char* name : {"../MR_LIST.cgi", "../../MR_ID.cgi", "..", ".", "sub/a.txt"}) {
        s.patch(p, [&](_stMRRec& rec) { copy_field(rec.file, sizeof rec.file, name); });
        int32_t before = s.rec(p).dncount;
        r = s.on("dnfile", p);
        EXPECT_TRUE(r.shows(0)) << name << "\n" << r.out;
        EXPECT_EQ(r.out.find("Content-Length"), std::string::npos) << name;
        EXPECT_EQ(r.out.find("MRI1.00"), std::string::npos) << name;
        EXPECT_EQ(r.out.find("MRL1.00"), std::string::npos) << name;
        EXPECT_EQ(s.rec(p).dncount, before) << name;
    }

    // A name filling the whole field without a terminator is read within the
    // field.
    s.patch(p, [](_stMRRec& rec) { memset(rec.file, 'n', sizeof rec.file); });
    std::string full(sizeof(_stMRRec::file), 'n');
    write_file("ID_TEST/UP_FILES/" + full, "full");
    r = s.on("dnfile", p);
    EXPECT_EQ(r.out, header_block(full, 4, false) + "full");
}
