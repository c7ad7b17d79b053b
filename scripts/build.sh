#!/usr/bin/env bash
# Configures and builds Tarnel into build/ (or $TARNEL_BUILD_DIR).
# TARNEL_SANITIZE=1 builds with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TARNEL_BUILD_DIR:-$root/build}"
sanitize=OFF
if [ "${TARNEL_SANITIZE:-0}" = "1" ]; then
  sanitize=ON
  build="${TARNEL_BUILD_DIR:-$root/build-sanitize}"
fi
cmake -S "$root" -B "$build" -G Ninja -DTARNEL_SANITIZE=$sanitize >/dev/null
cmake --build "$build" -j "$(nproc)"
