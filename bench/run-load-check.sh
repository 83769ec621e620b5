#!/usr/bin/env bash
# Builds and runs the server load check. Arguments go to the load check, e.g.
#   bench/run-load-check.sh --projects 100000 --clients 8 --seconds 15 --poll-users 200 --poll-seconds 30
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target vuvudovi_load_check vuvudovi-server
exec "$BUILD/bench/vuvudovi_load_check" "$@"
