// Fuzz target: multipart form data with uploads, the boundary taken from the input.
#include "fuzz_target.h"

MIREL_FUZZ_TARGET(mirel_fuzz::run_multipart)
