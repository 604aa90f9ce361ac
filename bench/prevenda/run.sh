#!/usr/bin/env bash
# Pre-sale postings under load: POST "/prevenda" with one pre-sale of 3 items
# per request, on a fresh store database. Usage: bench/prevenda/run.sh BUILD_DIR
#   DURATION (default 10s), CONNECTIONS (default 8), PORT (default 19055),
#   FORCED_WRITES=off to drop the flush per page write (as a store server
#   may be set); the default keeps the database's own setting (on).
# The run itself is bench/wrk/run-kalvex.sh's; the counts of what the
# postings left follow it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export CONNECTIONS=${CONNECTIONS:-8} PORT=${PORT:-19055}
echo "== POST /prevenda (forced writes ${FORCED_WRITES:-on}, $CONNECTIONS connections)"
BENCH_AFTER_SQL="$here/left.sql" exec bash "$here/../wrk/run-kalvex.sh" "${1:?build folder}" \
  "/prevenda|../prevenda/post_prevenda.lua"
