#!/usr/bin/env bash
# Load benchmark of the running HTTP service, over loopback only.
#
#   bench/load.sh [path/to/orv-signing-utility] [seconds per run]
#
# Starts the program on a free port with a temporary data directory, makes a test certificate
# and two documents (one page; one page with an 8 MB stream), then reports wrk's requests per
# second and latency percentiles for: signing the one-page document at 1, 8 and 64
# connections; GET /orv/status alone; GET /orv/status while 16 connections sign the large
# document.
set -euo pipefail

command -v wrk >/dev/null || { echo "bench/load.sh needs wrk: apt-get install wrk" >&2; exit 1; }

program=${1:-build/release/orv-signing-utility}
seconds=${2:-10}
work=$(mktemp -d)
trap 'kill "$service" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" \
  -days 30 -subj "/CN=Load Bench/O=Orv Bench" 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/bench.p12" \
  -passout pass:bench

python3 - "$work" <<'PY'
import base64, json, sys
work = sys.argv[1]

def pdf(extra_stream_bytes):
    content = b"BT /F1 12 Tf 72 720 Td (Load benchmark page) Tj ET"
    bodies = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        b" /Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    if extra_stream_bytes:
        filler = bytes(65 + (i * 7919) % 26 for i in range(extra_stream_bytes))
        bodies.append(b"<< /Length %d >>\nstream\n" % len(filler) + filler + b"\nendstream")
    out = b"%PDF-1.7\n"
    offsets = []
    for number, body in enumerate(bodies, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(bodies) + 1)
    out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(bodies) + 1, xref)
    return out

for name, extra in (("small", 0), ("large", 8_000_000)):
    request = {
        "pdfBase64": base64.b64encode(pdf(extra)).decode(),
        "pfxPath": work + "/bench.p12",
        "pfxPassword": "bench",
        "signatures": [{"page": 1, "x": 40, "y": 40, "width": 220, "height": 90}],
        "erpUsername": "bench.user",
        "reason": "Load benchmark",
    }
    with open(f"{work}/{name}.json", "w") as f:
        json.dump(request, f)
    with open(f"{work}/{name}.lua", "w") as f:
        f.write('wrk.method = "POST"\n')
        f.write('wrk.headers["Content-Type"] = "application/json"\n')
        f.write(f'local file = io.open("{work}/{name}.json", "rb")\n')
        f.write("wrk.body = file:read(\"*a\")\nfile:close()\n")
PY

ORV_DATA_DIR="$work/data" "$program" --server.port=0 >"$work/console.txt" 2>&1 &
service=$!
for _ in $(seq 1 200); do
  port=$(grep -o 'Started orv-signing-utility on port [0-9]*' "$work/console.txt" | grep -o '[0-9]*$' || true)
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "${port:-}" ] || { cat "$work/console.txt"; exit 1; }
url="http://127.0.0.1:$port"

run() {
  local title=$1; shift
  echo "== $title"
  wrk --latency --timeout 60s "$@" | sed -n '/Latency Distribution/,/Requests\/sec/p;/Non-2xx/p'
}

for connections in 1 8 64; do
  threads=$(( connections < 8 ? connections : 8 ))
  run "sign 1-page document, $connections connections" -t"$threads" -c"$connections" \
    -d"${seconds}s" -s "$work/small.lua" "$url/orv/sign"
done
run "GET /orv/status alone, 8 connections" -t4 -c8 -d"${seconds}s" "$url/orv/status"

wrk --latency --timeout 60s -t4 -c16 -d"$(( seconds + 4 ))s" -s "$work/large.lua" "$url/orv/sign" >"$work/large.txt" &
large=$!
sleep 2
run "GET /orv/status during 16 large signings, 8 connections" -t4 -c8 -d"${seconds}s" \
  "$url/orv/status"
wait "$large"
echo "== the large signings themselves"
sed -n '/Latency Distribution/,/Requests\/sec/p;/Non-2xx/p' "$work/large.txt"
