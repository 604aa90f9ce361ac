# Sourced by the benchmarks that pin the server to some cores and the load
# to the others. With SERVER_CPUS (a taskset list, say 0-1) set, on_server
# and on_load are the taskset prefixes of the two sides; without it both are
# empty and everything shares every core.
on_server=(); on_load=()
if [ -n "${SERVER_CPUS:-}" ]; then
  on_server=(taskset -c "$SERVER_CPUS")
  load_cpus=$(python3 -c '
import sys
def cpus(t):
    out = set()
    for part in t.split(","):
        a, _, b = part.partition("-")
        out.update(range(int(a), int(b or a) + 1))
    return out
print(",".join(map(str, sorted(cpus(sys.argv[1]) - cpus(sys.argv[2])))))' "$(taskset -pc $$ | sed 's/.*: //')" "$SERVER_CPUS")
  [ -n "$load_cpus" ] || { echo "SERVER_CPUS leaves no core for the load" >&2; exit 1; }
  on_load=(taskset -c "$load_cpus")
fi
