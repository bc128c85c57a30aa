// Fuzz target: url-encoded parameters (GET query string or POST body).
#include "fuzz_target.h"

MIREL_FUZZ_TARGET(mirel_fuzz::run_query)
