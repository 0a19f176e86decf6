#!/usr/bin/env bash
# What ctest's entries pay before any test runs: for each test program, the CPU time (user +
# system) of an entry that runs no test (--gtest_filter=-*), as ctest runs it (through the launcher,
# forked from the program's server) and as a program of its own (VGL_TEST_SERVER=0), and that
# times the program's entries; then the sum over all entries and the mean a launch.
#
#   scripts/test_start_cost.sh [rounds] [build folder...]
#       rounds (default 20): entries run in a row for each program and way; the served way and
#       /bin/true are taken SAMPLES times (default 3) in turn, and the median of each is used.
#       build folders (default $BUILD_DIR, else build): with several, each program is measured in
#       each build in turn, so that they are compared in the same minutes; a program one build
#       lacks counts nothing there.
#
# Every process counts, the servers and their children too: each run goes through
# `vgl_test_launcher --reap`, which waits for them, under /usr/bin/time. A run of <rounds>
# entries less a run of one leaves what <rounds> - 1 entries cost beyond the first: the server's
# start, the shell's and the reaper's cancel out. What starting any process costs (/bin/true, taken
# the same way beside each program's runs) is taken off, as the launcher's own start is about that.
# CPU time here grows with the machine's load (a busy machine runs the same work slower) and varies
# by a few milliseconds a launch from one minute to the next, about what a served launch costs: so
# the load is printed with the figures, and builds are best compared in one run of the script.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
rounds="${1:-20}"
samples="${SAMPLES:-3}"
[ "$samples" -ge 1 ] 2>/dev/null || { echo "test_start_cost: SAMPLES must be a number, 1 or more" >&2; exit 2; }
[ "$rounds" -ge 2 ] 2>/dev/null || { echo "test_start_cost: rounds must be a number, 2 or more" >&2; exit 2; }
shift || true
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=("${BUILD_DIR:-$ROOT/build}")
for build in "${builds[@]}"; do
    [ -x "$build/tests/support/vgl_test_launcher" ] ||
        { echo "test_start_cost: build the tests first (no $build/tests/support/vgl_test_launcher)" >&2; exit 2; }
done

# Entries a program of a build: the second word of each served test's command (the first is the
# launcher), as a path within the build.
entries() {
    ctest --test-dir "$1" --show-only=json-v1 | python3 -c '
import collections, json, os, sys
build = os.path.realpath(sys.argv[1])
counts = collections.Counter(os.path.relpath(os.path.realpath(t["command"][1]), build) for t in json.load(sys.stdin)["tests"]
                             if len(t.get("command", [])) > 1 and t["command"][0].endswith("vgl_test_launcher"))
for program, count in sorted(counts.items()):
    print(program, count)' "$1"
}

# cpu_ms <runs> <command...>: CPU milliseconds of running the command <runs> times in a loop.
cpu_ms() {
    local runs="$1"
    shift
    /usr/bin/time -f "%U %S" "$launcher" --reap bash -c 'n=$1; shift; for ((i = 0; i < n; ++i)); do "$@" >/dev/null 2>&1; done' \
        _ "$runs" "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%.0f", ($1 + $2) * 1000 }'
}

# each_ms <command...>: CPU milliseconds a run of the command costs beyond the first.
each_ms() {
    local many one
    many=$(cpu_ms "$rounds" "$@")
    one=$(cpu_ms 1 "$@")
    awk -v m="$many" -v o="$one" -v r="$rounds" 'BEGIN { printf "%.2f", (m - o) / (r - 1) }'
}

median() {
    printf "%s\n" "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

declare -A counts total_any total_direct total_served total_entries
programs=""
for build in "${builds[@]}"; do
    total_any[$build]=0 total_direct[$build]=0 total_served[$build]=0 total_entries[$build]=0
    while read -r program count; do
        [ -n "$program" ] || continue
        counts[$build/$program]=$count
        programs+="$program"$'\n'
    done < <(entries "$build")
done
programs="$(sort -u <<<"$programs" | sed '/^$/d')"

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-28s %-24s %7s %9s %9s %9s %10s %10s\n" program build entries "true ms" "direct ms" "served ms" \
    "direct min" "served min"
while read -r program; do
    for build in "${builds[@]}"; do
        count="${counts[$build/$program]:-0}"
        [ "$count" -gt 0 ] || continue
        launcher="$build/tests/support/vgl_test_launcher"
        trues=() serves=()
        for ((sample = 0; sample < samples; ++sample)); do
            trues+=("$(each_ms /bin/true)")
            serves+=("$(VGL_TEST_SERVER=1 each_ms "$launcher" "$build/$program" --gtest_filter=-*)")
        done
        any=$(median "${trues[@]}")
        served=$(median "${serves[@]}")
        direct=$(VGL_TEST_SERVER=0 each_ms "$launcher" "$build/$program" --gtest_filter=-*)
        read -r d s dm sm < <(awk -v d="$direct" -v s="$served" -v a="$any" -v c="$count" 'BEGIN {
            dd = d - a; ss = s - a
            if (dd < 0) dd = 0
            if (ss < 0) ss = 0
            printf "%.1f %.1f %.2f %.2f\n", dd, ss, dd * c / 60000, ss * c / 60000 }')
        printf "%-28s %-24s %7d %9s %9s %9s %10s %10s\n" "$(basename "$program")" "$(basename "$(dirname "$build")")/$(basename "$build")" \
            "$count" "$any" "$d" "$s" "$dm" "$sm"
        total_direct[$build]=$(awk -v a="${total_direct[$build]}" -v b="$dm" 'BEGIN { print a + b }')
        total_served[$build]=$(awk -v a="${total_served[$build]}" -v b="$sm" 'BEGIN { print a + b }')
        total_any[$build]=$(awk -v a="${total_any[$build]}" -v b="$any" -v c="$count" 'BEGIN { print a + b * c }')
        total_entries[$build]=$((total_entries[$build] + count))
    done
done <<<"$programs"
for build in "${builds[@]}"; do
    echo "$build:"
    printf "  %-26s %7d %30.2f %10.2f\n" "all entries (CPU-minutes)" "${total_entries[$build]}" "${total_direct[$build]}" \
        "${total_served[$build]}"
    awk -v a="${total_any[$build]}" -v d="${total_direct[$build]}" -v s="${total_served[$build]}" \
        -v n="${total_entries[$build]}" 'BEGIN {
        if (n > 0) printf "  %-26s %7s %9.1f %9.1f %9.1f\n", "a launch on average (ms)", "", a / n, d * 60000 / n, s * 60000 / n }'
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
