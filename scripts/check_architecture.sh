#!/usr/bin/env bash
# Checks docs/ARCHITECTURE.md against the code:
#
# - Every `file:function` it names exists: the file, and in it the function by its whole name,
#   followed by "(" outside a "//" comment. A name that is only the end of a longer one does not
#   count (`Answer` is not found in `QueueAnswer(`); a qualified name (`TROServer::Run`) must
#   stand so in the file.
# - Its layer diagram matches the link lines of the CMake files (`vgl_library(... DEPS ...)` of
#   cmake/Vgl.cmake and `target_link_libraries` in each folder's CMakeLists.txt): every arrow is a
#   link, every library appears in the diagram, and every link of one library to another is
#   drawn, directly or through a road of arrows (labels ─▶ report/export ─▶ report/model lets
#   labels link report/model without a third arrow). The outside libraries in brackets are not
#   checked.
#
# Diagram syntax: "A ─▶ B ─▶ C" (A uses B, B uses C), "A, B ─▶ C, D" (each of the left uses each
# of the right), ";" between statements, a line starting with blanks continues the one above,
# "(...)" and "[...]" are comments.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
doc="$root/docs/ARCHITECTURE.md"
status=0

# The named functions. (grep reads to the end: with -q it could stop sed early, and pipefail
# would count that as not found.)
while read -r entry; do
    file="${entry%%:*}"
    function="${entry#*:}"
    if [ ! -f "$root/$file" ]; then
        echo "docs/ARCHITECTURE.md: no file $file" >&2
        status=1
    elif ! sed 's|//.*||' "$root/$file" | grep -E "(^|[^A-Za-z0-9_~])$function[[:space:]]*\(" >/dev/null; then
        echo "docs/ARCHITECTURE.md: no function $function in $file" >&2
        status=1
    fi
done < <(grep -oE '`[a-z0-9_/]+\.(cpp|h):[A-Za-z0-9_:~]+`' "$doc" | tr -d '`')

# The libraries and their links, one "from to" pair a line (folders, "/" kept).
links=$(mktemp)
arrows=$(mktemp)
trap 'rm -f "$links" "$arrows"' EXIT
mapfile -t lists < <(cd "$root" && find . -name CMakeLists.txt -not -path './build*' -not -path './tests/*' \
    -not -path './fuzz/*' -not -path './bench/*' -not -path './CMakeLists.txt' | sed 's|^\./||' | sort)
for list in "${lists[@]}"; do
    folder="${list%/CMakeLists.txt}"
    # One record per command (the text up to its ")"); a library's target is vgl_<folder>.
    sed 's/#.*//' "$root/$list" | tr '\n' ' ' | awk -v folder="$folder" 'BEGIN { RS = ")" } {
        if (!match($0, /(vgl_library|target_link_libraries)[ \t]*\(/)) next
        n = split(substr($0, RSTART + RLENGTH), word, /[ \t]+/)
        target = ""
        for (i = 1; i <= n; i++) {
            if (word[i] !~ /^vgl_[a-z0-9_]+$/) continue
            if (target == "") { target = word[i]; if (/vgl_library/) print "T", target, folder }
            else print "L", target, word[i]
        }
    }'
done | awk '
    $1 == "T" { name[$2] = $3; next }
    { link[++n] = $2 " " $3 }
    END {
        for (i = 1; i <= n; i++) {
            split(link[i], p, " ")
            if (!(p[1] in name)) continue
            if (p[2] in name) print name[p[1]], name[p[2]]
            else print "?", p[2]
        }
    }
' | sort -u >"$links"
if grep -q '^? ' "$links"; then
    sed -n 's/^? \(.*\)/CMake: a link to the unknown library \1/p' "$links" >&2
    status=1
fi
libraries=$(printf '%s\n' "${lists[@]}" | sed 's|/CMakeLists.txt$||' | sort -u)

# The diagram's arrows, one "from to" pair a line.
awk '
    /^## Layers/ { layers = 1; next }
    /^## / { layers = 0 }
    layers && /^```/ { inside = !inside; next }
    layers && inside {
        if ($0 ~ /^[ \t]/ && text != "") text = text " " $0
        else { if (text != "") print text; text = $0 }
    }
    END { if (text != "") print text }
' "$doc" | sed -e 's/([^)]*)//g' -e 's/\[[^]]*\]//g' | tr ';' '\n' | awk '
    {
        n = split($0, part, "─▶")
        for (i = 1; i < n; i++) {
            left = split(part[i], from, ",")
            right = split(part[i + 1], to, ",")
            for (a = 1; a <= left; a++)
                for (b = 1; b <= right; b++) {
                    f = from[a]; t = to[b]
                    gsub(/[ \t]/, "", f); gsub(/[ \t]/, "", t)
                    if (f != "" && t != "") print f, t
                }
        }
        # A statement without arrows names libraries only (with their outside libraries).
        if (n == 1) { m = split($0, word, /[ \t,]+/); for (i = 1; i <= m; i++) if (word[i] != "") print word[i], "" }
    }
' | sort -u >"$arrows"

drawn=$(awk '{ print $1; if ($2 != "") print $2 }' "$arrows" | sort -u)
for library in $drawn; do
    if ! grep -qxF "$library" <<<"$libraries"; then
        echo "docs/ARCHITECTURE.md: the diagram names $library, which is no library" >&2
        status=1
    fi
done
for library in $libraries; do
    if ! grep -qxF "$library" <<<"$drawn"; then
        echo "docs/ARCHITECTURE.md: the library $library is missing from the diagram" >&2
        status=1
    fi
done
while read -r from to; do
    [ -n "$to" ] || continue
    if ! grep -qxF "$from $to" "$links"; then
        echo "docs/ARCHITECTURE.md: the arrow $from ─▶ $to is no link of the CMake files" >&2
        status=1
    fi
done <"$arrows"
# Every link must be reachable along the arrows.
while read -r from to; do
    [ "$from" = "?" ] && continue
    reached=" $from "
    frontier="$from"
    while [ -n "$frontier" ]; do
        next=""
        for node in $frontier; do
            for target in $(awk -v f="$node" '$1 == f && $2 != "" { print $2 }' "$arrows"); do
                case "$reached" in *" $target "*) ;; *)
                    reached="$reached$target "
                    next="$next $target"
                    ;;
                esac
            done
        done
        frontier="$next"
    done
    case "$reached" in *" $to "*) ;; *)
        echo "docs/ARCHITECTURE.md: the CMake link $from ─▶ $to is not in the diagram" >&2
        status=1
        ;;
    esac
done <"$links"
exit $status
