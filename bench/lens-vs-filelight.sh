#!/usr/bin/env bash
# The space lens on a tree of 1,000,000 entries against filelight on the same tree.
# The tree (11,111 folders five deep, 988,889 files of which one in ten holds up to
# 4,000 bytes and the rest are empty; about 0.45 GB of disk, a minute or two to make)
# is made under a temp folder and removed at the end. Then:
# - `tarnel-probe scan` on the tree: the scan's own peak memory (ru_maxrss) and time;
# - the real `tarnel` window, as a returning user (welcome seen, every other setting
#   at its default, a temp home), opened on the tree with `tarnel TREE`: the seconds
#   from its launch to the complete chart (its map at rest on the finished scan, which
#   TARNEL_LENS_TIMING=1 makes it log) and its peak memory (VmHWM) once settled;
# - filelight opened on the same tree under the same Xvfb: the seconds to its
#   complete chart (the last change of its window's pixels, read every 30 ms once its
#   title has turned to the folder's path, which it does when the scan is done and before
#   it draws the rings and their labels; the moment of the title and the seconds when its
#   processor use last stopped are shown too) and its peak memory.
# The window's line also gives the moments its scan logged (walk started and ended,
# result built, taken on the main thread, laid out on the map, its first frame) and when
# its memory, read every 50 ms, was highest; each round's line gives them for that run.
# Every tool runs once as a warm-up that fills the cache, then the window runs take
# turns for ROUNDS rounds, so a change in the machine's load reaches them alike; the
# best and the median of each are shown, with the ratios the goals are set in.
# AGAINST=other-build-dir adds that build's window to the same rounds (a before/after
# in one run). TREE=folder measures that tree instead, made beforehand and left in place.
# CPUS=list (taskset's form, 0,1 say) runs everything, the X server included, on those
# processors only: a machine of that many cores on a bigger one.
# Usage: [AGAINST=build-dir] [TREE=folder] [CPUS=list] bench/lens-vs-filelight.sh [build-dir] [rounds]
set -euo pipefail
if [ -n "${CPUS:-}" ] && [ -z "${LENS_BENCH_PINNED:-}" ]; then
  LENS_BENCH_PINNED=1 exec taskset -c "$CPUS" bash "$0" "$@"
fi
build="$(cd "${1:-build}" && pwd)"
rounds="${2:-3}"
here="$(cd "$(dirname "$0")" && pwd)"
probe="$build/tests/tarnel-probe"
tarnel="$build/tarnel"
against=""
[ -n "${AGAINST:-}" ] && against="$(cd "$AGAINST" && pwd)/tarnel"
for tool in "$probe" "$tarnel" ${against:+"$against"}; do [ -x "$tool" ] || { echo "no $tool; build first" >&2; exit 1; }; done
command -v filelight >/dev/null || { echo "filelight is not installed" >&2; exit 1; }
for tool in xvfb-run dbus-run-session xdotool python3; do
  command -v "$tool" >/dev/null || { echo "no $tool" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tree="${TREE:-$work/tree}"

# Four makers at once: making a million entries waits on the disk more than on the processor.
[ -n "${TREE:-}" ] || python3 - "$tree" <<'PY'
import os, sys
from multiprocessing import Pool
root = sys.argv[1]

def make_top(a):
    leaf = a * 1000
    for b in range(10):
        for c in range(10):
            for d in range(10):
                folder = f"{root}/a{a}/b{b}/c{c}/d{d}"
                os.makedirs(folder)
                for f in range(99 if leaf < 8889 else 98):
                    fd = os.open(f"{folder}/file-{f:03d}.dat", os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
                    if (f + leaf) % 10 == 0:
                        os.write(fd, b"x" * (1 + (f * 7919 + leaf * 104729) % 4000))
                    os.close(fd)
                leaf += 1

os.mkdir(root)
with Pool(4) as pool:
    pool.map(make_top, range(10))
PY
echo "tree: $(find "$tree" | wc -l) entries in $tree ($(df --output=source "$tree" | tail -1)); load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "processors: $(nproc) of $(nproc --all)${CPUS:+ (CPUS=$CPUS)}"

probe_once() { "$probe" scan "$tree" >>"$work/probe.json"; }
probe_once >/dev/null # warm-up, also fills the cache for the window runs
: >"$work/probe.json"
for ((i = 0; i < rounds; i++)); do probe_once; done

cat >"$work/run.sh" <<'INNER'
set -euo pipefail
work="$1"; tarnel="$2"; tree="$3"; rounds="$4"; watch="$5"; against="$6"
export TARNEL_INTERNET_HOST="${TARNEL_INTERNET_HOST:-127.0.0.1}" TARNEL_ROUTER_HOST="${TARNEL_ROUTER_HOST:-127.0.0.1}"
export GSETTINGS_BACKEND=keyfile
wm_pid=""
if command -v openbox >/dev/null; then openbox >/dev/null 2>&1 & wm_pid=$!; sleep 1; fi
run() { # name round: one run of that program with a home of its own
  local home="$work/home-$1-$2"
  mkdir -p "$home/.config/tarnel" "$home/.local/share" "$home/.local/state" "$home/.cache"
  printf '{"hasSeenWelcome": true}\n' >"$home/.config/tarnel/defaults.json"
  local command=(filelight "$tree") kind="$1"
  [ "$1" = tarnel ] && command=(env TARNEL_LENS_TIMING=1 "$tarnel" "$tree")
  [ "$1" = against ] && command=(env TARNEL_LENS_TIMING=1 "$against" "$tree") kind=tarnel
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache" \
    python3 "$watch" "$kind" "$tree" "${command[@]}" >>"$work/$1.json" || echo "$1 round $2: no complete chart" >&2
  rm -rf "$home"
}
programs=(tarnel filelight)
[ -n "$against" ] && programs+=(against)
for name in "${programs[@]}"; do run "$name" warm-up; done
for name in "${programs[@]}"; do : >"$work/$name.json"; done
for ((i = 0; i < rounds; i++)); do
  for name in "${programs[@]}"; do run "$name" "$i"; done
done
[ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
wait 2>/dev/null || true
INNER
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- bash "$work/run.sh" "$work" "$tarnel" "$tree" "$rounds" \
  "$here/lens_watch.py" "$against" 2> >(grep -v "Failed to set fd limit" >&2)

python3 - "$work" "${AGAINST:-}" <<'PY'
import json, os, statistics, sys
work, against_dir = sys.argv[1], sys.argv[2]
def runs(name):
    if not os.path.exists(f"{work}/{name}.json"):
        return []
    with open(f"{work}/{name}.json") as f:
        return [json.loads(line) for line in f if line.strip()]
probe, tarnel, filelight = runs("probe"), runs("tarnel"), runs("filelight")
def figures(values, unit, scale=1.0):
    values = sorted(v * scale for v in values if v is not None)
    if not values:
        return "none", None
    return f"best {values[0]:.2f} {unit}, median {statistics.median(values):.2f} {unit}", statistics.median(values)
scan_mem, scan_mem_m = figures([r["peakRssKiB"] for r in probe], "MB", 1024 / 1e6)
scan_time, _ = figures([r["elapsedSeconds"] for r in probe], "s")
print(f"tarnel-probe scan:  {scan_time}; peak memory {scan_mem}")
t_chart, t_chart_m = figures([r["chartSeconds"] for r in tarnel], "s")
t_mem, t_mem_m = figures([r["peakRssKiB"] for r in tarnel], "MB", 1024 / 1e6)
print(f"tarnel window:      complete chart {t_chart}; peak memory {t_mem}")
f_chart, f_chart_m = figures([r["chartSeconds"] for r in filelight], "s")
f_idle, _ = figures([r["idleAfterSeconds"] for r in filelight], "s")
f_mem, f_mem_m = figures([r["peakRssKiB"] for r in filelight], "MB", 1024 / 1e6)
if against_dir:
    a_chart, _ = figures([r["chartSeconds"] for r in runs("against")], "s")
    a_mem, _ = figures([r["peakRssKiB"] for r in runs("against")], "MB", 1024 / 1e6)
    print(f"{against_dir} window: complete chart {a_chart}; peak memory {a_mem}")
f_title, _ = figures([r.get("titleSeconds") for r in filelight], "s")
print(f"filelight:          complete chart {f_chart} (title from {f_title}, idle from {f_idle}); peak memory {f_mem}")
# How many processors each kept busy on the way to its chart: the walks differ in threads.
t_cpu, _ = figures([r.get("cpuAtChartSeconds") for r in tarnel], "s")
f_cpu, _ = figures([r.get("cpuAtChartSeconds") for r in filelight], "s")
print(f"processor time up to the complete chart: tarnel {t_cpu}; filelight {f_cpu}")
def median_of(rows, key):
    values = [r[key] for r in rows if r.get(key) is not None]
    return f"{statistics.median(values):.2f} s" if values else "none"
def phases(name, rows):
    print(f"{name}, medians from launch: walk starts {median_of(rows, 'walkStartSeconds')}, "
          f"walk ends {median_of(rows, 'walkEndSeconds')}, result built {median_of(rows, 'resultSeconds')}, "
          f"on the main thread {median_of(rows, 'resultOnMainSeconds')}, laid out {median_of(rows, 'laidOutSeconds')}, "
          f"first frame {median_of(rows, 'firstFrameSeconds')}, "
          f"complete chart {median_of(rows, 'chartSeconds')}; highest memory read at {median_of(rows, 'peakSampledAtSeconds')}")
phases("tarnel window", tarnel)
if against_dir:
    phases(f"{against_dir} window", runs("against"))
print("state measured: returning user (welcome seen, default settings), the window opened on the tree by `tarnel TREE`")
for i, (t, f) in enumerate(zip(tarnel, filelight)):
    if t["chartSeconds"] and f["chartSeconds"]:
        steps = ", ".join(f"{label} {t[key]:.2f}" for label, key in (
            ("walk ends", "walkEndSeconds"), ("on main", "resultOnMainSeconds"),
            ("first frame", "firstFrameSeconds")) if t.get(key) is not None)
        print(f"round {i + 1}: tarnel {t['chartSeconds']:.2f} s, filelight {f['chartSeconds']:.2f} s, "
              f"ratio {t['chartSeconds'] / f['chartSeconds']:.2f}" + (f" (tarnel: {steps})" if steps else ""))
if t_mem_m and scan_mem_m:
    print(f"window peak / scan peak (medians): {t_mem_m / scan_mem_m:.2f} (goal at most 1.3)")
if t_chart_m and f_chart_m:
    print(f"tarnel chart / filelight chart (medians): {t_chart_m / f_chart_m:.2f} (goal at most 1.0)")
if t_mem_m and f_mem_m:
    print(f"tarnel window peak / filelight peak (medians): {t_mem_m / f_mem_m:.2f}")
PY
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
