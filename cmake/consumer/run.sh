#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds an outside project
# against it with find_package(Zuldar).
set -euo pipefail
BUILD_DIR="$1"
HERE="$(cd "$(dirname "$0")" && pwd)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
cmake --install "$BUILD_DIR" --prefix "$WORK/prefix" >/dev/null
cmake -S "$HERE" -B "$WORK/build" -G Ninja -DCMAKE_PREFIX_PATH="$WORK/prefix" -DZULDAR_HEADERS_ROOT="$WORK/prefix/include/zuldar" >/dev/null
cmake --build "$WORK/build" >"$WORK/build.log" 2>&1 || { grep -E "error|FAILED" "$WORK/build.log" | head -40; exit 1; }
"$WORK/build/consumer"
