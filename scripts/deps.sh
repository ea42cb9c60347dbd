#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests, the simulator, the
# package and its test (dpkg-dev: dpkg-shlibdeps; file: CPack's DEB generator;
# systemd: systemd-analyze; lintian) and the demo (jq) need, on a Debian 12
# system as small as a minbase one, and any further packages named as arguments
# (scripts/fuzz.sh adds clang and its fuzzing runtime). Idempotent: runs apt-get
# only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libpugixml-dev libfmt-dev
  libgtest-dev libgmock-dev
  libcpp-httplib-dev zlib1g-dev libbrotli-dev openssl ca-certificates
  dpkg-dev file systemd lintian jq
  "$@"
)

"$(dirname "$0")/apt-install.sh" "${packages[@]}"
