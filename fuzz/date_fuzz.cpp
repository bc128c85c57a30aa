// Fuzz target: date pictures over any time.
#include "core_driver.h"
#include "fuzz_target.h"

MIREL_FUZZ_TARGET(mirel_fuzz::run_date)
