#!/usr/bin/env bash
# Times `tarnel --cli list --json` beside `ss -ltnp` and `lsof -iTCP -sTCP:LISTEN -nP`
# with 2,000 extra processes running and SERVERS dev servers (20 by default) for them all
# to list: `python3 -m http.server` on loopback, each in a project folder of its own (a
# package.json with a dev script, in the build folder), started here and stopped at the end. The list is checked
# to hold every one of them before the timing starts.
# Usage: [SERVERS=n] bench/cli-list-vs-ss.sh [build folder] [runs]
set -euo pipefail
build="${1:-$(cd "$(dirname "$0")/.." && pwd)/build}"
runs="${2:-10}"
extra=2000
servers="${SERVERS:-20}"
pids=()
# Not under /tmp: a temporary folder is never taken for a project.
projects="$(mktemp -d "$(cd "$build" && pwd)/bench-projects.XXXXXX")"
cleanup() { [ ${#pids[@]} -gt 0 ] && kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$projects"; }
trap cleanup EXIT
# Free loopback ports, one per server, where dev servers listen (below the ephemeral range).
mapfile -t ports < <(python3 -c '
import socket, sys
wanted, port = int(sys.argv[1]), 18000
while wanted and port < 30000:
    with socket.socket() as probe:
        try:
            probe.bind(("127.0.0.1", port))
            print(port)
            wanted -= 1
        except OSError:
            pass
    port += 1' "$servers")
for port in "${ports[@]}"; do
  folder="$projects/site-$port"
  mkdir -p "$folder"
  printf '{"name": "site-%s", "scripts": {"dev": "python3 -m http.server"}}\n' "$port" >"$folder/package.json"
  mkdir -p "$folder/.git" && printf 'ref: refs/heads/main\n' >"$folder/.git/HEAD"
  (cd "$folder" && exec python3 -m http.server "$port" --bind 127.0.0.1 >/dev/null 2>&1) &
  pids+=($!)
done
for port in "${ports[@]}"; do
  for _ in $(seq 100); do ss -ltnH "sport = :$port" | grep -q . && break; sleep 0.1; done
done
# Started from /, outside any project folder, as most processes on a machine are.
cd /
for _ in $(seq "$extra"); do sleep 600 & pids+=($!); done
cd - >/dev/null
echo "processes now: $(ls -d /proc/[0-9]* | wc -l), $servers dev servers listening"
count_listed() { "$build/tarnel" --cli list --json | python3 -c '
import json, sys
ports = set(sys.argv[1:])
found = set()
def walk(value):
    if isinstance(value, dict):
        for key, item in value.items():
            if key == "ports" and isinstance(item, list):
                found.update(str(port) for port in item if str(port) in ports)
            walk(item)
    elif isinstance(value, list):
        for item in value:
            walk(item)
walk(json.load(sys.stdin))
print(len(found))' "${ports[@]}"; }
# A server just started may not be in the list yet: asked again for up to 30 s.
for _ in $(seq 30); do listed=$(count_listed); [ "$listed" = "$servers" ] && break; sleep 1; done
echo "tarnel --cli list --json lists $listed of the $servers servers"
[ "$listed" = "$servers" ] || echo "WARNING: the list is missing servers; the timing is not of a full list" >&2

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
