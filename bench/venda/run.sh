#!/usr/bin/env bash
# Sale postings under load: POST "/venda" with 3 items and 1 payment per sale,
# on a fresh store database. Usage: bench/venda/run.sh BUILD_DIR
#   DURATION (default 10s), CONNECTIONS (default 8), PORT (default 19065),
#   VENDA_PRODUCTS (default 20: products drawn from 1..N; 1 makes every
#   posting lower the same stock rows),
#   FORCED_WRITES=off to drop the flush per page write (as a store server
#   may be set); the default keeps the database's own setting (on).
# The run itself is bench/wrk/run-kalvex.sh's; the counts of what the
# postings left follow it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export VENDA_PRODUCTS=${VENDA_PRODUCTS:-20} CONNECTIONS=${CONNECTIONS:-8} PORT=${PORT:-19065}
echo "== POST /venda (forced writes ${FORCED_WRITES:-on}, $CONNECTIONS connections, products 1..$VENDA_PRODUCTS)"
BENCH_AFTER_SQL="$here/left.sql" exec bash "$here/../wrk/run-kalvex.sh" "${1:?build folder}" \
  "/venda|../venda/post_venda.lua"
