#!/usr/bin/env bash
# Light requests beside heavy ones: a few light clients (LIGHT_CONNECTIONS,
# half on GET "/teste", half on the product list, both with a token, about
# LIGHT_RATE requests a second in all) while one heavy client loops CPU-heavy
# "/quelo" opens back to back on HEAVY_CONNECTIONS connections, kalvex pinned
# to a few cores on a store of 5,000+ products (embedded engine). Gives p50,
# p90, p99 and max in milliseconds of each light route, the answers slower
# than 2 s, the heavy client's rate and the cores kalvex kept busy. Given two
# builds (or more), each round takes every build in turn, each on a kalvex
# of its own, in alternating order from round to round (A B, then B A, ...);
# the summary gives each figure's median over the rounds, and each light
# route's p50 and p99 against the first build's.
#   bench/web/mixed_load.sh BUILD_DIR [BUILD_DIR...]
#   SERVER_CPUS        cores of kalvex (default 0-1)
#   LOAD_CPUS          cores of the clients (default: this shell's other cores)
#   ROUNDS (default 3), DURATION of a measured run in seconds (30), WARMUP in
#   seconds (3: the heavy client alone before the light ones start)
#   LIGHT_CONNECTIONS (4, an even number), LIGHT_RATE requests/s in all (10)
#   HEAVY_CONNECTIONS  (4; 0 for the light clients alone)
#   QUELO_SQL          the heavy client's statement (default: the console
#                      opening the whole product table, 5,000+ rows, a
#                      1.8 MB answer: about 55 ms alone, and 50 to 70 ms of
#                      kalvex's processor each with four at once; a statement that stays inside the engine, a
#                      cross join say, costs several times its own time when
#                      two run at once, the engine's contention, not the
#                      server's)
#   ROUTE ("/produtos?limit=100"), PORT (default: a free one)
# Traffic goes to 127.0.0.1 only; each run ends after WARMUP + DURATION.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/bench/builds.sh"
duration=${DURATION:-30}
warmup=${WARMUP:-3}
light=${LIGHT_CONNECTIONS:-4}
light_rate=${LIGHT_RATE:-10}
heavy=${HEAVY_CONNECTIONS:-4}
quelo_sql=${QUELO_SQL:-select * from produtos}
route=${ROUTE:-/produtos?limit=100}
port=${PORT:-$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')}
[ $((light % 2)) -eq 0 ] && [ "$light" -gt 0 ] || { echo "LIGHT_CONNECTIONS must be even and above 0" >&2; exit 2; }
# Each light connection waits about this long before each of its requests.
pause_ms=$((1000 * light / light_rate))

source "$root/bench/private_server.sh"
load_pids=()
stop_load() {
  local p
  for p in "${load_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  load_pids=()
}
trap 'stop_load; cleanup' EXIT

bash "$root/scripts/make-store-db" "$work/store.fdb" >/dev/null
isql-fb -q -user SYSDBA "$work/store.fdb" -i "$root/bench/registers/produtos_5000.sql" >/dev/null
label() { printf "\\x$(printf %x $((65 + $1)))"; }
for i in "${!builds[@]}"; do
  mkdir -p "$work/b$i"
  cp "${builds[$i]}/kalvex/kalvex" "$work/b$i/kalvex"
  echo "build $(label "$i"): ${builds[$i]}"
done
secret=bench-secret-$$-24chars
now=$(date +%s)
token=$(/usr/bin/python3 -c "import jwt,sys; print(jwt.encode({'iat':$now,'exp':$now+7200,'sub':'1'}, sys.argv[1], algorithm='HS256'))" "$secret")
quelo_body=$(python3 -c 'import json,sys; print(json.dumps({"securitykey": sys.argv[1], "service": "open", "sql": sys.argv[2]}))' \
  "$secret" "$quelo_sql")

echo "kalvex on cores ${SERVER_CPUS}, clients on ${LOAD_CPUS:-$(taskset -pc $$ | sed 's/.*: //') less those}"
echo "light: $((light / 2)) connections on /teste and $((light / 2)) on $route, about $light_rate requests/s in all;" \
  "heavy: $heavy connections on /quelo \"$quelo_sql\"; ${warmup}s + ${duration}s a run"
rows="$work/rows"
: > "$rows"

# kalvex of build INDEX, answering once it can; checks the light route and
# the heavy statement and prints what one open costs alone.
start_kalvex() {  # INDEX
  local dir="$work/b$1" answer alone
  (umask 077; printf '[API]\ndados=%s\nsegredo=%s\nbanco=%s\n' "$port" "$secret" "$work/store.fdb" > "$dir/ConfigAPI.ini")
  (cd "$dir" && exec env -u FIREBIRD "${on_server[@]}" ./kalvex > out.log 2>&1) & pid=$!
  for _ in $(seq 200); do curl -s "http://127.0.0.1:$port/teste" >/dev/null && break; sleep 0.1; done
  curl -sf -o /dev/null -H "Authorization: Bearer $token" "http://127.0.0.1:$port$route" ||
    { echo "kalvex did not answer $route:" >&2; cat "$dir/out.log" >&2; return 1; }
  alone=""
  for _ in 1 2 3 4; do
    answer=$(curl -s -w '\n%{time_total}' -H 'Content-Type: application/json' --data-binary "$quelo_body" \
      "http://127.0.0.1:$port/quelo")
    [[ $answer == '{"success":true'* ]] || { echo "the heavy statement failed: ${answer:0:300}" >&2; return 1; }
    alone="$alone ${answer##*$'\n'}"
  done
  echo "  $(label "$1"): a /quelo open alone, the fastest of 4: $(echo $alone | tr ' ' '\n' | sort -g | head -1 |
    awk '{ printf "%.1f", $1 * 1000 }') ms"
}

stop_kalvex() {
  kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
}

# Processor seconds kalvex has used so far, the clock's seconds, and the
# busy seconds of kalvex's cores (all processes), so that a run whose cores
# other work took can be told apart.
kalvex_cpu() {
  python3 - "$pid" "$SERVER_CPUS" <<'PY'
import os, sys, time
tick = os.sysconf("SC_CLK_TCK")
f = open(f"/proc/{sys.argv[1]}/stat").read().rsplit(")", 1)[1].split()
cpus = set()
for part in sys.argv[2].split(","):
    a, _, b = part.partition("-")
    cpus.update(range(int(a), int(b or a) + 1))
busy = 0
for line in open("/proc/stat"):
    name, *v = line.split()
    if name.startswith("cpu") and name[3:].isdigit() and int(name[3:]) in cpus:
        busy += sum(int(x) for i, x in enumerate(v) if i not in (3, 4))  # all but idle and iowait
print((int(f[11]) + int(f[12])) / tick, time.monotonic(), busy / tick)
PY
}

# One run on the kalvex in $pid; appends rows: build path round figures.
measure() {  # LABEL ROUND
  local url="http://127.0.0.1:$port" line c0 c1 p out
  rm -f "$work"/*.out
  if [ "$heavy" -gt 0 ]; then
    QUELO_BODY=$quelo_body "${on_load[@]}" wrk -t1 -c"$heavy" -d$((warmup + duration + 1))s --timeout 10s \
      -s "$here/mixed_heavy.lua" "$url/quelo" > "$work/heavy.out" & load_pids+=($!)
    sleep "$warmup"
  fi
  c0=$(kalvex_cpu)
  PAUSE_MS=$pause_ms "${on_load[@]}" wrk -t1 -c$((light / 2)) -d"${duration}s" --timeout 2s -s "$here/mixed_light.lua" \
    -H "Authorization: Bearer $token" "$url/teste" > "$work/teste.out" & load_pids+=($!)
  PAUSE_MS=$pause_ms "${on_load[@]}" wrk -t1 -c$((light / 2)) -d"${duration}s" --timeout 2s -s "$here/mixed_light.lua" \
    -H "Authorization: Bearer $token" "$url$route" > "$work/route.out" & load_pids+=($!)
  # The light clients end first; the heavy one a second later.
  wait "${load_pids[-2]}" "${load_pids[-1]}"
  c1=$(kalvex_cpu)
  for p in "${load_pids[@]}"; do wait "$p"; done
  load_pids=()
  for p in teste route heavy; do
    [ -e "$work/$p.out" ] || continue
    line=$(grep -E '^(TAIL|HEAVY) ' "$work/$p.out" || true)
    [ -n "$line" ] || { echo "wrk gave no figures for $p:" >&2; cat "$work/$p.out" >&2; return 1; }
    case $p in teste) path=/teste ;; route) path=$route ;; heavy) path=/quelo ;; esac
    out="$1 $path $2 ${line#* }"
    [ "$p" != teste ] ||
      out="$out $(echo "$c0 $c1" | awk '{
      o = ($6 - $3 - $4 + $1) / ($5 - $2); if (o < 0) o = 0  # two readings a tick apart
      printf "cores=%.2f others=%.2f", ($4 - $1) / ($5 - $2), o }')"
    echo "$out" | tee -a "$rows"
  done
}

echo "build path round figures (ms)"
for r in $(seq 1 "$rounds"); do
  order=("${!builds[@]}")
  if [ $((r % 2)) -eq 0 ]; then
    reversed=(); for ((k=${#order[@]}-1; k>=0; k--)); do reversed+=("${order[$k]}"); done
    order=("${reversed[@]}")
  fi
  for i in "${order[@]}"; do
    start_kalvex "$i"
    measure "$(label "$i")" "$r"
    stop_kalvex
  done
done

echo
echo "== median over $rounds rounds (timeouts, errors and failed answers: summed; cores: kalvex's"
echo "   processor seconds per second while the light clients ran; others: the same of other processes on"
echo "   kalvex's cores, which should be near 0 while kalvex is busy; cpu/op: kalvex's processor ms per heavy open)"
python3 - "$rows" "$route" <<'PY'
import statistics, sys
rows, route = sys.argv[1:]
groups = {}
for line in open(rows):
    b, path, r, *figs = line.split()
    groups.setdefault((b, path), []).append(dict(x.split("=") for x in figs))
def med(rs, k):
    v = [float(x[k]) for x in rs if k in x]
    return statistics.median(v) if v else None
def cell(v, w=8):
    return f"{v:{w}.2f}" if v is not None else f"{'-':>{w}}"
order = {"/teste": 0, route: 1, "/quelo": 2}
print(f"{'build':5} {'path':22} {'p50':>8} {'p90':>8} {'p99':>8} {'max':>8} {'timeouts':>8} {'errors':>6} {'failed':>6} {'req/s':>8} {'cores':>6} {'others':>6} {'cpu/op':>7}")
for (b, path), rs in sorted(groups.items(), key=lambda kv: (order.get(kv[0][1], 9), kv[0][0])):
    s = lambda k: sum(int(x.get(k, 0)) for x in rs)
    failed = f"{s('failed'):6}" if path == "/quelo" else f"{'-':>6}"
    cores = med(groups.get((b, "/teste"), []), "cores")
    # The heavy row: kalvex's processor per open (the light requests' share,
    # a few percent, included).
    per_open = cores * 1000 / med(rs, "rate") if path == "/quelo" and cores and med(rs, "rate") else None
    print(f"{b:5} {path:22} {cell(med(rs,'p50'))} {cell(med(rs,'p90'))} {cell(med(rs,'p99'))} {cell(med(rs,'max'))} "
          f"{s('timeouts'):8} {s('errors'):6} {failed} {cell(med(rs,'rate'))} {cell(med(rs,'cores'), 6)} {cell(med(rs,'others'), 6)} {cell(per_open, 7)}")
builds = sorted({b for b, _ in groups})
if len(builds) > 1:
    first = builds[0]
    print()
    print(f"== against build {first} (median of each build over median of {first})")
    print(f"{'build':5} {'path':22} {'p50':>8} {'p99':>8}")
    for path in ("/teste", route):
        for b in builds[1:]:
            if (b, path) not in groups or (first, path) not in groups:
                continue
            ratio = lambda k: med(groups[(b, path)], k) / med(groups[(first, path)], k)
            print(f"{b:5} {path:22} {ratio('p50'):7.2f}x {ratio('p99'):7.2f}x")
PY
