#!/usr/bin/env bash
# Installs the build, builds the batch program against the package, and on
# each engine (SQLite, and PostgreSQL when ZULDAR_TEST_PG names a cluster)
# creates a database with the server, runs two copies of the program at once
# and checks the numbers, the log rows, the flags, the refused cleaning of
# another company's logs and both error reports.
set -euo pipefail
BUILD_DIR="$1"
HERE="$(cd "$(dirname "$0")" && pwd)"
WORK="$(mktemp -d)"
SERVER_PID=""
DB_NAME=""
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
  if [ -n "$DB_NAME" ]; then psql "$ZULDAR_TEST_PG" -qc "DROP DATABASE IF EXISTS $DB_NAME WITH (FORCE)" >/dev/null 2>&1 || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
cmake --install "$BUILD_DIR" --prefix "$WORK/prefix" >/dev/null
cmake -S "$HERE" -B "$WORK/build" -G Ninja -DCMAKE_PREFIX_PATH="$WORK/prefix" >/dev/null
cmake --build "$WORK/build" >/dev/null

check() { [ "$2" = "$3" ] || { echo "FALLO $ENGINE $1: se esperaba '$3', hay '$2'"; exit 1; }; }

# The server creates the schema on its first start. On PostgreSQL a new
# database then stops it, naming what a superuser must run once; run that,
# and it starts.
start_server() {
  local log="$1"
  ZULDAR_DEMO_PASSWORD=lote-prueba "$WORK/prefix/bin/zuldar-server" --db "$URI" --demo --listen 127.0.0.1:0 >"$log" 2>&1 &
  SERVER_PID=$!
  for _ in $(seq 1 100); do
    grep -q escuchando "$log" && return 0
    kill -0 "$SERVER_PID" 2>/dev/null || { wait "$SERVER_PID" 2>/dev/null || true; SERVER_PID=""; return 1; }
    sleep 0.1
  done
  return 1
}

probar() {
  ENGINE="$1"
  local dir="$WORK/$ENGINE"
  mkdir -p "$dir"
  if [ "$ENGINE" = pg ]; then
    # As production runs it: the server's login owns its database and is not
    # a superuser; the administrator creates it and the server's roles once.
    local login=zuldar_prueba
    for role in "$login LOGIN" "zuldar_lector NOLOGIN" "zuldar_escritor NOLOGIN" "zuldar_proceso NOLOGIN"; do
      psql "$ZULDAR_TEST_PG" -qc "DO \$\$ BEGIN CREATE ROLE $role; EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END \$\$" >/dev/null
    done
    psql "$ZULDAR_TEST_PG" -qc "DO \$\$ BEGIN GRANT zuldar_lector, zuldar_escritor TO $login; EXCEPTION WHEN OTHERS THEN NULL; END \$\$" >/dev/null
    DB_NAME="zuldar_lote_$$"
    psql "$ZULDAR_TEST_PG" -qc "CREATE DATABASE $DB_NAME OWNER $login" >/dev/null
    ADMIN_URI="$(sed -E "s#^(postgres(ql)?://[^/?]*)(/[^?]*)?#\1/$DB_NAME#" <<<"$ZULDAR_TEST_PG")"
    URI="$(sed -E "s#^(postgres(ql)?://)([^@/?]*@)?#\1$login@#" <<<"$ADMIN_URI")"
    sql() { psql "$ADMIN_URI" -qAtc "$1"; }
  else
    URI="sqlite:$dir/lote.db"
    sql() { sqlite3 "$dir/lote.db" "$1"; }
  fi

  # The server creates the schema on its first start, and stays for the
  # programs' calls.
  if ! start_server "$dir/server.log"; then
    local statement
    statement="$(sed -n '/Un superusuario debe ejecutar una vez/{n;p;}' "$dir/server.log")"
    [ "$ENGINE" = pg ] && [ -n "$statement" ] || { cat "$dir/server.log"; exit 1; }
    sql "$statement" >/dev/null
    start_server "$dir/server.log" || { cat "$dir/server.log"; exit 1; }
  fi
  local address
  address="$(grep -oE 'https?://[0-9.]+:[0-9]+' "$dir/server.log" | head -1 | sed -E 's#^https?://##')"

  sql "INSERT INTO GN_PROGR (ACT_USUA, ACT_HORA, ACT_ESTA, COD_PROG, NOM_PROG) VALUES ('admin', CURRENT_TIMESTAMP, 'A', 'ZNmLote', 'Lote de prueba')"
  sql "CREATE TABLE NM_LOTES (COD_EMPR SMALLINT NOT NULL, RMT_LOTE INTEGER NOT NULL, NUM_CORR INTEGER NOT NULL, PRIMARY KEY (COD_EMPR, RMT_LOTE))"
  # The clerk runs the batch on its own companies (1 and 2), as on the screens.
  sql "INSERT INTO GN_DERUS (ACT_USUA, ACT_HORA, ACT_ESTA, COD_USUA, COD_EMPR, COD_PROG, TIP_USUA, PER_USUA) SELECT 'admin', CURRENT_TIMESTAMP, 'A', COD_USUA, COD_EMPR, 'ZNmLote', TIP_USUA, PER_USUA FROM GN_DERUS WHERE COD_USUA = 'analista' AND COD_PROG = 'ZNmRanho'"
  # Logs of company 3, which the server must keep from a user without it.
  for run in 101 102; do
    sql "INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, FEC_PROC, RMT_THRD, TXT_ERRO) VALUES ('lote', CURRENT_TIMESTAMP, 'A', 3, $run, 'lote', 'ZNmLote', CURRENT_TIMESTAMP, 1, 'ajeno')"
    sql "INSERT INTO GN_RGPRO (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_IPRO, COD_USUA, COD_PROG) VALUES ('lote', CURRENT_TIMESTAMP, 'A', 3, $run, 'lote', 'ZNmLote')"
  done
  local run_uri="$URI"
  if [ "$ENGINE" = pg ]; then
    # Each copy runs as a batch login, as production does.
    sql "DO \$\$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'zuldar_lote_prueba') THEN CREATE ROLE zuldar_lote_prueba LOGIN IN ROLE zuldar_proceso; END IF; END \$\$"
    sql "GRANT SELECT, INSERT ON NM_LOTES TO zuldar_proceso"
    run_uri="$(sed -E "s#^(postgres(ql)?://)([^@/?]*@)?#\1zuldar_lote_prueba@#" <<<"$URI")"
  fi

  "$WORK/build/lote" "$run_uri" 1 101 "$dir/r101.pdf" "$address" analista lote-prueba >"$dir/a.log" 2>&1 &
  local A=$!
  "$WORK/build/lote" "$run_uri" 1 102 "$dir/r102.pdf" "$address" analista lote-prueba >"$dir/b.log" 2>&1 &
  local B=$!
  local FAIL=0
  wait "$A" || FAIL=1
  wait "$B" || FAIL=1
  cat "$dir/a.log" "$dir/b.log"
  [ "$FAIL" = 0 ] || exit 1

  check "filas numeradas" "$(sql "SELECT COUNT(*) || ' ' || COUNT(DISTINCT RMT_LOTE) || ' ' || MIN(RMT_LOTE) || ' ' || MAX(RMT_LOTE) FROM NM_LOTES")" "100 100 1 100"
  check "consecutivo guardado (el número de la fila fallida volvió)" "$(sql "SELECT RMT_MAXI FROM GN_CORMT WHERE COD_EMPR = 1 AND NOM_TABL = 'NM_LOTES'")" "100"
  check "errores del log" "$(sql "SELECT COUNT(*) FROM GN_DLOGE WHERE COD_EMPR = 1 AND RMT_LOGP IN (101, 102) AND RMT_THRD = 1")" "10"
  check "error de la fila fallida" "$(sql "SELECT COUNT(*) FROM GN_DLOGE WHERE COD_EMPR = 1 AND RMT_LOGP IN (101, 102) AND RMT_THRD = 2 AND TXT_ERRO LIKE '<b>99</b>  %'")" "2"
  check "banderas" "$(sql "SELECT COUNT(*) || ' ' || COUNT(DISTINCT RMT_FLAG) || ' ' || MAX(RMT_FLAG) FROM GN_DLOGF WHERE COD_EMPR = 1")" "4 4 4"
  check "logs de la empresa 3" "$(sql "SELECT (SELECT COUNT(*) FROM GN_DLOGE WHERE COD_EMPR = 3) || ' ' || (SELECT COUNT(*) FROM GN_RGPRO WHERE COD_EMPR = 3)")" "2 2"
  check "limpieza negada" "$(cat "$dir/a.log" "$dir/b.log" | grep -c -e '^limpieza empresa 3: Error al Borrar el Detalle del Log de Errores: El usuario no tiene permisos para la empresa 3\.$' -e '^limpieza empresa 3: Error al Borrar el Registro del Proceso: El usuario no tiene permisos para la empresa 3\.$')" "4"
  for run in 101 102; do
    local errs text
    errs="$(sql "SELECT COUNT(*) FROM GN_DLOGE WHERE COD_EMPR = 1 AND RMT_LOGP = $run AND RMT_THRD = 1")"
    text="$(pdftotext "$dir/r$run.pdf" -)"
    grep -q "Errores del lote $run" <<<"$text" || { echo "FALLO $ENGINE: reporte $run sin título"; exit 1; }
    grep -q "Hoteles Andinos" <<<"$text" || { echo "FALLO $ENGINE: reporte $run sin empresa"; exit 1; }
    check "líneas del reporte $run" "$(grep -c "de la corrida $run sin cuenta" <<<"$text")" "$errs"
    check "banderas del archivo $run" "$(wc -l <"$dir/r$run.pdf.banderas")" "2"
  done

  kill "$SERVER_PID"; wait "$SERVER_PID" 2>/dev/null || true; SERVER_PID=""
  if [ -n "$DB_NAME" ]; then psql "$ZULDAR_TEST_PG" -qc "DROP DATABASE IF EXISTS $DB_NAME WITH (FORCE)" >/dev/null; DB_NAME=""; fi
  echo "lote $ENGINE: 2 corridas, 100 números, 10 errores y 2 fallos registrados, 4 banderas, limpieza ajena negada"
}

probar sqlite
if [ -n "${ZULDAR_TEST_PG:-}" ]; then probar pg; fi
