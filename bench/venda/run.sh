#!/usr/bin/env bash
# Sale postings under load: POST "/venda" with 3 items and 1 payment per sale,
# on a fresh store database. Usage: bench/venda/run.sh BUILD_DIR
#   DURATION (default 10s), CONNECTIONS (default 8), PORT (default 19065),
#   VENDA_PRODUCTS (default 20: products drawn from 1..N; 1 makes every
#   posting lower the same stock rows),
#   FORCED_WRITES=off to drop the flush per page write (as a store server
#   may be set); the default keeps the database's own setting (on).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
work=$(mktemp -d)
pid=""
trap '[ -z "$pid" ] || kill $pid 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

bash "$root/scripts/make-store-db" "$work/DADOS.FDB" >/dev/null
if [ "${FORCED_WRITES:-on}" = "off" ]; then gfix -write async "$work/DADOS.FDB" -user SYSDBA; fi
cp "$build/kalvex/kalvex" "$work/kalvex"
port=${PORT:-19065}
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
token=$(/usr/bin/python3 -c "import jwt,sys; print(jwt.encode({'iat':$now,'exp':$now+3600}, sys.argv[1], algorithm='HS256'))" "$secret")

echo "== POST /venda (forced writes ${FORCED_WRITES:-on}, ${CONNECTIONS:-8} connections, products 1..${VENDA_PRODUCTS:-20})"
VENDA_PRODUCTS=${VENDA_PRODUCTS:-20} wrk -t4 -c"${CONNECTIONS:-8}" -d"${DURATION:-10s}" --latency -s "$here/post_venda.lua" \
  -H "Authorization: Bearer $token" "http://127.0.0.1:$port/venda"

# What the postings left (kalvex holds the file while it runs).
kill $pid; wait $pid 2>/dev/null || true; pid=""
isql-fb -q -user SYSDBA "$work/DADOS.FDB" <<'SQL'
select count(*) as vendas, (select count(*) from ITENS) as itens,
       (select count(*) from MESA_COMA_VENDA_IMP) as impressoes from VENDAS;
SQL
