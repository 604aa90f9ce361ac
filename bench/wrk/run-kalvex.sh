#!/usr/bin/env bash
# Starts kalvex from a build folder on a fresh demo database and runs wrk
# against the routes given (default: the liveness page) with keep-alive at
# 32 connections. Usage: bench/wrk/run-kalvex.sh BUILD_DIR [ROUTE...]
# Each route may be "path" or "path|script.lua" (script relative to bench/wrk;
# the script may set the method and body).
#   BENCH_SQL        script run on the fresh database before kalvex starts
#   BENCH_AFTER_SQL  script whose answers are printed once kalvex has stopped
#                    (kalvex holds the file while it runs)
#   FORCED_WRITES=off  drops the flush per page write (as a store server may
#                    be set); the default keeps the database's own setting
#   DURATION (default 10s), CONNECTIONS (default 32), PORT (default 19000),
#   TIMEOUT (default 2s: wrk counts slower answers as timeouts)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?build folder}" && pwd); shift || true
routes=("$@"); [ ${#routes[@]} -gt 0 ] || routes=("/teste")
work=$(mktemp -d)
pid=""
trap '[ -z "$pid" ] || kill $pid 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
bash "$root/scripts/make-store-db" "$work/DADOS.FDB" >/dev/null
[ -z "${BENCH_SQL:-}" ] || isql-fb -q -user SYSDBA "$work/DADOS.FDB" -i "$BENCH_SQL" >/dev/null
if [ "${FORCED_WRITES:-on}" = "off" ]; then gfix -write async "$work/DADOS.FDB" -user SYSDBA; fi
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
connections=${CONNECTIONS:-32}
# wrk wants at least one connection per thread.
threads=$(( connections < 4 ? connections : 4 ))
for r in "${routes[@]}"; do
  path=${r%%|*}; script=""
  [ "$path" != "$r" ] && script="-s $here/${r#*|}"
  if [ -z "$script" ]; then echo "== GET $path"; else echo "== $path (${r#*|})"; fi
  wrk -t$threads -c"$connections" -d${DURATION:-10s} --latency --timeout ${TIMEOUT:-2s} $script -H "Authorization: Bearer $token" \
    "http://127.0.0.1:$port$path"
done
if [ -n "${BENCH_AFTER_SQL:-}" ]; then
  kill $pid; wait $pid 2>/dev/null || true; pid=""
  isql-fb -q -user SYSDBA "$work/DADOS.FDB" -i "$BENCH_AFTER_SQL"
fi
