#!/usr/bin/env bash
# The product list's tail with more clients than cores: GET
# "/produtos?limit=100" with a token on a store of 5,000+ products, kalvex
# pinned to a few cores, on the embedded engine and over a private Firebird
# server (pinned to the same cores), at 2, 8 and 16 connections; p50, p90,
# p99 and max in milliseconds, the answers slower than wrk's 2 s timeout,
# and the rate. Given two builds (or more), each figure is taken of every
# build in turn, in alternating order from round to round (A B, then B A,
# ...), so that a machine that changes its pace weighs on both alike; the
# summary gives each figure's median over the rounds and the sum of
# timeouts.
#   bench/registers/tail.sh BUILD_DIR [BUILD_DIR...]
#   SERVER_CPUS   cores of kalvex and of the Firebird server (default 0-1)
#   LOAD_CPUS     cores of wrk (default: this shell's other cores)
#   ROUNDS (default 3), DURATION of a measured run (10s), WARMUP (2s)
#   CONNECTIONS ("2 8 16"), MODES ("embedded server"),
#   ROUTE ("/produtos?limit=100"), TESTE_CONNECTIONS: "/teste" at these
#   connections, embedded only ("8 256"; empty for none)
#   PEER          a raw_produtos_store binary (the plain engine loop, built
#                 outside the repository): its figures at the same
#                 connections as threads, pinned alike, each round
#   PEER_ITERATIONS per thread (default 600), PORT (default 19100)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/bench/builds.sh"
duration=${DURATION:-10s}
warmup=${WARMUP:-2s}
read -r -a connections <<< "${CONNECTIONS:-2 8 16}"
read -r -a modes <<< "${MODES:-embedded server}"
read -r -a teste <<< "${TESTE_CONNECTIONS-8 256}"
route=${ROUTE:-/produtos?limit=100}
port=${PORT:-19100}
source "$root/bench/private_server.sh"

bash "$root/scripts/make-store-db" "$work/store.fdb" >/dev/null
isql-fb -q -user SYSDBA "$work/store.fdb" -i "$here/produtos_5000.sql" >/dev/null
for i in "${!builds[@]}"; do
  mkdir -p "$work/b$i"
  cp "${builds[$i]}/kalvex/kalvex" "$work/b$i/kalvex"
  echo "build $(printf "\\x$(printf %x $((65 + i)))"): ${builds[$i]}"
done
label() { printf "\\x$(printf %x $((65 + $1)))"; }
if [[ " ${modes[*]} " == *" server "* ]]; then
  prepare_server
fi
secret=bench-secret-$$
now=$(date +%s)
token=$(/usr/bin/python3 -c "import jwt,sys; print(jwt.encode({'iat':$now,'exp':$now+7200,'sub':'1'}, sys.argv[1], algorithm='HS256'))" "$secret")

echo "kalvex on cores ${SERVER_CPUS}, wrk on ${LOAD_CPUS:-$(taskset -pc $$ | sed 's/.*: //') less those}"
rows="$work/rows"
: > "$rows"
# wrk at C connections on PATH; appends a row: build mode path c round figures.
measure() {  # LABEL MODE PATH C ROUND
  local url="http://127.0.0.1:$port$3" t=$(( $4 < 2 ? $4 : 2 )) line
  "${on_load[@]}" wrk -t$t -c"$4" -d"$warmup" --timeout 2s -H "Authorization: Bearer $token" "$url" >/dev/null
  line=$("${on_load[@]}" wrk -t$t -c"$4" -d"$duration" --timeout 2s -s "$here/tail.lua" \
    -H "Authorization: Bearer $token" "$url" | grep '^TAIL ' || true)
  [ -n "$line" ] || { echo "wrk gave no figures for $3 at $4" >&2; return 1; }
  echo "$1 $2 $3 $4 $5 ${line#TAIL }" | tee -a "$rows"
}

# kalvex of build INDEX on MODE's database (the server is running for
# "server"), answering once it can.
start_kalvex() {  # INDEX MODE
  local dir="$work/b$1" banco senha=""
  if [ "$2" = server ]; then
    banco="127.0.0.1/$server_port:$work/store.fdb"
    senha=$server_password
  else
    banco="$work/store.fdb"
  fi
  (umask 077; printf '[API]\ndados=%s\nsegredo=%s\nbanco=%s\nsenha=%s\n' "$port" "$secret" "$banco" "$senha" \
    > "$dir/ConfigAPI.ini")
  env -u FIREBIRD "${on_server[@]}" "$dir/kalvex" > "$dir/out.log" 2>&1 & pid=$!
  for _ in $(seq 200); do curl -s "http://127.0.0.1:$port/teste" >/dev/null && break; sleep 0.1; done
  curl -sf -o /dev/null -H "Authorization: Bearer $token" "http://127.0.0.1:$port$route" ||
    { echo "kalvex did not answer $route:" >&2; cat "$dir/out.log" >&2; return 1; }
}

stop_kalvex() {
  kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
}

# One figure of every build in turn, each on a kalvex of its own, so that a
# machine that changes its pace between figures weighs on the builds alike.
each_build() {  # MODE PATH C ROUND ORDER...
  local mode=$1 path=$2 c=$3 r=$4 i
  shift 4
  for i in "$@"; do
    start_kalvex "$i" "$mode"
    measure "$(label "$i")" "$mode" "$path" "$c" "$r"
    stop_kalvex
  done
}

run_mode() {  # MODE ROUND ORDER...
  local mode=$1 r=$2 c
  shift 2
  [ "$mode" != server ] || "${on_server[@]}" bash "$root/scripts/firebird-server" run "$work/server" >/dev/null
  for c in "${connections[@]}"; do each_build "$mode" "$route" "$c" "$r" "$@"; done
  if [ "$mode" = embedded ]; then
    for c in "${teste[@]}"; do each_build "$mode" /teste "$c" "$r" "$@"; done
  fi
  [ "$mode" != server ] || bash "$root/scripts/firebird-server" stop "$work/server" >/dev/null
}

# The plain loop: as many threads as connections, each its own attachment.
run_peer() {  # ROUND
  local c out limit=${route##*limit=}
  limit=${limit%%&*}
  for c in "${connections[@]}"; do
    out=$("${on_server[@]}" "$PEER" "$work/store.fdb" "$limit" "${PEER_ITERATIONS:-600}" cached "$c")
    # "median M us, p90 N us, p99 P us, R req/s"
    python3 - "$1" "$c" "$out" >> "$rows" <<'PY'
import re, sys
r, c, out = sys.argv[1:]
f = dict(re.findall(r"(median|p90|p99) ([0-9.]+) us", out))
rate = re.search(r"([0-9.]+) req/s", out).group(1)
print(f"peer embedded loop {c} {r} p50={float(f['median'])/1000:.2f} p90={float(f['p90'])/1000:.2f} "
      f"p99={float(f['p99'])/1000:.2f} max=- timeouts=0 errors=0 requests=- rate={rate}")
PY
    tail -1 "$rows"
  done
}

echo "build mode path connections round figures (ms)"
for r in $(seq 1 "$rounds"); do
  order=("${!builds[@]}")
  if [ $((r % 2)) -eq 0 ]; then
    reversed=(); for ((k=${#order[@]}-1; k>=0; k--)); do reversed+=("${order[$k]}"); done
    order=("${reversed[@]}")
  fi
  for m in "${modes[@]}"; do run_mode "$m" "$r" "${order[@]}"; done
  [ -z "${PEER:-}" ] || run_peer "$r"
done

echo
echo "== median over $rounds rounds (timeouts and errors: summed)"
python3 - "$rows" <<'PY'
import statistics, sys
groups = {}
for line in open(sys.argv[1]):
    b, mode, path, c, r, *figs = line.split()
    f = dict(x.split("=") for x in figs)
    groups.setdefault((b, mode, path, int(c)), []).append(f)
print(f"{'build':5} {'mode':8} {'path':22} {'conn':>4} {'p50':>8} {'p90':>8} {'p99':>8} {'max':>8} {'timeouts':>8} {'errors':>6} {'req/s':>8}")
def med(rs, k):
    v = [float(x[k]) for x in rs if x[k] != "-"]
    return f"{statistics.median(v):8.2f}" if v else f"{'-':>8}"
for (b, mode, path, c), rs in sorted(groups.items(), key=lambda kv: (kv[0][2], kv[0][1], kv[0][3], kv[0][0])):
    t = sum(int(x["timeouts"]) for x in rs)
    e = sum(int(x["errors"]) for x in rs)
    print(f"{b:5} {mode:8} {path:22} {c:4} {med(rs,'p50')} {med(rs,'p90')} {med(rs,'p99')} {med(rs,'max')} {t:8} {e:6} {med(rs,'rate')}")
PY
