// mirel-check: reports broken invariants of a board's store files.
//   mirel-check [--repair] BOARD_ID     (run in the site's working directory)
#include <cstdio>
#include <cstring>

#include "store/check.h"

int main(int argc, char** argv) {
    bool repair = false;
    const char* id = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--repair") == 0) repair = true;
        else id = argv[i];
    }
    if (!id) {
        fprintf(stderr, "usage: mirel-check [--repair] BOARD_ID\n");
        return 2;
    }
    if (repair) MR_RepairIndex(id);
    std::vector<std::string> problems = MR_CheckBoard(id);
    for (const std::string& p : problems) printf("%s\n", p.c_str());
    if (problems.empty()) printf("%s: ok\n", id);
    return problems.empty() ? 0 : 1;
}
