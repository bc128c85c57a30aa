// Fuzz target: the request's cookie header.
#include "fuzz_target.h"

MIREL_FUZZ_TARGET(mirel_fuzz::run_cookie)
