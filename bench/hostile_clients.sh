#!/usr/bin/env bash
# Hostile clients against the running label service (PrintGeoLabelAsPDF on a free loopback
# port), each beside valid calls from another loopback address:
#   - slow bodies: 32 connections from 127.0.0.1 send whole heads and then their bodies three
#     bytes every 2 s, for 12 s;
#   - markup floods: 48 connections from 127.0.0.1 post, again and again, 4 MiB of empty
#     processing instructions or comments gzipped to 7 KB, for 12 s.
# Meanwhile 127.0.0.2 calls one label after the other (a pause of 0.2 s between calls); each line
# gives the calls made, those not answered with 200 within 2 s, and the window from the first of
# those to the last (the time other callers were shut out). Then clients that are no attack but
# that the service must answer all the same:
#   - half-closed calls: 200 label calls from 127.0.0.4, 20 at a time, each closing its sending
#     side once its request is sent (as HTTP/1.0-style clients and some tools do);
#   - one busy address: 256 connections opened at once from 127.0.0.3 (a client behind one NAT
#     address, four times its cap of 64), then a label call on each.
# Each line counts the answers by kind. Then the processor time (user + system, from /proc, all
# of the service's threads) of one flood request and of one label, as the mean of ROUNDS
# alternating requests of each (40 by default).
# Targets: every valid call answered with 200 within 2 s; every half-closed call answered with
# 200; every connection of the busy address answered with 200 or 503 with Retry-After; a flood
# request costs at most 2 labels. Exit code 0 when the targets are met.
#
#   bench/hostile_clients.sh [program]    (default: $BUILD_DIR/service/geolabel_service)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/service_program.sh"
ROUNDS="${ROUNDS:-40}" exec python3 - "$PROGRAM" "$ROOT/tests/service/host/data/fixture_request.xml" <<'EOF'
import gzip, os, selectors, shutil, signal, socket, subprocess, sys, tempfile, threading, time

# A stop from outside still stops the service and removes its folder.
signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

program, fixture_file = sys.argv[1], sys.argv[2]
fixture = open(fixture_file, "rb").read()
rounds = int(os.environ["ROUNDS"])


def head(length, extra=""):
    return ("POST /SOAP HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
            "SOAPAction: \"urn:VelmoraGeoLabelServiceLib-VelmoraGeoLabelService#PrintGeoLabelAsPDF\"\r\n"
            f"{extra}Content-Length: {length}\r\n\r\n").encode()


def connect(port, source):
    s = socket.socket()
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    return s


def send(port, source, data):
    try:
        s = connect(port, source)
        s.settimeout(60)
        s.sendall(data)
        answer = b""
        while chunk := s.recv(65536):
            answer += chunk
        s.close()
        return answer
    except OSError:
        return b""


def flood(item):
    body_tag = b"<soap:Body>"
    at = fixture.find(body_tag) + len(body_tag)
    items = item * ((4 * 1024 * 1024 - len(fixture) - len(item)) // len(item))
    packed = gzip.compress(fixture[:at] + items + fixture[at:], 9)
    return head(len(packed), "Content-Encoding: gzip\r\n") + packed


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def valid_calls(port, seconds):
    """(calls, calls not answered with 200 within 2 s, their window in s)."""
    request = head(len(fixture)) + fixture
    start = time.time()
    bad = []
    calls = 0
    while time.time() - start < seconds:
        t = time.time()
        answer = send(port, "127.0.0.2", request)
        if not answer.startswith(b"HTTP/1.1 200") or time.time() - t > 2:
            bad.append((t - start, time.time() - start))
        calls += 1
        time.sleep(0.2)
    return calls, len(bad), (bad[-1][1] - bad[0][0]) if bad else 0.0


def slow_bodies(port):
    sockets = []
    for _ in range(32):
        s = connect(port, "127.0.0.1")
        s.sendall(head(100000) + b"<?xml")
        sockets.append(s)
    stop = threading.Event()

    def trickle():
        while not stop.wait(2):
            for s in sockets:
                try:
                    s.sendall(b"   ")
                except OSError:
                    pass

    thread = threading.Thread(target=trickle, daemon=True)
    thread.start()
    result = valid_calls(port, 12)
    stop.set()
    thread.join()
    for s in sockets:
        s.close()
    return result


def markup_floods(port):
    floods = [flood(b"<?a?>"), flood(b"<!---->")]
    stop = threading.Event()

    def flooder(i):
        while not stop.is_set():
            send(port, "127.0.0.1", floods[i % 2])

    threads = [threading.Thread(target=flooder, args=(i,), daemon=True) for i in range(48)]
    for t in threads:
        t.start()
    time.sleep(0.5)
    result = valid_calls(port, 12)
    stop.set()
    for t in threads:
        t.join()
    return result


def half_closed_calls(port, count=200, at_once=20):
    """(calls answered with 200, calls) of label calls that close their sending side once sent."""
    request = head(len(fixture)) + fixture
    lock = threading.Lock()
    answered = [0]

    def one():
        try:
            s = connect(port, "127.0.0.4")
            s.settimeout(60)
            s.sendall(request)
            s.shutdown(socket.SHUT_WR)
            answer = b""
            while chunk := s.recv(65536):
                answer += chunk
            s.close()
        except OSError:
            answer = b""
        if answer.startswith(b"HTTP/1.1 200"):
            with lock:
                answered[0] += 1

    for _ in range(count // at_once):
        threads = [threading.Thread(target=one) for _ in range(at_once)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    return answered[0], count


def busy_address(port, count=256):
    """(answers 200, answers 503 with Retry-After, other answers, connections closed without an
    answer) of `count` connections opened at once from one address, then a label call on each."""
    request = head(len(fixture)) + fixture
    sockets = [connect(port, "127.0.0.3") for _ in range(count)]
    for s in sockets:
        try:
            s.sendall(request)
        except OSError:
            pass
    selector = selectors.DefaultSelector()
    answers = {}
    for s in sockets:
        s.setblocking(False)
        selector.register(s, selectors.EVENT_READ)
        answers[s] = b""
    left, end = len(sockets), time.time() + 60
    while left and time.time() < end:
        for key, _ in selector.select(1):
            try:
                chunk = key.fileobj.recv(65536)
            except OSError:
                chunk = b""
            if chunk:
                answers[key.fileobj] += chunk
                continue
            selector.unregister(key.fileobj)
            left -= 1
    ok = busy = other = none = 0
    for s, answer in answers.items():
        s.close()
        if answer.startswith(b"HTTP/1.1 200"):
            ok += 1
        elif answer.startswith(b"HTTP/1.1 503") and b"\r\nRetry-After: " in answer:
            busy += 1
        elif answer:
            other += 1
        else:
            none += 1
    return ok, busy, other, none


folder = tempfile.mkdtemp(prefix="vgl_hostile_")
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
        if send(port, "127.0.0.2", head(len(fixture)) + fixture).startswith(b"HTTP/1.1 200"):
            break
        time.sleep(0.1)
    for name, run in (("slow bodies", slow_bodies), ("markup floods", markup_floods)):
        calls, late, window = run(port)
        ok = ok and late == 0
        print(f"{name:14} valid calls {calls:3}, not 200 within 2 s: {late:3}, window {window:5.1f} s")
    answered, calls = half_closed_calls(port)
    ok = ok and answered == calls
    print(f"half-closed    calls {calls:3}, answered with 200: {answered:3}")
    answers_200, answers_503, other, none = busy_address(port)
    ok = ok and other == 0 and none == 0
    print(f"busy address   connections 256: 200 {answers_200:3}, 503 with Retry-After {answers_503:3}, other {other}, "
          f"no answer {none:3}")
    label = flood_cpu = 0.0
    request = head(len(fixture)) + fixture
    floods = [flood(b"<?a?>"), flood(b"<!---->")]
    for i in range(rounds):
        before = cpu_seconds(service.pid)
        send(port, "127.0.0.2", floods[i % 2])
        flood_cpu += cpu_seconds(service.pid) - before
        before = cpu_seconds(service.pid)
        send(port, "127.0.0.2", request)
        label += cpu_seconds(service.pid) - before
    ratio = flood_cpu / label if label > 0 else float("inf")
    ok = ok and ratio <= 2
    print(f"flood request  {1000 * flood_cpu / rounds:7.1f} ms CPU, label {1000 * label / rounds:7.1f} ms CPU, "
          f"ratio {ratio:.2f} (target <= 2)")
finally:
    service.terminate()
    try:
        service.wait(30)
    except subprocess.TimeoutExpired:  # still in a request's work
        service.kill()
        service.wait()
    shutil.rmtree(folder)
sys.exit(0 if ok else 1)
EOF
