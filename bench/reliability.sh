#!/usr/bin/env bash
# Hostile local clients against the running HTTP service, over loopback only.
#
#   bench/reliability.sh [path/to/orv-signing-utility] [attack ...]
#
# Starts the program on a free port with a temporary data directory and a test certificate,
# then runs each attack (all by default: trailer smuggle bodies withhold boxes idle) for a
# bounded time and prints, for each: the service's resident-memory peak, the peak above idle,
# the latency of one one-page signing made while the attack runs against its idle latency, and
# what the attack's own requests were answered. It stops the service when it ends.
set -euo pipefail

program=${1:-build/release/orv-signing-utility}
shift || true
work=$(mktemp -d)
bench=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$bench/service-env.sh"
trap 'kill "$service" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

# The idle attack holds 10,050 connections: the service and the clients each need a descriptor
# per connection.
ulimit -n "$(ulimit -Hn)"
[ "$(ulimit -n)" -ge 10300 ] || echo "note: the open-file limit $(ulimit -n) is below 10,300" >&2

make_identity Reliability

start_service "$program"

python3 - "$work" "$port" "$service" "$bench" "$@" <<'PY'
import base64, json, socket, statistics, sys, threading, time

work, port, pid = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
sys.path.insert(0, sys.argv[4])
from documents import one_page_pdf
chosen = sys.argv[5:] or ["trailer", "smuggle", "bodies", "withhold", "boxes", "idle"]
ADDRESS = ("127.0.0.1", port)


def sign_body(boxes):
    return json.dumps({
        "pdfBase64": base64.b64encode(one_page_pdf("Reliability page")).decode(),
        "pfxPath": work + "/bench.p12",
        "pfxPassword": "bench",
        "signatures": [{"page": 1, "x": 40, "y": 40, "width": 220, "height": 90}] * boxes,
    }).encode()


def post(path, body, extra=b""):
    return (b"POST %s HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
            b"Content-Length: %d\r\n%s\r\n" % (path, len(body), extra)) + body


SIGN = post(b"/orv/sign", sign_body(1))


def connect(timeout=60):
    s = socket.create_connection(ADDRESS, timeout=timeout)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def read_answer(s):
    """The status of one answer read whole (by Content-Length), or an error text."""
    data = b""
    try:
        while b"\r\n\r\n" not in data:
            chunk = s.recv(65536)
            if not chunk:
                return "closed" if not data else "cut"
            data += chunk
        head, _, rest = data.partition(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value)
        while len(rest) < length:
            chunk = s.recv(1 << 20)
            if not chunk:
                return "cut"
            rest += chunk
        return int(head.split(b" ")[1])
    except socket.timeout:
        return "timeout"
    except OSError as e:
        return type(e).__name__


def exchange(request, timeout=60):
    try:
        with connect(timeout) as s:
            s.sendall(request)
            return read_answer(s)
    except OSError as e:
        return type(e).__name__


def timed_sign():
    start = time.perf_counter()
    status = exchange(SIGN)
    return (time.perf_counter() - start) * 1000, status


def rss_kb():
    """The service's resident memory, 0 once it has ended."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class Peak:
    """Samples the service's resident memory every 10 ms while it lives."""

    def __enter__(self):
        self.peak, self.running = rss_kb(), True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()
        return self

    def run(self):
        while self.running:
            self.peak = max(self.peak, rss_kb())
            time.sleep(0.01)

    def __exit__(self, *exc):
        self.running = False
        self.thread.join()


def tally(statuses):
    counts = {}
    for status in statuses:
        counts[status] = counts.get(status, 0) + 1
    return " ".join(f"{k}x{v}" for k, v in sorted(counts.items(), key=str))


def in_threads(target, count):
    results = [None] * count
    def run(i):
        results[i] = target(i)
    threads = [threading.Thread(target=run, args=(i,), daemon=True) for i in range(count)]
    for t in threads:
        t.start()
    return threads, results


def join(threads, seconds):
    deadline = time.time() + seconds
    for t in threads:
        t.join(max(0.0, deadline - time.time()))


# --- the attacks: each starts its clients, returns (threads, results, cleanup)

def trailer():
    trailer = b"X-Check: " + b"a" * 65534 + b"\r\n"
    request = (b"POST /orv/sign HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
               b"Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n" + trailer + b"\r\n")
    return in_threads(lambda i: exchange(request), 20)


def smuggle():
    smuggled = b"GET /orv/smuggled HTTP/1.1\r\nHost: localhost\r\n\r\n"
    def one(i):
        with connect() as s:
            s.sendall(b"GET /orv/status HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: gzip"
                      b"\r\n\r\n" + smuggled)
            first = read_answer(s)
            second = read_answer(s)
            return f"{first}+{second}"
    return in_threads(one, 50)


BODY_30MB = b'{"pad":"' + b"a" * (30_000_000 - 10) + b'"}'
BODY_31MB = b'{"pad":"' + b"a" * (31_000_000 - 10) + b'"}'


REQUEST_30MB = post(b"/orv/sign", BODY_30MB)
REQUEST_31MB = memoryview(post(b"/orv/sign", BODY_31MB))


def bodies():
    return in_threads(lambda i: exchange(REQUEST_30MB, 120), 20)


withheld = []


def withhold():
    request = REQUEST_31MB
    def one(i):
        s = connect()
        withheld.append(s)
        try:
            s.sendall(request[:-1])
        except OSError as e:
            return type(e).__name__
        s.settimeout(0.2)
        answer = read_answer(s)
        return "held" if answer == "timeout" else answer
    return in_threads(one, 60)


def boxes():
    return in_threads(lambda i: exchange(post(b"/orv/sign", sign_body(150_000)), 120), 1)


held = []


def idle():
    for _ in range(10_050):
        try:
            held.append(socket.create_connection(ADDRESS, timeout=5))
        except OSError:
            break
    time.sleep(1)
    return in_threads(lambda i: exchange(b"GET /orv/status HTTP/1.1\r\nHost: localhost\r\n\r\n", 10), 46)


# title, attack, seconds its clients may take, whether the signing waits for them (the attack
# then being what they hold open)
ATTACKS = {
    "trailer": ("64 KiB trailer field x20", trailer, 30, False),
    "smuggle": ("Transfer-Encoding: gzip smuggling x50", smuggle, 30, False),
    "bodies": ("20 clients x 30 MB bodies", bodies, 120, False),
    "withhold": ("60 clients withholding the last byte of 31 MB", withhold, 30, True),
    "boxes": ("150,000 boxes in one body", boxes, 120, False),
    "idle": ("10,050 idle connections, 46 requests", idle, 60, True),
}

for _ in range(3):
    timed_sign()
idle_latency = statistics.median(timed_sign()[0] for _ in range(9))
start_rss = rss_kb()
BUDGET_KB = 512 * 1024
print(f"idle one-page signing: {idle_latency:.1f} ms; idle RSS {start_rss / 1024:.0f} MB; "
      f"bound idle + 512 MiB budget + 200 MB = {(start_rss + BUDGET_KB) / 1024 + 200:.0f} MB\n")
print("| attack | RSS before MB | RSS peak MB | peak - before MB | within bound | "
      "signing during ms | x idle | answers |")
print("|---|---:|---:|---:|---|---:|---:|---|")
for name in chosen:
    title, attack, seconds, settle = ATTACKS[name]
    idle_rss = rss_kb()
    with Peak() as peak:
        threads, results = attack()
        if settle:
            join(threads, seconds)
        else:
            time.sleep(1.0)
        during = [timed_sign() for _ in range(3)]
        join(threads, seconds)
        for s in withheld + held:
            s.close()
        withheld.clear()
        held.clear()
        time.sleep(0.5)
    alive = exchange(b"GET /orv/status HTTP/1.1\r\nHost: localhost\r\n\r\n", 10)
    latency = statistics.median(ms for ms, _ in during)
    statuses = tally(r for r in results if r is not None)
    signed = tally(status for _, status in during)
    within = peak.peak <= start_rss + BUDGET_KB + 200 * 1024
    print(f"| {title} | {idle_rss / 1024:.0f} | {peak.peak / 1024:.0f} | "
          f"{(peak.peak - idle_rss) / 1024:.0f} | {'yes' if within else 'NO'} | "
          f"{latency:.1f} ({signed}) | "
          f"{latency / idle_latency:.1f} | {statuses}; after: {alive} |", flush=True)
    if rss_kb() == 0:
        print("\nthe service has ended; the remaining attacks are not run")
        break
    time.sleep(2)
PY
