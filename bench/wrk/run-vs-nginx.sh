#!/usr/bin/env bash
# GET "/teste" from kalvex and the same page from nginx, side by side in one
# run, with wrk at each connection count given (default: 256 then 32).
# Usage: bench/wrk/run-vs-nginx.sh BUILD_DIR [CONNECTIONS...]
#   DURATION (default 10s), THREADS (wrk threads, default 4)
#   ROUNDS (default 1)  runs per connection count, the order of the servers
#                       reversed every other round
#   REFERENCE_BUILD  another build folder whose kalvex runs beside them
#                    (an earlier version, to compare with)
#   SERVER_CPUS      cores the servers run on (taskset list, say 0-1), wrk
#                    taking the others: on a machine where wrk and a server
#                    share every core, wrk is the bottleneck and every
#                    server measures alike
# Prints, per server and connection count: requests/s, p50 and p99 latency,
# requests that took over 2 s (wrk's timeouts), and the ratio kalvex/nginx.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?build folder}" && pwd); shift || true
counts=("$@"); [ ${#counts[@]} -gt 0 ] || counts=(256 32)
# The reference server is installed for this benchmark only: the package
# starts a system nginx on port 80, which the build and tests have no use for.
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] ||
  { echo "nginx is not installed: apt-get install nginx-light"; exit 1; }
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
work=$(mktemp -d)
kpid=""; npid=""; rpid=""
trap 'for p in $kpid $npid $rpid; do kill $p 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"' EXIT

# Pinned, each server gets the same cores and nginx a worker per core.
source "$root/bench/pinning.sh"
nginx_workers=auto
[ -z "${SERVER_CPUS:-}" ] || nginx_workers=$(taskset -c "$SERVER_CPUS" nproc)

kport=${KALVEX_PORT:-19100}
nport=${NGINX_PORT:-19101}
bash "$root/scripts/make-store-db" "$work/DADOS.FDB" >/dev/null
cp "$build/kalvex/kalvex" "$work/kalvex"
cat > "$work/ConfigAPI.ini" <<INI
[API]
dados=$kport
segredo=bench-secret-$$
banco=$work/DADOS.FDB
INI
"${on_server[@]}" "$work/kalvex" > "$work/kalvex.log" 2>&1 & kpid=$!
for _ in $(seq 100); do curl -s "http://127.0.0.1:$kport/teste" >/dev/null && break; sleep 0.1; done
rport=${REFERENCE_PORT:-19102}
if [ -n "${REFERENCE_BUILD:-}" ]; then
  mkdir -p "$work/ref"
  cp "$REFERENCE_BUILD/kalvex/kalvex" "$work/ref/kalvex"
  bash "$root/scripts/make-store-db" "$work/ref/DADOS.FDB" >/dev/null
  sed -e "s/^dados=.*/dados=$rport/" -e "s|^banco=.*|banco=$work/ref/DADOS.FDB|" "$work/ConfigAPI.ini" > "$work/ref/ConfigAPI.ini"
  "${on_server[@]}" "$work/ref/kalvex" > "$work/ref/kalvex.log" 2>&1 & rpid=$!
  for _ in $(seq 100); do curl -s "http://127.0.0.1:$rport/teste" >/dev/null && break; sleep 0.1; done
fi
page=$(curl -s "http://127.0.0.1:$kport/teste")

# nginx answers the very same bytes with the same content type.
mkdir -p "$work/nginx"
cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes $nginx_workers;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  keepalive_requests 100000;
  server {
    listen 127.0.0.1:$nport backlog=4096;
    location = /teste { default_type text/html; return 200 '$page'; }
  }
}
CONF
"${on_server[@]}" "$nginx_bin" -c "$work/nginx/nginx.conf" -p "$work/nginx" & npid=$!
for _ in $(seq 100); do curl -s "http://127.0.0.1:$nport/teste" >/dev/null && break; sleep 0.1; done

run() {  # name url connections -> "rps p50 p99 slow"
  local out
  local threads=${THREADS:-4}
  [ "$threads" -le "$3" ] || threads=$3  # wrk wants a connection per thread
  out=$("${on_load[@]}" wrk -t"$threads" -c"$3" -d"${DURATION:-10s}" --latency "$2" 2>&1)
  echo "$out" > "$work/$1-$3.txt"
  local rps p50 p99 slow
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p50=$(awk '$1 == "50%" {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  slow=$(grep -o 'timeout [0-9]*' <<<"$out" | awk '{print $2}' || true)
  echo "$rps ${p50:-?} ${p99:-?} ${slow:-0}"
}

printf '%-6s %-7s %12s %10s %10s %9s\n' conns server "requests/s" p50 p99 "over 2 s"
for c in "${counts[@]}"; do
  for round in $(seq "${ROUNDS:-1}"); do
    # Every other round runs the servers in the opposite order, so that none
    # always follows another on a machine whose load drifts.
    order=(nginx kalvex reference)
    [ $((round % 2)) -eq 1 ] || order=(reference kalvex nginx)
    for who in "${order[@]}"; do
      case $who in
        nginx) read -r nrps np50 np99 nslow < <(run nginx "http://127.0.0.1:$nport/teste" "$c") ;;
        kalvex) read -r krps kp50 kp99 kslow < <(run kalvex "http://127.0.0.1:$kport/teste" "$c") ;;
        reference) [ -z "$rpid" ] || read -r rrps rp50 rp99 rslow < <(run reference "http://127.0.0.1:$rport/teste" "$c") ;;
      esac
    done
    printf '%-6s %-7s %12s %10s %10s %9s\n' "$c" nginx "$nrps" "$np50" "$np99" "$nslow"
    printf '%-6s %-7s %12s %10s %10s %9s\n' "$c" kalvex "$krps" "$kp50" "$kp99" "$kslow"
    if [ -n "$rpid" ]; then
      printf '%-6s %-7s %12s %10s %10s %9s\n' "$c" before "$rrps" "$rp50" "$rp99" "$rslow"
      awk -v k="$rrps" -v n="$nrps" -v c="$c" 'BEGIN { printf "%-6s before  %12.2f\n", c, k / n }'
    fi
    awk -v k="$krps" -v n="$nrps" -v c="$c" 'BEGIN { printf "%-6s ratio   %12.2f\n", c, k / n }'
  done
done
