#!/usr/bin/env bash
# Silent connections against the running label service (PrintGeoLabelAsPDF on a free loopback
# port): clients that connect and never send a byte, each reopened as soon as the service closes
# it, beside valid calls from another loopback address.
#   - one address: 600 silent connections from 127.0.0.1 for DURATION seconds (30 by default),
#     while 127.0.0.2 calls one label after the other (a pause of 0.2 s between calls);
#   - twenty addresses: 2,000 silent connections, 100 from each of 127.0.0.10 .. 127.0.0.29,
#     while 127.0.0.2 makes 10 calls, one a second.
# Each line gives the valid calls, those answered with 200 within the limit (2 s, 5 s), the
# slowest answer, and how often the service closed a silent connection.
# Targets: every valid call of the first answered with 200 within 2 s; 9 of the 10 of the second
# within 5 s. Exit code 0 when the targets are met.
#
#   bench/idle_connections.sh [program]    (default: $BUILD_DIR/service/geolabel_service)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
PROGRAM="${1:-}"
if [ -z "$PROGRAM" ]; then
    cmake --build "$BUILD_DIR" --target geolabel_service >/dev/null
    PROGRAM="$BUILD_DIR/service/geolabel_service"
fi
DURATION="${DURATION:-30}" exec python3 - "$PROGRAM" "$ROOT/tests/service/host/data/fixture_request.xml" <<'EOF'
import errno, os, resource, selectors, shutil, signal, socket, subprocess, sys, tempfile, threading, time

signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

program, fixture_file = sys.argv[1], sys.argv[2]
fixture = open(fixture_file, "rb").read()
duration = float(os.environ["DURATION"])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, 8192)), hard))

request = ("POST /SOAP HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
           "SOAPAction: \"urn:VelmoraGeoLabelServiceLib-VelmoraGeoLabelService#PrintGeoLabelAsPDF\"\r\n"
           f"Content-Length: {len(fixture)}\r\n\r\n").encode() + fixture


def call(port, timeout):
    """(status line, seconds) of one label call from 127.0.0.2."""
    start = time.time()
    try:
        s = socket.socket()
        s.bind(("127.0.0.2", 0))
        s.settimeout(timeout)
        s.connect(("127.0.0.1", port))
        s.sendall(request)
        answer = b""
        while chunk := s.recv(65536):
            answer += chunk
        s.close()
    except OSError:
        answer = b""
    return answer.split(b"\r\n", 1)[0], time.time() - start


class Hogs:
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


folder = tempfile.mkdtemp(prefix="vgl_idle_")
shutil.copy(program, folder + "/geolabel_service")
probe = socket.socket()
probe.bind(("127.0.0.1", 0))
port = probe.getsockname()[1]
probe.close()
service = subprocess.Popen([folder + "/geolabel_service", "-standalone", f"-port={port}"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
ok = True
try:
    for _ in range(300):
        if call(port, 10)[0].startswith(b"HTTP/1.1 200"):
            break
        time.sleep(0.1)
    else:
        sys.exit("the service did not start")

    with Hogs(port, ["127.0.0.1"] * 600) as hogs:
        results = []
        start = time.time()
        while time.time() - start < duration:
            results.append(call(port, 30))
            time.sleep(0.2)
    good = sum(1 for status, took in results if status.startswith(b"HTTP/1.1 200") and took <= 2)
    ok = ok and good == len(results)
    print(f"one address     valid calls {len(results):3}, 200 within 2 s: {good:3}, "
          f"slowest {max(t for _, t in results):5.1f} s, silent ones closed {hogs.closed}")

    sources = [f"127.0.0.{10 + i}" for i in range(20) for _ in range(100)]
    with Hogs(port, sources) as hogs:
        results = []
        for _ in range(10):
            results.append(call(port, 30))
            time.sleep(1)
    good = sum(1 for status, took in results if status.startswith(b"HTTP/1.1 200") and took <= 5)
    ok = ok and good >= 9
    print(f"twenty addresses valid calls {len(results):2}, 200 within 5 s: {good:3}, "
          f"slowest {max(t for _, t in results):5.1f} s, silent ones closed {hogs.closed}")
finally:
    service.terminate()
    try:
        service.wait(60)
    except subprocess.TimeoutExpired:
        service.kill()
        service.wait()
    shutil.rmtree(folder)
sys.exit(0 if ok else 1)
EOF
