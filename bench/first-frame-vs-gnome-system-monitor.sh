#!/usr/bin/env bash
# Launch to the first painted frame: Tarnel and GNOME System Monitor, each started by a
# returning user (a home whose settings and history a first run of that program already
# made; every setting at its default, Tarnel's welcome seen), taking turns under one Xvfb
# with openbox (where installed), a stand-in status area and the busy machine
# (busy_scene.py: 500 processes holding 20-40 descriptors each, a new loopback connection
# every 0.2 s), unless SCENE=0 measures the machine as it is, and the accessibility bus
# already up, as a desktop session has it. Each program has a runtime
# folder of its own. first_frame_watch.py times each launch from the exec to the first
# read of the screen in which a window of the program shows real content, and says when
# the window was first viewable and whether it was ever seen viewable and still blank.
# The pairs alternate which program goes first; each run ends its program before the next.
# Usage: [SCENE=0] bench/first-frame-vs-gnome-system-monitor.sh [build-dir] [pairs]
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
pairs="${2:-6}"
tarnel="$build/tarnel"
[ -x "$tarnel" ] || { echo "no $tarnel; build first" >&2; exit 1; }
command -v gnome-system-monitor >/dev/null || { echo "gnome-system-monitor is not installed" >&2; exit 1; }
for tool in xvfb-run dbus-run-session gdbus python3; do
  command -v "$tool" >/dev/null || { echo "no $tool" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
here="$(dirname "$0")"
cp "$here/first_frame_watch.py" "$here/process_group.py" "$here/desktop-stand-ins.sh" "$here/busy_scene.py" "$here/../tests/app/fake_watcher.py" \
  "$work/"
cat >"$work/run.sh" <<'INNER'
set -euo pipefail
work="$1"; tarnel="$2"; pairs="$3"
export GSETTINGS_BACKEND=keyfile FIRST_FRAME_LOGS="$work"
# The connection measurement pings loopback here, never a public resolver or the router.
export TARNEL_INTERNET_HOST="${TARNEL_INTERNET_HOST:-127.0.0.1}" TARNEL_ROUTER_HOST="${TARNEL_ROUTER_HOST:-127.0.0.1}"
source "$work/desktop-stand-ins.sh"
wm_pid="" status_area_pid="" a11y_pid=""
trap 'kill $wm_pid $status_area_pid $a11y_pid 2>/dev/null || true; stop_busy_scene' EXIT
start_busy_scene "$((pairs * 20 + 120))"
start_status_area "$work/registrations.log"
# A desktop session has its accessibility bus up before any program starts; without it the
# first toolkit program to ask would wait for it to be started.
for launcher in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
  [ -x "$launcher" ] || continue
  "$launcher" --launch-immediately >/dev/null 2>&1 & a11y_pid=$!
  for i in $(seq 50); do
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.a11y.Bus 2>/dev/null | grep -q true && break
    sleep 0.1
  done
  break
done
if command -v openbox >/dev/null; then openbox >/dev/null 2>&1 & wm_pid=$!; sleep 1; fi
# launch NAME: one launch of that program, as its returning user, in its own home and runtime folder.
launch() {
  local home="$work/home-$1"
  mkdir -p "$home/.config/tarnel" "$home/.local/share" "$home/.local/state" "$home/.cache"
  [ -f "$home/.config/tarnel/defaults.json" ] || printf '{"hasSeenWelcome": true}\n' >"$home/.config/tarnel/defaults.json"
  local command=(gnome-system-monitor)
  [ "$1" = tarnel ] && command=("$tarnel")
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$(runtime_dir "$1")" \
    python3 "$work/first_frame_watch.py" "$1" "${command[@]}" || echo "$1: no window with content" >&2
}
# The first run of each makes its settings and history (Tarnel samples for a few seconds and
# writes them as it quits) and fills the page cache; it is not counted.
for name in tarnel gnome-system-monitor; do FIRST_FRAME_SETTLE=8 launch "$name" >/dev/null; done
echo "tarnel's home after its first run: $(cd "$work/home-tarnel" && find . -type f | sort | tr '\n' ' ')"
echo "scene at the start: $(scene_state)"
echo "status area: $([ -s "$work/registrations.log" ] && echo "tarnel's item registered" || echo "NO item registered")"
: >"$work/tarnel.json"; : >"$work/gnome-system-monitor.json"
for ((i = 0; i < pairs; i++)); do
  order=(tarnel gnome-system-monitor)
  ((i % 2)) && order=(gnome-system-monitor tarnel)
  for name in "${order[@]}"; do launch "$name" >>"$work/$name.json"; sleep 1; done
done
echo "scene at the end: $(scene_state)"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
INNER
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- bash "$work/run.sh" "$work" "$tarnel" "$pairs" \
  2> >(grep -v "Failed to set fd limit" >&2)

python3 - "$work" <<'PY'
import json, statistics, sys
work = sys.argv[1]
def runs(name):
    with open(f"{work}/{name}.json") as f:
        return [json.loads(line) for line in f if line.strip()]
tarnel, gsm = runs("tarnel"), runs("gnome-system-monitor")
print("state measured: returning user (settings and history from a first run, every default), "
      "its own runtime folder, a stand-in status area")
ahead = 0
for i, (t, g) in enumerate(zip(tarnel, gsm)):
    if t["contentSeconds"] is None or g["contentSeconds"] is None:
        print(f"pair {i + 1}: incomplete ({t}, {g})")
        continue
    ratio = t["contentSeconds"] / g["contentSeconds"]
    ahead += t["contentSeconds"] <= g["contentSeconds"]
    print(f"pair {i + 1}: tarnel {t['contentSeconds']:.3f} s (viewable {t['mappedSeconds']:.3f} s, blank reads "
          f"{t['blankReads']}, blank {t['blankSeconds']:.3f} s), gnome-system-monitor {g['contentSeconds']:.3f} s "
          f"(viewable {g['mappedSeconds']:.3f} s, blank reads {g['blankReads']}, blank {g['blankSeconds']:.3f} s), "
          f"ratio {ratio:.2f}")
def median(rows, key):
    values = [r[key] for r in rows if r[key] is not None]
    return statistics.median(values) if values else None
t_m, g_m = median(tarnel, "contentSeconds"), median(gsm, "contentSeconds")
if t_m and g_m:
    print(f"median first frame with content: tarnel {t_m:.3f} s, gnome-system-monitor {g_m:.3f} s, ratio {t_m / g_m:.2f}; "
          f"tarnel no later in {ahead} of {min(len(tarnel), len(gsm))} pairs")
print(f"tarnel runs with a blank read: {sum(1 for r in tarnel if r['blankReads'])} of {len(tarnel)}; "
      f"gnome-system-monitor: {sum(1 for r in gsm if r['blankReads'])} of {len(gsm)}")
PY
