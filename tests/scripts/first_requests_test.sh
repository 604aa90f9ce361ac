#!/usr/bin/env bash
# The README's "First requests", run exactly as written (taken from the
# README itself) against the demo services started by scripts/run-demo on
# the default ports.
#   first_requests_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
work=$(mktemp -d)
demo_pid=""
cleanup() {
  if [ -n "$demo_pid" ]; then
    kill "$demo_pid" 2>/dev/null || true
    wait "$demo_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The indented lines of the section, up to the next heading.
awk '/^## First requests/{on=1; next} /^## /{on=0} on && /^    /{sub(/^    /, ""); print}' \
  "$src/README.md" > "$work/first.sh"
[ -s "$work/first.sh" ] || { echo "no first requests found in README.md"; exit 1; }

setsid bash "$src/scripts/run-demo" "$build" "$work/demo" > "$work/demo.log" 2>&1 &
demo_pid=$!
for _ in $(seq 1 300); do
  grep -q "Demo ready" "$work/demo.log" && break
  kill -0 "$demo_pid" 2>/dev/null || break
  sleep 0.2
done
grep -q "Demo ready" "$work/demo.log" || { echo "demo did not start:"; cat "$work/demo.log"; exit 1; }
# Both services reach the database through the demo's own Firebird server.
for svc in kalvex dorvan; do
  grep -q '^banco=127\.0\.0\.1/[0-9]*:' "$work/demo/$svc/ConfigAPI.ini" ||
    { echo "$svc does not go through the demo's server"; exit 1; }
done
# The demo prints where it listens and never its secret.
secret=$(cat "$work/demo/secret")
if grep -qF "$secret" "$work/demo.log"; then echo "the demo printed its secret"; exit 1; fi

out=$(cd "$work" && bash -euo pipefail first.sh 2>&1) || { echo "$out"; echo "first requests failed"; exit 1; }
echo "$out"
sale=$(printf '%s\n' "$out" | sed -n 's/^sale \([0-9][0-9]*\)$/\1/p')
[ -n "$sale" ] || { echo "no sale number"; exit 1; }
printf '%s\n' "$out" | grep -q '"data":\[{"numProduto":' || { echo "no product list"; exit 1; }
printf '%s\n' "$out" | grep -q '"descProduto":"Coca-Cola Lata 350ml"' || { echo "no product 1"; exit 1; }
printf '%s\n' "$out" | grep -q "\"numVenda\":$sale,.*\"totgeral\":11" || { echo "sale $sale not in the report"; exit 1; }
echo "first requests: sale $sale posted and read back"
