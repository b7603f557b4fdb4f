# Sourced by the scripts that check the installed and the Windows programs, running them against
# controller-sim on 127.0.0.1:11880. Not a command of its own.

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

sim_pid=""

# start_simulator LOG PROGRAM... [OPTIONS]: starts the simulator on 127.0.0.1:11880 and waits
# until it listens, as a controller or replaying a trace.
start_simulator() {
  local log=$1 i
  shift
  "$@" --address 127.0.0.1 --port 11880 >"$log" 2>&1 &
  sim_pid=$!
  for i in $(seq 300); do
    grep -q "listening on\|replaying" "$log" && return 0
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "controller-sim did not start:" >&2
  cat "$log" >&2
  return 1
}

# stop_simulator LOG: stops it as Ctrl+C would, so that it prints its summary and saves its
# flash; LOG.txt is the log without the CRs of Windows line ends.
stop_simulator() {
  local log=$1 i
  kill -INT "$sim_pid" 2>/dev/null || true
  for i in $(seq 100); do
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$sim_pid" 2>/dev/null && kill -KILL "$sim_pid"
  wait "$sim_pid" || true
  sim_pid=""
  tr -d '\r' <"$log" >"$log.txt"
}

# end_replay LOG: waits for a replaying simulator to end by itself (it does once the tool has
# been quiet for a moment) and returns its exit status; LOG.txt as stop_simulator leaves it.
end_replay() {
  local log=$1 i status=0
  for i in $(seq 600); do
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$sim_pid" 2>/dev/null && kill -KILL "$sim_pid"
  wait "$sim_pid" || status=$?
  sim_pid=""
  tr -d '\r' <"$log" >"$log.txt"
  return "$status"
}

# kill_simulator: for an exit trap.
kill_simulator() {
  [ -z "$sim_pid" ] || kill -KILL "$sim_pid" 2>/dev/null || true
}

# expect_answer LOG PROGRAM... [OPTIONS]: the simulator must answer a version command sent from
# here. Shows the simulator's log when it did not.
expect_answer() {
  local log=$1
  shift
  start_simulator "$log" "$@" || return 1
  printf ':e1\r' >/dev/udp/127.0.0.1/11880
  sleep 1
  stop_simulator "$log"
  grep -q "^summary: 1 datagrams received, 1 sent" "$log.txt" && return 0
  cat "$log.txt" >&2
  return 1
}
