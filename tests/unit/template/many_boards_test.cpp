// The board selects of a site with more boards than one block of registry
// entries, and of a registry whose count claims entries the file lacks.
#include <unistd.h>

#include "tpl_fixture.h"

namespace {

class ManyBoardsTest : public TemplateTest {
protected:
    void SetUp() override {
        TemplateTest::SetUp();
        int fd = open_IDFile();
        for (int i = 1; i <= 40; ++i) {
            char id[8];
            snprintf(id, sizeof id, "B%02d", i);
            _stIDRec rec;
            init_IDRec(&rec, id);
            copy_field(rec.idname, sizeof rec.idname, id);
            add_ID(fd, &rec);
        }
        close(fd);
        select("B33");
    }
};

TEST_F(ManyBoardsTest, EveryBoardInFileOrder) {
    std::string expect = "<SELECT NAME='idstr'><OPTION  VALUE='DEFAULT'>DEFAULT[기본게시판]</OPTION>\n";
    for (int i = 1; i <= 40; ++i) {
        char id[8];
        snprintf(id, sizeof id, "B%02d", i);
        expect += std::string("<OPTION ") + (i == 33 ? "selected" : "") + " VALUE='" + id + "'>" +
                  id + "[" + id + "]</OPTION>\n";
    }
    expect += "</SELECT>\n";
    EXPECT_EQ(capture_stdout([] { put_idlist2(); }), expect);
}

TEST_F(ManyBoardsTest, EntriesMissingFromTheFileEndTheListWithAMessage) {
    // The cursor's copy of the header counts 42 entries; the file holds 41.
    PubMRRec.IDHead.id_count = 42;
    EXPECT_MSG(put_idlist2(), 1600);
}

}  // namespace
