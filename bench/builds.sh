# Sourced by the benchmarks that take each figure of several builds in turn
# with wrk: the build folders given as arguments (builds), the server pinned
# to SERVER_CPUS (default 0-1) and the load to LOAD_CPUS or the other cores
# (on_server, on_load), and the number of rounds (ROUNDS, default 3).
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [BUILD_DIR...]" >&2; exit 2; }
command -v wrk >/dev/null || { echo "wrk not found (apt-get install wrk)" >&2; exit 1; }
builds=()
for b in "$@"; do builds+=("$(cd "$b" && pwd)"); done

SERVER_CPUS=${SERVER_CPUS:-0-1}
source "$root/bench/pinning.sh"
[ -z "${LOAD_CPUS:-}" ] || on_load=(taskset -c "$LOAD_CPUS")
rounds=${ROUNDS:-3}
