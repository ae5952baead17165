#!/usr/bin/env bash
# Two instances behind the shipped HAProxy configuration, one stopped with
# SIGTERM during 120 writes: runs that case RUNS times (20) while every
# processor is kept busy, and counts the runs that lost, doubled or failed a
# write. Needs a build (BUILD, default ./build), haproxy and ZULDAR_TEST_PG
# (source scripts/pg-test-cluster.sh first).
#   bench/stress_stop.sh [RUNS]
set -uo pipefail
SOURCE_DIR="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD:-$SOURCE_DIR/build}"
RUNS="${1:-20}"
[ -n "${ZULDAR_TEST_PG:-}" ] || { echo "stress_stop: ZULDAR_TEST_PG no está definido" >&2; exit 2; }
export ZULDAR_SOURCE_DIR="$SOURCE_DIR" ZULDAR_BINARY_DIR="$BUILD" QT_QPA_PLATFORM=offscreen

LOAD=()
stop_load() { for p in "${LOAD[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; }
trap stop_load EXIT
for _ in $(seq 1 "$(nproc)"); do
  ( while :; do :; done ) &
  LOAD+=($!)
done

passed=0
LOG="$(mktemp)"
for i in $(seq 1 "$RUNS"); do
  if timeout 300 "$BUILD/server/tests/platform_tests" --gtest_filter='ServerProcess.TwoInstancesBehindHaproxy*' >"$LOG" 2>&1 \
     && grep -q '^\[  PASSED  \] 1 test' "$LOG"; then
    passed=$((passed + 1))
  else
    echo "run $i:"; grep -a -A4 'Failure' "$LOG" | head -20
  fi
done
rm -f "$LOG"
echo "$passed of $RUNS runs lost, doubled and failed no write under full CPU load"
[ "$passed" -eq "$RUNS" ]
