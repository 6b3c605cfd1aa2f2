# Sourced by scripts/demo and scripts/check-install: a collector on loopback with a throwaway
# certificate authority, and the environment a host needs to reach it.
#   start_loopback_collector <build folder> <work folder>
# sets collector, db and collector_pid, exports VEXORA_COLLECTOR_HOST and VEXORA_CA_FILE, and
# registers stop_loopback_collector to run at exit (it also removes the work folder).
start_loopback_collector() {
  local build=$1
  work=$2
  collector="$build/collector/vexora-collector"
  db="$work/collector.sqlite"
  collector_pid=""
  trap stop_loopback_collector EXIT
  "$build/tests/write_test_certificates" "$work/certs" >/dev/null
  "$collector" serve --db "$db" --cert "$work/certs/server.pem" --key "$work/certs/server-key.pem" \
    --address 127.0.0.1 --port 0 >"$work/collector.log" 2>&1 &
  collector_pid=$!
  for _ in $(seq 1 100); do
    grep -q '^listening on' "$work/collector.log" 2>/dev/null && break
    kill -0 "$collector_pid" 2>/dev/null || { cat "$work/collector.log"; return 1; }
    sleep 0.1
  done
  local port
  port=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/collector.log")
  [ -n "$port" ] || { echo "the collector did not start"; cat "$work/collector.log"; return 1; }
  export VEXORA_COLLECTOR_HOST="collector.localhost:$port"
  export VEXORA_CA_FILE="$work/certs/ca.pem"
}

stop_loopback_collector() {
  if [ -n "${collector_pid:-}" ]; then
    kill "$collector_pid" 2>/dev/null || true
    wait "$collector_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
