#!/usr/bin/env bash
# Shared set-up for run.sh and test.sh: installs the Debian packages that are missing.
# Usage: tools/setup.sh build|test
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
want=$1

packages=()
section=build
while IFS= read -r line; do
  line=${line%%[[:space:]]*}
  [[ $line == "#test" ]] && { section=test; continue; }
  [[ -z $line || $line == \#* ]] && continue
  if [[ $section == build || $want == test ]]; then packages+=("$line"); fi
done < "$here/packages.txt"

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing packages: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  apt_get=(apt-get)
elif command -v sudo >/dev/null 2>&1; then
  apt_get=(sudo apt-get)
else
  echo "error: missing packages (${missing[*]}) and neither root nor sudo is available to install them." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${apt_get[@]}" update -qq
"${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}"
