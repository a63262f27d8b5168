# Sourced by scripts/test.sh: a throwaway PostgreSQL server for the database tests.
#
# start_test_postgres: initdb into a fresh directory, start the server on a private socket
# directory and port (no TCP listener), and export DR_TEST_POSTGRES as a connection string.
# The server refuses to run as root, so as root it runs as the postgres user.
# stop_test_postgres: stop the server and remove its directory.

DR_PG_DIR=""

_dr_pg_bin() {
  local dir
  for dir in /usr/lib/postgresql/*/bin; do
    if [ -x "$dir/initdb" ]; then echo "$dir"; return 0; fi
  done
  echo "initdb not found: install postgresql (scripts/install-deps.sh)" >&2
  return 1
}

_dr_pg_as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

start_test_postgres() {
  local bin port
  bin=$(_dr_pg_bin)
  DR_PG_DIR=$(mktemp -d /tmp/desktop-render-pg.XXXXXX)
  mkdir -p "$DR_PG_DIR/socket"
  if [ "$(id -u)" -eq 0 ]; then chown -R postgres "$DR_PG_DIR"; fi
  port=$(( 20000 + RANDOM % 20000 ))
  _dr_pg_as_owner "$bin/initdb" -D "$DR_PG_DIR/data" -A trust -U postgres -E UTF8 >"$DR_PG_DIR/initdb.log" 2>&1 \
    || { cat "$DR_PG_DIR/initdb.log" >&2; return 1; }
  _dr_pg_as_owner "$bin/pg_ctl" -D "$DR_PG_DIR/data" -l "$DR_PG_DIR/server.log" -w -t 60 \
    -o "-k $DR_PG_DIR/socket -p $port -c listen_addresses='' -c fsync=off" start >/dev/null \
    || { cat "$DR_PG_DIR/server.log" >&2; return 1; }
  export DR_TEST_POSTGRES="host=$DR_PG_DIR/socket port=$port user=postgres dbname=postgres"
}

stop_test_postgres() {
  [ -n "$DR_PG_DIR" ] || return 0
  local bin
  bin=$(_dr_pg_bin) || return 0
  _dr_pg_as_owner "$bin/pg_ctl" -D "$DR_PG_DIR/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$DR_PG_DIR"
  DR_PG_DIR=""
}
