#!/usr/bin/env bash
# The management panel and the finance reports on a store of three busy
# years (carga.sql, ten times the sales of the earlier load), two kalvex
# builds side by side on copies of one store: each route at 1 and at 8
# connections, the builds taking turns round after round, so that a machine
# shared with other work slows both alike.
#   bench/finance/run.sh NEW_BUILD [OLD_BUILD]
#   ESCALA     store size, in units of 20,000 sales (default 10)
#   STALE=1    keep the index statistics of empty tables, as a store whose
#              indexes were made before its data and never measured again
#              (default: measured, as after a backup and restore)
#   DURATION   of one wrk run at 1 connection (default 6s), DURATION8 at 8
#              (default 15s, longer for a route whose answers take seconds
#              alone: twelve times its slowest median at 1 connection, as
#              eight of them at once may each take several times as long);
#              ROUNDS per build (default 2)
#   ROUTES     space-separated routes instead of the default list
#   PORT       first of the two ports (default 19100)
# First checks that both builds answer every route alike, then prints one
# line per route and connection count: the p50 latency of each
# round of each build, their medians and requests per second.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
builds=("$(cd "${1:?new build folder}" && pwd)")
names=(new)
if [ -n "${2:-}" ]; then builds+=("$(cd "$2" && pwd)"); names+=(old); fi
for b in "${builds[@]}"; do [ -x "$b/kalvex/kalvex" ] || { echo "no kalvex in $b" >&2; exit 1; }; done
command -v wrk >/dev/null || { echo "wrk not found (scripts/install-deps installs it)" >&2; exit 1; }

work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"' EXIT

# The last whole month and the same month a year earlier both hold sales.
mes=$(date -d "$(date +%Y-%m-01) -1 month" +%d/%m/%Y)
fim=$(date -d "$(date +%Y-%m-01) -1 day" +%d/%m/%Y)
default_routes="/dashboard /dashboard?datainicial=$mes&datafinal=$fim /clientesafastados /clientes/0/financeiro
/contasapagardetalhada?limit=50 /contasapagarporfornecedor /contasapagarpormes
/contasareceberdetalhada?limit=50 /contasareceberporcliente /contasareceberpormes
/despesadetalhada?limit=50 /despesaporcentro /despesaporfornecedor /despesaportipo
/caixadetalhado?limit=50 /caixaadmdetalhado?limit=50"
IFS=$' \n' read -r -d '' -a routes <<< "${ROUTES:-$default_routes}" || true

echo "building the store (ESCALA=${ESCALA:-10}, statistics $([ -n "${STALE:-}" ] && echo stale || echo measured))..." >&2
bash "$root/scripts/make-store-db" "$work/base.fdb" >/dev/null
sed "s/DECLARE escala INTEGER = 10;/DECLARE escala INTEGER = ${ESCALA:-10};/" "$here/carga.sql" > "$work/carga.sql"
isql-fb -q -user SYSDBA "$work/base.fdb" -i "$work/carga.sql" >/dev/null
[ -n "${STALE:-}" ] || isql-fb -q -user SYSDBA "$work/base.fdb" -i "$here/estatisticas.sql" >/dev/null

port0=${PORT:-19100}
tokens=()
for i in "${!builds[@]}"; do
  d="$work/${names[$i]}"; mkdir -p "$d"
  cp "$work/base.fdb" "$d/DADOS.FDB"
  cp "${builds[$i]}/kalvex/kalvex" "$d/kalvex"
  port=$((port0 + i)); secret=bench-secret-$$-$i
  printf '[API]\ndados=%s\nsegredo=%s\nbanco=%s\n' "$port" "$secret" "$d/DADOS.FDB" > "$d/ConfigAPI.ini"
  "$d/kalvex" > "$d/out.log" 2>&1 & pids+=($!)
  for _ in $(seq 100); do curl -s "http://127.0.0.1:$port/teste" >/dev/null && break; sleep 0.1; done
  now=$(date +%s)
  tokens+=("$(/usr/bin/python3 -c "import jwt,sys; print(jwt.encode({'iat':$now,'exp':$now+36000,'sub':'1'}, sys.argv[1], algorithm='HS256'))" "$secret")")
done

# wrk's p50 in milliseconds, and its requests per second.
p50() { if ! grep -q "requests in" "$1" || grep -q "^  0 requests in" "$1"; then echo "-"; return; fi
        awk '$1=="50%"{v=$2; u=v; gsub(/[0-9.]/,"",u); sub(/[a-z]+$/,"",v);
          f=(u=="us")?0.001:(u=="ms")?1:(u=="s")?1000:(u=="m")?60000:1; printf "%.2f", v*f}' "$1"; }
rps() { awk '/^Requests\/sec:/{printf "%.1f", $2}' "$1"; }
median() { tr ' ' '\n' | { grep -v '^-*$' || true; } | sort -g | awk '{a[NR]=$1} END{if(NR==0)print "-"; else if(NR%2)print a[(NR+1)/2]; else printf "%.2f\n",(a[NR/2]+a[NR/2+1])/2}'; }

# Both builds must give the same answer on the same store, byte for byte.
if [ ${#builds[@]} -eq 2 ]; then
  for r in "${routes[@]}"; do
    for i in 0 1; do
      curl -s --max-time 300 -H "Authorization: Bearer ${tokens[$i]}" "http://127.0.0.1:$((port0 + i))$r" > "$work/answer.$i"
    done
    if cmp -s "$work/answer.0" "$work/answer.1"; then echo "same answer: $r" >&2
    else echo "DIFFERENT ANSWERS: $r" >&2; fi
  done
fi

rounds=${ROUNDS:-2}
printf '%-62s %5s' "route" "conn"
for n in "${names[@]}"; do printf ' | %-24s %8s %7s' "$n p50 ms (rounds)" "median" "req/s"; done
echo
# One connection first; at 8 a run lasts long enough for answers that take
# several times as long as alone to finish a few times over.
slowest=0
for r in "${routes[@]}"; do
  for c in 1 8; do
    threads=$(( c < 4 ? c : 4 ))
    duration=${DURATION:-6s}
    if [ "$c" -eq 8 ]; then
      d8=${DURATION8:-15s}; d8=${d8%s}
      want=$(( (slowest * 12 + 999) / 1000 ))
      duration=$(( want > d8 ? want : d8 ))s
    fi
    declare -A lat=() thr=()
    for k in $(seq "$rounds"); do
      order=("${!builds[@]}")
      # Alternate which build goes first.
      if [ $((k % 2)) -eq 0 ] && [ ${#order[@]} -eq 2 ]; then order=(1 0); fi
      for i in "${order[@]}"; do
        out="$work/wrk.out"
        wrk -t$threads -c$c -d"$duration" --latency --timeout 120s \
          -H "Authorization: Bearer ${tokens[$i]}" "http://127.0.0.1:$((port0 + i))$r" > "$out" 2>&1 || true
        if grep -q "Non-2xx" "$out"; then echo "non-2xx answers from ${names[$i]} on $r" >&2; fi
        lat[$i]="${lat[$i]:-} $(p50 "$out")"; thr[$i]="${thr[$i]:-} $(rps "$out")"
      done
    done
    printf '%-62s %5s' "$r" "$c"
    slowest=0
    for i in "${!builds[@]}"; do
      m=$(echo ${lat[$i]} | median)
      printf ' | %-24s %8s %7s' "${lat[$i]# }" "$m" "$(echo ${thr[$i]} | median)"
      if [ "$m" != "-" ] && [ "${m%.*}" -gt "$slowest" ]; then slowest=${m%.*}; fi
    done
    echo
    unset lat thr
  done
done
