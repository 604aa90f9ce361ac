#!/usr/bin/env bash
# Starts kalvex from a build folder on a fresh demo database and runs wrk
# against the routes given (default: the liveness page) with keep-alive at
# 32 connections. Usage: bench/wrk/run-kalvex.sh BUILD_DIR [ROUTE...]
# Each route may be "path" or "path|script.lua" (script relative to bench/wrk).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?build folder}" && pwd); shift || true
routes=("$@"); [ ${#routes[@]} -gt 0 ] || routes=("/teste")
work=$(mktemp -d); trap 'kill $pid 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
bash "$root/scripts/make-store-db" "$work/DADOS.FDB" >/dev/null
[ -z "${BENCH_SQL:-}" ] || isql-fb -q -user SYSDBA "$work/DADOS.FDB" -i "$BENCH_SQL" >/dev/null
cp "$build/kalvex/kalvex" "$work/kalvex"
port=${PORT:-19000}
secret=bench-secret-$$
cat > "$work/ConfigAPI.ini" <<INI
[API]
dados=$port
segredo=$secret
banco=$work/DADOS.FDB
INI
"$work/kalvex" > "$work/out.log" 2>&1 & pid=$!
for _ in $(seq 100); do curl -s "http://127.0.0.1:$port/teste" >/dev/null && break; sleep 0.1; done
now=$(date +%s)
token=$(/usr/bin/python3 -c "import jwt,sys; print(jwt.encode({'iat':$now,'exp':$now+3600,'sub':'1'}, sys.argv[1], algorithm='HS256'))" "$secret")
for r in "${routes[@]}"; do
  path=${r%%|*}; script=""
  [ "$path" != "$r" ] && script="-s $here/${r#*|}"
  echo "== GET $path"
  wrk -t4 -c32 -d${DURATION:-10s} --latency $script -H "Authorization: Bearer $token" "http://127.0.0.1:$port$path"
done
