#!/usr/bin/env bash
# kalvex scaled out: GET "/produtos?limit=50" (a store of 5,000+ products)
# and POST "/venda", through nginx with packaging/nginx/kalvex.conf to one
# and to two kalvex instances, and straight to them, all over one private
# Firebird server (scripts/firebird-server), in one run, so the figures can
# be compared with each other.
#   bench/scale/run.sh BUILD_DIR
#   DURATION (default 10s), CONNECTIONS (default 32), ROUNDS (default 2:
#   each set-up is measured that many times, alternating with the others),
#   FORCED_WRITES=off drops the flush per page write (the default keeps the
#   database's own setting, on), ROUTES (default "/produtos?limit=50
#   /venda|venda/post_venda.lua": paths, each with a wrk script of bench/),
#   PAUSE (default 10: seconds between runs), TIMEOUT (default 60s: wrk gives up on an answer after it; kalvex keeps
#   working on a request its client gave up, and past 32 requests in progress
#   it refuses the next ones with 500 at once, so a short timeout under slow
#   postings turns into a storm of refusals).
# Prints one line per route, set-up and round: requests/s, p99 latency and
# non-2xx answers; "direct, 2 instances" is two wrk runs side by side, half
# the connections each, figures summed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx_bin" ] || { echo "nginx is not installed: apt-get install nginx-light"; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  bash "$root/scripts/firebird-server" stop "$work/fb" >/dev/null 2>&1 || true
  if [ -n "${KEEP:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

bash "$root/scripts/make-store-db" "$work/DADOS.FDB" >/dev/null
isql-fb -q -user SYSDBA "$work/DADOS.FDB" -i "$root/bench/registers/produtos_5000.sql" >/dev/null
if [ "${FORCED_WRITES:-on}" = "off" ]; then gfix -write async "$work/DADOS.FDB" -user SYSDBA; fi
bash "$root/scripts/firebird-server" start "$work/fb" >/dev/null
fbport=$(sed -n 's/^PORT=//p' "$work/fb/server.env")
fbpass=$(sed -n 's/^PASSWORD=//p' "$work/fb/server.env")

secret=bench-secret-$$
ports=()
for i in 1 2; do
  mkdir -p "$work/k$i"
  cp "$build/kalvex/kalvex" "$work/k$i/kalvex"
  port=$(free_port)
  ports+=("$port")
  (umask 077; printf '[API]\ndados=%s\nsegredo=%s\nbanco=127.0.0.1/%s:%s\nusuario=SYSDBA\nsenha=%s\n' \
    "$port" "$secret" "$fbport" "$work/DADOS.FDB" "$fbpass" > "$work/k$i/ConfigAPI.ini")
  "$work/k$i/kalvex" > "$work/k$i/out.log" 2>&1 & pids+=($!)
  for _ in $(seq 100); do curl -s "http://127.0.0.1:$port/teste" >/dev/null && break; sleep 0.1; done
done

# nginx with the shipped file, its ports changed; "one" keeps only the first
# instance.
start_nginx() {  # name, 1|2 instances; sets nginx_port
  local dir="$work/nginx-$1" port
  port=$(free_port)
  mkdir -p "$dir/logs"
  sed -e "s/127\.0\.0\.1:9001/127.0.0.1:${ports[0]}/" -e "s/127\.0\.0\.1:9002/127.0.0.1:${ports[1]}/" \
      -e "s/listen 9000;/listen 127.0.0.1:$port;/" "$root/packaging/nginx/kalvex.conf" > "$dir/kalvex.conf"
  [ "$2" = 2 ] || sed -i "/127\.0\.0\.1:${ports[1]}/d" "$dir/kalvex.conf"
  cat > "$dir/nginx.conf" <<CONF
$( [ "$(id -u)" = 0 ] && echo "user root;" )
daemon off;
worker_processes auto;
pid $dir/nginx.pid;
error_log $dir/logs/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $dir/body;
  proxy_temp_path $dir/proxy;
  fastcgi_temp_path $dir/fastcgi;
  uwsgi_temp_path $dir/uwsgi;
  scgi_temp_path $dir/scgi;
  include $dir/kalvex.conf;
}
CONF
  "$nginx_bin" -p "$dir" -c "$dir/nginx.conf" > "$dir/out.log" 2>&1 & pids+=($!)
  for _ in $(seq 100); do curl -s "http://127.0.0.1:$port/teste" >/dev/null && break; sleep 0.1; done
  nginx_port=$port
}
start_nginx one 1; proxy1=$nginx_port
start_nginx two 2; proxy2=$nginx_port

now=$(date +%s)
token=$(/usr/bin/python3 -c "import jwt,sys; print(jwt.encode({'iat':$now,'exp':$now+3600,'sub':'1'}, sys.argv[1], algorithm='HS256'))" "$secret")
connections=${CONNECTIONS:-32}

# wrk against each port given (connections split between them, side by side);
# prints requests/s summed, the worst p99 and non-2xx answers summed.
measure() {  # route|script, port...
  local r=$1; shift
  local path=${r%%|*} script="" n=$# i=0 files=()
  [ "$path" != "$r" ] && script="-s $root/bench/${r#*|}"
  # Requests a finished wrk run left in flight still count against the
  # instance's 32 in progress: let them end first.
  sleep "${PAUSE:-10}"
  local each=$(( connections / n ))
  for port in "$@"; do
    i=$((i + 1))
    wrk -t$(( each < 4 ? each : 4 )) -c"$each" -d"${DURATION:-10s}" --latency --timeout "${TIMEOUT:-60s}" $script \
      -H "Authorization: Bearer $token" "http://127.0.0.1:$port$path" > "$work/wrk.$i" 2>&1 &
    files+=("$work/wrk.$i")
  done
  wait_wrk
  if grep -q Non-2xx "${files[@]}"; then
    # One answer of the same kind, to say what went wrong.
    echo "    a failed answer looks like: $(curl -s -m 10 -w ' (%{http_code})' -H "Authorization: Bearer $token" \
      -H 'Content-Type: application/json' ${body:+-d "$body"} "http://127.0.0.1:$1$path" | head -c 300)"
  fi
  awk '/Requests\/sec/ {rps += $2} / 99%/ {v=$2; if (v ~ /ms$/) {sub(/ms$/,"",v); v=v/1000} else if (v ~ /us$/) {sub(/us$/,"",v); v=v/1000000} else {sub(/s$/,"",v)}; if (v > p99) p99 = v}
       /Non-2xx/ {bad += $NF} END {printf "%10.1f req/s  p99 %7.1f ms  non-2xx %d\n", rps, p99 * 1000, bad}' "${files[@]}"
}
wait_wrk() { while pgrep -P $$ -x wrk >/dev/null; do sleep 0.2; done; }

read -ra routes <<< "${ROUTES:-/produtos?limit=50 /venda|venda/post_venda.lua}"
for route in "${routes[@]}"; do
  body=""
  [ "${route%%|*}" != /venda ] || body='[{"CLIENTE":1,"SUBTOTAL":10,"DESCONTO":0,"DATA":"2024-03-15","USUARIO":"BENCH","itens":[{"NUMPRODUTO":"1","PRECO":10,"QUATIDADE":1}],"pagamentos":[{"FORMA_PGTO":"D","VALOR":10}],"parcelasaprazo":[],"supertef":[]}]'

  echo "== ${route%%|*} at $connections connections"
  for round in $(seq 1 "${ROUNDS:-2}"); do
    printf '  direct, 1 instance   (round %s) ' "$round"; measure "$route" "${ports[0]}"
    printf '  proxy,  1 instance   (round %s) ' "$round"; measure "$route" "$proxy1"
    printf '  direct, 2 instances  (round %s) ' "$round"; measure "$route" "${ports[0]}" "${ports[1]}"
    printf '  proxy,  2 instances  (round %s) ' "$round"; measure "$route" "$proxy2"
  done
done
