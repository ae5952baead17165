#!/usr/bin/env bash
# The first installation as a new administrator does it, in a minimal Debian
# 12 root made with mmdebstrap (no X, no LANG): the server's packages alone
# (counted; no display library among them), the first administrator, the
# server started as its unit does, the PDF and export tools logged in
# against it, the CMake package alone with a consumer of every component,
# and the purge. Package counts go to standard output.
# Usage: minimal-root-test.sh BUILD_DIR [DEB_DIR]   (DEB_DIR: the .deb files
# of scripts/package.sh; by default they are made from BUILD_DIR)
# Exit 77 (skipped) when mmdebstrap cannot run here.
set -euo pipefail

fail() { echo "minimal-root-test: $*" >&2; exit 1; }

if [ "${1:-}" = "--dentro" ]; then
  # Run by mmdebstrap as its customize hook: $2 is the new root, $3 the
  # work folder of the outer run.
  R="$2"
  WORK="$3"
  dentro() { chroot "$R" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }
  paquetes() { dentro dpkg-query -W -f '${Package}\n' | sort; }
  instalar() { dentro apt-get install -y -q --no-install-recommends "$@" >>"$WORK/apt.log" 2>&1 || { tail -30 "$WORK/apt.log"; fail "apt-get install $* falló"; }; }
  export DEBIAN_FRONTEND=noninteractive
  mkdir -p "$R/tmp/debs"
  cp "$WORK"/debs/*.deb "$R/tmp/debs/"
  deb() { (cd "$R/tmp/debs" && ls "$1"_*.deb) | sed 's|^|/tmp/debs/|'; }

  # The server's side: no display library, few packages.
  paquetes >"$WORK/antes"
  instalar "$(deb zuldar-comun)" "$(deb zuldar-server)"
  paquetes >"$WORK/servidor"
  comm -13 "$WORK/antes" "$WORK/servidor" >"$WORK/nuevos-servidor"
  n_servidor=$(wc -l <"$WORK/nuevos-servidor")
  echo "minimal-root-test: zuldar-comun y zuldar-server instalan $n_servidor paquetes (raíz mínima: $(wc -l <"$WORK/antes"))" \
    >>"$WORK/cuentas"
  pantalla="$(grep -E '^(libx11|libxcb|libxext|libxrender|libxkb|xkb-data|x11-|libgtk|libgdk|libgl1|libglx|libegl|libgbm|libgles|mesa|libllvm|libwayland|libdrm|libqt5gui|libqt5widgets|libfontconfig|libfreetype|fonts-)' "$WORK/nuevos-servidor" || true)"
  [ -z "$pantalla" ] || fail "el servidor instala paquetes de pantalla: $(tr '\n' ' ' <<<"$pantalla")"
  [ "$n_servidor" -le 40 ] || fail "el servidor instala $n_servidor paquetes (más de 40)"
  dentro getent passwd zuldar >/dev/null || fail "no se creó el usuario zuldar"
  [ -s "$R/usr/share/man/man1/zuldar-server.1.gz" ] || fail "falta la página de manual del servidor"

  # The first company and administrator, as the README's first start says:
  # the server's own verbs as the service's user, the password on standard
  # input.
  CLAVE="clave-$RANDOM-$RANDOM"
  como_zuldar() {
    chroot "$R" setpriv --reuid=zuldar --regid=zuldar --init-groups \
      env -i PATH=/usr/bin:/bin QT_ENABLE_REGEXP_JIT=0 "$@"
  }
  como_zuldar /usr/bin/zuldar-server --config /etc/zuldar/zuldar-server.conf \
    empresa crear 1 --nombre "Hoteles Andinos S.A.S." --sigla HANDINOS >"$WORK/admin.out" 2>&1 \
    || { cat "$WORK/admin.out"; fail "no se creó la primera empresa"; }
  printf '%s\n' "$CLAVE" | como_zuldar /usr/bin/zuldar-server --config /etc/zuldar/zuldar-server.conf \
    usuario crear admin --tipo D --empresas 1 --nombre "Administración de nómina" >>"$WORK/admin.out" 2>&1 \
    || { cat "$WORK/admin.out"; fail "no se creó el primer administrador"; }
  # The unit's command line, as its user, the address from the environment.
  chroot "$R" setpriv --reuid=zuldar --regid=zuldar --init-groups \
    env -i PATH=/usr/bin:/bin QT_ENABLE_REGEXP_JIT=0 ZULDAR_LISTEN=127.0.0.1:0 \
    /usr/bin/zuldar-server --config /etc/zuldar/zuldar-server.conf >"$WORK/server.out" 2>"$WORK/server.err" &
  SERVER_PID=$!
  trap 'kill "$SERVER_PID" 2>/dev/null || true' EXIT
  PUERTO=""
  for _ in $(seq 1 300); do
    PUERTO="$(sed -n 's/.*escuchando en http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$WORK/server.out")"
    [ -n "$PUERTO" ] && break
    kill -0 "$SERVER_PID" 2>/dev/null || { cat "$WORK/server.err"; fail "el servidor no arrancó"; }
    sleep 0.1
  done
  [ -n "$PUERTO" ] || fail "el servidor no escucha"
  [ -s "$R/var/lib/zuldar/zuldar.db" ] || fail "no está la base en /var/lib/zuldar"

  # The desktop's package, then the tools logged in as the administrator.
  instalar "$(deb zuldar-cliente)"
  paquetes >"$WORK/cliente"
  echo "minimal-root-test: zuldar-cliente instala $(comm -13 "$WORK/servidor" "$WORK/cliente" | wc -l) paquetes más" \
    >>"$WORK/cuentas"
  herramienta() {
    chroot "$R" env -i PATH=/usr/bin:/bin HOME=/tmp/casa ZULDAR_PASSWORD="$CLAVE" "$@"
  }
  mkdir -p "$R/tmp/casa"
  herramienta zuldar-escala-pdf --server "http://127.0.0.1:$PUERTO" --user admin --company 1 --output /tmp/escala.pdf \
    2>"$WORK/pdf.err" || { cat "$WORK/pdf.err"; fail "zuldar-escala-pdf falló"; }
  pdftotext "$R/tmp/escala.pdf" - | grep -q "Hoteles Andinos" || fail "el PDF no tiene la escala de la empresa 1"
  # A new company has no ranges yet: an empty export, as a scheduled job
  # gets it.
  herramienta zuldar-exportar --server "http://127.0.0.1:$PUERTO" --user admin --company 1 --program ZNmRanho \
    --format txt --output /tmp/escala.txt 2>"$WORK/exportar.err" || { cat "$WORK/exportar.err"; fail "zuldar-exportar falló"; }
  [ -f "$R/tmp/escala.txt" ] || fail "zuldar-exportar no escribió el archivo"
  left="$(find "$R/tmp/casa" -mindepth 1 -type f)"
  [ -z "$left" ] || fail "las herramientas dejaron archivos en la carpeta del usuario: $left"
  kill "$SERVER_PID"
  wait "$SERVER_PID" 2>/dev/null || true
  trap - EXIT

  # The README's upgrade and backup, as the service's user: no side files.
  comoServicio() {
    chroot "$R" setpriv --reuid=zuldar --regid=zuldar --init-groups env -i PATH=/usr/bin:/bin \
      /usr/bin/zuldar-server --config /etc/zuldar/zuldar-server.conf "$@"
  }
  comoServicio --upgrade >"$WORK/upgrade.out" 2>&1 || { cat "$WORK/upgrade.out"; fail "--upgrade falló"; }
  comoServicio --backup /var/lib/zuldar/copia.db >"$WORK/backup.out" 2>&1 || { cat "$WORK/backup.out"; fail "--backup falló"; }
  [ -s "$R/var/lib/zuldar/copia.db" ] || fail "--backup no escribió la copia"
  left="$(ls "$R"/var/lib/zuldar/*-wal "$R"/var/lib/zuldar/*-shm 2>/dev/null || true)"
  [ -z "$left" ] || fail "--upgrade o --backup dejaron $left"

  # The CMake package alone: a consumer of every component configures and builds.
  paquetes >"$WORK/antes-dev"
  instalar "$(deb libzuldar-dev)"
  paquetes >"$WORK/dev"
  echo "minimal-root-test: libzuldar-dev instala $(comm -13 "$WORK/antes-dev" "$WORK/dev" | wc -l) paquetes más" >>"$WORK/cuentas"
  instalar cmake ninja-build g++
  mkdir -p "$R/tmp/consumidor"
  cp "$WORK"/consumidor/* "$R/tmp/consumidor/"
  dentro sh -c 'cmake -S /tmp/consumidor -B /tmp/consumidor/build -G Ninja && cmake --build /tmp/consumidor/build' \
    >"$WORK/consumidor.log" 2>&1 || { tail -30 "$WORK/consumidor.log"; fail "no se pudo compilar contra libzuldar-dev"; }
  dentro /tmp/consumidor/build/consumer >"$WORK/consumidor.out" 2>&1 || { cat "$WORK/consumidor.out"; fail "el consumidor falló"; }

  # Purge: the programs, their libraries and the configuration go; the
  # database and the user stay, as the README says.
  dentro apt-get purge -y -q zuldar-cliente zuldar-server zuldar-comun libzuldar-dev >>"$WORK/apt.log" 2>&1 \
    || { tail -30 "$WORK/apt.log"; fail "apt-get purge falló"; }
  for f in usr/bin/zuldar-server usr/bin/zuldar-menu etc/zuldar/zuldar-server.conf lib/systemd/system/zuldar-server.service; do
    [ -e "$R/$f" ] && fail "queda $f después de purgar"
  done
  ls -d "$R"/usr/lib/*/zuldar "$R"/usr/lib/zuldar 2>/dev/null && fail "queda la carpeta de bibliotecas después de purgar"
  dentro dpkg-query -W -f '${Package} ${Status}\n' 2>/dev/null | grep -E '^(zuldar|libzuldar)' && fail "quedan paquetes de Zuldar"
  [ -s "$R/var/lib/zuldar/zuldar.db" ] || fail "la purga borró la base de datos"
  exit 0
fi

BUILD_DIR="$(cd "$1" && pwd)"
SOURCE_DIR="$(cd "$(dirname "$0")/.." && pwd)"
skip() { echo "minimal-root-test: omitida: $*"; exit 77; }
command -v mmdebstrap >/dev/null || skip "falta mmdebstrap (apt-get install mmdebstrap)"
[ "$(id -u)" -eq 0 ] || skip "hace falta root para la raíz mínima"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/debs" "$WORK/consumidor"
if [ -n "${2:-}" ]; then
  cp "$2"/zuldar-comun_*.deb "$2"/zuldar-server_*.deb "$2"/zuldar-cliente_*.deb "$2"/libzuldar-dev_*.deb "$WORK/debs/"
else
  cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$WORK/cpack" >"$WORK/cpack.log" 2>&1 || { cat "$WORK/cpack.log"; fail "cpack falló"; }
  cp "$WORK"/cpack/*.deb "$WORK/debs/"
fi
cp "$SOURCE_DIR"/cmake/consumer/CMakeLists.txt "$SOURCE_DIR"/cmake/consumer/main.cpp "$WORK/consumidor/"
# The mirror is the one apt uses here; no root without it.
if ! mmdebstrap --variant=minbase --mode=root --quiet \
     --customize-hook="bash '$SOURCE_DIR/scripts/minimal-root-test.sh' --dentro \"\$1\" '$WORK'" \
     bookworm /dev/null 2>"$WORK/mmdebstrap.err"; then
  if grep -q "minimal-root-test:" "$WORK/mmdebstrap.err"; then
    grep -v "^E: \|^W: " "$WORK/mmdebstrap.err" >&2 || true
    exit 1
  fi
  grep -qiE "temporary failure|could not resolve|failed to fetch|unable to connect|network" "$WORK/mmdebstrap.err" \
    && skip "no se llega al espejo de Debian: $(grep -iE 'fail|resolve|connect' "$WORK/mmdebstrap.err" | head -1)"
  cat "$WORK/mmdebstrap.err" >&2
  fail "mmdebstrap falló"
fi
cat "$WORK/cuentas"
echo "minimal-root-test: instalación, primer administrador, servidor, herramientas, paquete de desarrollo y purga correctos"
