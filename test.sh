#!/usr/bin/env bash
# Installs what is missing, builds in release mode and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh test
cmake --preset release >/dev/null
cmake --build --preset release
ctest --preset release
