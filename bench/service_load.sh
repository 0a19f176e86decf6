#!/usr/bin/env bash
# Load on the label service. The program serves on a free loopback port and its clients post the
# fixture label request (PrintGeoLabelAsPDF), each on a new connection as the service's clients
# do. In the same run label_pdf_bench times the same request's label made in-process
# (ServiceFixtureToPdf: the fixture record mapped onto a new module, printed to PDF, the module
# freed), the floor the service is measured against. Targets:
#   - 1 connection (wrk, bench/service_load.lua): the service's time per label at most 1.1 times
#     the in-process time (one_connection_over_in_process), both measured in alternating rounds
#     (ROUNDS, 5 by default) and compared by their medians; beside it the service's processor time
#     per label over the same in-process time (one_connection_cpu_over_in_process). In the same
#     rounds, when nginx is at hand, the same client posts the same request to nginx, which
#     answers with the service's answer bytes from a file on a new connection each time: what
#     carrying the answer costs a server that does nothing else (transport_ms, and the service's
#     time less it, one_connection_less_transport_over_in_process), and nginx's processor time
#     per answer (transport_cpu_ms), to set beside the service's other threads. It is shown, not
#     judged;
#     so is where the service's processor time per label goes: its handlers' threads (the label,
#     its SOAP envelope, the next module made ahead), against the in-process time
#     (one_connection_handler_cpu_over_in_process), and its other threads (accepting, reading
#     the request and sending the answer: other_threads_cpu_ms);
#   - the load table (hey, which reports every answer's status and every socket error) over 1, 8,
#     64 and 256 connections, in ROUNDS rounds that take the levels in turn, so that the
#     machine's load drifting during the run weighs on every level alike:
#     - 8 connections: at least 0.8 x min(8, cores) times the 1-connection rate;
#     - 64 and 256 connections, past the work cap (32 in work) and, at 256, past the cap of
#       connections from one address (64): at least 0.9 times the 8-connection rate, no socket
#       error, and no failed answer but 503.
#   Beside each level's rate the table shows the service's processor time per label, the cores it
#   got (its processor time over the wall time) and the cores the whole machine had busy: a level
#   that falls short while the machine had no core left for the service was short of processor
#   time, not slowed by the service. The 8-connection line says so: it gives the cores the service
#   got and its rate per core of them against the 1-connection rate per core.
# Exit code 0 when every target is met, 1 otherwise.
#
#   bench/service_load.sh    (BUILD_DIR=build, DURATION=20s per level; the rounds share it)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/setup.sh"
DURATION="${DURATION:-20s}"
install_missing "${BUILD_PACKAGES[@]}" libbenchmark-dev wrk hey curl
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DVGL_BUILD_TESTS=ON \
        -DVGL_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$BUILD_DIR" --target geolabel_service label_pdf_bench

CORES="$(nproc)"
FIXTURE="$ROOT/tests/service/host/data/fixture_request.xml"
WORK="$(mktemp -d /tmp/vgl_service_load_XXXXXX)"
SERVICE_PID=""
cleanup() {
    if [ -n "${NGINX_PID:-}" ]; then
        kill -TERM "$NGINX_PID" 2>/dev/null || true
        wait "$NGINX_PID" 2>/dev/null || true
    fi
    if [ -n "$SERVICE_PID" ]; then
        kill -TERM "$SERVICE_PID" 2>/dev/null || true
        wait "$SERVICE_PID" 2>/dev/null || true
    fi
    rm -rf "$WORK" "${NGINX_DIR:-}"
}
trap cleanup EXIT

# A copy of the program in a folder of its own (its log goes there), on a free port.
cp "$BUILD_DIR/service/geolabel_service" "$WORK/"
PORT="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
"$WORK/geolabel_service" -standalone "-port=$PORT" >"$WORK/service.out" 2>&1 &
SERVICE_PID=$!
URL="http://127.0.0.1:$PORT/SOAP"
post() {
    curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: text/xml; charset=utf-8' \
        -H 'SOAPAction: "urn:VelmoraGeoLabelServiceLib-VelmoraGeoLabelService#PrintGeoLabelAsPDF"' \
        --data-binary "@$FIXTURE" "$URL" || true
}
for _ in $(seq 1 300); do
    [ "$(post)" = "200" ] && break
    sleep 0.1
done
if [ "$(post)" != "200" ]; then
    echo "service_load: the service does not answer on port $PORT" >&2
    cat "$WORK/service.out" >&2
    exit 1
fi
for _ in 1 2 3 4 5; do post >/dev/null; done # warm-up

# The transport reference: nginx (one worker, no keep-alive) answers every POST to /SOAP with the
# bytes the service answered the fixture request with.
NGINX_PID=""
NGINX_URL=""
NGINX_DIR=""
if command -v nginx >/dev/null 2>&1; then
    # Its own folder, readable by nginx's worker (which may run as another user).
    NGINX_DIR="$(mktemp -d /tmp/vgl_service_load_nginx_XXXXXX)"
    chmod 755 "$NGINX_DIR"
    mkdir -p "$NGINX_DIR/html" "$NGINX_DIR/temp"
    curl -s -o "$NGINX_DIR/html/SOAP" -H 'Content-Type: text/xml; charset=utf-8' \
        -H 'SOAPAction: "urn:VelmoraGeoLabelServiceLib-VelmoraGeoLabelService#PrintGeoLabelAsPDF"' \
        --data-binary "@$FIXTURE" "$URL"
    NGINX_PORT="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
    cat >"$NGINX_DIR/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $NGINX_DIR/nginx.pid;
error_log $NGINX_DIR/error.log;
events { worker_connections 64; }
http {
    access_log off;
    keepalive_timeout 0;
    sendfile off;
    client_body_buffer_size 64k;
    client_body_temp_path $NGINX_DIR/temp/body;
    proxy_temp_path $NGINX_DIR/temp/proxy;
    fastcgi_temp_path $NGINX_DIR/temp/fastcgi;
    uwsgi_temp_path $NGINX_DIR/temp/uwsgi;
    scgi_temp_path $NGINX_DIR/temp/scgi;
    default_type "text/xml; charset=utf-8";
    server {
        listen 127.0.0.1:$NGINX_PORT;
        root $NGINX_DIR/html;
        error_page 405 =200 \$uri;
    }
}
CONF
    nginx -c "$NGINX_DIR/nginx.conf" -p "$NGINX_DIR" >/dev/null 2>&1 &
    NGINX_PID=$!
    for _ in $(seq 1 50); do
        if [ "$(curl -s -o /dev/null -w '%{size_download}' --data-binary "@$FIXTURE" "http://127.0.0.1:$NGINX_PORT/SOAP" || true)" = \
            "$(stat -c %s "$NGINX_DIR/html/SOAP")" ]; then
            NGINX_URL="http://127.0.0.1:$NGINX_PORT/SOAP"
            break
        fi
        sleep 0.1
    done
fi

# The floor: one label in-process, milliseconds per label (label_pdf_bench ServiceFixtureToPdf,
# one run of 2 s).
floor_ms() {
    "$BUILD_DIR/bench/label_pdf_bench" --benchmark_filter='^ServiceFixtureToPdf$' --benchmark_min_time=2 \
        --benchmark_format=csv 2>/dev/null >"$WORK/bench.csv"
    local ms
    ms="$(awk -F, '$1 ~ /^"?ServiceFixtureToPdf/ { print $3 }' "$WORK/bench.csv")"
    if [ -z "$ms" ]; then
        echo "service_load: label_pdf_bench gave no time" >&2
        cat "$WORK/bench.csv" >&2
        exit 1
    fi
    echo "$ms"
}

# One wrk run at one connection; sets requests, duration_us, p99_us, non200 and the e_* socket
# errors.
run_wrk() { # duration [url]
    local line
    line="$(VGL_FIXTURE_REQUEST="$FIXTURE" wrk -t 1 -c 1 -d "$1" --timeout 30s -s "$ROOT/bench/service_load.lua" "${2:-$URL}" |
        grep '^RESULT')"
    eval "$(echo "$line" | sed 's/^RESULT //')"
}

# The processor time the service has used (clock ticks), and the machine's busy and total ticks
# (all cores), so that the table shows whether a level was short of processor time: the service's
# time per label, the cores it used, and the cores the machine had busy with everything (the
# client and other work on the machine included).
service_ticks() { awk '{ print $14 + $15 }' "/proc/$SERVICE_PID/stat"; }
# The nanoseconds the service's threads have run: its handlers' threads ("http-handler"), then all.
service_thread_ns() {
    local handler=0 all=0 task ns
    for task in /proc/"$SERVICE_PID"/task/*; do
        ns="$(awk '{ print $1 }' "$task/schedstat" 2>/dev/null || echo 0)"
        all=$((all + ns))
        [ "$(cat "$task/comm" 2>/dev/null)" = http-handler ] && handler=$((handler + ns))
    done
    echo "$handler $all"
}
# The nanoseconds nginx's processes (its master and worker) have run.
nginx_ns() {
    local all=0 pid task ns
    for pid in "$NGINX_PID" $(pgrep -P "$NGINX_PID" || true); do
        for task in /proc/"$pid"/task/*; do
            ns="$(awk '{ print $1 }' "$task/schedstat" 2>/dev/null || echo 0)"
            all=$((all + ns))
        done
    done
    echo "$all"
}
machine_ticks() { awk '/^cpu / { busy = $2 + $3 + $4 + $7 + $8 + $9; print busy, busy + $5 + $6 }' /proc/stat; }
TICK_HZ="$(getconf CLK_TCK)"

# One connection: rounds of the floor and of the service in turn, so that the machine's load
# drifting during the run weighs on both sides alike; each side's median round is compared.
ROUNDS="${ROUNDS:-5}"
ROUND_SECONDS="$(awk -v d="${DURATION%s}" -v r="$ROUNDS" 'BEGIN { s = int(d / r + 0.5); print (s < 2 ? 2 : s) }')"
FLOORS=()
TRANSPORT_MS=()
TRANSPORT_CPU_MS=()
SERVICE_MS=()
SERVICE_CPU_MS=()
HANDLER_CPU_MS=()
OTHER_CPU_MS=()
total_requests=0 total_us=0 total_failed=0 total_socket=0 worst_p99=0
for _ in $(seq 1 "$ROUNDS"); do
    FLOORS+=("$(floor_ms)")
    service_before="$(service_ticks)"
    read -r handler_before threads_before < <(service_thread_ns)
    run_wrk "${ROUND_SECONDS}s"
    service_used=$(($(service_ticks) - service_before))
    read -r handler_after threads_after < <(service_thread_ns)
    HANDLER_CPU_MS+=("$(awk -v t="$((handler_after - handler_before))" -v r="$requests" -v f="$non200" 'BEGIN { printf "%.3f", (r > f) ? t / 1e6 / (r - f) : 1e9 }')")
    OTHER_CPU_MS+=("$(awk -v t="$((threads_after - threads_before - handler_after + handler_before))" -v r="$requests" -v f="$non200" 'BEGIN { printf "%.3f", (r > f) ? t / 1e6 / (r - f) : 1e9 }')")
    SERVICE_MS+=("$(awk -v r="$requests" -v f="$non200" -v d="$duration_us" 'BEGIN { printf "%.3f", (r > f) ? d / 1000 / (r - f) : 1e9 }')")
    SERVICE_CPU_MS+=("$(awk -v t="$service_used" -v r="$requests" -v f="$non200" -v hz="$TICK_HZ" 'BEGIN { printf "%.3f", (r > f) ? t * 1000 / hz / (r - f) : 1e9 }')")
    total_requests=$((total_requests + requests))
    total_us=$((total_us + duration_us))
    total_failed=$((total_failed + non200))
    total_socket=$((total_socket + e_connect + e_read + e_write + e_timeout))
    [ "$p99_us" -gt "$worst_p99" ] && worst_p99="$p99_us"
    if [ -n "$NGINX_URL" ]; then
        nginx_before="$(nginx_ns)"
        run_wrk "${ROUND_SECONDS}s" "$NGINX_URL"
        TRANSPORT_CPU_MS+=("$(awk -v t="$(($(nginx_ns) - nginx_before))" -v r="$requests" -v f="$non200" 'BEGIN { printf "%.3f", (r > f) ? t / 1e6 / (r - f) : 1e9 }')")
        TRANSPORT_MS+=("$(awk -v r="$requests" -v f="$non200" -v d="$duration_us" 'BEGIN { printf "%.3f", (r > f) ? d / 1000 / (r - f) : 1e9 }')")
    fi
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
LABEL_MS="$(median "${FLOORS[@]}")"
SERVICE_LABEL_MS="$(median "${SERVICE_MS[@]}")"
SERVICE_CPU_LABEL_MS="$(median "${SERVICE_CPU_MS[@]}")"
RATE_WRK="$(awk -v r="$total_requests" -v f="$total_failed" -v d="$total_us" 'BEGIN { printf "%.2f", (r - f) / (d / 1e6) }')"
P99_WRK="$(awk -v p="$worst_p99" 'BEGIN { printf "%.1f", p / 1000 }')"
FAILED_WRK="$total_failed"
SOCKET_WRK="$total_socket"

# One hey run; sets h200, h503, hother (answers neither 200 nor 503), herrors (socket errors),
# hseconds and hp99 (seconds).
run_hey() { # connections seconds
    hey -z "${2}s" -c "$1" -t 30 -cpus 2 -disable-keepalive -disable-compression -m POST -D "$FIXTURE" \
        -T 'text/xml; charset=utf-8' \
        -H 'SOAPAction: "urn:VelmoraGeoLabelServiceLib-VelmoraGeoLabelService#PrintGeoLabelAsPDF"' \
        "$URL" >"$WORK/hey.txt"
    eval "$(awk '
        /^  Total:/ { seconds = $2 }
        /99% in/ { p99 = $3 }
        /^Status code distribution:/ { section = "status"; next }
        /^Error distribution:/ { section = "errors"; next }
        section == "status" && match($0, /\[[0-9]+\]/) {
            code = substr($0, RSTART + 1, RLENGTH - 2); n = $2
            if (code == 200) ok += n; else if (code == 503) busy += n; else other += n
        }
        section == "errors" && match($0, /\[[0-9]+\]/) { errors += substr($0, RSTART + 1, RLENGTH - 2) }
        END { printf "h200=%d h503=%d hother=%d herrors=%d hseconds=%s hp99=%s\n", ok, busy, other, errors,
              (seconds == "" ? 0 : seconds), (p99 == "" ? 0 : p99) }' "$WORK/hey.txt")"
}


LEVELS=(1 8 64 256)
declare -A LABELS TIMES N503 OTHER SOCKET WORST_P99 SERVICE_TICKS BUSY_TICKS ALL_TICKS
for c in "${LEVELS[@]}"; do
    LABELS[$c]=0 TIMES[$c]=0 N503[$c]=0 OTHER[$c]=0 SOCKET[$c]=0 WORST_P99[$c]=0
    SERVICE_TICKS[$c]=0 BUSY_TICKS[$c]=0 ALL_TICKS[$c]=0
done
for _ in $(seq 1 "$ROUNDS"); do
    for c in "${LEVELS[@]}"; do
        service_before="$(service_ticks)"
        read -r busy_before all_before < <(machine_ticks)
        run_hey "$c" "$ROUND_SECONDS"
        read -r busy_after all_after < <(machine_ticks)
        SERVICE_TICKS[$c]=$((SERVICE_TICKS[$c] + $(service_ticks) - service_before))
        BUSY_TICKS[$c]=$((BUSY_TICKS[$c] + busy_after - busy_before))
        ALL_TICKS[$c]=$((ALL_TICKS[$c] + all_after - all_before))
        LABELS[$c]=$((LABELS[$c] + h200))
        N503[$c]=$((N503[$c] + h503))
        OTHER[$c]=$((OTHER[$c] + hother))
        SOCKET[$c]=$((SOCKET[$c] + herrors))
        TIMES[$c]="$(awk -v a="${TIMES[$c]}" -v b="$hseconds" 'BEGIN { print a + b }')"
        WORST_P99[$c]="$(awk -v a="${WORST_P99[$c]}" -v b="$hp99" 'BEGIN { print (b > a ? b : a) }')"
    done
done
declare -A RATE
for c in "${LEVELS[@]}"; do
    RATE[$c]="$(awk -v n="${LABELS[$c]}" -v s="${TIMES[$c]}" 'BEGIN { printf "%.2f", (s > 0 ? n / s : 0) }')"
done

ok=1
# Prints the line with its verdict; called directly (not in a command substitution, whose
# subshell would lose the verdict).
report() { # met(0/1) text
    if [ "$1" = 1 ]; then echo "$2: met"; else ok=0; echo "$2: NOT MET"; fi
}
printf '\n%d rounds at one connection; label_pdf_bench ServiceFixtureToPdf ms per label: %s (median %.2f); the service: %s (median %.2f), its processor time: %s (median %.2f); %d cores\n' \
    "$ROUNDS" "${FLOORS[*]}" "$LABEL_MS" "${SERVICE_MS[*]}" "$SERVICE_LABEL_MS" "${SERVICE_CPU_MS[*]}" "$SERVICE_CPU_LABEL_MS" "$CORES"
printf 'wrk, 1 connection: %s labels/s, p99 %s ms, %d failed answers, %d socket errors\n\n' \
    "${RATE_WRK}" "${P99_WRK}" "${FAILED_WRK}" "${SOCKET_WRK}"
printf '%-12s %10s %10s %8s %8s %8s %14s %12s %14s\n' connections "labels/s" "p99 ms" "503" "other" "socket" \
    "CPU ms/label" "service cores" "busy cores"
for c in "${LEVELS[@]}"; do
    printf '%-12s %10s %10s %8s %8s %8s %14s %12s %14s\n' "$c" "${RATE[$c]}" \
        "$(awk -v p="${WORST_P99[$c]}" 'BEGIN { printf "%.1f", p * 1000 }')" "${N503[$c]}" "${OTHER[$c]}" "${SOCKET[$c]}" \
        "$(awk -v t="${SERVICE_TICKS[$c]}" -v n="${LABELS[$c]}" -v hz="$TICK_HZ" 'BEGIN { printf "%.2f", (n > 0 ? t * 1000 / hz / n : 0) }')" \
        "$(awk -v t="${SERVICE_TICKS[$c]}" -v s="${TIMES[$c]}" -v hz="$TICK_HZ" 'BEGIN { printf "%.2f", (s > 0 ? t / hz / s : 0) }')" \
        "$(awk -v b="${BUSY_TICKS[$c]}" -v a="${ALL_TICKS[$c]}" -v n="$CORES" 'BEGIN { printf "%.2f of %d", (a > 0 ? n * b / a : 0), n }')"
done
echo
ratio1="$(awk -v s="$SERVICE_LABEL_MS" -v l="$LABEL_MS" 'BEGIN { printf "%.3f", s / l }')"
cpu1="$(awk -v s="$SERVICE_CPU_LABEL_MS" -v l="$LABEL_MS" 'BEGIN { printf "%.3f", s / l }')"
echo "one_connection_over_in_process=${ratio1} one_connection_cpu_over_in_process=${cpu1}"
HANDLER_CPU_LABEL_MS="$(median "${HANDLER_CPU_MS[@]}")"
OTHER_CPU_LABEL_MS="$(median "${OTHER_CPU_MS[@]}")"
handler1="$(awk -v s="$HANDLER_CPU_LABEL_MS" -v l="$LABEL_MS" 'BEGIN { printf "%.3f", s / l }')"
echo "one_connection_handler_cpu_ms=${HANDLER_CPU_LABEL_MS} (rounds: ${HANDLER_CPU_MS[*]}) one_connection_handler_cpu_over_in_process=${handler1} other_threads_cpu_ms=${OTHER_CPU_LABEL_MS} (rounds: ${OTHER_CPU_MS[*]})"
if [ "${#TRANSPORT_MS[@]}" -gt 0 ]; then
    TRANSPORT_LABEL_MS="$(median "${TRANSPORT_MS[@]}")"
    less1="$(awk -v s="$SERVICE_LABEL_MS" -v t="$TRANSPORT_LABEL_MS" -v l="$LABEL_MS" 'BEGIN { printf "%.3f", (s - t) / l }')"
    echo "transport_ms=${TRANSPORT_LABEL_MS} (rounds: ${TRANSPORT_MS[*]}) one_connection_less_transport_over_in_process=${less1}"
    echo "transport_cpu_ms=$(median "${TRANSPORT_CPU_MS[@]}") (rounds: ${TRANSPORT_CPU_MS[*]})"
fi
report "$(awk -v x="$ratio1" 'BEGIN { print (x <= 1.1) }')" \
    "1 connection: ${SERVICE_LABEL_MS} ms per label (median round) = ${ratio1} x label_pdf_bench (target <= 1.1); processor time ${SERVICE_CPU_LABEL_MS} ms = ${cpu1} x"
parallel=$((CORES < 8 ? CORES : 8))
ratio8="$(awk -v a="${RATE[8]}" -v b="${RATE[1]}" -v p="$parallel" 'BEGIN { printf "%.3f", (b > 0 ? a / (p * b) : 0) }')"
clean8="$([ "${SOCKET[1]}${SOCKET[8]}" = 00 ] && [ "${N503[1]}${OTHER[1]}${N503[8]}${OTHER[8]}" = 0000 ] && echo 1 || echo 0)"
# The cores the service got at a level (its processor time over the wall time) and its rate per
# such core: on a machine busy with other work the 8-connection rate measures the cores left over.
cores_got() { awk -v t="${SERVICE_TICKS[$1]}" -v s="${TIMES[$1]}" -v hz="$TICK_HZ" 'BEGIN { printf "%.2f", (s > 0 ? t / hz / s : 0) }'; }
cores1="$(cores_got 1)" cores8="$(cores_got 8)"
per_core8="$(awk -v a="${RATE[8]}" -v b="${RATE[1]}" -v c8="$cores8" -v c1="$cores1" 'BEGIN { printf "%.3f", (b > 0 && c8 > 0 && c1 > 0 ? (a / c8) / (b / c1) : 0) }')"
busy8="$(awk -v c="$cores8" -v p="$parallel" 'BEGIN { print (c < 0.8 * p) }')"
echo "eight_connections_over_parallel=${ratio8} eight_connection_service_cores=${cores8} eight_connections_per_core_over_one=${per_core8}"
report "$(awk -v x="$ratio8" -v c="$clean8" 'BEGIN { print (x >= 0.8 && c == 1) }')" \
    "8 connections: ${RATE[8]} labels/s = ${ratio8} x min(8, cores) x the 1-connection rate (target >= 0.8, every answer 200); the service got ${cores8} cores (${cores1} at 1 connection), ${per_core8} x the 1-connection rate per core$([ "$busy8" = 1 ] && echo "; the machine was busy: the service got fewer than 0.8 x ${parallel} cores")"
for c in 64 256; do
    ratio="$(awk -v a="${RATE[$c]}" -v b="${RATE[8]}" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')"
    report "$(awk -v x="$ratio" -v s="${SOCKET[$c]}" -v o="${OTHER[$c]}" 'BEGIN { print (x >= 0.9 && s == 0 && o == 0) }')" \
        "$c connections: ${RATE[$c]} labels/s = ${ratio} x the 8-connection rate (target >= 0.9); ${SOCKET[$c]} socket errors, ${N503[$c]} answers 503, ${OTHER[$c]} other failed answers (target: none but 503)"
done
[ "$ok" = 1 ]
