#!/usr/bin/env bash
# Every `file:function` that docs/ARCHITECTURE.md names exists: the file, and in it the function
# (its name followed by "(").
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
status=0
while read -r entry; do
    file="${entry%%:*}"
    function="${entry#*:}"
    if [ ! -f "$root/$file" ]; then
        echo "docs/ARCHITECTURE.md: no file $file" >&2
        status=1
    elif ! grep -qF "$function(" "$root/$file"; then
        echo "docs/ARCHITECTURE.md: no $function in $file" >&2
        status=1
    fi
done < <(grep -oE '`[a-z_/]+\.(cpp|h):[A-Za-z_:~]+`' "$root/docs/ARCHITECTURE.md" | tr -d '`')
exit $status
