#!/usr/bin/env bash
# Runs the program on its embedded default: installs what is missing, builds,
# starts zuldar-server on a SQLite file with the demo data (loaded the first
# time only) and opens zuldar-menu on the rate scale, logged in as the demo
# clerk "analista".
#
# Settings (environment): ZULDAR_HOME (default $HOME/Zuldar), ZULDAR_PORT
# (default 8213), BUILD_DIR (default build), ZULDAR_USER (default analista).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

BUILD_DIR="${BUILD_DIR:-build}"
SERVER="$BUILD_DIR/server/zuldar-server"
MENU="$BUILD_DIR/host/zuldar-menu"
for exe in "$SERVER" "$MENU"; do
  if [ ! -x "$exe" ]; then
    echo "No se encontró $exe: la compilación no terminó bien." >&2
    exit 1
  fi
done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<'EOF'
No hay una pantalla gráfica disponible para abrir el menú de Zuldar.
Opciones:
  - ejecutarlo desde una sesión de escritorio;
  - conectarse con reenvío de X:       ssh -X usuario@equipo
  - usar una pantalla virtual:         xvfb-run -a bash scripts/run.sh
EOF
  exit 2
fi

ZULDAR_HOME="${ZULDAR_HOME:-$HOME/Zuldar}"
export ZULDAR_HOME
DATA_DIR="$ZULDAR_HOME/zdblocal"
DB_FILE="$DATA_DIR/zuldar-demo.db"
PASS_FILE="$DATA_DIR/clave-demo"
PID_FILE="$DATA_DIR/zuldar-server.pid"
LOG_FILE="$DATA_DIR/zuldar-server.log"
PORT="${ZULDAR_PORT:-8213}"
USER_NAME="${ZULDAR_USER:-analista}"
mkdir -p "$DATA_DIR"
chmod 700 "$DATA_DIR"

# The demo users' password: made once for this machine, readable only by its
# owner; the demo set is loaded with it when the database is new.
if [ ! -s "$PASS_FILE" ]; then
  if [ -s "$DB_FILE" ]; then
    echo "Falta $PASS_FILE para la base de demostración existente; borre $DB_FILE para empezar de nuevo." >&2
    exit 1
  fi
  (umask 077; head -c 18 /dev/urandom | base64 | tr -d '/+=\n' > "$PASS_FILE")
fi
chmod 600 "$PASS_FILE"
DEMO_PASSWORD="$(cat "$PASS_FILE")"

healthy() {
  # GET /healthz over bash's own TCP support: no extra tools needed.
  (
    exec 3<>"/dev/tcp/127.0.0.1/$PORT" || exit 1
    printf 'GET /healthz HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3
    IFS= read -r -t 2 line <&3 || exit 1
    [[ "$line" == *" 200"* ]]
  ) 2>/dev/null
}

STARTED=""
cleanup() {
  if [ -n "$STARTED" ] && kill -0 "$STARTED" 2>/dev/null; then
    kill "$STARTED" 2>/dev/null || true
    wait "$STARTED" 2>/dev/null || true
    rm -f "$PID_FILE"
  fi
}
trap cleanup EXIT

RUNNING=""
if [ -s "$PID_FILE" ]; then
  OLD_PID="$(cat "$PID_FILE")"
  if kill -0 "$OLD_PID" 2>/dev/null && [ "$(cat "/proc/$OLD_PID/comm" 2>/dev/null)" = "zuldar-server" ] && healthy; then
    RUNNING="$OLD_PID"
    echo "Usando el servidor de demostración que ya está en marcha (proceso $RUNNING, puerto $PORT)."
  else
    rm -f "$PID_FILE"
  fi
fi

if [ -z "$RUNNING" ]; then
  if healthy; then
    echo "El puerto $PORT ya lo usa otro servidor. Indique otro con ZULDAR_PORT=8214 bash scripts/run.sh" >&2
    exit 1
  fi
  FIRST=""
  [ -s "$DB_FILE" ] || FIRST=1
  [ -n "$FIRST" ] && echo "Creando la base de demostración en $DB_FILE ..."
  ZULDAR_DEMO_PASSWORD="$DEMO_PASSWORD" "$SERVER" --db "sqlite:$DB_FILE" --listen "127.0.0.1:$PORT" --demo \
    >>"$LOG_FILE" 2>&1 &
  STARTED=$!
  echo "$STARTED" > "$PID_FILE"
  for _ in $(seq 1 100); do
    healthy && break
    if ! kill -0 "$STARTED" 2>/dev/null; then
      echo "zuldar-server no arrancó; vea $LOG_FILE" >&2
      tail -n 5 "$LOG_FILE" >&2 || true
      STARTED=""
      exit 1
    fi
    sleep 0.2
  done
  if ! healthy; then
    echo "zuldar-server no respondió en el puerto $PORT; vea $LOG_FILE" >&2
    exit 1
  fi
fi

echo "Abriendo la escala de alojamiento como \"$USER_NAME\" (servidor http://127.0.0.1:$PORT)."
echo "Usuarios de demostración: admin, analista, auditor; la contraseña está en $PASS_FILE"
ZULDAR_PASSWORD="$DEMO_PASSWORD" "$MENU" --protocol HTTP --server "127.0.0.1:$PORT" --user "$USER_NAME" \
  --program ZNmRanho "$@"
