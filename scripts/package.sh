#!/usr/bin/env bash
# Builds the Debian package: the program alone (no tests, no simulator), in
# release mode for the /usr prefix, then CPack's DEB generator with the runtime
# dependencies found by dpkg-shlibdeps. Prints the .deb's absolute path as its
# last line.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
build=${TALLYBRIDGE_PACKAGE_BUILD:-build-package}
cmake -S . -B "$build" -G Ninja -DTALLYBRIDGE_TESTS=OFF -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" --target tallybridge
rm -f "$build"/tallybridge_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/tallybridge_*.deb)
echo "$PWD/$deb"
