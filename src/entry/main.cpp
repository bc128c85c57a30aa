#include <cstdio>

#include "entry/globals.h"

int main(int argc, char** argv) {
    int rc = mirel_main(argc, argv);
    fflush(stdout);
    return rc;
}
