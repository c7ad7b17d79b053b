#!/usr/bin/env bash
# Installs what is missing, builds Tarnel and starts it: without arguments the
# desktop program (status item and main window); with arguments the command-line
# mode runs them (`bash scripts/run.sh list`).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
build="${TARNEL_BUILD_DIR:-$root/build}"
if [ $# -eq 0 ]; then
  exec "$build/tarnel"
fi
exec "$build/tarnel" --cli "$@"
