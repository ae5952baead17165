#!/usr/bin/env bash
# Starts a throw-away PostgreSQL cluster for the tests on a private port and
# socket folder. Source it: it exports ZULDAR_TEST_PG (the administrator's
# connection URI; the tests' servers use a login of their own) and
# registers a trap that stops and removes the cluster when the shell exits.
set -euo pipefail

PG_BIN="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)"
if [ -z "$PG_BIN" ] || [ ! -x "$PG_BIN/initdb" ]; then
  echo "pg-test-cluster: PostgreSQL server binaries not found; PostgreSQL tests will be skipped" >&2
  return 0 2>/dev/null || exit 0
fi

ZULDAR_PG_DIR="$(mktemp -d /tmp/zuldar-pg.XXXXXX)"
ZULDAR_PG_PORT="${ZULDAR_PG_PORT:-$(( 55000 + RANDOM % 4000 ))}"
RUN_AS=()
if [ "$(id -u)" -eq 0 ]; then
  chown postgres:postgres "$ZULDAR_PG_DIR"
  RUN_AS=(runuser -u postgres --)
fi
chmod 700 "$ZULDAR_PG_DIR"

"${RUN_AS[@]}" "$PG_BIN/initdb" -D "$ZULDAR_PG_DIR/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 >"$ZULDAR_PG_DIR/initdb.log" 2>&1
# The statement statistics, for the benchmarks' count of statements per call.
ZULDAR_PG_PRELOAD=""
if [ -f "$("$PG_BIN/pg_config" --pkglibdir 2>/dev/null)/pg_stat_statements.so" ]; then
  ZULDAR_PG_PRELOAD="-c shared_preload_libraries=pg_stat_statements"
fi
"${RUN_AS[@]}" "$PG_BIN/pg_ctl" -D "$ZULDAR_PG_DIR/data" -l "$ZULDAR_PG_DIR/server.log" -w \
  -o "-p $ZULDAR_PG_PORT -k $ZULDAR_PG_DIR -c listen_addresses='' -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200 $ZULDAR_PG_PRELOAD" start >/dev/null

zuldar_pg_stop() {
  "${RUN_AS[@]}" "$PG_BIN/pg_ctl" -D "$ZULDAR_PG_DIR/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$ZULDAR_PG_DIR"
}
trap zuldar_pg_stop EXIT

export ZULDAR_PG_DIR ZULDAR_PG_PORT
export ZULDAR_TEST_PG="postgresql://postgres@localhost:${ZULDAR_PG_PORT}/postgres?host=${ZULDAR_PG_DIR}"
echo "pg-test-cluster: PostgreSQL on socket folder $ZULDAR_PG_DIR port $ZULDAR_PG_PORT" >&2
