// Template settings: "$_set_" values, their slots, the page length and the
// page-navigation symbols.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tpl_fixture.h"

namespace {

// Runs set_cmd over an exact-size copy of `text` (a read past its end is an
// address-sanitizer error) and returns the bytes consumed.
int set_on(const std::string& text, char mode = 1) {
    char* buf = (char*)malloc(text.size() ? text.size() : 1);
    memcpy(buf, text.data(), text.size());
    int n;
    try {
        n = set_cmd(buf, (long)text.size(), mode);
    } catch (...) {
        free(buf);
        throw;
    }
    free(buf);
    return n;
}

std::string str(const char* p) { return p ? p : "(null)"; }

std::vector<std::string> pgnav() {
    std::vector<std::string> v;
    for (const char* s : PTR_pgnav) v.push_back(s ? s : "(null)");
    return v;
}

const std::vector<std::string> kDefaultPgnav = {"◀", "◁", "0", "1", "2", "3", "4", "5",
                                                "6", "7", "8", "9", "▷", "▶", "▲", "/"};

}  // namespace

// The page length a template asks for stays with the global cursor; each test
// starts and ends without one.
class SettingsTest : public TemplateTest {
protected:
    void SetUp() override {
        TemplateTest::SetUp();
        PubMRRec.vLPP = 0;
    }
    void TearDown() override {
        TemplateTest::TearDown();
        PubMRRec.vLPP = 0;
    }
};

TEST_F(SettingsTest, RowFormatsGoToTheirSlots) {
    struct Case {
        const char* text;
        char** slots;
        int slot;
        const char* value;
    };
    const Case cases[] = {
        {"aline{'A'}", PTR_aline, 0, "A"},
        {"aline1{'B'}", PTR_aline, 1, "B"},
        {"alist4{'D'}", PTR_aline, 4, "D"},
        {"aline7{'C'}", PTR_aline, 0, "C"},     // outside 0..4: slot 0
        {"aline-1{'E'}", PTR_aline, 0, "E"},
        {"ALINE2{'F'}", PTR_aline, 2, "F"},     // keyword letter case ignored
        {"rheada3{'a'}", PTR_rheada, 3, "a"},
        {"rheadb{'b'}", PTR_rheadb, 0, "b"},
        {"rheadc1{'c'}", PTR_rheadc, 1, "c"},
        {"rheadd2{'d'}", PTR_rheadd, 2, "d"},
        {"rlist1{'r'}", PTR_rlist, 1, "r"},
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        EXPECT_EQ(set_on(text + "rest"), (int)text.size()) << c.text;
        EXPECT_EQ(str(c.slots[c.slot]), c.value) << c.text;
    }
    // A later setting of a slot replaces the earlier one.
    set_on("aline1{'B2'}");
    EXPECT_EQ(str(PTR_aline[1]), "B2");
}

TEST_F(SettingsTest, ValueCountsNestedPairs) {
    const std::string text = "aline{'<tr>$_set_dummy{'x'}{'y'}</tr>'}after";
    EXPECT_EQ(set_on(text), (int)(text.size() - 5));
    EXPECT_EQ(str(PTR_aline[0]), "<tr>$_set_dummy{'x'}{'y'}</tr>");
    // A quote before "}" that is not the close is part of the value.
    EXPECT_EQ(set_on("datef{'a'b'}"), 12);
    EXPECT_EQ(str(PTR_datef), "a'b");
}

TEST_F(SettingsTest, DateFormatReplacesTheDefault) {
    EXPECT_EQ(str(PTR_datef), "yy/mm/dd");
    set_on("datef{'yyyy.mm.dd'}");
    EXPECT_EQ(str(PTR_datef), "yyyy.mm.dd");
    set_on("datef{'hh:mi'}");
    EXPECT_EQ(str(PTR_datef), "hh:mi");
    TPL_ReleaseSettings();
    EXPECT_EQ(PTR_datef, DEF_datef);
}

TEST_F(SettingsTest, PreScanAppliesOnlyThePageLength) {
    EXPECT_EQ(set_on("aline{'A'}", 0), 10);
    EXPECT_EQ(set_on("datef{'yyyy'}", 0), 13);
    EXPECT_EQ(PTR_aline[0], nullptr);
    EXPECT_EQ(PTR_datef, DEF_datef);
    EXPECT_EQ(set_on("lpp{'7'}", 0), 8);
    EXPECT_EQ(PubMRRec.LPP, 7);
    EXPECT_EQ(PubMRRec.vLPP, 7);
}

TEST_F(SettingsTest, PageLengthBelowOneGivesFifteen) {
    for (const char* v : {"lpp{'0'}", "lpp{'-3'}", "lpp{'x'}"}) {
        set_on("lpp{'5'}");
        ASSERT_EQ(PubMRRec.LPP, 5);
        set_on(v);
        EXPECT_EQ(PubMRRec.LPP, 15) << v;
    }
}

TEST_F(SettingsTest, PageLengthGovernsTheSelectedBoard) {
    open_board(0, 10);
    for (int i = 0; i < 12; ++i) post("p");
    select();
    EXPECT_EQ(PubMRRec.get_EndPgNo(), 2);
    set_on("lpp{'3'}");
    EXPECT_EQ(PubMRRec.get_EndPgNo(), 4);
    select();  // a later selection keeps the page length a template asked for
    EXPECT_EQ(PubMRRec.LPP, 3);
}

TEST_F(SettingsTest, EmptyValueIsRefusedInBothModes) {
    EXPECT_MSG(set_on("aline{''}"), 1490);
    EXPECT_MSG(set_on("aline{''}", 0), 1490);
    EXPECT_MSG(set_on("lpp{''}", 0), 1490);
    EXPECT_EQ(PTR_aline[0], nullptr);
}

TEST_F(SettingsTest, UnterminatedSettingsStopAtTheBufferEnd) {
    // The value runs to the end of the buffer; nothing past it is consumed.
    EXPECT_EQ(set_on("aline{'abc"), 10);
    EXPECT_EQ(str(PTR_aline[0]), "abc");
    EXPECT_EQ(set_on("rlist{'x{'y'}"), 13);
    EXPECT_EQ(str(PTR_rlist[0]), "x{'y'}");
    // Nothing left for a value at all.
    EXPECT_MSG(set_on("aline{'"), 1490);
    EXPECT_MSG(set_on("aline{"), 1490);
    EXPECT_MSG(set_on("aline"), 1490);
    EXPECT_MSG(set_on("aline12345"), 1490);
}

TEST_F(SettingsTest, IndexTextIsWhateverStandsBeforeTheValue) {
    EXPECT_EQ(set_on("aline 2 {'v'}"), 13);
    EXPECT_EQ(str(PTR_aline[2]), "v");
    // An index text is cut at 29 bytes and the two bytes after the cut are
    // skipped as if they were "{'"; the rest, to the balancing "'}" or the
    // end of the buffer, is the value.
    const std::string text = "aline" + std::string(40, '1') + "{'v'}";
    EXPECT_EQ(set_on(text), (int)text.size());
    EXPECT_EQ(str(PTR_aline[0]), "111111111{'v'}");
}

TEST_F(SettingsTest, UnknownKeywordConsumesNothing) {
    EXPECT_EQ(set_on("colour{'red'}"), 0);
    EXPECT_EQ(set_on("al"), 0);
    EXPECT_EQ(set_on(""), 0);
}

TEST_F(SettingsTest, DummyReadsAndDropsItsValue) {
    EXPECT_EQ(set_on("dummy{'anything $_name'}x"), 24);
    for (char* p : PTR_aline) EXPECT_EQ(p, nullptr);
}

TEST_F(SettingsTest, NavigationSymbolsSplitAtCommas) {
    EXPECT_EQ(pgnav(), kDefaultPgnav);
    EXPECT_EQ(set_on("pgnav{'[,<,0,1,2,3,4,5,6,7,8,9,>,],*, '}"), 40);
    const std::vector<std::string> want = {"[", "<", "0", "1", "2", "3", "4", "5",
                                           "6", "7", "8", "9", ">", "]", "*", " "};
    EXPECT_EQ(pgnav(), want);

    // Three symbols leave the other thirteen empty.
    set_on("pgnav{'F,P,0'}");
    std::vector<std::string> three(16, "");
    three[0] = "F";
    three[1] = "P";
    three[2] = "0";
    EXPECT_EQ(pgnav(), three);

    // The first byte of a symbol belongs to it even when it is a comma;
    // Korean symbols stay whole.
    set_on("pgnav{'처음,,x,다음'}");
    EXPECT_EQ(str(PTR_pgnav[0]), "처음");
    EXPECT_EQ(str(PTR_pgnav[1]), ",x");
    EXPECT_EQ(str(PTR_pgnav[2]), "다음");
    EXPECT_EQ(str(PTR_pgnav[3]), "");

    // Request end frees the copy and brings the defaults back.
    vPGNAV = 4;
    TPL_ReleaseSettings();
    EXPECT_EQ(pgnav(), kDefaultPgnav);
    EXPECT_EQ(vPGNAV, 10);
}

TEST_F(SettingsTest, ReleaseClearsEverySlot) {
    set_on("aline3{'a'}");
    set_on("rlist4{'b'}");
    set_on("rheadd{'c'}");
    TPL_ReleaseSettings();
    for (char** kind : {PTR_aline, PTR_rlist, PTR_rheada, PTR_rheadb, PTR_rheadc, PTR_rheadd})
        for (int i = 0; i < 5; ++i) EXPECT_EQ(kind[i], nullptr);
    TPL_ReleaseSettings();  // a second release does nothing
}

namespace {

// Renders the page file `name` as a handler does and returns what was written.
std::string render(const char* name) {
    return capture_stdout([&] { analysis_send_html(name, nullptr); });
}

}  // namespace

TEST_F(SettingsTest, SettingsWriteNothingAndTakeEffectWhereTheyStand) {
    const char* old_tz = getenv("TZ");
    const std::string saved = old_tz ? old_tz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    open_board();
    post("p");
    select();
    PubMRRec.CurRec.date = 983801229;  // 2001-03-05 14:07:09 UTC
    EXPECT_EQ(expand("$_date|$_set_datef{'yyyy.mm.dd ampm'}$_date|$_date"),
              "01/03/05|2001.03.05 오후|2001.03.05 오후");
    EXPECT_EQ(expand("[$_set_aline1{'<tr>$_set_dummy{'x'}</tr>'}]"), "[]");
    EXPECT_EQ(str(PTR_aline[1]), "<tr>$_set_dummy{'x'}</tr>");
    // Unknown setting: "$_set_" goes, the rest is text.
    EXPECT_EQ(expand("$_set_colour{'red'}"), "colour{'red'}");
    // A value cut off by the end of the text is taken as it stands.
    EXPECT_EQ(expand("a$_set_rlist2{'row"), "a");
    EXPECT_EQ(str(PTR_rlist[2]), "row");
    int raised = -1;
    try {
        expand("a$_set_rlist2{'");
    } catch (const MsgRaised& m) {
        raised = m.no;
    }
    EXPECT_EQ(raised, 1490);
    if (old_tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(SettingsTest, PageLengthSetAnywhereGovernsTheWholePage) {
    open_board(0, 10);
    for (int i = 0; i < 12; ++i) post("p");
    select();
    write_file("page.html", "[$_lpp/$_endpgno]$_set_lpp{'5'}[$_lpp]");
    const std::string out = render("page.html");
    EXPECT_NE(out.find("[5/3][5]"), std::string::npos) << out;
    EXPECT_EQ(out.find("set_"), std::string::npos) << out;
}

TEST_F(SettingsTest, PageLengthZeroInAPageGivesFifteen) {
    open_board(0, 10);
    write_file("page.html", "[$_lpp]$_set_lpp{'0'}");
    const std::string out = render("page.html");
    EXPECT_NE(out.find("[15]"), std::string::npos) << out;
}
