# Helpers to run a private PostgreSQL server for development and tests.
# Source this file; it defines pg_start DIR MODE and pg_stop DIR. The server listens only on a
# unix socket inside DIR; PG_URL is set to a connection string for database "postgres".
#
# MODE says what a crash may cost. "durable" keeps PostgreSQL's defaults, so an answer the
# server acknowledged survives a power cut (scripts/run's cluster in .run/). "throwaway" turns
# fsync off for speed, for clusters that are deleted afterwards (tests, benchmarks).

pg_bin() {
  local name=$1 d
  for d in /usr/lib/postgresql/*/bin; do
    [ -x "$d/$name" ] && { echo "$d/$name"; return; }
  done
  command -v "$name"
}

# Runs a command as the unprivileged owner of the data when we are root.
pg_as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    su -s /bin/sh postgres -c "$(printf '%q ' "$@")"
  else
    "$@"
  fi
}

# The comment search's dictionary where PostgreSQL reads it, as the Debian package puts it
# there (a copy, so a checkout's edit shows on the next start); left as it is when this user
# may not write there, and the server then says it searches without it.
pg_install_formas() {
  local src share
  src="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/packaging/tsearch_data/uzonps_formas_pt.syn"
  share="$("$(pg_bin pg_config)" --sharedir 2>/dev/null)/tsearch_data" || return 0
  [ -w "$share" ] || return 0
  cmp -s "$src" "$share/uzonps_formas_pt.syn" && return 0
  # Through a new name: a cluster of another run may be reading the file.
  cp "$src" "$share/uzonps_formas_pt.syn.$$" && mv -f "$share/uzonps_formas_pt.syn.$$" "$share/uzonps_formas_pt.syn"
}

pg_start() {
  local dir=$1 mode=${2:-} durability
  pg_install_formas
  case $mode in
    durable) durability="" ;;
    throwaway) durability="-c fsync=off" ;;
    *) echo "pg_start: MODE must be durable or throwaway, not '$mode'" >&2; return 2 ;;
  esac
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  if [ "$(id -u)" -eq 0 ]; then
    id postgres >/dev/null 2>&1 || useradd --system --no-create-home postgres
    chown postgres "$dir"
  fi
  if [ ! -f "$dir/data/PG_VERSION" ]; then
    pg_as_owner "$(pg_bin initdb)" -D "$dir/data" -A trust -U postgres -E UTF8 --no-locale >"$dir/initdb.log" 2>&1 ||
      { cat "$dir/initdb.log" >&2; return 1; }
  fi
  pg_as_owner "$(pg_bin pg_ctl)" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses='' -k $dir -c max_connections=200 $durability" start >/dev/null ||
    { cat "$dir/server.log" >&2; return 1; }
  PG_URL="postgresql:///postgres?host=$dir&user=postgres"
  export PG_URL
}

pg_stop() {
  local dir=$1
  [ -f "$dir/data/postmaster.pid" ] || return 0
  pg_as_owner "$(pg_bin pg_ctl)" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
}

# pg_createdb NAME: creates database NAME (dropping an earlier one) and prints its URL.
pg_createdb() {
  local name=$1
  psql "$PG_URL" -qAtc "DROP DATABASE IF EXISTS $name" >/dev/null
  psql "$PG_URL" -qAtc "CREATE DATABASE $name" >/dev/null
  echo "${PG_URL/\/postgres\?//$name?}"
}
