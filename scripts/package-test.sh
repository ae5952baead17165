#!/usr/bin/env bash
# Builds the Debian packages from a build folder, checks them with lintian,
# unpacks them into a temporary root and runs from there: the server over
# HTTPS on a new demo database, the rate scale PDF tool and the menu against
# it (trusting a throw-away authority), and the upgrade of the first
# release's schema. Usage: package-test.sh BUILD_DIR
set -euo pipefail
BUILD_DIR="$(cd "$1" && pwd)"
SOURCE_DIR="$(cd "$(dirname "$0")/.." && pwd)"
WORK="$(mktemp -d)"
SERVER_PID=""
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "package-test: $*" >&2; exit 1; }

cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$WORK/debs" >"$WORK/cpack.log" 2>&1 || { cat "$WORK/cpack.log"; fail "cpack falló"; }
DEBS=("$WORK"/debs/*.deb)
[ "${#DEBS[@]}" -eq 4 ] || fail "se esperaban 4 paquetes: ${DEBS[*]}"
LINTIAN_OK=1
mkdir -p "$WORK/tmp"
# lintian leaves its work files in the temporary folder it is given.
TMPDIR="$WORK/tmp" lintian --fail-on error --suppress-tags initial-upload-closes-no-bugs "${DEBS[@]}" >"$WORK/lintian.log" 2>&1 || LINTIAN_OK=""
grep -v "root privileges" "$WORK/lintian.log" || true
[ -n "$LINTIAN_OK" ] || fail "lintian informa errores"

SERVER_DEB="$(ls "$WORK"/debs/zuldar-server_*.deb)"
CLIENT_DEB="$(ls "$WORK"/debs/zuldar-cliente_*.deb)"
# Dependencies come from the libraries the binaries link.
for dep in libqt5core5a libsqlite3-0 libsodium23 libargon2-1 libqt5sql5-sqlite zuldar-comun; do
  dpkg-deb -f "$SERVER_DEB" Depends | grep -q "$dep" || fail "zuldar-server no depende de $dep"
done
# TLS is in the shared transport, which both the server and the clients use.
COMMON_DEB="$(ls "$WORK"/debs/zuldar-comun_*.deb)"
dpkg-deb -f "$COMMON_DEB" Depends | grep -q libssl3 || fail "zuldar-comun no depende de libssl3"
dpkg-deb -f "$CLIENT_DEB" Depends | grep -q libkreport3 || fail "zuldar-cliente no depende de KReport"
dpkg-deb --ctrl-tarfile "$SERVER_DEB" | tar -xO ./conffiles | grep -qx /etc/zuldar/zuldar-server.conf || fail "falta conffiles"
# The server's side needs no display: no toolkit GUI in its Depends nor in
# the common libraries (the widgets half of the core goes with the client).
DEV_DEB="$(ls "$WORK"/debs/libzuldar-dev_*.deb)"
for deb in "$SERVER_DEB" "$COMMON_DEB"; do
  if dpkg-deb -f "$deb" Depends | grep -Eq 'libqt5(gui|widgets|printsupport)|libx11|libgl|libkreport'; then
    fail "$(basename "$deb") depende de bibliotecas de pantalla: $(dpkg-deb -f "$deb" Depends)"
  fi
done
grep -q libzuldar_core_ui <<<"$(dpkg-deb -c "$COMMON_DEB")" && fail "zuldar-comun lleva libzuldar_core_ui"
grep -q 'zuldar/libzuldar_core_ui\.so\.1' <<<"$(dpkg-deb -c "$CLIENT_DEB")" || fail "zuldar-cliente no lleva libzuldar_core_ui"
# What the CMake package looks for, the report component's included.
for dep in qtbase5-dev libkf5coreaddons-dev libkf5widgetsaddons-dev libkreport3-dev libkproperty3-dev; do
  dpkg-deb -f "$DEV_DEB" Depends | grep -q "$dep" || fail "libzuldar-dev no depende de $dep"
done
# The Spanish catalogs the menu loads.
for dep in libkreport-data libkproperty-data libkf5widgetsaddons-data; do
  dpkg-deb -f "$CLIENT_DEB" Depends | grep -q "$dep" || fail "zuldar-cliente no depende de $dep"
done
# No empty folder in any package.
for deb in "${DEBS[@]}"; do
  listing="$(dpkg-deb -c "$deb" | awk '{print $6}')"
  while read -r dir; do
    grep -q "^${dir}." <<<"$listing" || fail "$(basename "$deb") tiene la carpeta vacía $dir"
  done < <(grep '/$' <<<"$listing")
done

ROOT="$WORK/root"
for deb in "${DEBS[@]}"; do dpkg-deb -x "$deb" "$ROOT"; done
for f in usr/bin/zuldar-server usr/bin/zuldar-menu usr/bin/zuldar-escala-pdf lib/systemd/system/zuldar-server.service \
         etc/zuldar/zuldar-server.conf usr/share/applications/zuldar-menu.desktop usr/lib/cmake/Zuldar/ZuldarConfig.cmake; do
  [ -e "$ROOT/$f" ] || fail "falta $f en los paquetes"
done
grep -q '^ExecStart=/usr/bin/zuldar-server --config /etc/zuldar/zuldar-server.conf$' "$ROOT/lib/systemd/system/zuldar-server.service" \
  || fail "la unidad no arranca el servidor con su configuración"
# Manual pages, and what the units' documentation links name.
for page in zuldar-server zuldar-menu zuldar-escala-pdf zuldar-exportar; do
  [ -s "$ROOT/usr/share/man/man1/$page.1.gz" ] || fail "falta la página de manual de $page"
  zcat "$ROOT/usr/share/man/man1/$page.1.gz" | grep -q '^\.SH DESCRIPCIÓN' || fail "la página de $page no está en español"
done
for unit in zuldar-server.service zuldar-server@.service; do
  for link in $(sed -n 's/^Documentation=//p' "$ROOT/lib/systemd/system/$unit"); do
    case "$link" in
      man:*) page="${link#man:}"; page="${page%(*}"; [ -s "$ROOT/usr/share/man/man1/$page.1.gz" ] || fail "$unit: $link no existe" ;;
      file://*) [ -s "$ROOT${link#file://}" ] || fail "$unit: $link no existe" ;;
      *) fail "$unit: enlace de documentación desconocido $link" ;;
    esac
  done
done

# The server as the unit starts it, with the packaged configuration; the
# database, address and certificate changed from the environment, as an
# administrator can; the clients trust the authority through ZULDAR_CA_FILE.
export QT_QPA_PLATFORM=offscreen
PASSWORD="clave-paquete-$RANDOM"
bash "$SOURCE_DIR/data/transport/tests/make-test-pki.sh" "$WORK/pki" >"$WORK/pki.log" 2>&1 \
  || { cat "$WORK/pki.log"; fail "no se pudieron crear los certificados de prueba"; }
export ZULDAR_CA_FILE="$WORK/pki/ca.pem"
ZULDAR_DB="sqlite:$WORK/zuldar.db" ZULDAR_LISTEN=127.0.0.1:0 ZULDAR_DEMO=sí ZULDAR_DEMO_PASSWORD="$PASSWORD" \
  ZULDAR_CERT="$WORK/pki/bueno.pem" ZULDAR_KEY="$WORK/pki/bueno.key" \
  "$ROOT/usr/bin/zuldar-server" --config "$ROOT/etc/zuldar/zuldar-server.conf" >"$WORK/server.out" 2>"$WORK/server.err" &
SERVER_PID=$!
PORT=""
for _ in $(seq 1 300); do
  PORT="$(sed -n 's/.*escuchando en https:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$WORK/server.out")"
  [ -n "$PORT" ] && break
  kill -0 "$SERVER_PID" 2>/dev/null || { cat "$WORK/server.err"; fail "el servidor no arrancó"; }
  sleep 0.1
done
[ -n "$PORT" ] || fail "el servidor no escucha"
grep -q "$PASSWORD" "$WORK/server.out" "$WORK/server.err" && fail "la clave apareció en el registro"

# The window-less tools leave no settings file in the user's home.
mkdir -p "$WORK/tools-home"
HOME="$WORK/tools-home" XDG_CONFIG_HOME= ZULDAR_PASSWORD="$PASSWORD" "$ROOT/usr/bin/zuldar-escala-pdf" \
  --server "https://127.0.0.1:$PORT" --user admin --company 1 --output "$WORK/escala.pdf" || fail "zuldar-escala-pdf falló"
pdftotext "$WORK/escala.pdf" - | grep -q "Hoteles Andinos" || fail "el PDF no tiene la escala de la empresa 1"
HOME="$WORK/tools-home" XDG_CONFIG_HOME= ZULDAR_PASSWORD="$PASSWORD" "$ROOT/usr/bin/zuldar-exportar" \
  --server "https://127.0.0.1:$PORT" --user admin --company 1 --program ZNmRanho --format txt --output "$WORK/escala.txt" \
  || fail "zuldar-exportar falló"
[ -s "$WORK/escala.txt" ] || fail "zuldar-exportar no escribió el archivo"
left="$(find "$WORK/tools-home" -mindepth 1 -type f)"
[ -z "$left" ] || fail "las herramientas dejaron archivos de configuración: $left"
# Without the authority the tool refuses the certificate and says why.
if ZULDAR_CA_FILE= ZULDAR_PASSWORD="$PASSWORD" "$ROOT/usr/bin/zuldar-escala-pdf" --server "https://127.0.0.1:$PORT" \
  --user admin --company 1 --output "$WORK/otra.pdf" 2>"$WORK/sin-ca.err"; then fail "se aceptó un certificado sin su autoridad"; fi
grep -q "autoridad de certificación desconocida" "$WORK/sin-ca.err" || { cat "$WORK/sin-ca.err"; fail "falta la razón del rechazo"; }

# The menu finds the packaged module beside itself and opens the rate scale.
ZULDAR_HOME="$WORK/home" ZULDAR_PASSWORD="$PASSWORD" "$ROOT/usr/bin/zuldar-menu" --protocol HTTPS \
  --server "127.0.0.1:$PORT" --user analista --program ZNmRanho --exit-after-open >"$WORK/menu.log" 2>&1 \
  || { cat "$WORK/menu.log"; fail "zuldar-menu no abrió la escala"; }

kill "$SERVER_PID"; wait "$SERVER_PID" 2>/dev/null || true; SERVER_PID=""

# The packaged server upgrades the first release's database.
sqlite3 "$WORK/v1.db" < "$SOURCE_DIR/server/tests/esquemas/esquema-1.sqlite.sql"
"$ROOT/usr/bin/zuldar-server" --db "sqlite:$WORK/v1.db" --upgrade >/dev/null 2>"$WORK/upgrade.err" \
  || { cat "$WORK/upgrade.err"; fail "--upgrade falló"; }
"$ROOT/usr/bin/zuldar-server" --db "sqlite:$WORK/v1.db" --backup "$WORK/copia.db" >/dev/null 2>"$WORK/backup.err" \
  || { cat "$WORK/backup.err"; fail "--backup falló"; }
for f in "$WORK"/v1.db-wal "$WORK"/v1.db-shm "$WORK"/copia.db-wal "$WORK"/copia.db-shm; do
  [ -e "$f" ] && fail "--upgrade o --backup dejaron $(basename "$f")"
done
echo "package-test: paquetes correctos (${DEBS[*]##*/})"
