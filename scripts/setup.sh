#!/usr/bin/env bash
# Shared by run.sh and test.sh: install missing Debian packages, configure and build.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
BUILD_TYPE="${BUILD_TYPE:-Release}"

# What the program's build needs (./run.sh installs these only), and the faces it draws the
# characters of with which its label fonts lack: fontconfig chooses among the installed faces,
# these packages' before any other (platform/graphics/font_fallback.cpp names them too), of which
# these monochrome TrueType ones carry emoji and symbols (DejaVu, Symbola), mathematical letters
# (Symbola), CJK (Droid Sans Fallback), Korean (the Un faces) and the other scripts of the world
# (DejaVu and Noto: Arabic, Hebrew, Thai, Devanagari, Georgian, Armenian, Ethiopic and most
# others) into every output, the PDF's embedded subsets included. A character none of them has is
# refused by the print operations unless another installed face has it.
BUILD_PACKAGES=(build-essential cmake ninja-build ccache pkg-config
    zlib1g-dev libjpeg-dev libpng-dev libfreetype-dev libharfbuzz-dev libcairo2-dev
    libfontconfig-dev libxml2-dev libxslt1-dev libcups2-dev libdeflate-dev libicu-dev
    fonts-liberation fonts-dejavu-core fonts-symbola fonts-droid-fallback fonts-noto-core fonts-unfonts-core)
# What only the tests and benchmarks need (./test.sh adds these): the test and benchmark
# frameworks, the barcode decoder the tests link, and the independent tools they check outputs with
# (zint draws the barcodes no decoder reads), Unicode's own bidirectional conformance files
# (unicode-data) and valgrind, which runs the text road over hostile texts.
TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev libzxing-dev libssl-dev libcurl4-openssl-dev zint
    libxml2-utils qpdf poppler-utils imagemagick pngcheck giflib-tools python3-fonttools python3 python3-zeep
    nodejs curl systemd cups-daemon cups-client cups-filters-core-drivers clang-format
    printemf emf2svg libwmf-bin librsvg2-bin fonts-urw-base35 python3-html5lib xsltproc chromium-headless-shell
    liblcms2-utils strace nginx fontconfig unicode-data valgrind)
# The newer barcode reader runs under node from the npm registry; a node that brings its own npm
# needs no separate package.
command -v npm >/dev/null 2>&1 || TEST_PACKAGES+=(npm)
# What only the benchmarks need (./test.sh adds these unless VGL_BUILD_BENCH=OFF): the peer
# barcode library the encoder is timed against, the HTTP load generators of
# bench/service_load.sh, the PDF library the list report of bench/list_report_bench is timed
# against, and the Lua interpreter bench/script_run_bench times beside CPython.
BENCH_PACKAGES=(libzint-dev wrk hey python3-reportlab lua5.4)
# What only fuzz/run.sh and scripts/sanitize.sh need (they install these): clang with libFuzzer and
# the sanitizer runtimes.
FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev)

install_missing() {
    local missing=()
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# configure_and_build [cmake options...]: configures $BUILD_DIR with the options and builds it.
configure_and_build() {
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" "$@" >/dev/null
    cmake --build "$BUILD_DIR" -j"$(nproc)"
}
