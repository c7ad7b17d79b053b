#!/usr/bin/env bash
# Installs what is missing, builds Tarnel and starts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
build="${TARNEL_BUILD_DIR:-$root/build}"
if [ -x "$build/tarnel" ]; then
  exec "$build/tarnel" "$@"
fi
exec "$build/tests/tarnel-probe" "$@"
