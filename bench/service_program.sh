# Sourced by the benchmarks that run the label service as a program: sets ROOT, BUILD_DIR and
# PROGRAM, the program named by the script's first argument (made absolute) or else the one of
# BUILD_DIR, built first.
ROOT="$(cd "$(dirname "${BASH_SOURCE[1]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
PROGRAM="${1:-}"
if [ -z "$PROGRAM" ]; then
    cmake --build "$BUILD_DIR" --target geolabel_service >/dev/null
    PROGRAM="$BUILD_DIR/service/geolabel_service"
fi
PROGRAM="$(realpath "$PROGRAM")"
