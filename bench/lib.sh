# Shared pieces of the benchmarks: a private PostgreSQL, the server, free ports.
# Source from a benchmark script run at the repository root.
# shellcheck source=../scripts/lib/pg.sh
source scripts/lib/pg.sh

bench_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# bench_start_server DATABASE_URL PORT [LOG]: starts the release server in its staged tree,
# build/deploy, its log appended to LOG in the work folder (as an operator would point it at
# a file); sets SERVER_PID.
# Extra settings (METRICS_ADDR, say) come from the caller's environment.
bench_start_server() {
  (cd build/deploy && DATABASE_URL=$1 ADDR="127.0.0.1:$2" exec ./nps-server) \
    >>"$BENCH_WORK/${3:-server.log}" 2>&1 &
  SERVER_PID=$!
  for _ in $(seq 100); do
    curl -fs "http://127.0.0.1:$2/healthz" >/dev/null && return 0
    sleep 0.1
  done
  echo "server did not start" >&2
  cat "$BENCH_WORK/${3:-server.log}" >&2
  return 1
}

# bench_start_pgbouncer PG_DIR PORT POOL_SIZE: PgBouncer in transaction pooling mode on
# 127.0.0.1:PORT in front of the unix-socket cluster in PG_DIR; sets PGBOUNCER_PID.
bench_start_pgbouncer() {
  local d="$BENCH_WORK/pgbouncer"
  mkdir -p "$d"
  echo '"postgres" ""' >"$d/userlist.txt"
  cat >"$d/pgbouncer.ini" <<CONF
[databases]
* = host=$1
[pgbouncer]
listen_addr = 127.0.0.1
listen_port = $2
unix_socket_dir =
auth_type = trust
auth_file = $d/userlist.txt
pool_mode = transaction
default_pool_size = $3
max_client_conn = 500
logfile = $d/pgbouncer.log
CONF
  chmod 755 "$d" && chmod 644 "$d"/*
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres "$d"
    pgbouncer -u postgres "$d/pgbouncer.ini" >/dev/null 2>&1 &
  else
    pgbouncer "$d/pgbouncer.ini" >/dev/null 2>&1 &
  fi
  PGBOUNCER_PID=$!
  for _ in $(seq 100); do
    psql "postgresql://postgres@127.0.0.1:$2/postgres" -qAtc 'SELECT 1' >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "pgbouncer did not start" >&2
  return 1
}

# wrk_summary URL CONNECTIONS SECONDS [SCRIPT [SCRIPT_ARG]]: prints "<requests/s> <p99 ms>".
wrk_summary() {
  local url=$1 conns=$2 secs=$3 script=${4:-} script_arg=${5:-}
  local args=(-t 4 -c "$conns" -d "${secs}s" --latency)
  [ -n "$script" ] && args+=(-s "$script")
  args+=("$url")
  [ -n "$script_arg" ] && args+=(-- "$script_arg")
  wrk "${args[@]}" >"$BENCH_WORK/wrk.out"
  local rps p99
  rps=$(awk '/Requests\/sec/ {print $2}' "$BENCH_WORK/wrk.out")
  p99=$(awk '$1 == "99%" {print $2}' "$BENCH_WORK/wrk.out")
  echo "$rps $(to_ms "$p99")"
}

# median V...: the middle value (the mean of the two middle ones for an even count).
median() {
  printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

to_ms() {
  case $1 in
    *us) awk -v v="${1%us}" 'BEGIN {printf "%.3f", v / 1000}' ;;
    *ms) awk -v v="${1%ms}" 'BEGIN {printf "%.3f", v}' ;;
    *s) awk -v v="${1%s}" 'BEGIN {printf "%.3f", v * 1000}' ;;
    *) echo "$1" ;;
  esac
}
