# CI's steps: `step NAME COMMAND [ARG...]` runs the command in a subshell with
# errexit, prints its name first, and records its wall time and its CPU time
# (user+sys of every process it waited for). `step_start NAME COMMAND...` runs
# one beside the following steps, its output kept aside, and `step_join`
# waits for it, prints its output and records it the same way. A failed step
# ends CI with its status. The table of the steps run, and the machine's load,
# is printed when CI ends, whichever way it ends.
# shellcheck shell=bash

step_names=()
step_walls=()
step_cpus=()
step_results=()
steps_started=$(date +%s.%N)
steps_load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)

steps_times=$(mktemp)

# The children's user+sys seconds in the output of `times` kept in file $1.
times_children_cpu() {
  awk 'NR == 2 { n = 0
      for (i = 1; i <= 2; i++) { t = $i; m = t; sub(/m.*/, "", m); sub(/^[0-9]+m/, "", t); sub(/s$/, "", t); n += m * 60 + t }
      printf "%.1f", n }' "$1"
}

# CPU seconds used so far by the processes this shell waited for, into $1.
# (`times` must run in this shell itself: a subshell would report its own.)
children_cpu() {
  times >"$steps_times"
  printf -v "$1" '%s' "$(times_children_cpu "$steps_times")"
}

minutes() { awk -v t="$1" 'BEGIN { printf "%d:%04.1f", int(t / 60), t - 60 * int(t / 60) }'; }

step() {
  local name=$1 started cpu_before cpu_after status=0
  shift
  printf '\n==== %s ====\n' "$name"
  started=$(date +%s.%N)
  children_cpu cpu_before
  ( set -e; "$@" ) || status=$?
  children_cpu cpu_after
  if [ -z "$background_cpu" ]; then
    background_ended_cpu background_cpu
    if [ -n "$background_cpu" ]; then
      cpu_after=$(awk -v a="$cpu_after" -v b="$background_cpu" 'BEGIN { printf "%.1f", a - b }')
    fi
  fi
  step_names+=("$name")
  step_walls+=("$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')")
  step_cpus+=("$(awk -v a="$cpu_before" -v b="$cpu_after" 'BEGIN { printf "%.1f", b - a }')")
  if ((status)); then
    step_results+=("FAILED ($status)")
    exit "$status"
  fi
  step_results+=(ok)
}

# The step running beside the others: its name, start, process and output, and
# its CPU time, which it writes itself when it ends (this shell adds it to
# whichever step is running when it ends, which then gives it back).
background_name=""
background_started=""
background_pid=""
background_log=""
background_times=""
background_cpu=""

step_start() {
  background_name=$1
  shift
  printf '\n==== %s (started; its output follows when it ends) ====\n' "$background_name"
  background_started=$(date +%s.%N)
  background_log=$(mktemp)
  background_times=$(mktemp)
  background_cpu=""
  # A process group of its own, so that it can be ended whole.
  ( exec setsid bash -c 'status=0; "$@" || status=$?; times >"$0"; exit "$status"' "$background_times" "$@" ) \
    >"$background_log" 2>&1 &
  background_pid=$!
}

# The CPU seconds of the step beside the others, once it has ended, into $1.
background_ended_cpu() {
  printf -v "$1" '%s' ""
  if [ -n "$background_pid" ] && [ -s "$background_times" ] && ! kill -0 "$background_pid" 2>/dev/null; then
    printf -v "$1" '%s' "$(times_children_cpu "$background_times")"
  fi
}

step_join() {
  local status=0
  wait "$background_pid" || status=$?
  if [ -z "$background_cpu" ]; then background_ended_cpu background_cpu; fi
  background_pid=""
  printf '\n==== %s ====\n' "$background_name"
  cat "$background_log"
  rm -f "$background_log" "$background_times"
  step_names+=("$background_name")
  step_walls+=("$(awk -v a="$background_started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')")
  step_cpus+=("${background_cpu:-0}")
  if ((status)); then
    step_results+=("FAILED ($status)")
    exit "$status"
  fi
  step_results+=(ok)
}

print_steps() {
  local i total_cpu=0 wall
  if [ -n "$background_pid" ]; then
    # CI ends early: the step beside it ends too, and shows what it had done.
    kill -TERM -- "-$background_pid" 2>/dev/null || true
    wait "$background_pid" 2>/dev/null || true
    printf '\n==== %s (stopped) ====\n' "$background_name"
    tail -n 50 "$background_log"
    rm -f "$background_log" "$background_times"
  fi
  wall=$(awk -v a="$steps_started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  printf '\n%-46s %10s %12s  %s\n' "step" "wall" "CPU" "result"
  for i in "${!step_names[@]}"; do
    printf '%-46s %10s %12s  %s\n' "${step_names[i]}" "$(minutes "${step_walls[i]}")" \
      "$(minutes "${step_cpus[i]}")" "${step_results[i]}"
    total_cpu=$(awk -v a="$total_cpu" -v b="${step_cpus[i]}" 'BEGIN { printf "%.1f", a + b }')
  done
  printf '%-46s %10s %12s\n' "total" "$(minutes "$wall")" "$(minutes "$total_cpu")"
  rm -f "$steps_times"
  printf 'CPU is user+sys of all processes of a step; %s processors; load average %s at the start, %s at the end\n' \
    "$(nproc)" "$steps_load_at_start" "$(cut -d' ' -f1-3 /proc/loadavg)"
}
trap print_steps EXIT
