# Sourced by the scripts: run_step, which runs a long command with its output
# in a log and says what it does.
#
#   run_step LABEL LOG COMMAND [ARG...]
#
# prints "LABEL…" on standard error; on a terminal that line also shows the
# command's own progress (its last line of output: ninja's "[12/80] Building
# …", apt's "Unpacking …") until it ends. Then "LABEL: done in Ns", or, when
# the command fails, the log from ninja's first "FAILED:" (or the log's last
# lines), and the command's status is returned.

run_step() {
  local label=$1 log=$2 status=0 start=$SECONDS pid line width
  shift 2
  mkdir -p "$(dirname "$log")"
  "$@" >"$log" 2>&1 </dev/null &
  pid=$!
  # A command started in the background by a script ignores Ctrl-C.
  trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; exit 130' INT TERM
  if [[ -t 2 ]]; then
    width=$(( $(tput cols 2>/dev/null || echo 80) - ${#label} - 3 ))
    while kill -0 "$pid" 2>/dev/null; do
      line=$(tail -c 2000 "$log" | tr -d '\r' | sed '/^[[:space:]]*$/d' | tail -n 1)
      printf '\r\033[K%s… %s' "$label" "${line:0:$(( width > 10 ? width : 10 ))}" >&2
      sleep 0.25
    done
    printf '\r\033[K' >&2
  else
    printf '%s…\n' "$label" >&2
  fi
  wait "$pid" || status=$?
  trap - INT TERM
  if ((status != 0)); then
    printf '%s… failed (status %d); from %s:\n' "$label" "$status" "$log" >&2
    local first
    first=$(grep -n -m 1 '^FAILED: ' "$log" | cut -d: -f1)
    if [[ -n $first ]]; then
      tail -n "+$first" "$log" | head -n 80 >&2
    else
      tail -n 40 "$log" >&2
    fi
    return "$status"
  fi
  printf '%s: done in %ds\n' "$label" $((SECONDS - start)) >&2
}
