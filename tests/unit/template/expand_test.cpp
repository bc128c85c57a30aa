// Expansion core: token scan, variables, path rewriting, inclusion, icons,
// board switch and page framing.
#include <gtest/gtest.h>

#include "tpl_fixture.h"

namespace {

struct Case {
    const char* in;
    const char* out;
};

class ExpandTest : public TemplateTest {};

TEST_F(ExpandTest, ScanRules) {
    open_board();
    post("hello");
    select();
    const Case cases[] = {
        {"plain text", "plain text"},
        {"$_$", "$"},
        {"$x", "$x"},
        {"$", "$"},
        {"$_", "$_"},
        {"a$_foo b", "a$_foo b"},
        {"$_$_name", "$_name"},
        {"$_name", "hong"},
        {"$_NAME", "hong"},
        {"$_NaMe", "hong"},
        {"$_names", "hongs"},
        {"$_name1", "hong1"},
        {"$_name(x)", "hong(x)"},
        {"[$_title]", "[hello]"},
        {"$_cginame $_version", "mirel.cgi 4.33m.TE.45"},
        {"$_msghtml.", "."},
        {"<b>$_id</b>", "<b>TEST</b>"},
        {"$_else(rec)x$_endif(rec)", "$_else(rec)x$_endif(rec)"},
    };
    for (const Case& c : cases) EXPECT_EQ(expand(c.in), c.out) << "template: " << c.in;
}

}  // namespace
