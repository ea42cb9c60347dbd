#!/usr/bin/env bash
# The demo: builds tallybridge and the simulator, starts the simulator with a
# generated organisation, runs tallybridge twice against it (the first run creates
# the Salesforce records, the second updates them), then shows the records the
# simulated organisation holds and the Teams summaries it received.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target tallybridge tallybridge-sim

work=$(mktemp -d /tmp/tallybridge-demo.XXXXXX)
mkdir -p "$work/run"
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

build/tallybridge-sim --folder "$work/sim" --customers 36 --seed 2024 \
  --state "$work/salesforce.json" --env-file "$work/run/.env" --summary "$work/summary.txt" \
  >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/run/.env" ] && break
  sleep 0.1
done
if [ ! -s "$work/run/.env" ]; then
  echo "the simulator did not start:" >&2
  cat "$work/sim.err" >&2
  exit 1
fi

banner() { printf '\n==== %s ====\n' "$1"; }

for run in 1 2; do
  banner "tallybridge run $run (stdout: leveled log, stderr: plain log)"
  status=0
  # The simulator's CA is named in the environment: an SSL_CERT_FILE already set
  # there (many systems set it to their own bundle) would win over the .env file.
  (cd "$work/run" && SSL_CERT_FILE="$work/sim/ca.pem" LOG_LEVEL=info "$OLDPWD/build/tallybridge") || status=$?
  echo "-- exit status: $status"
done

kill "$sim_pid"
wait "$sim_pid" || true
sim_pid=""

banner "what the simulated Salesforce organisation and Teams channel hold now"
cat "$work/summary.txt"
