// Fuzz target: whole requests over a board whose registry, list, text or index file holds arbitrary bytes.
#include "core_driver.h"
#include "fuzz_target.h"

MIREL_FUZZ_TARGET(mirel_fuzz::run_store)
