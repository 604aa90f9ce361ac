# Sourced by the benchmarks that run kalvex beside a private Firebird server:
# a work folder, and on exit the kalvex in $pid stopped, the server stopped
# and the folder removed. Needs $root (the repository).
work=$(mktemp -d)
pid=""
cleanup() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  wait 2>/dev/null || true
  bash "$root/scripts/firebird-server" stop "$work/server" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# Makes the server's root, port and password and leaves it stopped
# ("firebird-server run" starts it again); sets server_port and
# server_password.
prepare_server() {
  bash "$root/scripts/firebird-server" start "$work/server" >/dev/null
  bash "$root/scripts/firebird-server" stop "$work/server" >/dev/null
  server_port=$(sed -n 's/^PORT=//p' "$work/server/server.env")
  server_password=$(sed -n 's/^PASSWORD=//p' "$work/server/server.env")
}
