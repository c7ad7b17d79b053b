#!/usr/bin/env bash
# Times `tarnel --cli list --json` beside `ss -ltnp` and `lsof -iTCP -sTCP:LISTEN -nP`
# with 2,000 extra processes running. Usage: bench/cli-list-vs-ss.sh [build folder] [runs]
set -euo pipefail
build="${1:-$(cd "$(dirname "$0")/.." && pwd)/build}"
runs="${2:-10}"
extra=2000
pids=()
cleanup() { [ ${#pids[@]} -gt 0 ] && kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null || true; }
trap cleanup EXIT
# Started from /, outside any project folder, as most processes on a machine are.
cd /
for _ in $(seq "$extra"); do sleep 600 & pids+=($!); done
cd - >/dev/null
echo "processes now: $(ls -d /proc/[0-9]* | wc -l)"

# Median wall time in milliseconds of a command, output discarded.
median_ms() {
  local times=()
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.1f", m/1000}'
}

tarnel_ms=$(median_ms "$build/tarnel" --cli list --json)
ss_ms=$(median_ms ss -ltnp)
lsof_ms=$(median_ms lsof -iTCP -sTCP:LISTEN -nP)
printf 'tarnel --cli list --json  %8.1f ms wall, %8.1f ms without the 600 ms warm-up\n' "$tarnel_ms" \
  "$(echo "$tarnel_ms - 600" | bc)"
printf 'ss -ltnp                  %8.1f ms\n' "$ss_ms"
printf 'lsof -iTCP -sTCP:LISTEN   %8.1f ms\n' "$lsof_ms"
