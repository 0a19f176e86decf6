#!/usr/bin/env bash
# Connections that hold places without a whole call, against the running label service
# (PrintGeoLabelAsPDF on a free loopback port), each reopened as soon as the service closes it,
# beside valid calls from 127.0.0.2:
#   - one address: 600 silent connections (they never send a byte) from 127.0.0.1 for DURATION
#     seconds (30 by default), while the valid calls come one after the other (a pause of 0.2 s
#     between calls);
#   - twenty addresses: 2,000 silent connections, 100 from each of 127.0.0.10 .. 127.0.0.29,
#     while 10 valid calls come one a second;
#   - floods of heads, for FLOOD_SECONDS seconds each (15 by default), the valid calls one after
#     the other as above: whole heads with Content-Length whose bodies never come, 256 from four
#     addresses (64 from each, within their caps) and 2,000 from 2,000 addresses; 300 heads with
#     "Expect: 100-continue" from five addresses, whose bodies never come after "100 Continue";
#     2,000 part heads ("POST /SOAP HTTP/1.1\r\nHost") from 2,000 addresses. Three more valid calls
#     follow the end of each flood.
# Each line gives the valid calls, those answered with 200 within the limit (2 s; 5 s for twenty
# addresses), the slowest answer (after a flood: the slowest of the calls after it), and how often
# the service closed a flooding connection.
# Targets: every valid call of the first answered with 200 within 2 s; 9 of the 10 of the second
# within 5 s; every valid call during and after each flood of heads within 2 s. Exit code 0 when
# the targets are met.
#
#   bench/idle_connections.sh [program]    (default: $BUILD_DIR/service/geolabel_service)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/service_program.sh"
DURATION="${DURATION:-30}" FLOOD_SECONDS="${FLOOD_SECONDS:-15}" PYTHONPATH="$ROOT/bench" exec python3 - "$PROGRAM" <<'PY'
import os, selectors, socket, sys, threading, time

from service_clients import Service, exchange, fixture, raise_open_files, soap_post, status

duration = float(os.environ["DURATION"])
flood_seconds = float(os.environ["FLOOD_SECONDS"])
raise_open_files(12000)
request = soap_post(fixture())


def call(port):
    """(answered with 200, seconds) of one label call from 127.0.0.2."""
    answer, took, _, _ = exchange(port, request, "127.0.0.2", timeout=90)
    return status(answer) == 200, took


class Flood:
    """Connections from the given addresses that send `prefix` once connected (nothing: silent
    ones) and nothing more, read what comes, and are reopened when the service closes them."""

    def __init__(self, port, sources, prefix=b""):
        self.port, self.sources, self.prefix = port, sources, prefix
        self.selector = selectors.DefaultSelector()
        self.closed = 0
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def open(self, source):
        s = socket.socket()
        s.setblocking(False)
        s.bind((source, 0))
        try:
            s.connect(("127.0.0.1", self.port))
        except BlockingIOError:
            pass
        except OSError:
            s.close()
            return False
        self.selector.register(s, selectors.EVENT_WRITE if self.prefix else selectors.EVENT_READ, source)
        return True

    def run(self):
        for source in self.sources:
            self.open(source)
        while not self.stop.is_set():
            for key, events in self.selector.select(0.1):
                s = key.fileobj
                if events & selectors.EVENT_WRITE:
                    try:
                        s.send(self.prefix)
                        self.selector.modify(s, selectors.EVENT_READ, key.data)
                        continue
                    except OSError:
                        pass
                else:
                    try:
                        if s.recv(4096):
                            continue  # "100 Continue", a refusal: the close follows
                    except OSError:
                        pass
                self.selector.unregister(s)
                s.close()
                self.closed += 1
                while not self.open(key.data) and not self.stop.is_set():
                    time.sleep(0.01)
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()

    def __enter__(self):
        self.thread.start()
        time.sleep(1)
        return self

    def __exit__(self, *_):
        self.stop.set()
        self.thread.join()


def calls_for(port, seconds):
    results = []
    start = time.time()
    while time.time() - start < seconds:
        results.append(call(port))
        time.sleep(0.2)
    return results


def within(results, limit):
    return sum(1 for answered, took in results if answered and took <= limit)


head = b"POST /SOAP HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
whole_head = head + b"Content-Length: 5000\r\n\r\n"
continue_head = head + b"Expect: 100-continue\r\nContent-Length: 5000\r\n\r\n"
part_head = b"POST /SOAP HTTP/1.1\r\nHost"
many = [f"127.0.{1 + i // 250}.{1 + i % 250}" for i in range(2000)]
floods = [
    ("whole heads, 4 addresses", [f"127.0.0.{10 + a}" for a in range(4) for _ in range(64)], whole_head),
    ("whole heads, 2,000 addresses", many, whole_head),
    ("100-continue heads, 300", [f"127.0.0.{10 + a}" for a in range(5) for _ in range(60)], continue_head),
    ("part heads, 2,000 addresses", many, part_head),
]

service = Service(sys.argv[1])
ok = True
try:
    with Flood(service.port, ["127.0.0.1"] * 600) as flood:
        results = calls_for(service.port, duration)
    good = within(results, 2)
    ok = ok and good == len(results)
    print(f"one address                   valid calls {len(results):3}, 200 within 2 s: {good:3}, "
          f"slowest {max(t for _, t in results):5.1f} s, closed {flood.closed}", flush=True)

    sources = [f"127.0.0.{10 + i}" for i in range(20) for _ in range(100)]
    with Flood(service.port, sources) as flood:
        results = []
        for _ in range(10):
            results.append(call(service.port))
            time.sleep(1)
    good = within(results, 5)
    ok = ok and good >= 9
    print(f"twenty addresses              valid calls {len(results):3}, 200 within 5 s: {good:3}, "
          f"slowest {max(t for _, t in results):5.1f} s, closed {flood.closed}", flush=True)

    for name, sources, prefix in floods:
        with Flood(service.port, sources, prefix) as flood:
            results = calls_for(service.port, flood_seconds)
        after = [call(service.port) for _ in range(3)]
        good, good_after = within(results, 2), within(after, 2)
        ok = ok and good == len(results) and good_after == len(after)
        print(f"{name:29} valid calls {len(results):3}, 200 within 2 s: {good:3}, "
              f"slowest {max(t for _, t in results):5.1f} s; after it: {good_after} of {len(after)}, "
              f"slowest {max(t for _, t in after):5.1f} s; closed {flood.closed}", flush=True)
finally:
    service.stop()
sys.exit(0 if ok else 1)
PY
