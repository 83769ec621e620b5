#!/usr/bin/env bash
# Builds and runs the pipeline overhead benchmark. Arguments go to it, e.g.
#   bench/run-pipeline-overhead.sh --rounds 3 --parallel-jobs 1
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target vuvudovi_pipeline_overhead vuvudovi-server vuvudovi-step-helper
exec "$BUILD/bench/vuvudovi_pipeline_overhead" "$@"
