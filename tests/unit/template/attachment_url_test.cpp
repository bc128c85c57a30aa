// Attachment paths written into pages are URL paths: a visitor's file name
// can neither end the attribute it stands in nor lose characters on the way
// to the web server.
#include "tpl_fixture.h"

namespace {

class AttachmentUrlTest : public TemplateTest {
protected:
    void SetUp() override {
        TemplateTest::SetUp();
        open_board();
        long fno = post("with files");
        select();
        PubMRRec.set_FNo(fno);
    }
    void set_files(const char* file) {
        copy_field(PubMRRec.CurRec.file, sizeof PubMRRec.CurRec.file, file);
        copy_field(PubMRRec.CurRec.exfile, sizeof PubMRRec.CurRec.exfile, file);
    }
};

TEST_F(AttachmentUrlTest, NamesArePercentEncodedInPathsAndPreviews) {
    const struct {
        const char* file;
        const char* path;
    } cases[] = {
        {"a.gif", "ID_TEST/UP_FILES/a.gif"},
        {"my photo (1).gif", "ID_TEST/UP_FILES/my%20photo%20%281%29.gif"},
        {"x\"onerror=alert(1)\".gif", "ID_TEST/UP_FILES/x%22onerror%3Dalert%281%29%22.gif"},
        {"50%#?.jpg", "ID_TEST/UP_FILES/50%25%23%3F.jpg"},
        {"사진.jpg", "ID_TEST/UP_FILES/%BB%E7%C1%F8.jpg"},
    };
    for (const auto& c : cases) {
        set_files(c.file);
        EXPECT_EQ(expand("$_filed|$_exfiled"), std::string(c.path) + "|" + c.path) << c.file;
        EXPECT_EQ(expand("$_fview"), std::string("<img src=\"") + c.path + "\">") << c.file;
        EXPECT_EQ(expand("$_exfview"), std::string("<img src=\"") + c.path + "\">") << c.file;
    }
}

// The name as text stays as stored, like every other field of a post.
TEST_F(AttachmentUrlTest, NameAsTextIsUnchanged) {
    set_files("my photo.gif");
    EXPECT_EQ(expand("$_file|$_exfile"), "my photo.gif|my photo.gif");
}

}  // namespace
