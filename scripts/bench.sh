#!/usr/bin/env bash
# Builds an optimised copy and runs the store benchmark; prints ratios against
# baselines measured in the same run.
#   scripts/bench.sh [POSTS]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMIREL_TESTS=OFF >/dev/null
cmake --build build-bench -j2 --target mirel-bench mirel.cgi >/dev/null
MIREL_CGI="$PWD/build-bench/mirel.cgi" build-bench/mirel-bench "${1:-20000}"
