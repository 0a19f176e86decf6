#!/usr/bin/env bash
# Long inputs: the service's answer to the fixture label request whose CODPurpose holds 3.9 MB of
# words (PrintGeoLabelAsPDF on a free loopback port, after five plain requests), then
# long_input_bench (50 MB memo texts in a template, 16,384² PNG and 16,383² GIF pictures, each
# through the report road in a process of its own). Target for the service: an answer (a label or
# a fault) within 1 s, the process's peak resident memory (VmHWM) rising by under 64 MB.
# Exit code 0 when the service meets it; the bench prints its own figures and targets.
#
#   bench/long_inputs.sh    (BUILD_DIR=build)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
cmake --build "$BUILD_DIR" --target geolabel_service long_input_bench >/dev/null

WORK="$(mktemp -d /tmp/vgl_long_inputs_XXXXXX)"
SERVICE_PID=""
cleanup() {
    if [ -n "$SERVICE_PID" ]; then
        kill -TERM "$SERVICE_PID" 2>/dev/null || true
        wait "$SERVICE_PID" 2>/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT

FIXTURE="$ROOT/tests/service/host/data/fixture_request.xml"
python3 - "$FIXTURE" "$WORK/long_request.xml" <<'EOF'
import sys
text = open(sys.argv[1], encoding="utf-8").read()
words = ("Purpose of the payment " * 170000)[:3900000]
open(sys.argv[2], "w", encoding="utf-8").write(
    text.replace("<CODPurpose>Invoice 42</CODPurpose>", "<CODPurpose>" + words + "</CODPurpose>"))
EOF

cp "$BUILD_DIR/service/geolabel_service" "$WORK/"
PORT="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
"$WORK/geolabel_service" -standalone "-port=$PORT" >"$WORK/service.out" 2>&1 &
SERVICE_PID=$!
post() { # post <request file> [curl options...]
    local request="$1"
    shift
    curl -s -H 'Content-Type: text/xml; charset=utf-8' \
        -H 'SOAPAction: "urn:VelmoraGeoLabelServiceLib-VelmoraGeoLabelService#PrintGeoLabelAsPDF"' \
        --data-binary "@$request" "$@" "http://127.0.0.1:$PORT/SOAP" || true
}
for _ in $(seq 1 300); do
    [ "$(post "$FIXTURE" -o /dev/null -w '%{http_code}')" = "200" ] && break
    sleep 0.1
done
for _ in 1 2 3 4 5; do post "$FIXTURE" -o /dev/null; done
peak_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$SERVICE_PID/status"; }

before="$(peak_kb)"
read -r status seconds < <(post "$WORK/long_request.xml" -o "$WORK/answer.xml" -w '%{http_code} %{time_total}\n')
after="$(peak_kb)"
rise_mb="$(awk -v a="$after" -v b="$before" 'BEGIN { printf "%.1f", (a - b) / 1024 }')"
fault="$(grep -o '<faultstring>[^<]*' "$WORK/answer.xml" | head -c 300 | sed 's/<faultstring>//' || true)"
echo "service, 3.9 MB CODPurpose: HTTP $status in ${seconds} s, answer $(stat -c %s "$WORK/answer.xml") bytes," \
    "peak $((before / 1024)) -> $((after / 1024)) MB (rise $rise_mb MB)${fault:+, fault: $fault}"
met=0
awk -v s="$seconds" -v r="$rise_mb" 'BEGIN { exit !(s < 1 && r < 64) }' || met=1
[ "$met" = 0 ] && echo "service: target met (< 1 s, < 64 MB)" || echo "service: target missed (< 1 s, < 64 MB)"

"$BUILD_DIR/bench/long_input_bench"
exit "$met"
