#!/usr/bin/env bash
# Silent connections against the running label service (PrintGeoLabelAsPDF on a free loopback
# port): clients that connect and never send a byte, each reopened as soon as the service closes
# it, beside valid calls from 127.0.0.2.
#   - one address: 600 silent connections from 127.0.0.1 for DURATION seconds (30 by default),
#     while the valid calls come one after the other (a pause of 0.2 s between calls);
#   - twenty addresses: 2,000 silent connections, 100 from each of 127.0.0.10 .. 127.0.0.29,
#     while 10 valid calls come one a second.
# Each line gives the valid calls, those answered with 200 within the limit (2 s, 5 s), the
# slowest answer, and how often the service closed a silent connection.
# Targets: every valid call of the first answered with 200 within 2 s; 9 of the 10 of the second
# within 5 s. Exit code 0 when the targets are met.
#
#   bench/idle_connections.sh [program]    (default: $BUILD_DIR/service/geolabel_service)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/service_program.sh"
DURATION="${DURATION:-30}" PYTHONPATH="$ROOT/bench" exec python3 - "$PROGRAM" <<'PY'
import os, selectors, socket, sys, threading, time

from service_clients import Service, exchange, fixture, raise_open_files, soap_post, status

duration = float(os.environ["DURATION"])
raise_open_files()
request = soap_post(fixture())


def call(port):
    """(answered with 200, seconds) of one label call from 127.0.0.2."""
    answer, took, _, _ = exchange(port, request, "127.0.0.2", timeout=30)
    return status(answer) == 200, took


class Silent:
    """Silent connections from the given addresses, each reopened when the service closes it."""

    def __init__(self, port, sources):
        self.port, self.sources = port, sources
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
        self.selector.register(s, selectors.EVENT_READ, source)
        return True

    def run(self):
        for source in self.sources:
            self.open(source)
        while not self.stop.is_set():
            for key, _ in self.selector.select(0.1):
                self.selector.unregister(key.fileobj)
                key.fileobj.close()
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


service = Service(sys.argv[1])
ok = True
try:
    with Silent(service.port, ["127.0.0.1"] * 600) as silent:
        results = []
        start = time.time()
        while time.time() - start < duration:
            results.append(call(service.port))
            time.sleep(0.2)
    good = sum(1 for answered, took in results if answered and took <= 2)
    ok = ok and good == len(results)
    print(f"one address      valid calls {len(results):3}, 200 within 2 s: {good:3}, "
          f"slowest {max(t for _, t in results):5.1f} s, silent ones closed {silent.closed}")

    sources = [f"127.0.0.{10 + i}" for i in range(20) for _ in range(100)]
    with Silent(service.port, sources) as silent:
        results = []
        for _ in range(10):
            results.append(call(service.port))
            time.sleep(1)
    good = sum(1 for answered, took in results if answered and took <= 5)
    ok = ok and good >= 9
    print(f"twenty addresses valid calls {len(results):3}, 200 within 5 s: {good:3}, "
          f"slowest {max(t for _, t in results):5.1f} s, silent ones closed {silent.closed}")
finally:
    service.stop()
sys.exit(0 if ok else 1)
PY
