#!/usr/bin/env bash
# The management panel and the finance reports under load, on a store of
# three busy years (carga.sql): bench/finance/run.sh BUILD_DIR
# DURATION (default 10s), CONNECTIONS and PORT are passed on to
# bench/wrk/run-kalvex.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BENCH_SQL="$here/carga.sql" exec bash "$here/../wrk/run-kalvex.sh" "${1:?build folder}" \
  "/dashboard" \
  "/dashboard?datainicial=01/11/2026&datafinal=30/11/2026" \
  "/clientesafastados" \
  "/clientes/0/financeiro" \
  "/contasareceberpormes" \
  "/contasareceberdetalhada?limit=50" \
  "/despesaportipo" \
  "/caixadetalhado?limit=50"
