// Template paths and board IDs that come from a request.
#include <gtest/gtest.h>

#include "entry/pathcheck.h"

// Accepted paths are relative paths inside the working tree. Refused are empty, absolute,
// backslash and drive-letter paths, parent steps, line breaks, and any path whose first directory
// starts with ID_ or is tmp, in either letter case, even behind "./". A file name that merely
// starts with ID_ is accepted.
TEST(PathCheck, TemplatePaths) {
    struct Case {
        const char* path;
        bool ok;
    } cases[] = {
        {"mr_main.html", true},        {"skin/mr_main.html", true},
        {"./skin/list.htm", true},     {"ID_like_name.html", true},
        {"tmpl/mr_main.html", true},   {"", false},
        {"/etc/passwd.html", false},   {"\\x.html", false},
        {"../x.html", false},          {"skin/../../x.html", false},
        {"skin/..", false},            {"ID_FREE/UP_FILES/a.html", false},
        {"id_free/UP_FILES/a.html", false}, {"./ID_FREE/a.html", false},
        {"tmp/123-ab/1/a.html", false}, {"TMP/a.html", false},
        {"skin\\..\\x.html", false},   {"C:/x.html", false},
        {"a\nb.html", false},
    };
    // The path is streamed into the failure message so a failing case names itself; null is
    // checked apart and is refused like the empty string.
    for (const Case& c : cases) EXPECT_EQ(is_SafeTemplatePath(c.path), c.ok) << c.path;
    EXPECT_FALSE(is_SafeTemplatePath(nullptr));
}

// Letters, digits, underscore and inner dots pass; empty, "." and "..", either slash, a tab or the
// DEL byte make the ID invalid.
TEST(PathCheck, BoardIds) {
    struct Case {
        const char* id;
        bool ok;
    } cases[] = {
        {"FREE", true}, {"NEWS_2", true}, {"a.b", true}, {"", false}, {".", false},
        {"..", false},  {"A/B", false},   {"A\\B", false}, {"A\tB", false}, {"A\x7f", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_ValidBoardID(c.id), c.ok) << c.id;
    EXPECT_FALSE(is_ValidBoardID(nullptr));
}
