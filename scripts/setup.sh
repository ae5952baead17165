#!/usr/bin/env bash
# Installs every Debian package the project needs, then configures and builds.
# Idempotent; run as root on a fresh Debian 12 machine (or with sudo available).
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qtbase5-dev qtbase5-dev-tools libqt5sql5-psql libqt5sql5-sqlite libqt5svg5-dev
  libqt5charts5-dev libqt5xmlpatterns5-dev
  libkreport3-dev libkproperty3-dev libkf5coreaddons-dev libkf5widgetsaddons-dev
  libkf5archive-dev libkf5config-dev libkreport-data libkproperty-data libkf5widgetsaddons-data
  libxlsxwriter-dev libcpp-httplib-dev libssl-dev libsodium-dev libargon2-dev zlib1g-dev libcurl4-openssl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  postgresql-15 postgresql-client-15 libpq-dev sqlite3 libsqlite3-dev openssl
  xvfb xauth poppler-utils fonts-dejavu-core adwaita-icon-theme qttranslations5-l10n
  dpkg-dev file lintian haproxy libmicrohttpd-dev mmdebstrap
  libreoffice-calc-nogui libxml2-utils libreoffice-writer-nogui
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ "${1:-}" = "--no-build" ]; then exit 0; fi

BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}"
cmake --build "$BUILD_DIR"
