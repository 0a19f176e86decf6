#!/usr/bin/env bash
# Checks that the C and C++ files changed on this branch follow the repository's .clang-format.
#
# "Changed" means: every file that differs between the branch's merge base with main and the
# working tree (commits of the branch and uncommitted edits alike), and new files not yet added. On main itself, or in a
# clone without a main branch (a CI checkout of one commit), the merge base is the commit
# itself, and the files of the last commit are checked instead. Files that are not formatted
# yet are checked only once someone changes them.
#
# Usage: scripts/check_format.sh [base]   (base: a commit to compare against instead)
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null 2>&1; then
    echo "clang-format is missing: the format check is skipped"
    exit 0
fi
if ! git rev-parse --git-dir >/dev/null 2>&1; then
    echo "not a git checkout: the format check is skipped"
    exit 0
fi

head=$(git rev-parse HEAD)
base="${1:-}"
if [ -z "$base" ]; then
    for main in main origin/main; do
        if git rev-parse --verify -q "$main" >/dev/null; then
            base=$(git merge-base HEAD "$main" || true)
            break
        fi
    done
fi
if [ -z "$base" ] || [ "$base" = "$head" ]; then
    if ! base=$(git rev-parse -q --verify HEAD~1); then
        echo "no earlier commit to compare with (a shallow clone?): the format check is skipped"
        exit 0
    fi
fi

mapfile -t files < <({
    git diff --name-only --diff-filter=ACMR "$base" -- '*.cpp' '*.h' '*.c'
    git ls-files --others --exclude-standard -- '*.cpp' '*.h' '*.c'
} | grep -v '^fuzz/corpus/' | sort -u)
[ ${#files[@]} -eq 0 ] && exit 0
report=$(mktemp)
trap 'rm -f "$report"' EXIT
if ! clang-format --dry-run --Werror "${files[@]}" 2>"$report"; then
    grep -E "^[^ ].*: (error|warning):" "$report" | cut -d: -f1 | sort -u | sed 's/^/not formatted: /'
    echo "run: clang-format -i <files above>"
    exit 1
fi
