#!/usr/bin/env bash
# The stop of the running label service (SIGTERM) under load, on a free loopback port:
#   - label load: CLIENTS clients (300 by default, past the 256 connections the service takes)
#     post the fixture label request (PrintGeoLabelAsPDF) again and again, each on a new
#     connection; SIGTERM comes after 3 s. Every call whose request was sent whole before the
#     signal must get an HTTP answer (its label or 503); the line counts those that got none, by
#     what the client saw (the connection reset or closed without an answer), and the calls
#     refused at the connect once the service stopped listening (which is no fault);
#   - costly requests: 16 calls of the costliest request at hand (many namespaces in scope, then
#     prefixed names; its processor time is shown against a label's) are in work when SIGTERM
#     comes: the line gives the time from the signal to the end of the process and the calls
#     that got no answer.
# Targets: no call sent before the signal without an answer, and the stop within STOP_BOUND
# seconds (35 by default, the README's bound). Exit code 0 when the targets are met.
#
#   bench/stop_under_load.sh [program]    (default: $BUILD_DIR/service/geolabel_service)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
PROGRAM="${1:-}"
if [ -z "$PROGRAM" ]; then
    cmake --build "$BUILD_DIR" --target geolabel_service >/dev/null
    PROGRAM="$BUILD_DIR/service/geolabel_service"
fi
CLIENTS="${CLIENTS:-300}" STOP_BOUND="${STOP_BOUND:-35}" exec python3 - "$PROGRAM" \
    "$ROOT/tests/service/host/data/fixture_request.xml" <<'EOF'
import collections, gzip, os, resource, shutil, signal, socket, subprocess, sys, tempfile, threading, time

signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

program, fixture_file = sys.argv[1], sys.argv[2]
fixture = open(fixture_file, "rb").read()
clients = int(os.environ["CLIENTS"])
stop_bound = float(os.environ["STOP_BOUND"])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, 8192)), hard))


def head(length, extra=""):
    return ("POST /SOAP HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
            "SOAPAction: \"urn:VelmoraGeoLabelServiceLib-VelmoraGeoLabelService#PrintGeoLabelAsPDF\"\r\n"
            f"{extra}Content-Length: {length}\r\n\r\n").encode()


def costly():
    """Namespaces in scope that every prefixed name is looked up against: its prefix is declared
    by the outermost of 250 nested elements, each of which declares 250."""
    levels = 250
    opening = "".join("<n%d %s>" % (i, " ".join((f'xmlns:p{k}' if i == 0 else f'xmlns:l{i}n{k}') + f'="urn:{i}:{k}"'
                                                for k in range(250)))
                      for i in range(levels))
    names = "".join("<p%d:e %s/>" % (i % 250, " ".join(f'p{k}:a=""' for k in range(199))) for i in range(100))
    closing = "".join(f"</n{i}>" for i in reversed(range(levels)))
    tag = b"<soap:Body>"
    at = fixture.find(tag)
    header = ("<soap:Header>" + opening + names + closing + "</soap:Header>").encode()
    packed = gzip.compress(fixture[:at] + header + fixture[at:], 9)
    return head(len(packed), "Content-Encoding: gzip\r\n") + packed


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def start_service():
    folder = tempfile.mkdtemp(prefix="vgl_stop_")
    shutil.copy(program, folder + "/geolabel_service")
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    service = subprocess.Popen([folder + "/geolabel_service", "-standalone", f"-port={port}"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(300):
        if post(port, head(len(fixture)) + fixture)[0] == "answered":
            break
        time.sleep(0.1)
    else:
        sys.exit("the service did not start")
    return folder, port, service


def post(port, data, sent_at=None):
    """(outcome, time the request was sent whole); outcome "answered", "refused" (at the
    connect), "reset" or "closed" (no answer)."""
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=120)
    except OSError:
        return "refused", None
    sent = None
    answer = b""
    try:
        s.sendall(data)
        sent = time.time()
        while chunk := s.recv(65536):
            answer += chunk
        outcome = "answered" if answer.startswith(b"HTTP/1.1 ") else "closed"
    except ConnectionResetError:
        outcome = "answered" if answer.startswith(b"HTTP/1.1 ") else "reset"
    except OSError:
        outcome = "closed"
    s.close()
    return outcome, sent


def stop(service, folder):
    signalled = time.time()
    service.send_signal(signal.SIGTERM)
    try:
        service.wait(120)
    except subprocess.TimeoutExpired:
        service.kill()
        service.wait()
    took = time.time() - signalled
    shutil.rmtree(folder)
    return signalled, took


ok = True
# Label load.
folder, port, service = start_service()
request = head(len(fixture)) + fixture
calls = []
lock = threading.Lock()
ended = threading.Event()


def client():
    while not ended.is_set():
        outcome, sent = post(port, request)
        with lock:
            calls.append((outcome, sent))
        if outcome == "refused":
            return


threads = [threading.Thread(target=client, daemon=True) for _ in range(clients)]
for t in threads:
    t.start()
time.sleep(3)
signalled, took = stop(service, folder)
ended.set()
for t in threads:
    t.join(120)
unanswered = collections.Counter(o for o, sent in calls if o in ("reset", "closed") and sent and sent < signalled)
later = collections.Counter(o for o, sent in calls if o in ("reset", "closed") and (not sent or sent >= signalled))
refused = sum(1 for o, _ in calls if o == "refused")
answered = sum(1 for o, _ in calls if o == "answered")
ok = ok and not unanswered
print(f"label load      {clients} clients: {answered} answered; sent before the signal and not answered: "
      f"{sum(unanswered.values())} {dict(unanswered)}; sent during the stop and not answered: "
      f"{sum(later.values())} {dict(later)}; refused at the connect: {refused}; stop took {took:.1f} s")

# Costly requests.
folder, port, service = start_service()
heavy = costly()
before = cpu_seconds(service.pid)
for _ in range(10):
    post(port, request)
label_cpu = (cpu_seconds(service.pid) - before) / 10
results = []
threads = [threading.Thread(target=lambda: results.append(post(port, heavy)), daemon=True) for _ in range(16)]
for t in threads:
    t.start()
time.sleep(3)
signalled, took = stop(service, folder)
for t in threads:
    t.join(120)
missing = sum(1 for o, sent in results if o != "answered" and sent and sent < signalled)
ok = ok and missing == 0 and took <= stop_bound
print(f"costly requests 16 in work (a label {1000 * label_cpu:.0f} ms CPU): stop took {took:.1f} s "
      f"(bound {stop_bound:.0f} s), without an answer: {missing}")
sys.exit(0 if ok else 1)
EOF
