#!/usr/bin/env bash
# Peak resident memory of the server while it receives one large form upload
# (a file part of SIZE_MB, sent by curl from a file on disk) and stores it.
# Usage: bench/web/upload_rss.sh BUILD_DIR [SIZE_MB] [kalvex|web]
#   kalvex (default): POST "/enviararq" of the real kalvex on a fresh store
#     database; its body limit is 256 MiB, so SIZE_MB must stay below that.
#   web: POST "/enviararq" of web_bench_server (the same server library, a
#     handler that stores the part the same way) with the body limit raised
#     to fit SIZE_MB, for uploads beyond kalvex's limit.
#   PORT (default: a free one)
# Prints the answer, the stored size and the server's peak RSS before and
# after the upload (VmHWM, MiB).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
size_mb=${2:-200}
target=${3:-kalvex}
port=${PORT:-$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')}
work=$(mktemp -d)
pid=""
trap '[ -z "$pid" ] || kill $pid 2>/dev/null || true; wait 2>/dev/null || true; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

head -c "$((size_mb * 1024 * 1024))" /dev/urandom > "$work/upload.src"
if [ "$target" = kalvex ]; then
  bash "$root/scripts/make-store-db" "$work/DADOS.FDB" >/dev/null
  cp "$build/kalvex/kalvex" "$work/kalvex"
  printf '[API]\ndados=%s\nsegredo=bench-secret-%s-24chars\nbanco=%s\n' "$port" "$$" "$work/DADOS.FDB" > "$work/ConfigAPI.ini"
  (cd "$work" && exec ./kalvex > out.log 2>&1) & pid=$!
  stored="$work/grande.bin"
else
  (cd "$work" && exec "$build/bench/web/web_bench_server" "$port" benchsecretbenchsecret24 $((size_mb + 16)) > out.log 2>&1) & pid=$!
  stored="$work/upload.bin"
fi
for _ in $(seq 100); do curl -s "http://127.0.0.1:$port/teste" >/dev/null && break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null || { cat "$work/out.log"; exit 1; }
hwm() { awk '/^VmHWM:/ {printf "%.1f", $2 / 1024}' "/proc/$pid/status"; }
before=$(hwm)
start=$(date +%s.%N)
answer=$(curl -s -w ' (HTTP %{http_code})' -F x-name=grande.bin -F "x-file=@$work/upload.src;filename=g.bin" \
  "http://127.0.0.1:$port/enviararq")
end=$(date +%s.%N)
after=$(hwm)
echo "target=$target upload=${size_mb} MiB answer: $answer"
if [ -f "$stored" ] && cmp -s "$stored" "$work/upload.src"; then echo "stored byte for byte"; else echo "NOT stored"; fi
printf 'peak RSS: %s MiB before, %s MiB after (upload took %.1f s)\n' "$before" "$after" "$(echo "$end - $start" | bc)"
