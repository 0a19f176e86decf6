#!/usr/bin/env bash
# Builds the fuzz targets as libFuzzer binaries (clang-14, AddressSanitizer and UBSan) in
# build-fuzz/ and runs them.
#
#   fuzz/run.sh <name> [seconds] [libFuzzer options...]
#       Fuzzes one target (<name> without "_fuzz": report_xml, png, ...) and shows libFuzzer's
#       own output; 60 seconds unless given. A crash is saved as build-fuzz/crash-* and
#       reproduced with: build-fuzz/fuzz/<name>_fuzz <file>.
#
#   fuzz/run.sh --all [seconds] [parallel] [name...]
#       Fuzzes every target (or the names given) for `seconds` each (60 unless given),
#       `parallel` at once (4 unless given), and prints one table: target, runs, features
#       (libFuzzer's "ft"), findings (crashes, sanitizer reports, timeouts, out-of-memory and
#       leaks). Each target's log and findings go to build-fuzz/runs/<time>/<name>/. Exits 1
#       when any target has a finding or did not run: the form of a release check.
#
# New inputs collect in build-fuzz/corpus/<name>/ (the committed seeds are read, never
# written); a target with a dictionary fuzz/<name>.dict is given it (libFuzzer's -dict).
# FUZZ_RSS_MB (default 2048) and FUZZ_TIMEOUT (seconds per input, default 10) set libFuzzer's
# limits; FUZZ_BUILD_JOBS (default 4) the build's parallel jobs.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$ROOT/build-fuzz"
RSS_MB="${FUZZ_RSS_MB:-2048}"
TIMEOUT="${FUZZ_TIMEOUT:-10}"
BUILD_JOBS="${FUZZ_BUILD_JOBS:-4}"

usage() {
    sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
    exit 2
}

configure() {
    # shellcheck source=../scripts/setup.sh
    (source "$ROOT/scripts/setup.sh" && install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" \
        "${FUZZ_PACKAGES[@]}") >&2
    if [ ! -f "$BUILD/build.ninja" ]; then
        CC=clang-14 CXX=clang++-14 cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DVGL_LIBFUZZER=ON -DVGL_BUILD_BENCH=OFF >/dev/null
    fi
}

all_names() {
    for src in "$ROOT"/fuzz/*_fuzz.cpp; do
        basename "$src" _fuzz.cpp
    done
}

# dict_args <name>: sets DICT_ARGS to libFuzzer's dictionary option of the target, when it has one.
dict_args() {
    DICT_ARGS=()
    if [ -f "$ROOT/fuzz/$1.dict" ]; then
        DICT_ARGS=(-dict="$ROOT/fuzz/$1.dict")
    fi
}

# fuzz_one <name> <seconds> <log> <artifact folder> [libFuzzer options...]
fuzz_one() {
    local name="$1" seconds="$2" log="$3" artifacts="$4"
    shift 4
    mkdir -p "$BUILD/corpus/$name" "$artifacts"
    dict_args "$name"
    (cd "$BUILD" && "$BUILD/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout="$TIMEOUT" \
        -rss_limit_mb="$RSS_MB" -print_final_stats=1 -artifact_prefix="$artifacts/" "${DICT_ARGS[@]}" "$@" \
        "$BUILD/corpus/$name" "$ROOT/fuzz/corpus/$name") >"$log" 2>&1
}

# One table row from a finished run's log and artifact folder.
table_row() {
    local name="$1" log="$2" artifacts="$3"
    local runs features findings
    runs="$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | tail -n 1)"
    [ -n "$runs" ] || runs="$(sed -n 's/^#\([0-9][0-9]*\)[[:space:]].*/\1/p' "$log" | tail -n 1)"
    # A run that stopped on a seed has no feature count (and grep no match).
    features="$({ grep -o ' ft: [0-9]*' "$log" || true; } | tail -n 1 | tr -dc '0-9')"
    # Slow units are only reported; every other file libFuzzer saves is a finding.
    findings="$(find "$artifacts" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' \
        -o -name 'leak-*' \) | wc -l)"
    # A sanitizer report or a failed check that wrote no file still counts.
    if [ "$findings" -eq 0 ] && grep -qE '^==[0-9]+==ERROR|runtime error:|^MS: ' "$log"; then
        findings=1
    fi
    printf '%-22s %12s %10s %9s\n' "$name" "${runs:--}" "${features:--}" "$findings"
}

[ $# -ge 1 ] || usage
configure

if [ "$1" != "--all" ]; then
    name="$1"
    seconds="${2:-60}"
    shift $(($# >= 2 ? 2 : 1))
    ninja -C "$BUILD" -j "$BUILD_JOBS" "${name}_fuzz"
    mkdir -p "$BUILD/corpus/$name"
    cd "$BUILD"
    dict_args "$name"
    exec "$BUILD/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout="$TIMEOUT" -rss_limit_mb="$RSS_MB" \
        "${DICT_ARGS[@]}" "$@" "$BUILD/corpus/$name" "$ROOT/fuzz/corpus/$name"
fi

shift
seconds="${1:-60}"
[ $# -ge 1 ] && shift
parallel="${1:-4}"
[ $# -ge 1 ] && shift
if [ $# -gt 0 ]; then
    names=("$@")
else
    mapfile -t names < <(all_names)
fi
case "$seconds$parallel" in *[!0-9]*) usage ;; esac

targets=()
for name in "${names[@]}"; do
    [ -f "$ROOT/fuzz/${name}_fuzz.cpp" ] || { echo "no fuzz target $name" >&2; exit 2; }
    targets+=("${name}_fuzz")
done
ninja -C "$BUILD" -j "$BUILD_JOBS" "${targets[@]}" >/dev/null

run_dir="$BUILD/runs/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$run_dir"
echo "fuzzing ${#names[@]} targets for ${seconds} s each, ${parallel} at once; logs in $run_dir" >&2
running=0
for name in "${names[@]}"; do
    if [ "$running" -ge "$parallel" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    mkdir -p "$run_dir/$name/findings"
    fuzz_one "$name" "$seconds" "$run_dir/$name/log" "$run_dir/$name/findings" &
    running=$((running + 1))
done
wait || true

{
    printf '%-22s %12s %10s %9s\n' target runs features findings
    for name in "${names[@]}"; do
        table_row "$name" "$run_dir/$name/log" "$run_dir/$name/findings"
    done
} >"$run_dir/table.txt"
cat "$run_dir/table.txt"
if awk 'NR > 1 && ($4 != 0 || $2 == "-") { bad = 1 } END { exit bad ? 0 : 1 }' "$run_dir/table.txt"; then
    echo "findings or failed runs: see $run_dir/<target>/" >&2
    exit 1
fi
