# Sourced by the set-up and test scripts. `step NAME HINT` names the work under way; a command that
# fails and ends the script prints the step, the command, its line and the hint, instead of a bare exit.
# The sourcing script sets steps_prefix (the word its messages start with) before sourcing.
step_name="start"
step_hint=""
step_started=$SECONDS

step() {
  step_name=$1
  step_hint=${2:-}
  step_started=$SECONDS
}

# Seconds since the current step began.
step_seconds() { echo $((SECONDS - step_started)); }

steps_on_error() {
  local status=$1 line=$2 cmd=$3 file=$4
  # Subshells end with the status; the script itself reports, with the whole command line.
  [ "$BASH_SUBSHELL" -eq 0 ] || return 0
  printf '%s: error: step "%s" failed: `%s` exited with status %s (%s, line %s)\n' \
    "$steps_prefix" "$step_name" "$cmd" "$status" "${file##*/}" "$line" >&2
  [ -z "$step_hint" ] || printf '%s: hint: %s\n' "$steps_prefix" "$step_hint" >&2
  exit "$status"
}

set -E
trap 'steps_on_error $? $LINENO "$BASH_COMMAND" "${BASH_SOURCE[0]:-$0}"' ERR

# with_heartbeat LABEL LOG CMD...: runs CMD with its output in LOG and says every 30 seconds that
# LABEL is still under way, so a long quiet step is not mistaken for a hang.
with_heartbeat() {
  local label=$1 log=$2 t0=$SECONDS hb rc=0
  shift 2
  # The sleep dies with the loop: left running, it would hold the caller's open files (a lock) for
  # up to 30 seconds after the script ended.
  ( s=
    trap '[ -z "$s" ] || kill "$s" 2>/dev/null; exit 0' TERM
    while :; do
      sleep 30 & s=$!
      wait "$s"
      kill -0 $$ 2>/dev/null || exit 0
      printf '%s: ... still %s (%s s)\n' "$steps_prefix" "$label" $((SECONDS - t0))
    done ) &
  hb=$!
  "$@" >"$log" 2>&1 || rc=$?
  kill "$hb" 2>/dev/null || true
  wait "$hb" 2>/dev/null || true
  return $rc
}
