#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one for a bounded time from its
# stored inputs in fuzz/corpus/<target>/.
#   scripts/fuzz.sh [SECONDS]     seconds per target (default 40)
# Fails when any target finds a crash, a sanitizer report or a time-out; the
# input that did it is kept in <build folder>/findings/. Add such an input to
# fuzz/corpus/<target>/ once the fault is fixed: the normal test suite
# replays every stored input.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-40}
jobs=${MIREL_JOBS:-2}
dir=${MIREL_FUZZ_DIR:-build-fuzz}   # the build folder

if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q clang
fi

cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DMIREL_FUZZ=ON -DMIREL_TESTS=OFF >/dev/null
cmake --build "$dir" --target fuzz -j"$jobs"

# Longest time one input may take: a template may legitimately write a
# hundred thousand heavy rows.
input_timeout() {
    case $1 in
        template) echo 120 ;;
        *) echo 30 ;;
    esac
}

# Largest input per target: multipart bodies are long, the rest are short.
max_len() {
    case $1 in
        multipart) echo 70000 ;;
        store) echo 16384 ;;
        template) echo 8192 ;;
        *) echo 4096 ;;
    esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
findings="$PWD/$dir/findings"
mkdir -p "$findings"
failed=()
for target in query multipart cookie template date store; do
    runs="$dir/runs/$target"
    mkdir -p "$runs"
    echo "== fuzzing $target for ${seconds}s =="
    # The run corpus grows in the build folder; the stored seeds stay as they are.
    if ! "$dir/fuzz/${target}_fuzz" -max_total_time="$seconds" -max_len="$(max_len "$target")" \
        -timeout="$(input_timeout "$target")" -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/$target-" "$runs" "fuzz/corpus/$target" \
        >"$dir/runs/$target.log" 2>&1; then
        failed+=("$target")
        tail -n 60 "$dir/runs/$target.log"
    else
        grep -E '^stat::number_of_executed_units' "$dir/runs/$target.log" || true
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing found faults in: ${failed[*]} (inputs in $findings)"
    exit 1
fi
echo "fuzzing: no findings"
