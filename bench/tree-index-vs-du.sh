#!/usr/bin/env bash
# A cleanup item's folder tree against `du -a DIR | sort -rn` on the same folder of
# about 100,000 entries (40 folders holding 1,000 folders of 98 files, as
# StorageScreensBench's recorded tree): the item measured from the disk and its tree
# index built (BM_TreeIndexOfFolder, which also gives the two apart), and du listing
# every entry with its size, sorted largest first. One warm-up fills the cache; then
# ROUNDS rounds of du; the load before and after is shown.
# Usage: bench/tree-index-vs-du.sh [build-dir] [rounds]
set -euo pipefail
build="${1:-build}"
rounds="${2:-5}"
bench="$build/bench/StorageItemsBench"
[ -x "$bench" ] || { echo "no $bench; build it first" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tree="$work/big"
python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
for f in range(1000):
    folder = f"{root}/d{f % 40}/s{f}"
    os.makedirs(folder)
    for i in range(98):
        with open(f"{folder}/f{i}", "wb") as out:
            out.write(b"x" * (1000 + i * 37 + f))
PY
echo "tree: $(find "$tree" | wc -l) entries; load: $(cut -d' ' -f1-3 /proc/loadavg)"
du -a "$tree" | sort -rn >/dev/null # warm-up
for ((i = 0; i < rounds; i++)); do
  /usr/bin/time -f "%e %U %S" -a -o "$work/du.times" bash -c "du -a '$tree' | sort -rn >/dev/null"
done
sort -n "$work/du.times" | awk '{ t[NR] = $1; c[NR] = $2 + $3 } END {
  printf "du -a | sort -rn: best %.3f s, median %.3f s wall (processor %.3f s at the median)\n", t[1], t[int((NR + 1) / 2)], c[int((NR + 1) / 2)] }'
TARNEL_BENCH_TREE="$tree" "$bench" --benchmark_filter='TreeIndexOfFolder' --benchmark_repetitions="$rounds" \
  --benchmark_report_aggregates_only=true
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
