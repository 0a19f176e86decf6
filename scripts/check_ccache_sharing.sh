#!/usr/bin/env bash
# Checks that the compiler cache serves a checkout in another folder, as CI's clone is served by
# what a session's build compiled: clones this checkout's HEAD into two folders, builds the same
# targets in the first, zeroes the cache's statistics and builds them in the second, and expects
# at least 95 % of the second build's compilations from the cache.
#
#   scripts/check_ccache_sharing.sh [target...]
#       The targets default to codes_test: the codes library, the libraries under it and a test
#       program, so that both a library's and a test's compile commands are checked.
#
# BUILD_TYPE (default Release; asan and tsan build with -g) chooses the build type. The check uses
# the cache the builds use (CCACHE_DIR, or ccache's own default), so after a build of the same
# commit both clones are served from it and the check costs little more than two configures;
# VGL_CCACHE_CHECK_OWN_CACHE=1 gives it an empty cache of its own instead. Either way the second
# clone can only hit what the first (or the checkout) compiled under another folder's name.
# Exits 0 when the share is reached, 1 when not, 2 when it cannot run.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_TYPE="${BUILD_TYPE:-Release}"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(codes_test)

if ! command -v ccache >/dev/null 2>&1; then
    echo "check_ccache_sharing: ccache is not installed (scripts/setup.sh installs it)" >&2
    exit 2
fi

if ! git -C "$ROOT" rev-parse --verify -q HEAD >/dev/null; then
    echo "check_ccache_sharing: $ROOT is not a git checkout with a commit to clone" >&2
    exit 2
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/vgl_ccache_check.XXXXXX")"
trap 'rm -rf "$work"' EXIT
[ "${VGL_CCACHE_CHECK_OWN_CACHE:-0}" = 1 ] && export CCACHE_DIR="$work/cache"

build_in() {
    local folder="$1"
    git clone -q --no-local "$ROOT" "$folder"
    cmake -S "$folder" -B "$folder/build" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DVGL_BUILD_TESTS=ON \
        -DVGL_BUILD_BENCH=OFF -DVGL_WERROR=ON >"$work/configure.log" 2>&1 || {
        cat "$work/configure.log" >&2
        echo "check_ccache_sharing: configure failed in $folder" >&2
        exit 2
    }
    cmake --build "$folder/build" -j"$(nproc)" --target "${targets[@]}" >"$work/build.log" 2>&1 || {
        tail -20 "$work/build.log" >&2
        echo "check_ccache_sharing: the build failed in $folder" >&2
        exit 2
    }
}

build_in "$work/first"
ccache -z >/dev/null
build_in "$work/second"

# --print-stats: one "key<TAB>value" line a counter.
stat() { ccache --print-stats | awk -v k="$1" '$1 == k { print $2 }'; }
hits=$(($(stat direct_cache_hit) + $(stat preprocessed_cache_hit)))
misses=$(stat cache_miss)
total=$((hits + misses))
if [ "$total" -eq 0 ]; then
    echo "check_ccache_sharing: the second build compiled nothing" >&2
    exit 2
fi
percent=$((100 * hits / total))
echo "check_ccache_sharing: $BUILD_TYPE, ${targets[*]}: $hits of $total compilations from the cache ($percent %)"
[ $((100 * hits)) -ge $((95 * total)) ]
