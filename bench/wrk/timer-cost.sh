#!/usr/bin/env bash
# What the server's timer costs under load: GET "/teste" from kalvex with wrk
# at each connection count, and the processor time its "web-timer" thread and
# the whole process took meanwhile. With a second build folder, the same for
# its kalvex, turn about.
# Usage: bench/wrk/timer-cost.sh BUILD_DIR [REFERENCE_BUILD_DIR] [CONNECTIONS...]
#   (default connections: 8 256)
#   DURATION (default 10s), THREADS (wrk threads, default 4), ROUNDS (default 1),
#   SERVER_CPUS (cores kalvex runs on, taskset list, say 0-1; wrk takes the others)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
builds=("$(cd "${1:?build folder}" && pwd)"); shift
if [ $# -gt 0 ] && [ -d "$1" ]; then builds+=("$(cd "$1" && pwd)"); shift; fi
counts=("$@"); [ ${#counts[@]} -gt 0 ] || counts=(8 256)
source "$root/bench/pinning.sh"
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill $p 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"' EXIT
port0=${KALVEX_PORT:-19110}
for i in "${!builds[@]}"; do
  mkdir -p "$work/$i"
  bash "$root/scripts/make-store-db" "$work/$i/DADOS.FDB" >/dev/null
  cp "${builds[$i]}/kalvex/kalvex" "$work/$i/kalvex"
  printf '[API]\ndados=%s\nsegredo=bench-secret-%s\nbanco=%s\n' $((port0 + i)) $$ "$work/$i/DADOS.FDB" > "$work/$i/ConfigAPI.ini"
  "${on_server[@]}" "$work/$i/kalvex" > "$work/$i/kalvex.log" 2>&1 & pids+=($!)
  for _ in $(seq 100); do curl -s "http://127.0.0.1:$((port0 + i))/teste" >/dev/null && break; sleep 0.1; done
done

ticks() {  # pid [thread name] -> user+system clock ticks of the thread (or process)
  if [ -n "${2:-}" ]; then
    for t in /proc/$1/task/*; do
      if [ "$(cat "$t/comm")" = "$2" ]; then awk '{print $14 + $15}' "$t/stat"; return; fi
    done
    echo 0
  else
    awk '{print $14 + $15}' "/proc/$1/stat"
  fi
}
hz=$(getconf CLK_TCK)
printf '%-6s %-44s %12s %10s %10s %10s %10s\n' conns build "requests/s" p50 p99 "timer s" "process s"
for c in "${counts[@]}"; do
  for round in $(seq "${ROUNDS:-1}"); do
    for i in "${!builds[@]}"; do
      pid=${pids[$i]}
      t0=$(ticks "$pid" web-timer); p0=$(ticks "$pid")
      threads=${THREADS:-4}; [ "$threads" -le "$c" ] || threads=$c
      out=$("${on_load[@]}" wrk -t"$threads" -c"$c" -d"${DURATION:-10s}" --latency "http://127.0.0.1:$((port0 + i))/teste" 2>&1)
      t1=$(ticks "$pid" web-timer); p1=$(ticks "$pid")
      printf '%-6s %-44s %12s %10s %10s %10.2f %10.2f\n' "$c" "${builds[$i]}" \
        "$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")" "$(awk '$1 == "50%" {print $2}' <<<"$out")" \
        "$(awk '$1 == "99%" {print $2}' <<<"$out")" "$(echo "($t1 - $t0) / $hz" | bc -l)" "$(echo "($p1 - $p0) / $hz" | bc -l)"
    done
  done
done
