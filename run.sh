#!/usr/bin/env bash
# Installs what is missing, builds in release mode and starts the service on its defaults.
# Extra arguments (--key=value) are passed on to the service.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh build
cmake --preset release >/dev/null
cmake --build --preset release
exec build/release/orv-signing-utility "$@"
