#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source scripts/pg-test-cluster.sh
BUILD_DIR="${BUILD_DIR:-build}"
# JOBS or CTEST_PARALLEL_LEVEL limit the tests run at once (default: one per processor).
JOBS="${JOBS:-${CTEST_PARALLEL_LEVEL:-$(nproc)}}"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" "$@"
