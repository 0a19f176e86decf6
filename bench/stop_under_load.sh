#!/usr/bin/env bash
# The stop of the running label service (SIGTERM) under load, on a free loopback port:
#   - label load: CLIENTS clients (300 by default, past the 256 connections the service takes)
#     post the fixture label request (PrintGeoLabelAsPDF) again and again, each on a new
#     connection; SIGTERM comes after 3 s. Every call whose request was sent whole gets an HTTP
#     answer (its label or 503): the line counts those that got none, by whether the client had
#     sent its request before the signal, and the connections refused once the service stopped
#     listening (no fault: nothing was sent);
#   - costly requests: 16 calls of the costliest request at hand (names looked up among many
#     namespaces in scope; its processor time is shown against a label's) are in work when
#     SIGTERM comes: the line gives the time from the signal to the end of the program and the
#     calls that got no answer.
# Targets: every call sent whole answered, and the stop within STOP_BOUND seconds (35 by default,
# the README's bound). Exit code 0 when the targets are met.
#
#   bench/stop_under_load.sh [program]    (default: $BUILD_DIR/service/geolabel_service)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/service_program.sh"
CLIENTS="${CLIENTS:-300}" STOP_BOUND="${STOP_BOUND:-35}" PYTHONPATH="$ROOT/bench" exec python3 - "$PROGRAM" <<'PY'
import collections, gzip, os, sys, threading, time

from service_clients import Service, exchange, fixture, raise_open_files, soap_post

clients = int(os.environ["CLIENTS"])
stop_bound = float(os.environ["STOP_BOUND"])
raise_open_files()
request = soap_post(fixture())


def costly():
    """Every prefixed name is looked up among the declarations in scope: its prefix is declared by
    the outermost of 250 nested elements, each of which declares 250."""
    levels = 250
    opening = "".join("<n%d %s>" % (i, " ".join((f'xmlns:p{k}' if i == 0 else f'xmlns:l{i}n{k}') + f'="urn:{i}:{k}"'
                                                for k in range(250)))
                      for i in range(levels))
    names = "".join("<p%d:e %s/>" % (i % 250, " ".join(f'p{k}:a=""' for k in range(199))) for i in range(100))
    closing = "".join(f"</n{i}>" for i in reversed(range(levels)))
    text = fixture()
    at = text.find(b"<soap:Body>")
    header = ("<soap:Header>" + opening + names + closing + "</soap:Header>").encode()
    return soap_post(gzip.compress(text[:at] + header + text[at:], 9), extra="Content-Encoding: gzip\r\n")


def outcome(result):
    """(kind, time the request was sent whole): answered, refused (at the connect), or no answer."""
    answer, _, sent, error = result
    if answer.startswith(b"HTTP/1.1 "):
        return "answered", sent
    return ("refused" if error == "refused" else "no answer"), sent


ok = True
# Label load.
service = Service(sys.argv[1])
calls = []
lock = threading.Lock()
ended = threading.Event()


def client():
    while not ended.is_set():
        kind, sent = outcome(exchange(service.port, request))
        with lock:
            calls.append((kind, sent))
        if kind == "refused":
            return


threads = [threading.Thread(target=client, daemon=True) for _ in range(clients)]
for t in threads:
    t.start()
time.sleep(3)
signalled, took = service.stop()
ended.set()
for t in threads:
    t.join(120)
before = sum(1 for kind, sent in calls if kind == "no answer" and sent and sent < signalled)
after = sum(1 for kind, sent in calls if kind == "no answer" and sent and sent >= signalled)
refused = sum(1 for kind, _ in calls if kind == "refused")
answered = sum(1 for kind, _ in calls if kind == "answered")
ok = ok and before + after == 0
print(f"label load      {clients} clients: {answered} answered; sent whole and not answered: {before} before "
      f"the signal, {after} after it; refused at the connect: {refused}; the stop took {took:.1f} s")

# Costly requests.
service = Service(sys.argv[1])
heavy = costly()
cpu = service.cpu_seconds()
for _ in range(10):
    exchange(service.port, request)
label_cpu = (service.cpu_seconds() - cpu) / 10
cpu = service.cpu_seconds()
exchange(service.port, heavy)
heavy_cpu = service.cpu_seconds() - cpu
results = []
threads = [threading.Thread(target=lambda: results.append(outcome(exchange(service.port, heavy))), daemon=True)
           for _ in range(16)]
for t in threads:
    t.start()
time.sleep(3)
signalled, took = service.stop()
for t in threads:
    t.join(120)
missing = sum(1 for kind, sent in results if kind != "answered" and sent)
ok = ok and missing == 0 and took <= stop_bound
print(f"costly requests 16 in work (one {heavy_cpu:.1f} s CPU, a label {1000 * label_cpu:.0f} ms): the stop took "
      f"{took:.1f} s (bound {stop_bound:.0f} s), without an answer: {missing}")
sys.exit(0 if ok else 1)
PY
