#!/usr/bin/env python3
"""The HTTP service beside the engine, over loopback only, printed as one table.

    bench/service.py [--program build/release/orv-signing-utility]
                     [--engine build/release/bench/SigningBench] [--seconds 5]

Makes a three-certificate chain (root, intermediate, signer) in a PKCS#12 file with OpenSSL's
default protection, runs SigningBench on its one-page and 10 MB documents with that identity
(the documents are written out and sent to the service unchanged), starts the release program
on a free port with a temporary data directory and measures: the time from start to the first
answer, the p50 of one-page and 10 MB signings over one kept-alive connection (wrk), signings
per second at one connection and at as many connections as cores, and the service's resident
memory (VmRSS, sampled every 5 ms): idle, the peak during sequential 10 MB signings, and 2 s
after 30 sequential and after 16 concurrent 10 MB signings. Needs wrk (Debian package wrk),
which it installs with apt-get when run as root.
"""
import argparse
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

BOXES = [{"page": 1, "x": 40, "y": 60, "width": 200, "height": 60}]
# The texts SigningBench signs with.
TEXTS = {"erpUsername": "bench.user", "designation": "Accounts Manager",
         "department": "Accounts", "reason": "Approval", "location": "Head Office"}
PASSWORD = "bench"


def need_wrk():
    if shutil.which("wrk"):
        return
    if os.geteuid() == 0:
        subprocess.run(["apt-get", "install", "-y", "wrk"], check=True,
                       stdout=subprocess.DEVNULL)
        return
    sys.exit("bench/service.py needs wrk: apt-get install wrk")


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_chain(work):
    """Root and intermediate CA, a signer below them; the store holds all three."""
    def key(name):
        openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
                "-out", f"{work}/{name}.key")

    ext = f"{work}/ext.cnf"
    with open(ext, "w") as f:
        f.write("[ca]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
                "[leaf]\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,"
                "nonRepudiation\n")
    for name in ("root", "inter", "signer"):
        key(name)
    openssl("req", "-x509", "-new", "-key", f"{work}/root.key", "-out", f"{work}/root.pem",
            "-days", "30", "-subj", "/CN=Bench Root CA/O=Orv Bench", "-extensions", "ca",
            "-config", ext)
    for name, issuer, subject, section in (
            ("inter", "root", "/CN=Bench Intermediate CA/O=Orv Bench", "ca"),
            ("signer", "inter", "/CN=Bench Signer/O=Orv Bench Traders", "leaf")):
        openssl("req", "-new", "-key", f"{work}/{name}.key", "-out", f"{work}/{name}.csr",
                "-subj", subject, "-config", ext)
        openssl("x509", "-req", "-in", f"{work}/{name}.csr", "-CA", f"{work}/{issuer}.pem",
                "-CAkey", f"{work}/{issuer}.key", "-CAcreateserial", "-days", "30",
                "-out", f"{work}/{name}.pem", "-extfile", ext, "-extensions", section)
    with open(f"{work}/chain.pem", "w") as f:
        for name in ("inter", "root"):
            f.write(open(f"{work}/{name}.pem").read())
    openssl("pkcs12", "-export", "-inkey", f"{work}/signer.key", "-in", f"{work}/signer.pem",
            "-certfile", f"{work}/chain.pem", "-out", f"{work}/bench.p12",
            "-passout", f"pass:{PASSWORD}")
    return f"{work}/bench.p12"


def engine_figures(engine, work, pfx):
    """Median wall-clock milliseconds of the two SigningBench cases."""
    env = dict(os.environ, ORV_BENCH_PFX=pfx, ORV_BENCH_PASSWORD=PASSWORD,
               ORV_BENCH_DOCUMENTS=work)
    report = f"{work}/engine.json"
    subprocess.run([engine, "--benchmark_filter=sign/(1_page|10_mb)_1_box/",
                    "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
                    f"--benchmark_out={report}", "--benchmark_out_format=json"], env=env,
                   check=True, capture_output=True)
    with open(report) as f:
        benchmarks = json.load(f)["benchmarks"]
    medians = {b["run_name"].removesuffix("/real_time"): b["real_time"] for b in benchmarks
               if b.get("aggregate_name") == "median"}
    return medians["sign/1_page_1_box"], medians["sign/10_mb_1_box"]


def request_bytes(pdf_path, pfx, port):
    import base64
    with open(pdf_path, "rb") as f:
        pdf = f.read()
    body = json.dumps(dict(pdfBase64=base64.b64encode(pdf).decode(), pfxPath=pfx,
                           pfxPassword=PASSWORD, signatures=BOXES, **TEXTS)).encode()
    head = (f"POST /orv/sign HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
            f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n").encode()
    return body, head + body


def wrk_script(work, name, body):
    with open(f"{work}/{name}.json", "wb") as f:
        f.write(body)
    with open(f"{work}/{name}.lua", "w") as f:
        f.write('wrk.method = "POST"\nwrk.headers["Content-Type"] = "application/json"\n'
                f'local file = io.open("{work}/{name}.json", "rb")\n'
                'wrk.body = file:read("*a")\nfile:close()\n')
    return f"{work}/{name}.lua"


def wrk(url, script, connections, seconds):
    """p50 in ms and answers per second; refuses a run with failed answers."""
    threads = min(connections, 4)
    out = subprocess.run(["wrk", "--latency", "--timeout", "60s", f"-t{threads}",
                          f"-c{connections}", f"-d{seconds}s", "-s", script, url],
                         check=True, capture_output=True, text=True).stdout
    if "Non-2xx" in out or "Socket errors" in out:
        sys.exit("wrk saw failed answers:\n" + out)
    value, unit = re.search(r"50%\s+([\d.]+)(us|ms|s)", out).groups()
    p50 = float(value) * {"us": 0.001, "ms": 1.0, "s": 1000.0}[unit]
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    return p50, rate


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


class PeakSampler:
    """The highest resident memory of the process while the block runs."""

    def __init__(self, pid):
        self.pid, self.peak, self.running = pid, 0.0, False

    def __enter__(self):
        self.running = True
        self.thread = threading.Thread(target=self._sample)
        self.thread.start()
        return self

    def _sample(self):
        while self.running:
            self.peak = max(self.peak, rss_mb(self.pid))
            time.sleep(0.005)

    def __exit__(self, *exc):
        self.running = False
        self.thread.join()


def exchange(sock, request):
    """One request on a kept-alive connection; the status of its answer."""
    sock.sendall(request)
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            raise RuntimeError("connection closed")
        data += chunk
    head, rest = data.split(b"\r\n\r\n", 1)
    length = int(re.search(rb"(?i)content-length:\s*(\d+)", head).group(1))
    while len(rest) < length:
        chunk = sock.recv(1 << 20)
        if not chunk:
            raise RuntimeError("connection closed")
        rest += chunk
    return int(head.split()[1])


def signings(port, request, count):
    with socket.create_connection(("127.0.0.1", port), timeout=120) as sock:
        for _ in range(count):
            if exchange(sock, request) != 200:
                raise RuntimeError("a signing failed")


def concurrent(port, request, clients):
    failures = []

    def one():
        try:
            signings(port, request, 1)
        except Exception as e:  # noqa: BLE001 - reported below
            failures.append(e)

    threads = [threading.Thread(target=one) for _ in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if failures:
        raise failures[0]


def start_service(program, work):
    console = open(f"{work}/console.txt", "w")
    began = time.monotonic()
    service = subprocess.Popen([program, "--server.port=0"], stdout=console,
                               stderr=subprocess.STDOUT,
                               env=dict(os.environ, ORV_DATA_DIR=f"{work}/data"))
    port = None
    status = b"GET /orv/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
    while time.monotonic() - began < 30:
        if port is None:
            found = re.search(r"Started \S+ on port (\d+)", open(f"{work}/console.txt").read())
            port = int(found.group(1)) if found else None
        if port is not None:
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=5) as sock:
                    if exchange(sock, status) == 200:
                        return service, port, (time.monotonic() - began) * 1000
            except OSError:
                pass
        time.sleep(0.001)
    service.kill()
    sys.exit("the service did not answer:\n" + open(f"{work}/console.txt").read())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default="build/release/orv-signing-utility")
    parser.add_argument("--engine", default="build/release/bench/SigningBench")
    parser.add_argument("--seconds", type=int, default=5)
    args = parser.parse_args()
    need_wrk()
    cores = os.cpu_count()
    with tempfile.TemporaryDirectory(prefix="orv-service-bench-") as work:
        pfx = make_chain(work)
        engine_small, engine_large = engine_figures(args.engine, work, pfx)
        service, port, first_answer = start_service(args.program, work)
        try:
            url = f"http://127.0.0.1:{port}/orv/sign"
            small_body, small = request_bytes(f"{work}/1_page.pdf", pfx, port)
            large_body, large = request_bytes(f"{work}/10_mb.pdf", pfx, port)
            small_lua = wrk_script(work, "small", small_body)
            large_lua = wrk_script(work, "large", large_body)
            signings(port, small, 3)
            signings(port, large, 1)
            time.sleep(3)
            idle = rss_mb(service.pid)

            small_p50, rate_one = wrk(url, small_lua, 1, args.seconds)
            _, rate_cores = wrk(url, small_lua, cores, args.seconds)
            time.sleep(3)
            with PeakSampler(service.pid) as one_at_a_time:
                large_p50, _ = wrk(url, large_lua, 1, args.seconds + 3)
            time.sleep(3)
            with PeakSampler(service.pid) as sequential:
                signings(port, large, 30)
            time.sleep(2)
            after_sequential = rss_mb(service.pid)
            with PeakSampler(service.pid) as parallel:
                concurrent(port, large, 16)
            time.sleep(2)
            after_concurrent = rss_mb(service.pid)
        finally:
            service.kill()
            service.wait()

    rows = [
        ("time to first answer (start to GET /orv/status 200)", f"{first_answer:.0f} ms", ""),
        ("one-page signing p50, HTTP (1 connection)", f"{small_p50:.2f} ms", ""),
        ("one-page signing, engine (SigningBench median)", f"{engine_small:.2f} ms",
         f"HTTP/engine {small_p50 / engine_small:.2f}x"),
        ("10 MB signing p50, HTTP (1 connection)", f"{large_p50:.1f} ms", ""),
        ("10 MB signing, engine (SigningBench median)", f"{engine_large:.1f} ms",
         f"HTTP/engine {large_p50 / engine_large:.2f}x"),
        ("one-page signings/s, 1 connection", f"{rate_one:.0f}", ""),
        (f"one-page signings/s, {cores} connections", f"{rate_cores:.0f}",
         f"scaling {rate_cores / rate_one:.2f}x ({rate_cores / rate_one / cores:.2f} x cores)"),
        ("RSS idle (after warm-up)", f"{idle:.0f} MB", ""),
        ("RSS peak, sequential 10 MB signings (wrk, 1 connection)",
         f"{one_at_a_time.peak:.0f} MB", f"idle +{one_at_a_time.peak - idle:.0f} MB"),
        ("RSS peak, 30 sequential 10 MB signings", f"{sequential.peak:.0f} MB",
         f"idle +{sequential.peak - idle:.0f} MB"),
        ("RSS 2 s after them", f"{after_sequential:.0f} MB",
         f"idle +{after_sequential - idle:.0f} MB"),
        ("RSS peak, 16 concurrent 10 MB signings", f"{parallel.peak:.0f} MB",
         f"idle +{parallel.peak - idle:.0f} MB"),
        ("RSS 2 s after them", f"{after_concurrent:.0f} MB",
         f"idle +{after_concurrent - idle:.0f} MB"),
    ]
    width = max(len(r[0]) for r in rows)
    print(f"| {'figure':<{width}} | {'value':>9} | {'':<34} |")
    print(f"|{'-' * (width + 2)}|{'-' * 10}:|{'-' * 36}|")
    for name, value, note in rows:
        print(f"| {name:<{width}} | {value:>9} | {note:<34} |")


if __name__ == "__main__":
    main()
