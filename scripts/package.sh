#!/usr/bin/env bash
# Builds the Debian packages zuldar-server, zuldar-cliente and libzuldar-dev
# in a build folder of their own (installed under /usr, no tests) and checks
# them with lintian. The .deb files end up in $OUT_DIR (default dist/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --no-build
BUILD_DIR="${PKG_BUILD_DIR:-build-deb}"
OUT_DIR="${OUT_DIR:-dist}"
LAUNCHER=()
command -v ccache >/dev/null && LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DZULDAR_BUILD_TESTS=OFF -DZULDAR_BUILD_BENCH=OFF "${LAUNCHER[@]}"
cmake --build "$BUILD_DIR"
mkdir -p "$OUT_DIR"
OUT_DIR="$(cd "$OUT_DIR" && pwd)"
rm -f "$OUT_DIR"/zuldar-comun_*.deb "$OUT_DIR"/zuldar-server_*.deb "$OUT_DIR"/zuldar-cliente_*.deb "$OUT_DIR"/libzuldar-dev_*.deb
(cd "$BUILD_DIR" && cpack -G DEB -B "$OUT_DIR" >/dev/null)
rm -rf "$OUT_DIR/_CPack_Packages"
LINTIAN_TMP="$(mktemp -d)"
# lintian leaves its work files in the temporary folder it is given.
TMPDIR="$LINTIAN_TMP" lintian --fail-on error --suppress-tags initial-upload-closes-no-bugs "$OUT_DIR"/*.deb || { rm -rf "$LINTIAN_TMP"; exit 1; }
rm -rf "$LINTIAN_TMP"
ls -1 "$OUT_DIR"/*.deb
