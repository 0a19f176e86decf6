#!/usr/bin/env bash
# The README's recipe of two instances behind nginx, on free loopback ports: the nginx block of
# the README (ports replaced) and two copies of the program started with INSTANCE_ARGS (the
# switches the README gives the instances; the port switch is added).
#   - 200 clients, each from an address of its own (127.0.1.1 .. 127.0.1.200), post the fixture
#     label request at once (ALL_LABELS=1: asking for all five labels of the record, so that the
#     calls overlap longer); a client that gets 503 tries once more after its Retry-After. The
#     line counts the labels, the 503s by their reason (the per-address cap, a busy service) and
#     the clients left without their label;
#   - CloseApplication through nginx, twice: the line says how many instances still serve 2 s
#     later.
# Targets: every client gets its label, no 503 for the per-address cap, both instances serve
# after the CloseApplication calls. Exit code 0 when the targets are met; 2 without nginx.
#
#   [ALL_LABELS=1] INSTANCE_ARGS="-proxy=127.0.0.1" bench/behind_nginx.sh [program]
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
PROGRAM="${1:-}"
if [ -z "$PROGRAM" ]; then
    cmake --build "$BUILD_DIR" --target geolabel_service >/dev/null
    PROGRAM="$BUILD_DIR/service/geolabel_service"
fi
command -v nginx >/dev/null || { echo "nginx is not installed"; exit 2; }
INSTANCE_ARGS="${INSTANCE_ARGS:-}" ALL_LABELS="${ALL_LABELS:-0}" exec python3 - "$PROGRAM" "$ROOT/tests/service/host/data/fixture_request.xml" \
    "$ROOT/README.md" <<'EOF'
import collections, os, re, resource, shutil, signal, socket, subprocess, sys, tempfile, threading, time

signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

program, fixture_file, readme = sys.argv[1:4]
fixture = open(fixture_file, "rb").read()
if os.environ["ALL_LABELS"] == "1":
    for flag in (b"HazLQ", b"PrintSWAPLabel", b"PrintReceiptLabel", b"PrintReturnLabel"):
        fixture = fixture.replace(b"<%s>false</%s>" % (flag, flag), b"<%s>true</%s>" % (flag, flag))
instance_args = os.environ["INSTANCE_ARGS"].split()
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, 8192)), hard))


def free_port():
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


def post(port, operation, body, source="127.0.0.1"):
    """(status, headers text, body) of one POST from `source`; status 0 without an answer."""
    data = ("POST /SOAP HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
            f"SOAPAction: \"urn:VelmoraGeoLabelServiceLib-VelmoraGeoLabelService#{operation}\"\r\n"
            f"Connection: close\r\nContent-Length: {len(body)}\r\n\r\n").encode() + body
    try:
        s = socket.socket()
        s.bind((source, 0))
        s.settimeout(120)
        s.connect(("127.0.0.1", port))
        s.sendall(data)
        answer = b""
        while chunk := s.recv(65536):
            answer += chunk
        s.close()
    except OSError:
        return 0, "", b""
    head, _, rest = answer.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    match = re.match(r"HTTP/1\.\d (\d+)", lines[0])
    return (int(match.group(1)) if match else 0), "\r\n".join(lines[1:]), rest


work = tempfile.mkdtemp(prefix="vgl_nginx_")
ports = [free_port(), free_port()]
proxy_port = free_port()
processes = []
ok = True
try:
    for i, port in enumerate(ports):
        folder = f"{work}/instance{i}"
        os.makedirs(folder)
        shutil.copy(program, folder + "/geolabel_service")
        processes.append(subprocess.Popen([folder + "/geolabel_service", f"-port={port}"] + instance_args,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    text = open(readme).read()
    block = text[text.index("```nginx\n") + 9:]
    block = block[:block.index("```")]
    block = block.replace("127.0.0.1:8101", f"127.0.0.1:{ports[0]}").replace("127.0.0.1:8102", f"127.0.0.1:{ports[1]}")
    block = block.replace("listen 8099;", f"listen 127.0.0.1:{proxy_port};")
    temp = f"{work}/nginx"
    os.makedirs(temp)
    os.chmod(temp, 0o777)
    with open(f"{work}/nginx.conf", "w") as conf:
        conf.write(f"worker_processes 1;\npid {work}/nginx.pid;\nerror_log {work}/error.log;\n"
                   f"events {{ worker_connections 4096; }}\nhttp {{\naccess_log off;\n"
                   f"client_body_temp_path {temp}/body;\nproxy_temp_path {temp}/proxy;\n"
                   f"fastcgi_temp_path {temp}/fastcgi;\nuwsgi_temp_path {temp}/uwsgi;\n"
                   f"scgi_temp_path {temp}/scgi;\n{block}}}\n")
    processes.append(subprocess.Popen(["nginx", "-p", work, "-c", f"{work}/nginx.conf", "-g", "daemon off;"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    for port in ports + [proxy_port]:
        for _ in range(300):
            if post(port, "PrintGeoLabelAsPDF", fixture)[0] == 200:
                break
            time.sleep(0.1)
        else:
            sys.exit(f"port {port} does not serve")

    statuses = collections.Counter()
    labels = [0] * 200
    start = threading.Barrier(200)

    def client(i):
        source = f"127.0.1.{i + 1}"
        start.wait()
        for attempt in range(2):
            status, headers, body = post(proxy_port, "PrintGeoLabelAsPDF", fixture, source)
            if status == 503:
                reason = "per-address cap" if b"address" in body else "busy"
                statuses[f"503 {reason}"] += 1
                wait = re.search(r"(?im)^Retry-After: *(\d+)", headers)
                time.sleep(int(wait.group(1)) if wait else 1)
                continue
            statuses[str(status)] += 1
            labels[i] = status == 200 and b"resGeoLabel" in body
            break

    threads = [threading.Thread(target=client, args=(i,)) for i in range(200)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    missing = labels.count(False)
    ok = ok and missing == 0 and statuses["503 per-address cap"] == 0
    print(f"200 clients     answers {dict(statuses)}; clients without their label: {missing}")

    close = (b"<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
             b"<soap:Body><CloseApplication xmlns=\"http://tempuri.org/\"/></soap:Body></soap:Envelope>")
    closes = [post(proxy_port, "CloseApplication", close)[0] for _ in range(2)]
    time.sleep(2)
    serving = sum(1 for p in processes[:2] if p.poll() is None)
    ok = ok and serving == 2
    print(f"CloseApplication through nginx twice (answers {closes}): instances still serving {serving} of 2")
finally:
    for p in reversed(processes):
        if p.poll() is None:
            p.send_signal(signal.SIGQUIT if p.args[0] == "nginx" else signal.SIGTERM)
            try:
                p.wait(60)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
    shutil.rmtree(work)
sys.exit(0 if ok else 1)
EOF
