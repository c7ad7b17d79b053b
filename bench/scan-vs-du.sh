#!/usr/bin/env bash
# The storage scan in its default configuration (the thread count the scanner
# chooses from the disk) against `du -s -B1` and gdu on the same tree of about
# 300,000 entries: 20 × 20 × 20 folders holding 36 files each, made in a temp
# folder and removed at the end. Each tool runs ROUNDS times after one warm-up
# run that fills the cache; the best wall time of each is shown with the
# allocated total it found, and the scan on one thread for comparison.
# Usage: bench/scan-vs-du.sh [build-dir] [rounds]
set -euo pipefail
build="${1:-build}"
rounds="${2:-5}"
probe="$build/tests/tarnel-probe"
[ -x "$probe" ] || { echo "no $probe; build first" >&2; exit 1; }
command -v du >/dev/null || { echo "no du" >&2; exit 1; }
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT

python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
for a in range(20):
    for b in range(20):
        for c in range(20):
            folder = f"{root}/a{a}/b{b}/c{c}"
            os.makedirs(folder)
            for f in range(36):
                with open(f"{folder}/file-{f}.dat", "wb") as out:
                    out.write(b"x" * (f * 97))
PY
echo "tree: $(find "$tree" | wc -l) entries in $tree ($(df --output=source "$tree" | tail -1))"

best() { sort -n | head -1; }
timed() { # prints wall seconds of one run of "$@", output to $out
  local start end
  start=$(date +%s.%N)
  "$@" >"$out" 2>/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}
out="$(mktemp)"
trap 'rm -rf "$tree" "$out"' EXIT

run() { # name, command...
  local name="$1"; shift
  "$@" >/dev/null 2>&1 || true # warm-up
  local times=()
  for ((i = 0; i < rounds; i++)); do times+=("$(timed "$@")"); done
  printf '%s\n' "${times[@]}" | best
}

scan_time=$(run scan "$probe" scan "$tree")
scan_total=$(sed -n 's/.*"allocatedBytes": *\([0-9]*\).*/\1/p' "$out")
one_time=$(run one "$probe" scan "$tree" --threads 1)
du_time=$(run du du -s -B1 "$tree")
du_total=$(awk '{ print $1 }' "$out")
echo "tarnel scan (default threads): ${scan_time} s, allocated ${scan_total} B"
echo "tarnel scan (one thread):      ${one_time} s (what a disk taken for a spinning one gets)"
echo "du -s -B1:                     ${du_time} s, allocated ${du_total} B"
if command -v gdu >/dev/null; then
  gdu_time=$(run gdu gdu -n -p -s "$tree")
  echo "gdu -n -p -s:                  ${gdu_time} s ($(cat "$out"))"
fi
[ "$scan_total" = "$du_total" ] && echo "allocated totals agree" || echo "allocated totals DIFFER"
