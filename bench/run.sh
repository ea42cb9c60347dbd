#!/usr/bin/env bash
# The benchmark: one run of an optimised tallybridge against the simulator with a
# generated organisation and injected latency, measured against the run's lower
# bound (its critical path at that latency); or, with --series, CPU time and peak
# memory over several organisation sizes; or, with --compare, the write modes
# side by side. See bench/README.md.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
bench="$repo/bench"
build="$repo/build-bench"

customers=2000
latency_ms=20
connection_latency_ms=40
seed=1
series=""
floor=""
floor_batches=400
series_latency_ms=1
series_sizes="500 2000 10000"
build_first=1
keep=""
program=""
write_mode=""
skip_unchanged=""
second_run=""
compare=""
compare_sizes="2000 10000"
compare_latencies="20 100"

usage() {
  cat <<EOF
usage: bench/run.sh [options]
  --customers N              generated customers (default $customers)
  --latency-ms L             injected delay per request (default $latency_ms)
  --connection-latency-ms C  injected delay per new connection (default $connection_latency_ms)
  --seed S                   generator seed (default $seed)
  --series                   CPU time and peak memory for $series_sizes customers
  --series-latency-ms L      per-request and per-connection delay of the series (default $series_latency_ms)
  --floor                    CPU per request of a bare libcurl client, five threads against one multi handle
  --no-build                 use build-bench as it is
  --keep                     keep the run folder (logs, simulator report) and print its path
  --program PATH             measure this tallybridge binary (to compare a change) instead of build-bench's
  --write-mode MODE          run with SALESFORCE_WRITE_MODE=MODE (single or collections)
  --skip-unchanged           run with SALESFORCE_SKIP_UNCHANGED=true, measuring a second run over an unchanged console
  --second-run               measure the second of two runs over an unchanged console (the catalogue then holds
                             every customer), as --skip-unchanged does, without skipping
  --compare                  single, collections, and collections skipping unchanged records (second run), with
                             single mode's second run as the baseline of the last, at
                             $compare_sizes customers and $compare_latencies ms per request and per new connection
EOF
}

while (($#)); do
  case "$1" in
    --customers) customers=$2; shift 2 ;;
    --latency-ms) latency_ms=$2; shift 2 ;;
    --connection-latency-ms) connection_latency_ms=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --series) series=1; shift ;;
    --floor) floor=1; shift ;;
    --series-latency-ms) series_latency_ms=$2; shift 2 ;;
    --no-build) build_first=""; shift ;;
    --keep) keep=1; shift ;;
    --program) program=$(realpath "$2"); shift 2 ;;
    --write-mode) write_mode=$2; shift 2 ;;
    --skip-unchanged) skip_unchanged=1; shift ;;
    --second-run) second_run=1; shift ;;
    --compare) compare=1; shift ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done

# GNU time measures the program; jq reads the simulator's report.
ensure_tools() {
  local missing=()
  [[ -x /usr/bin/time ]] || missing+=(time)
  command -v jq >/dev/null || missing+=(jq)
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}" >&2
    local sudo_cmd=()
    if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get update -q >&2
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
  fi
}

build_binaries() {
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target tallybridge tallybridge-sim tallybridge-floor -j2
}

sim_pid=""
stop_simulator() {
  if [[ -n $sim_pid ]]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
  fi
}
trap stop_simulator EXIT

# measure_run DIR CUSTOMERS L C [MODE SKIP]: runs the simulator and tallybridge
# once, with SALESFORCE_WRITE_MODE=MODE and SALESFORCE_SKIP_UNCHANGED=SKIP when
# given (default: --write-mode, --skip-unchanged); leaves DIR/report.json (the
# simulator's report), DIR/time.txt ("wall user sys rss_kib") and DIR/run.log (the
# program's output). With skip-unchanged, the organisation is kept in
# DIR/state.json and the run measured is the second over the same console.
measure_run() {
  local dir=$1 size=$2 l=$3 c=$4 mode=${5-$write_mode} skip=${6-$skip_unchanged} second=${7-$second_run}
  if [[ -n $skip ]]; then
    run_once "$dir/first" "$size" "$l" "$c" "$mode" true "$dir/state.json"
    run_once "$dir" "$size" "$l" "$c" "$mode" true "$dir/state.json"
  elif [[ -n $second ]]; then
    run_once "$dir/first" "$size" "$l" "$c" "$mode" "" "$dir/state.json"
    run_once "$dir" "$size" "$l" "$c" "$mode" "" "$dir/state.json"
  else
    run_once "$dir" "$size" "$l" "$c" "$mode" "" ""
  fi
}

# run_once DIR CUSTOMERS L C MODE SKIP STATE: one simulator, one run.
run_once() {
  local dir=$1 size=$2 l=$3 c=$4 mode=$5 skip=$6 state=$7
  local state_args=()
  [[ -n $state ]] && state_args=(--state "$state" --save-at-exit)
  mkdir -p "$dir/run"
  "$build/tallybridge-sim" --folder "$dir/sim" --customers "$size" --seed "$seed" --seed-catalogue \
    --page-size 2000 --latency-ms "$l" --connection-latency-ms "$c" "${state_args[@]}" \
    --env-file "$dir/sim.env" --report "$dir/report.json" >"$dir/sim.out" 2>"$dir/sim.err" &
  sim_pid=$!
  # The environment is printed once the listeners are up (the file is written first).
  local waited=0
  until [[ -s $dir/sim.out ]]; do
    if ! kill -0 "$sim_pid" 2>/dev/null; then
      echo "bench: the simulator ended at start:" >&2; cat "$dir/sim.err" >&2; exit 1
    fi
    ((waited++ < 600)) || { echo "bench: the simulator did not start" >&2; exit 1; }
    sleep 0.1
  done

  local status=0
  (
    cd "$dir/run"
    set -a; source "$dir/sim.env"; set +a
    export LOG_LEVEL=info
    if [[ -n $mode ]]; then export SALESFORCE_WRITE_MODE=$mode; fi
    if [[ -n $skip ]]; then export SALESFORCE_SKIP_UNCHANGED=$skip; fi
    exec /usr/bin/time -f "%e %U %S %M" -o "$dir/time.txt" "${program:-$build/tallybridge}"
  ) >"$dir/run.log" 2>&1 || status=$?
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "bench: the simulator ended before the program did (stopped from outside?); run again" >&2
    exit 1
  fi
  stop_simulator
  if ((status != 0)); then
    echo "bench: tallybridge ended with status $status; its last lines:" >&2
    tail -n 20 "$dir/run.log" >&2
    exit 1
  fi
  [[ -s $dir/report.json ]] || { echo "bench: the simulator wrote no report" >&2; exit 1; }
}

# The figures of one run, as "name=value" lines, from the report and time.txt.
figures() {
  local dir=$1 l=$2 c=$3
  read -r wall user sys rss_kib <"$dir/time.txt"
  jq -r --argjson l "$l" --argjson c "$c" --argjson page 2000 \
     --argjson wall "$wall" --argjson user "$user" --argjson sys "$sys" --argjson rss "$rss_kib" \
     -f "$bench/figures.jq" "$dir/report.json"
}

run_folder() {
  local dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/tallybridge-bench-XXXXXX")
  echo "$dir"
}

single_run() {
  local dir
  dir=$(run_folder)
  echo "bench: $customers customers, latency ${latency_ms} ms per request, ${connection_latency_ms} ms per new connection${write_mode:+, write mode $write_mode}${skip_unchanged:+, second run skipping unchanged records}${second_run:+, second run}" >&2
  measure_run "$dir" "$customers" "$latency_ms" "$connection_latency_ms"
  figures "$dir" "$latency_ms" "$connection_latency_ms" | awk -f "$bench/table.awk"
  if [[ -n $keep ]]; then echo "run folder: $dir" >&2; else rm -rf "$dir"; fi
}

scale_series() {
  echo "bench: series over $series_sizes customers, latency ${series_latency_ms} ms per request and per new connection" >&2
  local size dir lines=()
  for size in $series_sizes; do
    dir=$(run_folder)
    measure_run "$dir" "$size" "$series_latency_ms" "$series_latency_ms"
    lines+=("customers=$size $(figures "$dir" "$series_latency_ms" "$series_latency_ms" | grep -v '^request ' | tr '\t\n' '= ')")
    if [[ -n $keep ]]; then echo "run folder ($size): $dir" >&2; else rm -rf "$dir"; fi
  done
  printf '%s\n' "${lines[@]}" | awk -f "$bench/series.awk"
}

# The write modes side by side: for each size and latency (per request and per
# new connection alike), single, collections, and collections skipping unchanged
# records on a second run over the same console.
compare_modes() {
  echo "bench: write modes at $compare_sizes customers, $compare_latencies ms per request and per new connection" >&2
  local size l variant dir lines=()
  for size in $compare_sizes; do
    for l in $compare_latencies; do
      for variant in single collections single-2nd collections+skip; do
        dir=$(run_folder)
        echo "bench: $size customers, $l ms, $variant" >&2
        case $variant in
          single) measure_run "$dir" "$size" "$l" "$l" single "" "" ;;
          collections) measure_run "$dir" "$size" "$l" "$l" collections "" "" ;;
          single-2nd) measure_run "$dir" "$size" "$l" "$l" single "" 1 ;;
          collections+skip) measure_run "$dir" "$size" "$l" "$l" collections 1 "" ;;
        esac
        lines+=("customers=$size latency_ms=$l variant=$variant $(figures "$dir" "$l" "$l" | grep -v '^request ' | tr '\t\n' '= ')")
        if [[ -n $keep ]]; then echo "run folder: $dir" >&2; else rm -rf "$dir"; fi
      done
    done
  done
  printf '%s\n' "${lines[@]}" | awk -f "$bench/compare.awk"
}

# The same small PATCH as the program's updates, sent by a bare libcurl client to
# the simulated organisation (which answers 401: no session is opened), in both
# shapes, twice, alternating.
floor_run() {
  local dir
  dir=$(run_folder)
  echo "bench: libcurl floor, $((floor_batches * 5)) requests per shape, latency ${latency_ms} ms per request, ${connection_latency_ms} ms per new connection" >&2
  "$build/tallybridge-sim" --folder "$dir/sim" --customers 10 --seed "$seed" \
    --latency-ms "$latency_ms" --connection-latency-ms "$connection_latency_ms" \
    --env-file "$dir/sim.env" >"$dir/sim.out" 2>"$dir/sim.err" &
  sim_pid=$!
  local waited=0
  until [[ -s $dir/sim.out ]]; do
    ((waited++ < 600)) || { echo "bench: the simulator did not start" >&2; exit 1; }
    sleep 0.1
  done
  local url shape round
  url=$(set -a; source "$dir/sim.env"; echo "$SALESFORCE_LOGIN_URL")/services/data/v52.0/sobjects/Veeam_Software__c/a0X000000000001AAA
  for round in 1 2; do
    for shape in threads multi; do
      (set -a; source "$dir/sim.env"; exec "$build/tallybridge-floor" "$url" floor-token "$floor_batches" "$shape")
    done
  done
  stop_simulator
  rm -rf "$dir"
}

ensure_tools
if [[ -n $build_first ]]; then build_binaries >&2; fi
if [[ -n $floor ]]; then floor_run; elif [[ -n $series ]]; then scale_series; elif [[ -n $compare ]]; then compare_modes; else single_run; fi
