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
#   - slow links, for FLOOD_SECONDS seconds each: beside 2,000 silent connections from 2,000
#     addresses, and beside 2,000 whole heads without bodies, rounds of 20 callers at once (0.1 s
#     apart) that each send a 60 KB label call (the fixture padded with blanks) at 20 KB/s, in
#     pieces of 4 KB 0.2 s apart, as over a link with a round trip of 0.2 s.
#   - trickles, for FLOOD_SECONDS seconds each: 2,000 connections from 2,000 addresses that send
#     a byte every 0.09 s, of a head that never ends, or of a body after a whole head; beside
#     them rounds of 20 callers (0.1 s apart) that each send a 40 KB label call in pieces of 1 KB
#     50 ms apart, timed against the slowest of such a round without the flood, and a label call
#     from a fresh address every 0.5 s.
#   - the least rate, for FLOOD_SECONDS seconds each: 2,000 connections from 2,000 addresses that
#     each send a head announcing 3 MB and the body's first 1,000 bytes at once, then 500 bytes a
#     second (50 every 0.1 s) and so cannot finish within the 30 s read limit; beside them rounds of
#     20 slow-link callers as above and a label call from a fresh address every 0.5 s; then 10,000
#     such connections from 10,000 addresses (250 bytes every 0.5 s), with the service's resident
#     memory before the flood, under the 2,000 and under the 10,000.
#   - readers, for FLOOD_SECONDS seconds each: connections that send a label call and then read
#     its answer (most of a megabyte) at 1,000 bytes a second, or never, each with a receive
#     buffer of 4 KB and the segments of an Ethernet link (1,460 bytes), and call again a second
#     after the service has closed one: 32 slow readers from one address, 32 non-readers from one
#     address, 2,000 non-readers and 2,000 slow readers from 2,000 addresses; beside them a label
#     call from a fresh address every 0.5 s; the slow readers' answers that came whole (of one
#     address, each read at once at the end), and the service's resident memory under the 2,000.
#   - just above the least rate, for FLOOD_SECONDS seconds each: 2,000 and then 10,000 connections
#     from as many addresses that each send a head announcing 12,000 bytes and the body's first
#     1,000 bytes at once, then 550 bytes a second (55 every 0.1 s), so that the body comes whole
#     within the 30 s read limit; beside them a label call from a fresh address every 0.5 s; the
#     service's resident memory idle, under the 2,000 and under the 10,000.
#   - "100 Continue" beside 2,000 silent connections from 2,000 addresses, for FLOOD_SECONDS
#     seconds: rounds of 10 label calls at once (0.1 s apart) whose heads ask for "100 Continue"
#     and whose bodies follow 0.3 s (five of them) or 1 s after it.
#   - pauses on an idle service: a label call that stalls 2.5 s, 3 s and 10 s in its body and 10 s
#     in its head, and one whose chunked body comes in chunks of 600 bytes a second, the last of
#     them 10 bytes (the envelope padded with blanks), then the body's end a second later.
#   - a limit of open files of 256 (soft and hard, which the service cannot raise): a service
#     started under it, then 1,000 silent connections from 1,000 addresses while valid calls come
#     one after the other for FLOOD_SECONDS seconds; the line the start wrote on standard error.
# Each line gives the valid calls, those answered with 200 within the limit (2 s; 5 s for twenty
# addresses and under the limit of open files), the slowest answer (after a flood: the slowest of
# the calls after it), and how often the service closed a flooding connection; for slow links the
# callers served with 200; for trickles the callers served within twice their time alone; beside
# readers the fresh calls' median as a ratio to the median of the same calls without a flood,
# measured first in the same run. These are the speed figures the tests leave out: beside the
# floods the tests ask only that a call is served before half the head limit (or eight times its
# time alone), and beside readers that it is served at all, calling again as a 503 tells it.
# Targets: every valid call of the first answered with 200 within 2 s; 9 of the 10 of the second
# within 5 s; every valid call during and after each flood of heads within 2 s; 19 of 20 callers
# on a slow link served; 19 of 20 trickle-side callers within twice their time alone and all but
# one in ten fresh calls within 2 s; beside the least rate 19 of 20 slow-link callers served and
# all but one in ten fresh calls within 2 s, and under five times as many connections at most five
# times the memory they added (the fresh calls then are reported, with no target); beside readers
# and just above the least rate all but one in ten fresh calls, and at least one a second, within
# 2 s, every answer of the 32 slow readers whole, and under five times as many connections at most
# five times the memory they added; every "100 Continue" call and every paused call served (a 408
# for the head that stalls 10 s); under the limit of open files every valid call within 5 s (or a
# refused start that names the limit). Exit code 0 when the targets are met.
#
# FLOODS (a comma-separated list of idle, heads, slow, trickle, least, readers, above, continue,
# pauses, files; all by default) chooses the floods to run.
#
#   bench/idle_connections.sh [program]    (default: $BUILD_DIR/service/geolabel_service)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/service_program.sh"
DURATION="${DURATION:-30}" FLOOD_SECONDS="${FLOOD_SECONDS:-15}" PYTHONPATH="$ROOT/bench" exec python3 - "$PROGRAM" <<'PY'
import multiprocessing, os, selectors, socket, sys, threading, time

from service_clients import Service, exchange, fixture, raise_open_files, soap_post, status

duration = float(os.environ["DURATION"])
flood_seconds = float(os.environ["FLOOD_SECONDS"])
raise_open_files(12000)
request = soap_post(fixture())


def spread_sources(count):
    """`count` loopback addresses, one each, from 127.1.1.1 on (250 to a last and a third number),
    apart from those of the callers and of the smaller floods."""
    return [f"127.{1 + i // 62500}.{i // 250 % 250 + 1}.{1 + i % 250}" for i in range(count)]


def call(port):
    """(answered with 200, seconds) of one label call from 127.0.0.2."""
    answer, took, _, _ = exchange(port, request, "127.0.0.2", timeout=90)
    return status(answer) == 200, took


class FloodProcesses:
    """What the floods share: `processes` processes of their own, each over its share of the
    addresses (run(sources, index)), a stop they all see, and the count of connections the service
    closed on them; entered, they run, and they are given `settle` seconds to connect."""

    settle = 1

    def __init__(self, sources, processes):
        self.closed_counts = [multiprocessing.Value("l", 0) for _ in range(processes)]
        self.stopping = multiprocessing.Event()
        self.processes = [multiprocessing.Process(target=self.run, args=(sources[i::processes], i), daemon=True)
                          for i in range(processes)]

    @property
    def closed(self):
        return sum(count.value for count in self.closed_counts)

    def __enter__(self):
        for process in self.processes:
            process.start()
        time.sleep(self.settle)
        return self

    def __exit__(self, *_):
        self.stopping.set()
        for process in self.processes:
            process.join()


class Flood(FloodProcesses):
    """Connections from the given addresses that send `prefix` once connected (nothing: silent
    ones), then, when they trickle, `step` bytes of `trickled` (and past its end b"a") every
    `every` seconds, else nothing more; they read what comes, and are reopened when the service
    closes them. They run in `processes` processes of their own, so that the callers' pace is their
    own."""

    def __init__(self, port, sources, prefix=b"", trickle=False, trickled=b"", step=1, every=0.09, processes=1):
        self.port, self.prefix, self.trickle, self.trickled = port, prefix, trickle, trickled
        self.step, self.every = step, every
        super().__init__(sources, processes)

    def open(self, selector, source):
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
        sends = self.prefix or self.trickle
        selector.register(s, selectors.EVENT_WRITE if sends else selectors.EVENT_READ, [source, 0])
        return True

    def run(self, sources, index):
        raise_open_files(12000)
        selector = selectors.DefaultSelector()
        for source in sources:
            self.open(selector, source)
        next_byte = time.monotonic() + self.every
        closed = 0

        def reopen(s, source):
            nonlocal closed
            selector.unregister(s)
            s.close()
            closed += 1
            while not self.open(selector, source) and not self.stopping.is_set():
                time.sleep(0.01)

        while not self.stopping.is_set():
            wait = min(0.1, max(0.0, next_byte - time.monotonic())) if self.trickle else 0.1
            for key, events in selector.select(wait):
                s = key.fileobj
                if events & selectors.EVENT_WRITE:
                    try:
                        if self.prefix:
                            s.send(self.prefix)
                        selector.modify(s, selectors.EVENT_READ, key.data)
                        continue
                    except OSError:
                        pass
                else:
                    try:
                        if s.recv(4096):
                            continue  # "100 Continue", a refusal: the close follows
                    except OSError:
                        pass
                reopen(s, key.data[0])
            if self.trickle and time.monotonic() >= next_byte:
                next_byte += self.every
                for key in list(selector.get_map().values()):
                    if key.events != selectors.EVENT_READ:
                        continue  # not connected yet
                    sent = key.data[1]
                    piece = self.trickled[sent:sent + self.step]
                    try:
                        key.data[1] = sent + key.fileobj.send(piece + b"a" * (self.step - len(piece)))
                    except BlockingIOError:
                        pass
                    except OSError:
                        reopen(key.fileobj, key.data[0])
            self.closed_counts[index].value = closed
        for key in list(selector.get_map().values()):
            key.fileobj.close()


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

def paced_call(port, data, source, piece, pause):
    """(answered with 200, seconds) of one label call sent in pieces of `piece` bytes `pause`
    seconds apart."""
    start = time.time()
    try:
        s = socket.socket()
        s.bind((source, 0))
        s.settimeout(90)
        s.connect(("127.0.0.1", port))
        for at in range(0, len(data), piece):
            if at:
                time.sleep(pause)
            s.sendall(data[at:at + piece])
        chunks = []
        while chunk := s.recv(1 << 20):
            chunks.append(chunk)
        s.close()
        return status(b"".join(chunks)) == 200, time.time() - start
    except OSError:
        return False, time.time() - start


def paced_callers(port, data, piece, pause, count=20):
    """The (answered, seconds) of `count` paced callers at once, from 127.0.30.10 on, started
    0.1 s apart."""
    results = [None] * count

    def caller(i):
        results[i] = paced_call(port, data, f"127.0.30.{10 + i}", piece, pause)

    threads = []
    for i in range(count):
        threads.append(threading.Thread(target=caller, args=(i,)))
        threads[-1].start()
        time.sleep(0.1)
    for thread in threads:
        thread.join()
    return results


def padded(size):
    """The fixture label call padded with blanks after its envelope to `size` bytes in all."""
    body = fixture()
    head = soap_post(body)
    return soap_post(body + b" " * (size - len(head)))


head = b"POST /SOAP HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
whole_head = head + b"Content-Length: 5000\r\n\r\n"
continue_head = head + b"Expect: 100-continue\r\nContent-Length: 5000\r\n\r\n"
part_head = b"POST /SOAP HTTP/1.1\r\nHost"
trickled_head = head + b"X-Trickle: "
body_head = head + b"Content-Length: 100000\r\n\r\n"
many = [f"127.0.{1 + i // 250}.{1 + i % 250}" for i in range(2000)]
floods = [
    ("whole heads, 4 addresses", [f"127.0.0.{10 + a}" for a in range(4) for _ in range(64)], whole_head),
    ("whole heads, 2,000 addresses", many, whole_head),
    ("100-continue heads, 300", [f"127.0.0.{10 + a}" for a in range(5) for _ in range(60)], continue_head),
    ("part heads, 2,000 addresses", many, part_head),
]
slow_link = padded(60 << 10)
steady = padded(40 << 10)

def idle_floods(port):
    """Silent connections from one address, then from twenty."""
    with Flood(port, ["127.0.0.1"] * 600) as flood:
        results = calls_for(port, duration)
    good = within(results, 2)
    ok = good == len(results)
    print(f"one address                   valid calls {len(results):3}, 200 within 2 s: {good:3}, "
          f"slowest {max(t for _, t in results):5.1f} s, closed {flood.closed}", flush=True)

    sources = [f"127.0.0.{10 + i}" for i in range(20) for _ in range(100)]
    with Flood(port, sources) as flood:
        results = []
        for _ in range(10):
            results.append(call(port))
            time.sleep(1)
    good = within(results, 5)
    print(f"twenty addresses              valid calls {len(results):3}, 200 within 5 s: {good:3}, "
          f"slowest {max(t for _, t in results):5.1f} s, closed {flood.closed}", flush=True)
    return ok and good >= 9


def head_floods(port):
    ok = True
    for name, sources, prefix in floods:
        with Flood(port, sources, prefix) as flood:
            results = calls_for(port, flood_seconds)
        after = [call(port) for _ in range(3)]
        good, good_after = within(results, 2), within(after, 2)
        ok = ok and good == len(results) and good_after == len(after)
        print(f"{name:29} valid calls {len(results):3}, 200 within 2 s: {good:3}, "
              f"slowest {max(t for _, t in results):5.1f} s; after it: {good_after} of {len(after)}, "
              f"slowest {max(t for _, t in after):5.1f} s; closed {flood.closed}", flush=True)
    return ok


def slow_link_floods(port):
    ok = True
    for name, prefix in (("slow links, 2,000 silent", b""), ("slow links, 2,000 whole heads", whole_head)):
        with Flood(port, many, prefix) as flood:
            results = []
            start = time.time()
            while time.time() - start < flood_seconds:
                results += paced_callers(port, slow_link, 4096, 0.2)
        served = sum(1 for answered, _ in results if answered)
        ok = ok and served >= len(results) - len(results) // 20
        print(f"{name:29} callers {len(results):3}, served: {served:3}, "
              f"slowest {max(t for _, t in results):5.1f} s; closed {flood.closed}", flush=True)
    return ok


def trickle_floods(port):
    ok = True
    alone = max(t for _, t in paced_callers(port, steady, 1024, 0.05))
    for name, prefix, trickled in (("trickled heads, 2,000", b"", trickled_head),
                                   ("trickled bodies, 2,000", body_head, b"")):
        with Flood(port, many, prefix, True, trickled) as flood:

            def rounds():
                results, start = [], time.time()
                while time.time() - start < flood_seconds:
                    results += paced_callers(port, steady, 1024, 0.05)
                return results

            results, fresh = fresh_calls_beside(port, rounds)
        good, good_fresh = within(results, 2 * alone), within(fresh, 2)
        served = sum(1 for answered, _ in results if answered)
        ok = ok and good >= len(results) - len(results) // 20 and good_fresh >= len(fresh) - max(1, len(fresh) // 10)
        print(f"{name:29} callers {len(results):3}, served {served:3}, within 2 x {alone:.1f} s: {good:3}, "
              f"slowest {max(t for _, t in results):5.1f} s; fresh calls {len(fresh)}, within 2 s: {good_fresh}, "
              f"slowest {max(t for _, t in fresh):5.1f} s; closed {flood.closed}", flush=True)
        if os.environ.get("SHOW_TIMES"):
            print(sorted(round(t, 1) for _, t in results), sorted(round(t, 1) for _, t in fresh), flush=True)
    return ok


def resident_mb(service):
    """The service's resident memory in MB."""
    for line in open(f"/proc/{service.process.pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    return 0.0


def fresh_calls_beside(port, run):
    """Runs `run()` while a label call from a fresh address goes out every 0.5 s; (what run gave,
    the fresh calls' (answered, seconds))."""
    fresh, done = [], threading.Event()

    def fresh_calls():
        for i in range(10**6):
            if done.is_set():
                return
            started = time.time()
            answer, took, _, _ = exchange(port, request, f"127.0.31.{10 + i % 240}", timeout=90)
            fresh.append((status(answer) == 200, took))
            time.sleep(max(0.0, 0.5 - (time.time() - started)))

    fresh_thread = threading.Thread(target=fresh_calls)
    fresh_thread.start()
    try:
        result = run()
    finally:
        done.set()
        fresh_thread.join()
    return result, fresh


def alone(port):
    """The median of six label calls from fresh addresses without a flood: the floor the fresh
    calls beside a flood are set against (a loaded machine raises both)."""
    _, fresh = fresh_calls_beside(port, lambda: time.sleep(3))
    return sorted(t for _, t in fresh)[len(fresh) // 2]


least_head = head + b"Content-Length: 3000000\r\n\r\n" + b"x" * 1000


def in_proportion(idle, at_2000, at_10000):
    """Five times the connections cost at most five times the memory, and a tenth more for what
    the allocator rounds up from one measure to the next (a few MB either way)."""
    return at_10000 - idle <= 5.5 * (at_2000 - idle)


def least_rate_floods(service):
    """Bodies at the least rate that cannot come whole in time, beside slow-link callers and fresh
    calls; the service's memory under 2,000 and 10,000 of them."""
    port = service.port
    idle = resident_mb(service)
    with Flood(port, many, least_head, True, b"", step=50, every=0.1, processes=4) as flood:
        def rounds():
            results = []
            start = time.time()
            while time.time() - start < flood_seconds:
                results += paced_callers(port, slow_link, 4096, 0.2)
            return results
        results, fresh = fresh_calls_beside(port, rounds)
        at_2000 = resident_mb(service)
    served = sum(1 for answered, _ in results if answered)
    good_fresh = within(fresh, 2)
    ok = served >= len(results) - len(results) // 20 and good_fresh >= len(fresh) - max(1, len(fresh) // 10)
    fresh_times = sorted(t for _, t in fresh)
    print(f"least rate, 2,000 addresses    callers {len(results):3}, served {served:3}, "
          f"slowest {max(t for _, t in results):5.1f} s; fresh calls {len(fresh)}, within 2 s: {good_fresh}, "
          f"median {fresh_times[len(fresh_times) // 2]:4.1f} s, slowest {fresh_times[-1]:5.1f} s; "
          f"closed {flood.closed}", flush=True)
    with Flood(port, spread_sources(10000), least_head, True, b"", step=250, every=0.5, processes=4) as flood:
        results, fresh = fresh_calls_beside(port, lambda: time.sleep(flood_seconds))
        at_10000 = resident_mb(service)
    good_fresh = within(fresh, 2)
    ok = ok and in_proportion(idle, at_2000, at_10000)
    print(f"least rate, 10,000 addresses   fresh calls {len(fresh)}, within 2 s: {good_fresh}, "
          f"slowest {max(t for _, t in fresh):5.1f} s; closed {flood.closed}; resident memory: idle {idle:.0f} MB, "
          f"2,000 {at_2000:.0f} MB, 10,000 {at_10000:.0f} MB", flush=True)
    return ok


class ReaderFlood(FloodProcesses):
    """Connections from the given addresses (one each) that send the label call, then read its
    answer at `rate` bytes a second (0: never), with a receive buffer of 4 KB and segments of 1,460
    bytes; one the service closes before its answer is whole calls again a second later. They run
    in `processes` processes of their own. At the end each reading connection reads the rest of
    its answer at once (for 30 s at most): `whole` counts the answers that came whole."""

    settle = 2

    def __init__(self, port, sources, rate, processes=1):
        self.port, self.rate = port, rate
        self.whole_counts = [multiprocessing.Value("l", 0) for _ in range(processes)]
        super().__init__(sources, processes)

    @property
    def whole(self):
        return sum(count.value for count in self.whole_counts)

    def open(self, source):
        s = socket.socket()
        s.setblocking(False)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, 1460)
        s.bind((source, 0))
        try:
            s.connect(("127.0.0.1", self.port))
        except BlockingIOError:
            pass
        except OSError:
            s.close()
            return None
        return s

    @staticmethod
    def complete(got):
        end = got.find(b"\r\n\r\n")
        at = got.find(b"Content-Length: ")
        return end >= 0 and 0 <= at < end and len(got) >= end + 4 + int(got[at + 16:got.index(b"\r\n", at)])

    def run(self, sources, index):
        raise_open_files(12000)
        readers = [{"source": source, "socket": self.open(source), "sent": False, "got": b"", "again": 0.0}
                   for source in sources]
        closed = 0
        while not self.stopping.is_set():
            started = time.monotonic()
            for reader in readers:
                s = reader["socket"]
                if s is None:
                    if time.monotonic() >= reader["again"]:
                        reader.update(socket=self.open(reader["source"]), sent=False, got=b"")
                    continue
                try:
                    if not reader["sent"]:
                        s.send(request)  # connected by now, or it fails and is opened again
                        reader["sent"] = True
                        continue
                    if self.rate > 0:
                        chunk = s.recv(max(1, self.rate // 10))
                        if chunk:
                            reader["got"] += chunk
                            continue
                        if self.complete(reader["got"]):
                            continue
                    elif s.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 1)[0] == 1:
                        continue  # established: what came stays unread
                except BlockingIOError:
                    continue
                except OSError:
                    pass
                if self.complete(reader["got"]):
                    continue
                s.close()
                closed += 1
                reader.update(socket=None, again=time.monotonic() + 1)
            self.closed_counts[index].value = closed
            time.sleep(max(0.0, 0.1 - (time.monotonic() - started)))
        whole = 0
        end = time.monotonic() + 30
        for reader in readers:
            s = reader["socket"]
            if s is None:
                continue
            s.setblocking(True)
            s.settimeout(max(0.1, end - time.monotonic()))
            try:
                while self.rate > 0 and not self.complete(reader["got"]):
                    chunk = s.recv(1 << 20)
                    if not chunk:
                        break
                    reader["got"] += chunk
            except OSError:
                pass
            whole += self.rate > 0 and self.complete(reader["got"]) and reader["got"].startswith(b"HTTP/1.1 200")
            s.close()
        self.whole_counts[index].value = whole


def reader_floods(service):
    """Clients that read their answers slowly or never, beside fresh calls; the service's memory
    under 2,000 of them."""
    port = service.port
    ok = True
    floor = alone(port)
    one = ["127.0.0.20"] * 32
    for name, sources, rate in (("slow readers, one address", one, 1000), ("non-readers, one address", one, 0),
                                ("non-readers, 2,000 addresses", many, 0),
                                ("slow readers, 2,000 addresses", many, 1000)):
        with ReaderFlood(port, sources, rate, processes=1 if len(sources) < 100 else 4) as flood:
            _, fresh = fresh_calls_beside(port, lambda: time.sleep(flood_seconds))
            memory = resident_mb(service)
        good_fresh = within(fresh, 2)
        # A call every 0.5 s: a blocked service makes few calls, each of them late.
        ok = ok and good_fresh >= len(fresh) - max(1, len(fresh) // 10) and good_fresh >= flood_seconds
        whole = ""
        if rate > 0 and len(sources) < 100:
            ok = ok and flood.whole == len(sources)
            whole = f", answers whole {flood.whole} of {len(sources)}"
        fresh_times = sorted(t for _, t in fresh)
        print(f"{name:31} fresh calls {len(fresh)}, within 2 s: {good_fresh}, "
              f"median {fresh_times[len(fresh_times) // 2] / floor:5.1f} times alone ({floor:4.2f} s), "
              f"slowest {fresh_times[-1]:5.1f} s; closed {flood.closed}{whole}; resident memory {memory:.0f} MB",
              flush=True)
    return ok


above_head = head + b"Content-Length: 12000\r\n\r\n" + b"x" * 1000


def above_least_rate_floods(service):
    """Bodies that come whole within the read limit at just above the least rate, from 2,000 and
    10,000 addresses, beside fresh calls; the service's memory under each."""
    port = service.port
    idle = resident_mb(service)
    ok = True
    memory = {}
    for count in (2000, 10000):
        with Flood(port, spread_sources(count), above_head, True, b"", step=55, every=0.1, processes=4) as flood:
            _, fresh = fresh_calls_beside(port, lambda: time.sleep(flood_seconds))
            memory[count] = resident_mb(service)
        good_fresh = within(fresh, 2)
        ok = ok and good_fresh >= len(fresh) - max(1, len(fresh) // 10) and good_fresh >= flood_seconds
        fresh_times = sorted(t for _, t in fresh)
        print(f"just above least, {count:6,} addr. fresh calls {len(fresh)}, within 2 s: {good_fresh}, "
              f"median {fresh_times[len(fresh_times) // 2]:4.1f} s, slowest {fresh_times[-1]:5.1f} s; "
              f"closed {flood.closed}; resident memory {memory[count]:.0f} MB (idle {idle:.0f} MB)", flush=True)
    return ok and in_proportion(idle, memory[2000], memory[10000])


def continue_call(port, source, delay):
    """(answered with 200, seconds) of one label call whose head asks for "100 Continue" and whose
    body follows `delay` seconds after it."""
    body = fixture()
    head_only = soap_post(body, extra="Expect: 100-continue\r\n")[:-len(body)]
    start = time.time()
    try:
        s = socket.socket()
        s.bind((source, 0))
        s.settimeout(90)
        s.connect(("127.0.0.1", port))
        s.sendall(head_only)
        interim = s.recv(4096)
        if status(interim) != 100:
            return False, time.time() - start
        time.sleep(delay)
        s.sendall(body)
        chunks = []
        while chunk := s.recv(1 << 20):
            chunks.append(chunk)
        s.close()
        return status(b"".join(chunks)) == 200, time.time() - start
    except OSError:
        return False, time.time() - start


def continue_floods(port):
    ok = True
    with Flood(port, many) as flood:
        results = []
        start = time.time()
        while time.time() - start < flood_seconds:
            threads, round_results = [], [None] * 10

            def caller(i):
                round_results[i] = continue_call(port, f"127.0.32.{10 + i}", 0.3 if i % 2 == 0 else 1.0)

            for i in range(10):
                threads.append(threading.Thread(target=caller, args=(i,)))
                threads[-1].start()
                time.sleep(0.1)
            for thread in threads:
                thread.join()
            results += round_results
    served = sum(1 for answered, _ in results if answered)
    ok = served == len(results)
    print(f"100-continue beside 2,000 silent callers {len(results):3}, served {served:3}, "
          f"slowest {max(t for _, t in results):5.1f} s; closed {flood.closed}", flush=True)
    return ok


def paced_pieces(port, pieces, pause):
    """The status of a call sent as `pieces`, `pause` seconds apart, and the seconds it took."""
    start = time.time()
    try:
        s = socket.socket()
        s.settimeout(90)
        s.connect(("127.0.0.1", port))
        for i, piece in enumerate(pieces):
            if i:
                time.sleep(pause)
            s.sendall(piece)
        chunks = []
        while chunk := s.recv(1 << 20):
            chunks.append(chunk)
        s.close()
        return status(b"".join(chunks)), time.time() - start
    except OSError as e:
        return type(e).__name__, time.time() - start


def pauses(port):
    call = soap_post(fixture())
    body_at = call.index(b"\r\n\r\n") + 4 + 1500
    chunked_head = call[:call.index(b"Content-Length")] + b"Transfer-Encoding: chunked\r\n\r\n"
    # The envelope padded with blanks, so that its last chunk holds 10 bytes.
    body = fixture()
    body += b" " * ((10 - len(body)) % 600)
    chunks = [b"%x\r\n%s\r\n" % (len(body[at:at + 600]), body[at:at + 600]) for at in range(0, len(body), 600)]
    cases = [("stall 2.5 s in the body", [call[:body_at], call[body_at:]], 2.5, (200,)),
             ("stall 3 s in the body", [call[:body_at], call[body_at:]], 3, (200,)),
             ("stall 10 s in the body", [call[:body_at], call[body_at:]], 10, (200,)),
             ("stall 10 s in the head", [call[:40], call[40:]], 10, (200, 408)),
             ("chunked, 600 bytes a second", [chunked_head + chunks[0], *chunks[1:], b"0\r\n\r\n"], 1, (200,))]
    ok = True
    for name, pieces, pause, wanted in cases:
        got, took = paced_pieces(port, pieces, pause)
        ok = ok and got in wanted
        print(f"{name:29} answer {got}, after {took:5.1f} s", flush=True)
    return ok


def open_files_flood(program):
    """A service under a limit of open files of 256 beside 1,000 silent connections."""
    limited = Service(program, open_files=256, may_refuse=True)
    said = limited.stderr().strip().replace("\n", " | ") or "(nothing)"
    try:
        if limited.refused is not None:
            print(f"open files 256, refused start exit code {limited.refused}; said: {said}", flush=True)
            return "open files" in said
        with Flood(limited.port, many[:1000]) as flood:
            results = calls_for(limited.port, flood_seconds)
        good = within(results, 5)
        print(f"open files 256, 1,000 silent  valid calls {len(results):3}, 200 within 5 s: {good:3}, "
              f"slowest {max(t for _, t in results):5.1f} s, closed {flood.closed}; said: {said}", flush=True)
        return good == len(results)
    finally:
        limited.stop()


groups = os.environ.get("FLOODS", "idle,heads,slow,trickle,least,readers,above,continue,pauses,files").split(",")
ok = True
service = Service(sys.argv[1])
served = False
try:
    for group, run in (("idle", idle_floods), ("heads", head_floods), ("slow", slow_link_floods),
                       ("trickle", trickle_floods), ("least", lambda port: least_rate_floods(service)),
                       ("readers", lambda port: reader_floods(service)),
                       ("above", lambda port: above_least_rate_floods(service)),
                       ("continue", continue_floods), ("pauses", pauses)):
        if group in groups:
            if group in ("least", "readers", "above") and served:
                # Memory is measured against the service's own at rest: a service that has served
                # other floods keeps what its allocator holds, and would measure less than it costs.
                service.stop()
                service = Service(sys.argv[1])
            ok = run(service.port) and ok
            served = True
finally:
    service.stop()
if "files" in groups:
    ok = open_files_flood(sys.argv[1]) and ok
sys.exit(0 if ok else 1)
PY
