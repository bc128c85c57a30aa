// Fuzz target: page templates expanded over a small fixed board.
#include "core_driver.h"
#include "fuzz_target.h"

MIREL_FUZZ_TARGET(mirel_fuzz::run_template)
