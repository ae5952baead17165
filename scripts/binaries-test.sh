#!/usr/bin/env bash
# Checks the built programs and libraries: each program's --version gives the
# project's version and sources' date; the server loads no display library;
# every binary is bound at start-up with read-only relocations.
# Usage: binaries-test.sh BUILD_DIR VERSION DATE
set -euo pipefail
BUILD_DIR="$(cd "$1" && pwd)"
VERSION="$2"
DATE="$3"
fail() { echo "binaries-test: $*" >&2; exit 1; }

declare -A PROGRAMS=(
  [zuldar-server]=server/zuldar-server [zuldar-menu]=host/zuldar-menu
  [zuldar-escala-pdf]=ratescale/pdf/zuldar-escala-pdf [zuldar-exportar]=tools/exportar/zuldar-exportar)
for name in "${!PROGRAMS[@]}"; do
  exe="$BUILD_DIR/${PROGRAMS[$name]}"
  # No display and no platform: --version must not need one.
  out="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$exe" --version)" || fail "$name --version falló"
  [[ "$out" == "$name $VERSION ($DATE"* ]] || fail "$name --version dice «$out»"
done

# Display libraries, wherever they come from (our libraries included).
DISPLAY_LIBS='lib(Qt5(Gui|Widgets|PrintSupport|XcbQpa|DBus)|X11|xcb|GL|GLX|EGL|OpenGL|wayland-[a-z]*|gtk-3|gdk-3|cairo|fontconfig|freetype|harfbuzz|png16)\.so'
libs="$(ldd "$BUILD_DIR/server/zuldar-server")"
grep -q "not found" <<<"$libs" && fail "al servidor le faltan bibliotecas: $libs"
grep -q "libzuldar_core\.so" <<<"$libs" || fail "ldd no muestra las bibliotecas propias del servidor"
if bad="$(grep -Eo "$DISPLAY_LIBS[.0-9]*" <<<"$libs")"; then
  fail "zuldar-server carga bibliotecas de pantalla: $(tr '\n' ' ' <<<"$bad")"
fi

# Hardening: immediate binding and RELRO on the programs, our shared
# libraries and the modules; checked string and memory functions.
mapfile -t binaries < <(for p in "${PROGRAMS[@]}"; do echo "$BUILD_DIR/$p"; done
  find "$BUILD_DIR/core" "$BUILD_DIR/data/transport" "$BUILD_DIR/modules" -maxdepth 1 -type f \( -name '*.so.*' -o -name '*.odzl' -o -name '*.so' \) 2>/dev/null)
((${#binaries[@]} > 4)) || fail "no se encontraron las bibliotecas"
for b in "${binaries[@]}"; do
  [ -L "$b" ] && continue
  dyn="$(readelf -d "$b")"
  grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dyn" || fail "$b no tiene -z now"
  readelf -lW "$b" | grep -q GNU_RELRO || fail "$b no tiene RELRO"
done
# Fortified: a binary that calls string or printf functions calls
# at least one through its checked form (copies of a size known when
# compiling stay plain, so memcpy and the like are not counted).
FORTIFIABLE='(strcpy|strcat|strncpy|sprintf|snprintf|vsnprintf|printf|fprintf|vfprintf|fgets|read|realpath)'
for b in "${binaries[@]}"; do
  [ -L "$b" ] && continue
  syms="$(nm -D --undefined-only "$b")"
  if grep -Eq " $FORTIFIABLE@" <<<"$syms" && ! grep -Eq " __${FORTIFIABLE}_chk@" <<<"$syms"; then
    fail "$b sin _FORTIFY_SOURCE"
  fi
done
echo "binaries-test: ${#binaries[@]} binarios correctos"
