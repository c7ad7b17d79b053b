#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
build="${TARNEL_BUILD_DIR:-$root/build}"
[ "${TARNEL_SANITIZE:-0}" = "1" ] && build="${TARNEL_BUILD_DIR:-$root/build-sanitize}"
# Without a session's runtime folder the tests get one of their own, removed at the end.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR="$(mktemp -d)"
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi
export XDG_RUNTIME_DIR
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600
