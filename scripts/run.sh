#!/usr/bin/env bash
# Installs what is missing, builds Tarnel and starts it. Until the desktop window
# is part of the build, that is the command-line mode: on a terminal, its browser
# of development servers; with arguments, a command (`bash scripts/run.sh list`).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
build="${TARNEL_BUILD_DIR:-$root/build}"
exec "$build/tarnel" --cli "$@"
