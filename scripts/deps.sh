#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests, the simulator, the
# package (dpkg-dev: dpkg-shlibdeps; systemd: systemd-analyze) and the demo (jq)
# need, and any further packages named as arguments (scripts/fuzz.sh adds clang
# and its fuzzing runtime). Idempotent: runs apt-get only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libpugixml-dev libfmt-dev
  libgtest-dev libgmock-dev
  libcpp-httplib-dev zlib1g-dev libbrotli-dev openssl ca-certificates
  dpkg-dev systemd jq
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
