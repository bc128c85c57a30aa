#!/usr/bin/env bash
# The browser journey: serves a fresh site with lighttpd on a free loopback
# port (scripts/serve, the program of BUILD_DIR) and drives Chromium through it.
#   scripts/e2e/run.sh [BUILD_DIR]       (default: build)
# Screenshots, the server's logs and the node output go to BUILD_DIR/e2e.
# E2E_KEEP=1 keeps the served data folder for a look afterwards.
# Needs node with npm, /usr/bin/chromium and lighttpd (.ci/run installs them).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build}
mkdir -p "$build"
build=$(cd "$build" && pwd)
out=$build/e2e
rm -rf "$out"
mkdir -p "$out"

fail() {
    echo "e2e: $*" >&2
    echo "e2e: (Debian: apt-get install lighttpd chromium nodejs npm, as .ci/run does)" >&2
    exit 1
}
command -v node >/dev/null || fail "node is not installed"
command -v npm >/dev/null || fail "npm is not installed"
[ -x /usr/bin/chromium ] || fail "/usr/bin/chromium is not installed"
command -v lighttpd >/dev/null || [ -x /usr/sbin/lighttpd ] || fail "lighttpd is not installed"

# npm and Chromium keep caches under the home folder.
if [ -z "${HOME:-}" ] || [ ! -d "$HOME" ]; then
    export HOME=$build/e2e-home
    mkdir -p "$HOME"
fi

# playwright-core, exactly as locked; installed again when the lock changes.
if ! cmp -s "$here/package-lock.json" "$here/node_modules/.package-lock.json.installed" 2>/dev/null; then
    (cd "$here" && timeout 300 npm ci --no-audit --no-fund --loglevel=error)
    cp "$here/package-lock.json" "$here/node_modules/.package-lock.json.installed"
fi

# The program and the site files of the build folder.
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j"${MIREL_JOBS:-2}" --target mirel.cgi mirel_site >/dev/null

data=$(mktemp -d "${TMPDIR:-/tmp}/mirel-e2e.XXXXXX")
serve_pid=
cleanup() {
    if [ -n "$serve_pid" ]; then
        kill -TERM "$serve_pid" 2>/dev/null || true
        for _ in $(seq 1 50); do kill -0 "$serve_pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$serve_pid" 2>/dev/null || true
        wait "$serve_pid" 2>/dev/null || true
    fi
    if [ -n "${E2E_KEEP:-}" ]; then
        echo "e2e: the site is kept in $data"
    else
        rm -rf "$data"
    fi
}
trap cleanup EXIT

# A port nobody listens on now (the kernel picks it).
port=$(node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')

"$repo/scripts/serve" --no-install --no-build --build "$build" --data "$data" --port "$port" \
    > "$out/serve.log" 2>&1 &
serve_pid=$!
for _ in $(seq 1 150); do
    grep -q 'is served at' "$out/serve.log" && break
    kill -0 "$serve_pid" 2>/dev/null || break
    sleep 0.2
done
if ! grep -q 'is served at' "$out/serve.log"; then
    cat "$out/serve.log" >&2
    fail "the server did not start"
fi

set +e
MIREL_URL="http://127.0.0.1:$port/mirel.cgi" MIREL_SITE="$data/site" E2E_OUT="$out" \
    timeout -k 10 280 node --test --test-reporter=tap --test-timeout=240000 \
    "$here/journey.test.mjs" 2>&1 | tee "$out/journey.log"
status=${PIPESTATUS[0]}
set -e

kill -TERM "$serve_pid" 2>/dev/null || true
wait "$serve_pid" 2>/dev/null || true
serve_pid=
cp "$data/logs/"*.log "$out/" 2>/dev/null || true

# The program never writes to standard error; lighttpd keeps what a CGI
# program writes there (a crash, a sanitizer report) in cgi-stderr.log.
if [ -s "$out/cgi-stderr.log" ]; then
    echo "e2e: the program wrote to standard error:" >&2
    head -n 50 "$out/cgi-stderr.log" >&2
    [ $status = 0 ] && status=1
fi
if grep -q -E '\((mod_cgi|cgi)\.c\.[0-9]+\)' "$out/error.log" 2>/dev/null; then
    echo "e2e: the server reported trouble running the program:" >&2
    grep -E '\((mod_cgi|cgi)\.c\.[0-9]+\)' "$out/error.log" | head -n 20 >&2
    [ $status = 0 ] && status=1
fi

if [ $status = 0 ]; then
    echo "e2e: passed (screenshots in $out)"
else
    echo "e2e: FAILED (status $status; logs and screenshots in $out)" >&2
fi
exit $status
