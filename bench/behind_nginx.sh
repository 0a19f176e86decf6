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
source "$(dirname "${BASH_SOURCE[0]}")/service_program.sh"
command -v nginx >/dev/null || { echo "nginx is not installed"; exit 2; }
INSTANCE_ARGS="${INSTANCE_ARGS:-}" ALL_LABELS="${ALL_LABELS:-0}" PYTHONPATH="$ROOT/bench" exec python3 - "$PROGRAM" \
    "$ROOT/README.md" <<'PY'
import collections, os, re, shutil, signal, subprocess, sys, tempfile, threading, time

from service_clients import Service, exchange, fixture, free_port, raise_open_files, soap_post, status

program, readme = sys.argv[1:3]
request = soap_post(fixture(os.environ["ALL_LABELS"] == "1"))
instance_args = os.environ["INSTANCE_ARGS"].split()
raise_open_files()


def post(port, data, source="127.0.0.1"):
    """(status, head, body) of one call from `source`; status 0 without an answer."""
    answer = exchange(port, data, source)[0]
    head, _, body = answer.partition(b"\r\n\r\n")
    return status(answer), head.decode("latin-1"), body


work = tempfile.mkdtemp(prefix="vgl_nginx_")
instances = []
nginx = None
ok = True
try:
    instances = [Service(program, instance_args), Service(program, instance_args)]
    ports = [instance.port for instance in instances]
    proxy_port = free_port()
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
    nginx = subprocess.Popen(["nginx", "-p", work, "-c", f"{work}/nginx.conf", "-g", "daemon off;"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(300):
        if post(proxy_port, request)[0] == 200:
            break
        time.sleep(0.1)
    else:
        sys.exit("nginx does not serve")

    statuses = collections.Counter()
    labels = [0] * 200
    start = threading.Barrier(200)

    def client(i):
        source = f"127.0.1.{i + 1}"
        start.wait()
        for attempt in range(2):
            code, headers, body = post(proxy_port, request, source)
            if code == 503:
                reason = "per-address cap" if b"address" in body else "busy"
                statuses[f"503 {reason}"] += 1
                wait = re.search(r"(?im)^Retry-After: *(\d+)", headers)
                time.sleep(int(wait.group(1)) if wait else 1)
                continue
            statuses[str(code)] += 1
            labels[i] = code == 200 and b"resGeoLabel" in body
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
    closes = [post(proxy_port, soap_post(close, "CloseApplication"))[0] for _ in range(2)]
    time.sleep(2)
    serving = sum(1 for instance in instances if instance.serving())
    ok = ok and serving == 2
    print(f"CloseApplication through nginx twice (answers {closes}): instances still serving {serving} of 2")
finally:
    if nginx is not None:
        nginx.send_signal(signal.SIGQUIT)
        nginx.wait(60)
    for instance in instances:
        instance.stop()
    shutil.rmtree(work)
sys.exit(0 if ok else 1)
PY
