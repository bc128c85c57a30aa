// mirel-check: reports broken invariants of a board's store files.
//
//   mirel-check [--repair] BOARD_ID
//
// Run it in the site's working directory (the one holding "MR_ID.cgi"). It
// reads the registry and the board's list, text and link index files without
// changing them and prints one line per problem: the insertion chain, the free
// list, the reply tree, the link index (content, order and options) and the
// body references. Exit status 0 with "BOARD_ID: ok" when the board is sound,
// 1 when problems were found, 2 on a usage error or when the repair stopped.
// The check takes no lock: a board written at that very moment may show a
// passing problem, which a second run does not repeat.
//
// --repair first mends the list file (an insertion that died before its
// header write is rolled back; a deletion that died halfway keeps every post
// it had not freed yet; the chain, the reply tree, the free list and the
// header are brought into agreement) and rebuilds the board's link index from
// it, under the list lock, then the index lock, as the program itself takes
// them; then it checks.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cgi/output.h"
#include "store/check.h"

namespace {
const char* board_id = "";

// A store operation of the repair that fails shows its message page and
// comes here instead of ending with status 0.
void repair_failed(int no) {
    fflush(stdout);
    printf("\n%s: repair stopped with message %d\n", board_id, no);
    fflush(stdout);
    exit(2);
}
}  // namespace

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
    board_id = id;
    MHTMLIB_exit_hook = repair_failed;
    if (repair) MR_RepairIndex(id);
    std::vector<std::string> problems = MR_CheckBoard(id);
    for (const std::string& p : problems) printf("%s\n", p.c_str());
    if (problems.empty()) printf("%s: ok\n", id);
    return problems.empty() ? 0 : 1;
}
