#!/usr/bin/env bash
# The demo: builds tallybridge and the simulator, starts the simulator with a
# generated organisation, shows the plan of a dry run, then runs tallybridge
# twice against it (the first run creates the Salesforce records, the second
# updates them), then shows the records the simulated organisation holds and
# the Teams summaries it received.
set -euo pipefail
cd "$(dirname "$0")/.."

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

# One line per step, with its time; a step's output is shown only when it fails.
steps=5
step() {
  local number=$1 text=$2 started=$SECONDS
  shift 2
  printf '[%d/%d] %s... ' "$number" "$steps" "$text"
  if ! "$@" >"$work/step.log" 2>&1; then
    echo "failed:"
    cat "$work/step.log"
    exit 1
  fi
  echo "done in $((SECONDS - started))s"
}

step 1 "packages: installing the Debian packages that are missing" scripts/deps.sh
# The simulator comes with the tests' option, which a build/ configured for the
# program alone has turned off. A unity build, as the test command's tree.
step 2 "configure: cmake in build/" cmake -S . -B build -G Ninja -DTALLYBRIDGE_TESTS=ON -DCMAKE_UNITY_BUILD=ON
# Only the program and the simulator, not the tests.
targets=(tallybridge tallybridge-sim)
count=$(ninja -C build -n "${targets[@]}" | sed -n 's|^\[1/\([0-9]*\)\].*|\1|p')
step 3 "build: tallybridge and the simulator, ${count:-0} targets" cmake --build build --target "${targets[@]}"

build/tallybridge-sim --folder "$work/sim" --customers 6 --seed 2024 \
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

# The simulator's CA is named in the environment: an SSL_CERT_FILE already set
# there (many systems set it to their own bundle) would win over the .env file.
tallybridge() { (cd "$work/run" && SSL_CERT_FILE="$work/sim/ca.pem" "$OLDPWD/build/tallybridge" "$@"); }

banner "tallybridge --dry-run: what the first run would write (nothing is sent)"
LOG_LEVEL=info tallybridge --dry-run="$work/plan.jsonl" | grep 'dry run:' || true
jq -r '[.action, .object, .externalId, (.fields.Quantite__c // .fields.Octets_utilise_s__c)] | @tsv' \
  "$work/plan.jsonl" | awk -F'\t' 'BEGIN { printf "%-7s %-30s %-38s %s\n", "action", "object", "external ID", "quantity/bytes" }
  { printf "%-7s %-30s %-38s %s\n", $1, $2, $3, $4 }'

for run in 1 2; do
  banner "[$((3 + run))/$steps] tallybridge run $run (stdout: leveled log at debug level, stderr: plain log)"
  status=0
  LOG_LEVEL=debug tallybridge || status=$?
  echo "-- exit status: $status"
done

kill "$sim_pid"
wait "$sim_pid" || true
sim_pid=""

banner "what the simulated Salesforce organisation and Teams channel hold now"
cat "$work/summary.txt"
