#include <cstdio>

#include "entry/globals.h"

namespace {
// The whole page is buffered and leaves in one write (or a few for a very
// long page) instead of one write per 4 KiB. Only the pages written to are
// ever touched, so a small page costs no more memory than before.
char OutBuf[256 * 1024];
}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, OutBuf, _IOFBF, sizeof OutBuf);
    int rc = mirel_main(argc, argv);
    fflush(stdout);
    return rc;
}
