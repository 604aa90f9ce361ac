#!/usr/bin/env bash
# The reports under load on a store of 100,000 sales, 300,000 items and
# 5,000 more products (vendas_100k.sql, generated at every run): the
# detailed sales list by page and the turnover by product (all time, and one
# month), with the sales with cost of one month, at 1 and at 8 connections. Usage: bench/reports/run.sh BUILD_DIR
#   DURATION (default 10s) and PORT are passed on to bench/wrk/run-kalvex.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for c in 1 8; do
  echo "#### $c connection(s)"
  CONNECTIONS=$c TIMEOUT=${TIMEOUT:-60s} BENCH_SQL="$here/vendas_100k.sql" bash "$here/../wrk/run-kalvex.sh" "${1:?build folder}" \
    "/vendasdetalhadas?limit=50" "/giroporproduto" \
    "/giroporproduto?datainicial=01/06/2024&datafinal=30/06/2024" \
    "/vendascusto?limit=50&datainicial=01/06/2024&datafinal=30/06/2024"
done
