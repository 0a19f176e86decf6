#!/usr/bin/env bash
# What ctest's entries pay before any test runs: for each test program, the CPU time (user +
# system) of an entry that runs no test, as ctest runs it (through the launcher, forked from the
# program's server) and as a program of its own (VGL_TEST_SERVER=0), times the program's entries.
#
#   scripts/test_start_cost.sh [rounds]
#       rounds (default 20): entries run for each program and way, whose mean is taken.
#
# BUILD_DIR (default build) names the build. Every process counts, the servers and their children
# too: the runs go through `vgl_test_launcher --reap`, which waits for them, under /usr/bin/time.
# What starting any process costs (a loop running /bin/true as often) is taken off, as is the
# server's own start, paid once a program and not per entry.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
rounds="${1:-20}"
launcher="$BUILD_DIR/tests/support/vgl_test_launcher"
[ -x "$launcher" ] || { echo "test_start_cost: build the tests first (no $launcher)" >&2; exit 2; }

# Entries a program: the second word of each served test's command (the first is the launcher).
entries="$(ctest --test-dir "$BUILD_DIR" --show-only=json-v1 | python3 -c '
import collections, json, sys
counts = collections.Counter(t["command"][1] for t in json.load(sys.stdin)["tests"]
                             if len(t.get("command", [])) > 1 and t["command"][0].endswith("vgl_test_launcher"))
for program, count in sorted(counts.items()):
    print(program, count)')"

# cpu_ms <runs> <command...>: CPU milliseconds of running the command <runs> times in a loop.
cpu_ms() {
    local runs="$1"
    shift
    /usr/bin/time -f "%U %S" "$launcher" --reap bash -c 'n=$1; shift; for ((i = 0; i < n; ++i)); do "$@" >/dev/null 2>&1; done' \
        _ "$runs" "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%.0f", ($1 + $2) * 1000 }'
}

any=$(cpu_ms "$rounds" /bin/true)
printf "starting any process (/bin/true): %.1f ms, taken off below\n" "$(awk -v a="$any" -v r="$rounds" 'BEGIN { print a / r }')"
printf "%-28s %7s %11s %11s %11s %11s\n" program entries "direct ms" "served ms" "direct min" "served min"
total_direct=0
total_served=0
while read -r program count; do
    once=$(VGL_TEST_SERVER=0 cpu_ms 1 "$launcher" "$program" --gtest_filter=-*)
    direct=$(VGL_TEST_SERVER=0 cpu_ms "$rounds" "$launcher" "$program" --gtest_filter=-*)
    served=$(VGL_TEST_SERVER=1 cpu_ms "$rounds" "$launcher" "$program" --gtest_filter=-*)
    read -r d s dm sm < <(awk -v d="$direct" -v s="$served" -v o="$once" -v a="$any" -v r="$rounds" -v c="$count" 'BEGIN {
        dd = (d - a) / r; ss = (s - (o - a / r) - a) / r
        if (dd < 0) dd = 0
        if (ss < 0) ss = 0
        printf "%.1f %.1f %.2f %.2f\n", dd, ss, dd * c / 60000, ss * c / 60000 }')
    printf "%-28s %7d %11s %11s %11s %11s\n" "$(basename "$program")" "$count" "$d" "$s" "$dm" "$sm"
    total_direct=$(awk -v a="$total_direct" -v b="$dm" 'BEGIN { print a + b }')
    total_served=$(awk -v a="$total_served" -v b="$sm" 'BEGIN { print a + b }')
done <<<"$entries"
printf "%-28s %7s %11s %11s %11.2f %11.2f\n" "all entries (CPU-minutes)" "" "" "" "$total_direct" "$total_served"
