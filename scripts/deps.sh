#!/usr/bin/env bash
# Installs the Debian packages that Tarnel's build, tests and benchmarks need.
# Only what is missing is installed; when everything is there it prints nothing.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ mold pkg-config git ca-certificates
  # libraries
  qt6-base-dev qt6-svg-dev libsqlite3-dev nlohmann-json3-dev libfmt-dev
  libsystemd-dev libplist-dev libcurl4-openssl-dev libssl-dev libpulse-dev libxcb1-dev libxcb-render0-dev libxcb-present-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev fonts-dejavu-core
  python3 procps iproute2 iputils-ping systemd-journal-remote
)
if [ -f "$(dirname "$0")/deps.extra" ]; then
  # shellcheck disable=SC2207
  packages+=($(grep -v '^#' "$(dirname "$0")/deps.extra" || true))
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q >/dev/null
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
