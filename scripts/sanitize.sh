#!/usr/bin/env bash
# Builds the test programs with clang-14 and a sanitizer and runs each of them once.
#
#   scripts/sanitize.sh [asan] [program...]
#       AddressSanitizer + UBSan (the "asan" build type) in build-san/: every test program, or
#       the ones named (platform_rtl_test, report_model_test, ...), and with all of them the
#       fuzz targets' corpus replays.
#
#   scripts/sanitize.sh tsan [program...]
#       ThreadSanitizer (the "tsan" build type) in build-san-tsan/: the programs that run servers,
#       sessions and worker threads (service_test, remoting_core_test, remoting_server_test,
#       service_host_test) and reports prepared on threads (report_model_test), or the ones named.
#
# Prints one table: program, result, seconds. "clean" is an exit code of 0 with no sanitizer
# report; otherwise the result names the first sanitizer report or the number of failed tests. A
# test that fails in the program's whole run without a sanitizer report runs again alone, as
# ctest runs it (some tests count what their process registered), and counts only if it fails so.
# Each program's output goes to <build>/sanitize/<time>/<program>.log. Exits 1 when any program
# is not clean. The label "slow" tests stay out, as in ./test.sh. SANITIZE_JOBS (default 4) sets
# the build's parallel jobs, SANITIZE_PARALLEL (default 2) how many programs run at once;
# SANITIZE_BUILD=0 runs what is built without building first.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
JOBS="${SANITIZE_JOBS:-4}"
PARALLEL="${SANITIZE_PARALLEL:-2}"

usage() {
    sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
    exit 2
}

kind=asan
case "${1:-}" in
asan | tsan)
    kind="$1"
    shift
    ;;
-h | --help) usage ;;
esac

# shellcheck source=setup.sh
(source "$ROOT/scripts/setup.sh" && install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" \
    "${FUZZ_PACKAGES[@]}") >&2

if [ "$kind" = asan ]; then
    BUILD="$ROOT/build-san"
    default_programs=()
else
    BUILD="$ROOT/build-san-tsan"
    default_programs=(service_test remoting_core_test remoting_server_test service_host_test report_model_test)
fi
if [ ! -f "$BUILD/build.ninja" ]; then
    CC=clang-14 CXX=clang++-14 cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE="$kind" \
        -DVGL_BUILD_TESTS=ON -DVGL_BUILD_BENCH=OFF >/dev/null
fi

programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=("${default_programs[@]}")
replays=0
if [ ${#programs[@]} -eq 0 ]; then
    # Every test program of the build: the targets vgl_test made (named <folder>_test).
    mapfile -t programs < <(ninja -C "$BUILD" -t targets all |
        sed -n 's|^tests/.*/\([a-z_]*_test\): CXX_EXECUTABLE_LINKER.*|\1|p' | sort -u)
    replays=1
fi
# Every test program with the fuzz replays is the whole build; named programs only themselves.
if [ "${SANITIZE_BUILD:-1}" = 0 ]; then
    :
elif [ "$replays" = 1 ]; then
    ninja -C "$BUILD" -j"$JOBS" -k 0 || true
else
    ninja -C "$BUILD" -j"$JOBS" -k 0 "${programs[@]}" || true
fi

# Sanitizer reports stop the program (UBSan included), with stacks; TSan reports every race and
# fails the exit code at the end.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:check_initialization_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-second_deadlock_stack=1}"

LOGS="$BUILD/sanitize/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$LOGS"

# run_one <program>: runs it, writes <program>.log and <program>.row (result and seconds). Called
# through xargs, as the functions it calls are.
# shellcheck disable=SC2317
run_one() {
    local name="$1" exe start status=0 result test alone=0
    exe="$(find "$BUILD/tests" -type f -name "$name" -perm -u+x | head -n 1)"
    if [ -z "$exe" ]; then
        printf 'not built\t-\n' >"$LOGS/$name.row"
        return
    fi
    start=$(date +%s)
    (cd "$(dirname "$exe")" && "$exe" --gtest_color=no) >"$LOGS/$name.log" 2>&1 || status=$?
    result="$(classify "$LOGS/$name.log" "$status")"
    # CTest runs each test in a process of its own, and some tests count what the process has
    # registered: a test that fails in the whole run without a sanitizer report runs again alone.
    if [[ "$result" == *"failed tests" ]]; then
        while read -r test; do
            status=0
            echo "=== alone: $test" >>"$LOGS/$name.alone.log"
            (cd "$(dirname "$exe")" && "$exe" --gtest_color=no --gtest_filter="$test") \
                >>"$LOGS/$name.alone.log" 2>&1 || status=$?
            [ "$status" -eq 0 ] || alone=$((alone + 1))
        done < <(failed_tests "$LOGS/$name.log")
        result="$(classify "$LOGS/$name.alone.log" "$alone")"
        [ "$result" != clean ] || result="clean (run alone: $(failed_tests "$LOGS/$name.log" | wc -l) tests)"
        [ "$alone" -eq 0 ] || [[ "$result" != "exit code"* ]] || result="$alone failed tests"
    fi
    printf '%s\t%s\n' "$result" "$(($(date +%s) - start))" >"$LOGS/$name.row"
}

# failed_tests <log>: the names of the failed tests in GoogleTest's summary.
# shellcheck disable=SC2317
failed_tests() {
    sed -n '/tests\{0,1\}, listed below:$/,$ s/^\[  FAILED  \] \([^ ,]*\).*/\1/p' "$1" | grep -v '^[0-9]*$' || true
}

# classify <log> <exit code>: "clean", or what went wrong first.
# shellcheck disable=SC2317
classify() {
    local log="$1" status="$2" report failed
    report="$(grep -m1 -oE 'ERROR: (AddressSanitizer|LeakSanitizer): [a-z-]+|WARNING: ThreadSanitizer: [a-z -]+|runtime error: .{0,60}' "$log" || true)"
    failed="$(grep -c '^\[  FAILED  \] .* ([0-9]* ms)$' "$log" || true)"
    if [ -n "$report" ]; then
        echo "$report"
    elif [ "$failed" -gt 0 ]; then
        echo "$failed failed tests"
    elif [ "$status" -ne 0 ]; then
        echo "exit code $status"
    else
        echo clean
    fi
}

export -f run_one failed_tests classify
export BUILD LOGS
printf '%s\n' "${programs[@]}" | xargs -P "$PARALLEL" -I{} bash -c 'run_one "$@"' _ {}

if [ "$replays" = 1 ]; then
    start=$(date +%s)
    status=0
    ctest --test-dir "$BUILD" -L fuzz -j"$PARALLEL" --output-on-failure >"$LOGS/fuzz_replays.log" 2>&1 || status=$?
    printf '%s\t%s\n' "$(classify "$LOGS/fuzz_replays.log" "$status")" "$(($(date +%s) - start))" \
        >"$LOGS/fuzz_replays.row"
    programs+=(fuzz_replays)
fi

bad=0
printf '%-24s %-60s %8s\n' program result seconds
for name in "${programs[@]}"; do
    IFS=$'\t' read -r result seconds <"$LOGS/$name.row"
    printf '%-24s %-60s %8s\n' "$name" "$result" "$seconds"
    [ "$result" = clean ] || bad=1
done
echo "logs: $LOGS"
exit "$bad"
