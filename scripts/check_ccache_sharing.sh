#!/usr/bin/env bash
# Checks that the compiler cache serves a checkout in another folder, as CI's clone is served by
# what a session's build compiled: clones this checkout's HEAD into two folders, builds the same
# targets in each with ccache logging what it does, and compares the keys ccache computed for each
# compilation (the targets' object files are built, not linked). A compilation whose key is the same
# in both folders is served by what the other folder stored; one whose key differs would be
# compiled again in every clone.
#
#   scripts/check_ccache_sharing.sh [target...]
#       The targets default to codes_test: the codes library, the libraries under it and a test
#       program, so that both a library's and a test's compile commands are checked.
#
# The keys come from the inputs alone, not from what the cache holds, so the check decides on the
# project only: another build through the same cache, a cleanup or `ccache -C` during the check
# changes how long the two builds take, never the verdict. Units compiled from a generated source
# that holds its checkout's folder on purpose (vgl_source_paths in cmake/Vgl.cmake) are expected
# to differ and are listed apart. After a build of the same commit both clones are served from the
# cache, and the check costs little more than two configures.
#
# BUILD_TYPE (default Release; asan and tsan build with -g) chooses the build type.
# Exits 0 when every other key is shared, 1 when not (naming the units), 2 when it cannot decide
# (saying why in one line).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_TYPE="${BUILD_TYPE:-Release}"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(codes_test)

undecided() {
    echo "check_ccache_sharing: cannot decide: $*" >&2
    exit 2
}

command -v ccache >/dev/null 2>&1 || undecided "ccache is not installed (scripts/setup.sh installs it)"
git -C "$ROOT" rev-parse --verify -q HEAD >/dev/null || undecided "$ROOT is not a git checkout with a commit to clone"

work="$(mktemp -d "${TMPDIR:-/tmp}/vgl_ccache_check.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# build_in <folder>: clones, configures and builds the targets there, ccache's log in <folder>.log.
build_in() {
    local folder="$1"
    git clone -q --no-local "$ROOT" "$folder" 2>"$work/clone.log" ||
        undecided "git clone failed: $(tail -1 "$work/clone.log")"
    cmake -S "$folder" -B "$folder/build" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DVGL_BUILD_TESTS=ON \
        -DVGL_BUILD_BENCH=OFF -DVGL_WERROR=ON >"$work/configure.log" 2>&1 ||
        undecided "configure failed in a clone of HEAD: $(grep -m1 -i error "$work/configure.log" || tail -1 "$work/configure.log")"
    # Only the compilations count: the targets' object files are built, not linked (every object
    # with a ninja that lists a target's inputs, else the targets themselves).
    local outputs
    mapfile -t outputs < <(ninja -C "$folder/build" -t inputs "${targets[@]}" 2>/dev/null | grep '\.o$' || true)
    [ ${#outputs[@]} -gt 0 ] || outputs=("${targets[@]}")
    # The check's own log, whatever the user's configuration logs elsewhere; CCACHE_DISABLE or a
    # missing launcher shows as a log without keys.
    CCACHE_LOGFILE="$folder.log" ninja -C "$folder/build" -j"$(nproc)" "${outputs[@]}" >"$work/build.log" 2>&1 ||
        undecided "the build of ${targets[*]} failed in a clone of HEAD: $(grep -m1 -E 'error|FAILED' "$work/build.log" || tail -1 "$work/build.log")"
}

build_in "$work/first"
build_in "$work/second"

# keys_of <log>: one "object<TAB>result key<TAB>source" line a compilation that reached a result
# key. The log interleaves the compilations that ran at once; each line carries its process id.
keys_of() {
    awk '
        match($0, /^\[[^ ]+ +[0-9]+ *\] /) {
            split(substr($0, 2, RLENGTH - 3), head, " ")
            pid = head[2]
            text = substr($0, RLENGTH + 1)
            if (text ~ /^=== CCACHE .* STARTED/) { delete object[pid]; delete source[pid] }
            else if (text ~ /^Object file: /) object[pid] = substr(text, 14)
            else if (text ~ /^Source file: /) source[pid] = substr(text, 14)
            else if (text ~ /^Result key: / && (pid in object))
                print object[pid] "\t" substr(text, 13) "\t" source[pid]
        }' "$1" | LC_ALL=C sort -u -t $'\t' -k1,1
}
keys_of "$work/first.log" >"$work/first.keys"
keys_of "$work/second.log" >"$work/second.keys"
[ -s "$work/first.keys" ] && [ -s "$work/second.keys" ] ||
    undecided "ccache logged no keys (disabled, or a version whose log this check does not read)"

# Units of the second build, each with its key in both folders (the first's "-" if it is missing).
LC_ALL=C join -t $'\t' -a 2 -e - -o '2.1,1.2,2.2,2.3' "$work/first.keys" "$work/second.keys" >"$work/pairs"
total=$(wc -l <"$work/pairs")
shared=$(awk -F '\t' '$2 == $3' "$work/pairs" | wc -l)
# A unit whose generated source (in the build folder) names its checkout holds the folder on
# purpose; any other unit with a key of its own is a fault.
by_design=0
faults=()
while IFS=$'\t' read -r object _ _ source; do
    path="$(cd "$work/second/build" && realpath -m -- "$source")"
    if [ "${path#"$work/second/build/"}" != "$path" ] && grep -qF "$work/second" "$path" 2>/dev/null; then
        by_design=$((by_design + 1))
    else
        faults+=("$object")
    fi
done < <(awk -F '\t' '$2 != $3' "$work/pairs")

echo "check_ccache_sharing: $BUILD_TYPE, ${targets[*]}: $shared of $total compilations share their" \
    "key with a clone in another folder ($by_design name their folder by design)"
if [ ${#faults[@]} -gt 0 ]; then
    echo "check_ccache_sharing: compiled again in every other folder: ${faults[*]}" >&2
    exit 1
fi
