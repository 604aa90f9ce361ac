#!/usr/bin/env bash
# The README's "First requests", run as written (taken from the README
# itself) against the demo services started by scripts/run-demo. The README
# names the demo's default ports; the test runs the demo on ports of its own
# (reserved by scripts/test-port, so no demo or other run on this machine can
# take them or be disturbed) and puts those in the requests instead.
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

# The README's requests and the demo agree on the default ports.
grep -q 'localhost:9000/' "$work/first.sh" && grep -q 'localhost:8000/' "$work/first.sh" ||
  { echo "the first requests do not name the demo's default ports 9000 and 8000"; exit 1; }
grep -q 'KALVEX_PORT:-9000' "$src/scripts/run-demo" && grep -q 'DORVAN_PORT:-8000' "$src/scripts/run-demo" ||
  { echo "run-demo's default ports are not 9000 and 8000"; exit 1; }

# A port taken all the same by a program that picks its own costs a new pair.
for try in 1 2 3 4 5; do
  kport=$(python3 "$src/scripts/test-port" pick)
  dport=$(python3 "$src/scripts/test-port" pick)
  rm -rf "$work/demo"
  KALVEX_PORT=$kport DORVAN_PORT=$dport setsid python3 "$src/scripts/test-port" hold "$kport" "$dport" -- \
    bash "$src/scripts/run-demo" "$build" "$work/demo" > "$work/demo.log" 2>&1 &
  demo_pid=$!
  for _ in $(seq 1 600); do
    grep -q "Demo ready" "$work/demo.log" && break
    kill -0 "$demo_pid" 2>/dev/null || break
    sleep 0.2
  done
  grep -q "Demo ready" "$work/demo.log" && break
  code=0
  kill -0 "$demo_pid" 2>/dev/null || wait "$demo_pid" || code=$?
  [ "$code" = 75 ] || grep -q "Address already in use" "$work/demo.log" || break
  kill "$demo_pid" 2>/dev/null || true
  wait "$demo_pid" 2>/dev/null || true
  demo_pid=""
done
grep -q "Demo ready" "$work/demo.log" || { echo "demo did not start:"; cat "$work/demo.log"; exit 1; }
sed -i "s/localhost:9000\//localhost:$kport\//g; s/localhost:8000\//localhost:$dport\//g" "$work/first.sh"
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
