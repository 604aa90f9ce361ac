#!/usr/bin/env bash
# kalvex over a Firebird server next to the embedded SuperClassic engine, on
# the same store (5,000+ products, forced writes off as on a store server):
# GET "/produtos?limit=50" and POST "/venda" at 1 and 8 connections.
#   bench/server/run.sh BUILD_DIR
#   DURATION (default 10s), PORT (default 19080)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
source "$root/bench/private_server.sh"
port=${PORT:-19080}
secret=bench-secret-$$

bash "$root/scripts/make-store-db" "$work/DADOS.FDB" >/dev/null
isql-fb -q -user SYSDBA "$work/DADOS.FDB" -i "$root/bench/registers/produtos_5000.sql" >/dev/null
gfix -write async "$work/DADOS.FDB" -user SYSDBA
cp "$build/kalvex/kalvex" "$work/kalvex"
bash "$root/scripts/firebird-root" "$work/superclassic" >/dev/null
prepare_server

now=$(date +%s)
token=$(/usr/bin/python3 -c "import jwt,sys; print(jwt.encode({'iat':$now,'exp':$now+3600,'sub':'1'}, sys.argv[1], algorithm='HS256'))" "$secret")

run_mode() {
  local mode=$1 banco senha=""
  if [ "$mode" = server ]; then
    bash "$root/scripts/firebird-server" run "$work/server" >/dev/null
    banco="127.0.0.1/$server_port:$work/DADOS.FDB"
    senha=$server_password
  else
    banco="$work/DADOS.FDB"
  fi
  umask 077
  printf '[API]\ndados=%s\nsegredo=%s\nbanco=%s\nsenha=%s\n' "$port" "$secret" "$banco" "$senha" > "$work/ConfigAPI.ini"
  umask 022
  if [ "$mode" = server ]; then
    env -u FIREBIRD "$work/kalvex" > "$work/out.log" 2>&1 & pid=$!
  else
    FIREBIRD="$work/superclassic" "$work/kalvex" > "$work/out.log" 2>&1 & pid=$!
  fi
  for _ in $(seq 100); do curl -s "http://127.0.0.1:$port/teste" >/dev/null && break; sleep 0.1; done
  for c in 1 8; do
    local t=$(( c < 4 ? c : 4 ))
    echo "== $mode: GET /produtos?limit=50, $c connections"
    wrk -t$t -c$c -d${DURATION:-10s} --latency -H "Authorization: Bearer $token" \
      "http://127.0.0.1:$port/produtos?limit=50" | grep -E "Requests/sec|50%|99%"
    echo "== $mode: POST /venda, $c connections"
    VENDA_PRODUCTS=20 wrk -t$t -c$c -d${DURATION:-10s} --latency -s "$root/bench/venda/post_venda.lua" \
      -H "Authorization: Bearer $token" "http://127.0.0.1:$port/venda" | grep -E "Requests/sec|50%|99%"
  done
  kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
  if [ "$mode" = server ]; then bash "$root/scripts/firebird-server" stop "$work/server" >/dev/null; fi
}

run_mode embedded
run_mode server
