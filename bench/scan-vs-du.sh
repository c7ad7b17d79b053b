#!/usr/bin/env bash
# The storage scan in its default configuration (the thread count the scanner
# chooses from the disk) against `du -s -B1` and gdu on the same tree of about
# 1,000,000 entries: 25 × 25 × 25 folders holding 63 files each, made in a temp
# folder and removed at the end. Every tool runs once as a warm-up that fills
# the cache, then the tools take turns for ROUNDS rounds, so a change in the
# machine's load reaches them all alike; the best and the median wall time of
# each are shown with the allocated total it found, and the scan on one thread
# for comparison. A bare walk (bench/bare-walk.cpp) makes the same folder reads
# and stats on the scan's thread count and keeps nothing: the floor for that
# thread count. AGAINST=other-build-dir adds that build's default scan to the
# same rounds (a before/after in one run); THREADS="3 4" adds the scan on those
# thread counts; PIN=0,1 runs every tool on those processors only (taskset).
# Usage: [AGAINST=build-dir] [THREADS=...] [PIN=cpus] bench/scan-vs-du.sh [build-dir] [rounds]
set -euo pipefail
build="${1:-build}"
rounds="${2:-5}"
probe="$build/tests/tarnel-probe"
[ -x "$probe" ] || { echo "no $probe; build first" >&2; exit 1; }
against=""
if [ -n "${AGAINST:-}" ]; then
  against="$AGAINST/tests/tarnel-probe"
  [ -x "$against" ] || { echo "no $against; build it first" >&2; exit 1; }
fi
bare="$build/bench/bare-walk"
[ -x "$bare" ] || { echo "no $bare; build first" >&2; exit 1; }
command -v du >/dev/null || { echo "no du" >&2; exit 1; }
pin=()
[ -n "${PIN:-}" ] && pin=(taskset -c "$PIN")
tree="$(mktemp -d)"
work="$(mktemp -d)"
trap 'rm -rf "$tree" "$work"' EXIT

python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
for a in range(25):
    for b in range(25):
        for c in range(25):
            folder = f"{root}/a{a}/b{b}/c{c}"
            os.makedirs(folder)
            for f in range(63):
                with open(f"{folder}/file-{f}.dat", "wb") as out:
                    out.write(b"x" * (f * 97))
PY
echo "tree: $(find "$tree" | wc -l) entries in $tree ($(df --output=source "$tree" | tail -1)); load: $(cut -d' ' -f1-3 /proc/loadavg)"

threads=$("$probe" scan "$tree" | sed -n 's/.*"threads": *\([0-9]*\).*/\1/p')
names=(scan one bare du)
[ -n "$against" ] && names+=(against)
for n in ${THREADS:-}; do names+=("t$n"); done
command -v gdu >/dev/null && names+=(gdu)
tool() { # name: runs that tool once on the tree
  case "$1" in
  scan) "${pin[@]}" "$probe" scan "$tree" ;;
  one) "${pin[@]}" "$probe" scan "$tree" --threads 1 ;;
  t*) "${pin[@]}" "$probe" scan "$tree" --threads "${1#t}" ;;
  bare) "${pin[@]}" "$bare" "$tree" "$threads" ;;
  against) "${pin[@]}" "$against" scan "$tree" ;;
  du) "${pin[@]}" du -s -B1 "$tree" ;;
  gdu) "${pin[@]}" gdu -n -p -s "$tree" ;;
  esac
}

timed() { # name: appends the wall seconds of one run to $work/name.times
  local start end
  start=$(date +%s.%N)
  tool "$1" >"$work/$1.out" 2>/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }' >>"$work/$1.times"
}
for name in "${names[@]}"; do tool "$name" >/dev/null 2>&1 || true; done # warm-up
for ((i = 0; i < rounds; i++)); do
  for name in "${names[@]}"; do timed "$name"; done
done
figures() { # best and median of a tool's times
  sort -n "$work/$1.times" | awk '{ t[NR] = $1 } END { printf "best %s s, median %s s", t[1], t[int((NR + 1) / 2)] }'
}
allocated() { sed -n 's/.*"allocatedBytes": *\([0-9]*\).*/\1/p' "$work/$1.out"; }

scan_total=$(allocated scan)
du_total=$(awk '{ print $1 }' "$work/du.out")
[ -n "${PIN:-}" ] && echo "every tool runs on processors $PIN only"
echo "tarnel scan (default, $threads threads): $(figures scan), allocated ${scan_total} B"
echo "tarnel scan (one thread):      $(figures one) (what a disk taken for a spinning one gets)"
echo "bare walk ($threads threads):        $(figures bare), allocated $(awk '{ print $1 }' "$work/bare.out") B (keeps nothing)"
for n in ${THREADS:-}; do echo "tarnel scan ($n threads):       $(figures "t$n"), allocated $(allocated "t$n") B"; done
[ -n "$against" ] && echo "$AGAINST scan (default):       $(figures against), allocated $(allocated against) B"
echo "du -s -B1:                     $(figures du), allocated ${du_total} B"
command -v gdu >/dev/null && echo "gdu -n -p -s:                  $(figures gdu) ($(cat "$work/gdu.out"))"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
[ "$scan_total" = "$du_total" ] && echo "allocated totals agree" || echo "allocated totals DIFFER"
