#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang++, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/, then runs each one (or the targets
# named) for SECONDS (default 10) from its seed corpus and prints its executions. Inputs found on
# the way go to build-fuzz/fuzz-corpus/<target>/, crashing inputs and logs to
# build-fuzz/fuzz-crashes/ and build-fuzz/fuzz-logs/. Ends with status 1 when a
# target crashed, leaked, timed out or ran out of memory.
#   scripts/fuzz.sh [SECONDS [TARGET...]]     e.g. scripts/fuzz.sh 60 dotenv url
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-10}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/fuzz.sh [SECONDS [TARGET...]]" >&2
  exit 2
fi
shift $(($# > 0 ? 1 : 0))

scripts/deps.sh clang libclang-rt-14-dev
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTALLYBRIDGE_FUZZ=ON
cmake --build build-fuzz --target fuzzers

binaries=()
if (($#)); then
  for name in "$@"; do
    if [ ! -x "build-fuzz/fuzz/fuzz_$name" ]; then
      echo "no fuzz target $name" >&2
      exit 2
    fi
    binaries+=("build-fuzz/fuzz/fuzz_$name")
  done
else
  for source in fuzz/*_fuzzer.cpp; do
    name=${source#fuzz/}
    binaries+=("build-fuzz/fuzz/fuzz_${name%_fuzzer.cpp}")
  done
fi

mkdir -p build-fuzz/fuzz-corpus build-fuzz/fuzz-crashes build-fuzz/fuzz-logs
failed=()
for binary in "${binaries[@]}"; do
  name=${binary##*/fuzz_}
  log=build-fuzz/fuzz-logs/$name.log
  mkdir -p "build-fuzz/fuzz-corpus/$name"
  # Only the first corpus folder is written to: the seeds in fuzz/corpus stay as
  # they are. The program's own log lines are silenced (-close_fd_mask); the
  # fuzzer's report still reaches the log.
  status=0
  "$binary" -max_total_time="$seconds" -timeout=10 -close_fd_mask=3 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/fuzz-crashes/$name-" \
    "build-fuzz/fuzz-corpus/$name" "fuzz/corpus/$name" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if ((status == 0)); then
    printf '%-24s %12s executions in %ss\n' "$name" "${runs:-?}" "$seconds"
  else
    printf '%-24s FAILED (status %d), see %s\n' "$name" "$status" "$log"
    grep -m 3 -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | sed 's/^/    /' || true
    failed+=("$name")
  fi
done

if ((${#failed[@]})); then
  echo "fuzz targets that failed: ${failed[*]}"
  exit 1
fi
