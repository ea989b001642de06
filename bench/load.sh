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
bench=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$bench/service-env.sh"
trap 'kill "$service" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

make_identity "Load Bench"

python3 - "$work" "$bench" <<'PY'
import base64, json, sys
work = sys.argv[1]
sys.path.insert(0, sys.argv[2])
from documents import one_page_pdf

for name, extra in (("small", 0), ("large", 8_000_000)):
    request = {
        "pdfBase64": base64.b64encode(one_page_pdf("Load benchmark page", extra)).decode(),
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

start_service "$program"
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
