#!/usr/bin/env bash
# Installs the build, builds the batch program against the package, creates
# a database with the server, runs two copies of the program at once and
# checks the numbers, the log rows, the flags and both error reports.
# PostgreSQL when ZULDAR_TEST_PG names a cluster, else SQLite.
set -euo pipefail
BUILD_DIR="$1"
HERE="$(cd "$(dirname "$0")" && pwd)"
WORK="$(mktemp -d)"
SERVER_PID=""
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
  if [ -n "${DB_NAME:-}" ]; then psql "$ZULDAR_TEST_PG" -qc "DROP DATABASE IF EXISTS $DB_NAME WITH (FORCE)" >/dev/null 2>&1 || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
cmake --install "$BUILD_DIR" --prefix "$WORK/prefix" >/dev/null
cmake -S "$HERE" -B "$WORK/build" -G Ninja -DCMAKE_PREFIX_PATH="$WORK/prefix" >/dev/null
cmake --build "$WORK/build" >/dev/null

if [ -n "${ZULDAR_TEST_PG:-}" ]; then
  # As production runs it: the server's login owns its database and is not a
  # superuser; the administrator creates it and the server's roles once.
  LOGIN=zuldar_prueba
  for role in "$LOGIN LOGIN" "zuldar_lector NOLOGIN" "zuldar_escritor NOLOGIN" "zuldar_proceso NOLOGIN"; do
    psql "$ZULDAR_TEST_PG" -qc "DO \$\$ BEGIN CREATE ROLE $role; EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END \$\$" >/dev/null
  done
  psql "$ZULDAR_TEST_PG" -qc "DO \$\$ BEGIN GRANT zuldar_lector, zuldar_escritor TO $LOGIN; EXCEPTION WHEN OTHERS THEN NULL; END \$\$" >/dev/null
  DB_NAME="zuldar_lote_$$"
  psql "$ZULDAR_TEST_PG" -qc "CREATE DATABASE $DB_NAME OWNER $LOGIN" >/dev/null
  ADMIN_URI="$(sed -E "s#^(postgres(ql)?://[^/?]*)(/[^?]*)?#\1/$DB_NAME#" <<<"$ZULDAR_TEST_PG")"
  URI="$(sed -E "s#^(postgres(ql)?://)([^@/?]*@)?#\1$LOGIN@#" <<<"$ADMIN_URI")"
  sql() { psql "$ADMIN_URI" -qAtc "$1"; }
else
  URI="sqlite:$WORK/lote.db"
  sql() { sqlite3 "$WORK/lote.db" "$1"; }
fi

# The server creates the schema on its first start. On PostgreSQL it then
# stops, naming what a superuser must run once; run that, and it starts.
start_server() {
  ZULDAR_DEMO_PASSWORD=lote-prueba "$WORK/prefix/bin/zuldar-server" --db "$URI" --demo --listen 127.0.0.1:0 >"$WORK/server.log" 2>&1 &
  SERVER_PID=$!
  for _ in $(seq 1 100); do
    grep -q escuchando "$WORK/server.log" && return 0
    kill -0 "$SERVER_PID" 2>/dev/null || { wait "$SERVER_PID" 2>/dev/null || true; SERVER_PID=""; return 1; }
    sleep 0.1
  done
  return 1
}
if ! start_server; then
  STATEMENT="$(sed -n '/Un superusuario debe ejecutar una vez/{n;p;}' "$WORK/server.log")"
  [ -n "${ZULDAR_TEST_PG:-}" ] && [ -n "$STATEMENT" ] || { cat "$WORK/server.log"; exit 1; }
  sql "$STATEMENT" >/dev/null
  start_server || { cat "$WORK/server.log"; exit 1; }
fi
kill "$SERVER_PID"; wait "$SERVER_PID" 2>/dev/null || true; SERVER_PID=""

sql "INSERT INTO GN_PROGR (ACT_USUA, ACT_HORA, ACT_ESTA, COD_PROG, NOM_PROG) VALUES ('admin', CURRENT_TIMESTAMP, 'A', 'ZNmLote', 'Lote de prueba')"
sql "CREATE TABLE NM_LOTES (COD_EMPR SMALLINT NOT NULL, RMT_LOTE INTEGER NOT NULL, NUM_CORR INTEGER NOT NULL, PRIMARY KEY (COD_EMPR, RMT_LOTE))"
if [ -n "${ZULDAR_TEST_PG:-}" ]; then
  # Each copy runs as a batch login, as production does.
  sql "DO \$\$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'zuldar_lote_prueba') THEN CREATE ROLE zuldar_lote_prueba LOGIN IN ROLE zuldar_proceso; END IF; END \$\$"
  sql "GRANT SELECT, INSERT ON NM_LOTES TO zuldar_proceso"
  URI="$(sed -E "s#^(postgres(ql)?://)([^@/?]*@)?#\1zuldar_lote_prueba@#" <<<"$URI")"
fi

"$WORK/build/lote" "$URI" 1 101 "$WORK/r101.pdf" >"$WORK/a.log" 2>&1 &
A=$!
"$WORK/build/lote" "$URI" 1 102 "$WORK/r102.pdf" >"$WORK/b.log" 2>&1 &
B=$!
FAIL=0
wait "$A" || FAIL=1
wait "$B" || FAIL=1
cat "$WORK/a.log" "$WORK/b.log"
[ "$FAIL" = 0 ] || exit 1

check() { [ "$2" = "$3" ] || { echo "FALLO $1: se esperaba '$3', hay '$2'"; exit 1; }; }
check "filas numeradas" "$(sql "SELECT COUNT(*) || ' ' || COUNT(DISTINCT RMT_LOTE) || ' ' || MIN(RMT_LOTE) || ' ' || MAX(RMT_LOTE) FROM NM_LOTES")" "100 100 1 100"
check "consecutivo guardado" "$(sql "SELECT RMT_MAXI FROM GN_CORMT WHERE COD_EMPR = 1 AND NOM_TABL = 'NM_LOTES'")" "100"
check "errores del log" "$(sql "SELECT COUNT(*) FROM GN_DLOGE WHERE COD_EMPR = 1 AND RMT_LOGP IN (101, 102)")" "10"
check "banderas" "$(sql "SELECT COUNT(*) || ' ' || COUNT(DISTINCT RMT_FLAG) || ' ' || MAX(RMT_FLAG) FROM GN_DLOGF WHERE COD_EMPR = 1")" "4 4 4"
for run in 101 102; do
  ERRS="$(sql "SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = $run")"
  TEXT="$(pdftotext "$WORK/r$run.pdf" -)"
  grep -q "Errores del lote $run" <<<"$TEXT" || { echo "FALLO: reporte $run sin título"; exit 1; }
  grep -q "Hoteles Andinos" <<<"$TEXT" || { echo "FALLO: reporte $run sin empresa"; exit 1; }
  check "líneas del reporte $run" "$(grep -c "de la corrida $run sin cuenta" <<<"$TEXT")" "$ERRS"
  check "banderas del archivo $run" "$(wc -l <"$WORK/r$run.pdf.banderas")" "2"
done
echo "lote: 2 corridas, 100 números, 10 errores, 4 banderas"
