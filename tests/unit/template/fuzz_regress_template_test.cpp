// Stored fuzzing inputs of page templates and date pictures, replayed through
// the fuzz drivers, and the faults they once found.
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "../../../fuzz/core_driver.h"
#include "fuzz_replay.h"
#include "tpl_fixture.h"

TEST(FuzzRegressTemplate, StoredTemplatesExpandOverTheFixedBoard) {
    replay_fuzz_corpus("template", mirel_fuzz::run_template);
    PubMRRec.Release();
    TPL_ReleaseSettings();
}

TEST(FuzzRegressTemplate, StoredDatePictures) { replay_fuzz_corpus("date", mirel_fuzz::run_date); }

// The last times the C library converts lie in a year beyond the range of int.
TEST(FuzzRegressTemplate, FourDigitYearBeyondTheRangeOfInt) {
    // Two days before the last convertible second, so every time zone still
    // gives that year.
    time_t when = (time_t)67768036191676799LL - 2 * 86400;
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    put_DateByFormat("yyyy|yy", &when);
    fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "2147485547|47");
}

class FuzzRegressRows : public TemplateTest {};

// A row format may set the row formats: the row being written goes on from
// the format it started with, the following rows use the new one.
TEST_F(FuzzRegressRows, RowThatReplacesItsOwnFormat) {
    open_board();
    for (const char* t : {"p1", "p2", "p3"}) post(t);
    select();
    PubMRRec.go_LastRec();
    EXPECT_EQ(expand("$_set_aline{'[$_title$_set_aline{'<$_title>'}]'}$_autolist"),
              "[p3]<p2><p1>");

    // Another slot replaced by a shorter text while the rows cycle.
    TPL_ReleaseSettings();
    _ALineLoop = 0;
    PubMRRec.go_LastRec();
    EXPECT_EQ(expand("$_set_aline{'A$_set_aline1{'b'}'}$_set_aline1{'a much longer second row'}"
                     "$_autolist"),
              "AbA");
}

// A tree-head format that writes a tree head stops after a few levels instead
// of recursing until the stack runs out.
TEST_F(FuzzRegressRows, HeadFormatThatWritesAHead) {
    open_board(ID_FLAG_ltypesel);  // boards that show reply trees
    long top = post("top");
    long reply = post("re: top", top);
    select();
    ASSERT_TRUE(PubMRRec.set_FNo(reply));
    std::string out = expand("$_set_rheada{'<$_rhead>'}$_rhead");
    size_t n = out.find('>');
    ASSERT_NE(n, std::string::npos) << out;
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, 16u);
    EXPECT_EQ(out, std::string(n, '<') + std::string(n, '>'));
}

// Page lists written inside rows that go back to the list head multiply: four
// levels of forty rows would be two and a half million rows. Past a hundred thousand rows under one list the
// rest are left out, so the page ends.
TEST_F(FuzzRegressRows, RowsOfNestedListsAreBounded) {
    open_board(0, 40);
    for (int i = 0; i < 40; ++i) post(("p" + std::to_string(i)).c_str());
    select();
    PubMRRec.go_LastRec();
    std::string out = expand("$_set_aline{'x$_setid(TEST)$_autolist'}$_autolist");
    EXPECT_GE(out.size(), 40u * 40u * 40u);
    EXPECT_LE(out.size(), 100000u);
}
