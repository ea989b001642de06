# Shared by the shell benchmarks: sourced, not run. Both functions work in $work.

# The scripts import bench/documents.py; nothing is to be written beside it.
export PYTHONDONTWRITEBYTECODE=1

# A self-signed RSA-2048 identity in $work/bench.p12, password "bench".
make_identity() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" \
    -days 30 -subj "/CN=$1/O=Orv Bench" 2>/dev/null
  openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/bench.p12" \
    -passout pass:bench
}

# Starts the program on a free port with a data directory in $work; sets $service (its pid) and
# $port once it listens.
start_service() {
  ORV_DATA_DIR="$work/data" "$1" --server.port=0 >"$work/console.txt" 2>&1 &
  service=$!
  port=
  for _ in $(seq 1 200); do
    port=$(grep -o 'Started orv-signing-utility on port [0-9]*' "$work/console.txt" | grep -o '[0-9]*$' || true)
    [ -n "$port" ] && return
    sleep 0.05
  done
  cat "$work/console.txt"
  exit 1
}
