#!/usr/bin/env bash
# The product list under load next to the liveness page, on a store of
# 5,000+ products: bench/registers/run.sh BUILD_DIR
# DURATION (default 10s), CONNECTIONS (default 32) and PORT are passed on to
# bench/wrk/run-kalvex.sh; FIREBIRD (a folder made by scripts/firebird-root)
# runs kalvex on the SuperClassic engine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BENCH_SQL="$here/produtos_5000.sql" exec bash "$here/../wrk/run-kalvex.sh" "${1:?build folder}" \
  "/teste" "/produtos?limit=50" "/produtos?limit=50&nome=carga%20001"
