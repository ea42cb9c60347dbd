#!/usr/bin/env bash
# The test command: installs dependencies, builds the Debian package, then
# configures, builds and runs every test; the package's test takes the package
# just built. The tree is a unity build, which compiles it in about half the
# time; the package's build compiles each of the program's sources alone.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
package_log=$(mktemp)
trap 'rm -f "$package_log"' EXIT
scripts/package.sh | tee "$package_log"
package=$(tail -n 1 "$package_log")
# The tests are switched on even in a build/ configured for the program alone,
# and a tree with no test fails instead of passing on nothing.
cmake -S . -B build -G Ninja -DTALLYBRIDGE_TESTS=ON -DCMAKE_UNITY_BUILD=ON
cmake --build build
TALLYBRIDGE_PACKAGE=$package ctest --test-dir build --output-on-failure --no-tests=error -j2
