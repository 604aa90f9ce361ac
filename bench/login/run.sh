#!/usr/bin/env bash
# Logins of one real salesperson while one address floods POST "/login" with
# fresh user names (bench/login/flood.py), against dorvan on a fresh store
# database; with a second build folder, the same against its dorvan, one
# after the other.
# Usage: bench/login/run.sh BUILD_DIR [REFERENCE_BUILD_DIR]
#   DURATION (seconds, default 10), LOOPS (flooding connections, default 64),
#   PORT (default 19090), SERVER_CPUS (cores dorvan runs on, taskset list,
#   e.g. 0-1; the flood takes the others)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
builds=("$(cd "${1:?build folder}" && pwd)")
[ -z "${2:-}" ] || builds+=("$(cd "$2" && pwd)")
work=$(mktemp -d)
pid=""
trap '[ -z "$pid" ] || kill $pid 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
source "$root/bench/pinning.sh"
port=${PORT:-19090}
for build in "${builds[@]}"; do
  rm -rf "$work/run"; mkdir -p "$work/run"
  bash "$root/scripts/make-store-db" "$work/run/DADOS.FDB" >/dev/null
  cp "$build/dorvan/dorvan" "$work/run/dorvan"
  printf '[API]\nautenticacao=%s\nsegredo=bench-secret-%s\nbanco=%s\nraiz=%s\n' \
    "$port" "$$" "$work/run/DADOS.FDB" "$work/run/raiz" > "$work/run/ConfigAPI.ini"
  "${on_server[@]}" "$work/run/dorvan" > "$work/run/out.log" 2>&1 & pid=$!
  for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/login" && break; sleep 0.1; done
  echo "== $build"
  "${on_load[@]}" python3 "$here/flood.py" "$port" "${DURATION:-10}" "${LOOPS:-64}"
  kill $pid; wait $pid 2>/dev/null || true; pid=""
done
