"""What the benchmarks that run the label service as a program share: the service in a folder of
its own on a free loopback port, SOAP posts of the fixture request from a chosen loopback address,
and the limit of open files that many clients need."""

import os
import re
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

FIXTURE = os.path.join(os.path.dirname(__file__), "..", "tests", "service", "host", "data", "fixture_request.xml")

# A stop from outside still stops the services and removes their folders.
signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))


def fixture(all_labels=False):
    """The fixture request (PrintGeoLabelAsPDF); with all five labels of the record when asked."""
    text = open(FIXTURE, "rb").read()
    if all_labels:
        for flag in (b"HazLQ", b"PrintSWAPLabel", b"PrintReceiptLabel", b"PrintReturnLabel"):
            text = text.replace(b"<%s>false</%s>" % (flag, flag), b"<%s>true</%s>" % (flag, flag))
    return text


def raise_open_files(need=8192):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < need:
        resource.setrlimit(resource.RLIMIT_NOFILE, (need if hard == resource.RLIM_INFINITY else min(hard, need), hard))


def free_port():
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


def soap_post(body, operation="PrintGeoLabelAsPDF", extra=""):
    """A POST of `body` to /SOAP with the operation's SOAPAction and `extra` header lines, asking
    for the connection to close after the answer (a proxy keeps it open otherwise)."""
    return ("POST /SOAP HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
            "Connection: close\r\n"
            f"SOAPAction: \"urn:VelmoraGeoLabelServiceLib-VelmoraGeoLabelService#{operation}\"\r\n"
            f"{extra}Content-Length: {len(body)}\r\n\r\n").encode() + body


def exchange(port, data, source="127.0.0.1", timeout=120):
    """(what came back, seconds, the time the request was sent whole or None, the error's name or
    None) of one connection that sends `data` from `source`; the error is "refused" when the
    connection was not taken."""
    start = time.time()
    try:
        s = socket.socket()
        s.bind((source, 0))
        s.settimeout(timeout)
        s.connect(("127.0.0.1", port))
    except OSError:
        return b"", time.time() - start, None, "refused"
    answer, sent, error = b"", None, None
    chunks = []
    try:
        s.sendall(data)
        sent = time.time()
        while chunk := s.recv(1 << 20):
            chunks.append(chunk)
    except OSError as e:
        error = type(e).__name__
    s.close()
    answer = b"".join(chunks)
    return answer, time.time() - start, sent, error


def status(answer):
    match = re.match(rb"HTTP/1\.\d (\d+)", answer)
    return int(match.group(1)) if match else 0


class Service:
    """A copy of the program in a folder of its own, serving on a free port with `args` (the port
    switch added) until stop(); with a limit of open files (soft and hard) when `open_files` is
    given. A start that ends the program ends the benchmark, unless `may_refuse`: then `refused`
    is its exit code."""

    def __init__(self, program, args=("-standalone",), port=None, open_files=None, may_refuse=False):
        self.folder = tempfile.mkdtemp(prefix="vgl_bench_")
        shutil.copy(program, self.folder + "/geolabel_service")
        self.refused = None
        limit = (lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (open_files, open_files))) if open_files else None
        request = soap_post(fixture())
        # A free port may be taken meanwhile, by a client's connection of an earlier flood: then
        # another one.
        for _ in range(5):
            self.port = port or free_port()
            with open(self.folder + "/stderr.txt", "wb") as errors:
                self.process = subprocess.Popen([self.folder + "/geolabel_service", f"-port={self.port}", *args],
                                                stdout=subprocess.DEVNULL, stderr=errors, preexec_fn=limit)
            for _ in range(300):
                if status(exchange(self.port, request, timeout=10)[0]) == 200:
                    return
                if self.process.poll() is not None:
                    break
                time.sleep(0.1)
            if self.process.poll() is None:
                break
            if port is None and "Address already in use" in self.stderr():
                continue
            if may_refuse:
                self.refused = self.process.returncode
                return
            break
        said = self.stderr().strip()
        self.stop()
        sys.exit("the service did not start: " + said)

    def stderr(self):
        """What the program has written to standard error so far."""
        with open(self.folder + "/stderr.txt", encoding="utf-8", errors="replace") as errors:
            return errors.read()

    def cpu_seconds(self):
        """The processor time (user + system) of all its threads so far."""
        fields = open(f"/proc/{self.process.pid}/stat").read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def serving(self):
        return self.process.poll() is None

    def stop(self, wait=120):
        """SIGTERM; (the time it was sent, the seconds until the program ended, at most `wait`)."""
        signalled = time.time()
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(wait)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        took = time.time() - signalled
        shutil.rmtree(self.folder, ignore_errors=True)
        return signalled, took
