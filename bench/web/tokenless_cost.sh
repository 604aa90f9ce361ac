#!/usr/bin/env bash
# What large bodies without a token (or without the remote-data key) cost a
# kalvex build, measured on the server process: processor seconds, the peak
# of resident memory above what it held before (VmHWM, reset first) and what
# it still holds afterwards. Usage: bench/web/tokenless_cost.sh BUILD_DIR...
# (several builds are measured in turn, ROUNDS times, alternating).
#   quelo 4x12MB: four keyless "/quelo" envelopes {"a":[[],[],...]} at once
#   json 16x12MB: sixteen JSON bodies to POST "/venda" without a token, one
#                 after another
#   keyed 2x3MB:  two "/quelo" envelopes with the key (read whole, as before)
# PHASES (default "quelo json keyed") picks and orders them; each build starts
# afresh for each round.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
rounds=${ROUNDS:-2}
work=$(mktemp -d)
pid=""
trap '[ -z "$pid" ] || kill $pid 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
bash "$root/scripts/make-store-db" "$work/DADOS.FDB" >/dev/null
secret="bench-secret-$$-24chars"

measure() {  # build
  local build=$1 port
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mkdir -p "$work/run" && cp "$build/kalvex/kalvex" "$work/run/kalvex"
  printf '[API]\ndados=%s\nsegredo=%s\nbanco=%s\n' "$port" "$secret" "$work/DADOS.FDB" > "$work/run/ConfigAPI.ini"
  (cd "$work/run" && exec ./kalvex > out.log 2>&1) & pid=$!
  for _ in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break; sleep 0.1; done
  python3 - "$pid" "$port" "$secret" "$build" "${PHASES:-quelo json keyed}" <<'PY'
import os, socket, sys, threading
pid, port, secret, build = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
phases = sys.argv[5].split()
tick = os.sysconf("SC_CLK_TCK")
def kib(field):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(field + ":"): return int(line.split()[1])
def cpu():
    f = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(f[11]) + int(f[12])) / tick
def body(size, unit, before=""):
    parts, n = [], 0
    while n < size: parts.append(unit); n += len(unit) + 1
    return ("{" + before + '"a":[' + ",".join(parts) + ",1]}").encode()
def post(path, ctype, b):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(f"POST {path} HTTP/1.1\r\nHost: x\r\nContent-Type: {ctype}\r\nContent-Length: {len(b)}\r\nConnection: close\r\n\r\n".encode() + b)
    out = b""
    while True:
        d = s.recv(65536)
        if not d: break
        out += d
    s.close()
    return out.split(b"\r\n", 1)[0].decode()
def phase(name, runs):
    before = kib("VmRSS"); open(f"/proc/{pid}/clear_refs", "w").write("5"); c0 = cpu()
    status = runs()
    used = cpu() - c0
    print(f"{build:40s} {name:14s} cpu {used:6.2f} s  peak +{(kib('VmHWM') - before) // 1024:5d} MiB  after +{(kib('VmRSS') - before) // 1024:5d} MiB  {sorted(set(status))}")
def together(n, path, ctype, b):
    out = [None] * n
    def one(i): out[i] = post(path, ctype, b)
    ts = [threading.Thread(target=one, args=(i,)) for i in range(n)]
    for t in ts: t.start()
    for t in ts: t.join()
    return out
for p in phases:
    if p == "quelo":
        quelo = body(12_000_000, "[]")
        phase("quelo 4x12MB", lambda: together(4, "/quelo", "text/plain", quelo))
    elif p == "json":
        js = body(12_000_000, '[{},{"b":[1,2]}]')
        phase("json 16x12MB", lambda: [post("/venda", "application/json", js) for _ in range(16)])
    elif p == "keyed":
        keyed = body(3_000_000, "[]", f'"securitykey":"{secret}",')
        phase("keyed 2x3MB", lambda: together(2, "/quelo", "text/plain", keyed))
        phase("keyed again", lambda: together(2, "/quelo", "text/plain", keyed))
PY
  kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
}

for _ in $(seq "$rounds"); do
  for build in "$@"; do measure "$build"; done
done
