#!/usr/bin/env bash
# Builds and runs every test twice: a normal build, and a build with
# AddressSanitizer and UndefinedBehaviorSanitizer; then the browser journey
# against the normal build served by lighttpd.
#   scripts/test.sh            all of it
#   scripts/test.sh normal     only the normal build
#   scripts/test.sh asan       only the sanitizer build
#   scripts/test.sh e2e        only the browser journey (builds what it needs)
set -euo pipefail
cd "$(dirname "$0")/.."
which=${1:-all}
jobs=${MIREL_JOBS:-2}

run_build() {
    local dir=$1; shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j"$jobs"
    (cd "$dir" && ctest --output-on-failure -j"$jobs")
}

if [ "$which" = all ] || [ "$which" = normal ]; then
    echo "== normal build =="
    run_build build
fi
if [ "$which" = all ] || [ "$which" = asan ]; then
    echo "== sanitizer build (ASan + UBSan) =="
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    run_build build-asan -DMIREL_SANITIZE=ON
fi
if [ "$which" = all ] || [ "$which" = e2e ]; then
    echo "== browser journey (lighttpd + Chromium) =="
    bash scripts/e2e/run.sh build
fi
