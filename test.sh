#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"
# No test runs a benchmark, so they are built only when asked for (VGL_BUILD_BENCH=ON ./test.sh):
# they would add some five minutes to a clean run on two cores.
VGL_BUILD_BENCH="${VGL_BUILD_BENCH:-OFF}"
if [ "$VGL_BUILD_BENCH" = "OFF" ]; then
    install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
else
    install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
fi
# The changed files follow .clang-format, and the build prints no warning (VGL_WERROR=OFF
# ./test.sh lets warnings pass, e.g. while trying a newer compiler).
"$ROOT/scripts/check_format.sh"
# The functions docs/ARCHITECTURE.md names exist.
"$ROOT/scripts/check_architecture.sh"
configure_and_build -DVGL_BUILD_TESTS=ON -DVGL_BUILD_BENCH="$VGL_BUILD_BENCH" -DVGL_WERROR="${VGL_WERROR:-ON}"
# A clone in another folder (CI's) is served by the compiler cache this build filled. The check
# compares the keys of two clones' compilations, so no other use of the cache decides it (exit 2:
# it could not decide here, say outside a git checkout; it says why in one line).
"$ROOT/scripts/check_ccache_sharing.sh" || [ $? -eq 2 ]
# The newer Aztec reader the picture tests run under node, from the npm registry.
if ! npm install --silent --no-audit --no-fund --prefix "$BUILD_DIR/node_tools" zxing-wasm@3.1.8 >/dev/null 2>&1; then
    echo "npm cannot install zxing-wasm (registry unreachable?): the Aztec picture test with it is skipped"
fi
cd "$BUILD_DIR"
# The full characterisation scans (label "slow") run only with VGL_SLOW_TESTS=1.
skip_slow=(-LE slow)
[ "${VGL_SLOW_TESTS:-0}" = 1 ] && skip_slow=()
# One test more than processors: a test waiting on a server, a child or a tool leaves its processor
# to the next. Each test runs in a process forked from a started copy of its program
# (tests/support/test_server.h); --reap ends those servers with the run, and counts their time in
# the run's (VGL_TEST_SERVER=0 ./test.sh starts every test as a program of its own).
# Every entry carries a time limit ctest applies (VGL_TEST_TIMEOUT, cmake/Vgl.cmake): a test that
# hangs fails as "Timeout" with its name.
./tests/support/vgl_test_launcher --reap ctest -j"$(($(nproc) + 1))" --output-on-failure "${skip_slow[@]}" "$@"
