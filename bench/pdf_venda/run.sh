#!/usr/bin/env bash
# Sale receipts under load over HTTP: GET "/vendas/900/pdf" for a sale of 10
# items and two payments, on a fresh store database. Usage:
# bench/pdf_venda/run.sh BUILD_DIR   (DURATION default 10s, CONNECTIONS
# default 8, PORT default 19067). The in-process figures are bench_pdf_venda's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export CONNECTIONS=${CONNECTIONS:-8} PORT=${PORT:-19067}
BENCH_SQL="$here/sale.sql" exec bash "$here/../wrk/run-kalvex.sh" "${1:?build folder}" "/vendas/900/pdf"
