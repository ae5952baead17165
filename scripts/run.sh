#!/usr/bin/env bash
# Runs the program on its embedded default (SQLite with demo data).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
echo "El menú del sistema aún no está disponible: llega con el módulo y el menú anfitrión." >&2
exit 1
