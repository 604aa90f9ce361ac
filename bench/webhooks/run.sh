#!/usr/bin/env bash
# Digital-menu orders under load: POST "/novopedido" against dorvan on a fresh
# store database, each a table order of 2 items (a pizza with 3 variations,
# whose products are looked up, and a soda) to a table drawn from 1..MESAS.
# Usage: bench/webhooks/run.sh BUILD_DIR
#   DURATION (default 10s), CONNECTIONS (default 8), PORT (default 19080),
#   MESAS (default 50; 1 makes every order meet on one header),
#   FORCED_WRITES=off to drop the flush per page write.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
work=$(mktemp -d)
pid=""
trap '[ -z "$pid" ] || kill $pid 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
bash "$root/scripts/make-store-db" "$work/DADOS.FDB" >/dev/null
if [ "${FORCED_WRITES:-on}" = "off" ]; then gfix -write async "$work/DADOS.FDB" -user SYSDBA; fi
token=$(isql-fb -q -user SYSDBA "$work/DADOS.FDB" <<'SQL' | awk 'NF && $1 != "TOKEN" && $1 !~ /^=/ {print $1; exit}'
SELECT TOKEN FROM MESA_COMA_CONFIG;
SQL
)
cp "$build/dorvan/dorvan" "$work/dorvan"
port=${PORT:-19080}
cat > "$work/ConfigAPI.ini" <<INI
[API]
autenticacao=$port
segredo=bench-secret-$$
banco=$work/DADOS.FDB
raiz=$work/raiz
chavedeeliv=bench-deeliv-$$
INI
"$work/dorvan" > "$work/out.log" 2>&1 & pid=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/login" && break; sleep 0.1; done
echo "== POST /novopedido (forced writes ${FORCED_WRITES:-on}, ${CONNECTIONS:-8} connections, tables 1..${MESAS:-50})"
MESAS=${MESAS:-50} wrk -t4 -c"${CONNECTIONS:-8}" -d"${DURATION:-10s}" --latency -s "$here/novopedido.lua" \
  "http://127.0.0.1:$port/novopedido?x-auth-token=$token"
kill $pid; wait $pid 2>/dev/null || true; pid=""
isql-fb -q -user SYSDBA "$work/DADOS.FDB" <<'SQL'
SELECT COUNT(*) AS ITEMS FROM MESA_COMA_ITENS WHERE FUNC_LANCAMENTO = 9999;
SELECT COUNT(*) AS TABLES_WITH_TWO_OPEN FROM (SELECT NUM_MESA_COMA FROM MESA_COMA WHERE SIT_MESA_COMA <> 0
  GROUP BY NUM_MESA_COMA HAVING COUNT(*) > 1);
SQL
