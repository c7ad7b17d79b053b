#!/usr/bin/env bash
# The cost of the process list: Tarnel's main window on the CPU page, its list in the mode a
# returning user has by default, and GNOME System Monitor on its Processes tab, side by side under one Xvfb for the same
# span, both listing the same processes and updating once a second. Processor time is read from
# /proc/<pid>/stat of each and of its children (utime, stime, cutime, cstime), with wake-ups a
# second (context switches of every thread), over the span after a warm-up.
# The machine is a busy developer's (busy_scene.py: 500 processes holding 20-40 descriptors each,
# a new loopback connection every 0.2 s), unless SCENE=0. A stand-in status area is up, as on a
# desktop, and each program has a runtime folder of its own.
# Usage: [SCENE=0] bench/processes-vs-gnome-system-monitor.sh [build-dir] [seconds] [extra-processes]
# `extra-processes` idle sleepers are started besides (and stopped at the end), so that both lists
# are longer still; 2000 gives a list of over 2,000 processes.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
seconds="${2:-60}"
extra="${3:-0}"
tarnel="$build/tarnel"
[ -x "$tarnel" ] || { echo "no $tarnel; build first" >&2; exit 1; }
command -v gnome-system-monitor >/dev/null || { echo "gnome-system-monitor is not installed" >&2; exit 1; }
command -v xdotool >/dev/null || { echo "xdotool is not installed" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
here="$(dirname "$0")"
cp "$here/watch-cost.sh" "$here/watch_cost.py" "$here/desktop-stand-ins.sh" "$here/busy_scene.py" \
  "$here/../tests/app/fake_watcher.py" "$work/"
cat >"$work/run.sh" <<'INNER'
set -euo pipefail
work="$1"; tarnel="$2"; seconds="$3"; extra="$4"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state"
export XDG_CACHE_HOME="$work/cache" GSETTINGS_BACKEND=keyfile
# The connection measurement pings loopback here, never a public resolver or the router.
export TARNEL_INTERNET_HOST="${TARNEL_INTERNET_HOST:-127.0.0.1}" TARNEL_ROUTER_HOST="${TARNEL_ROUTER_HOST:-127.0.0.1}"
mkdir -p "$HOME" "$XDG_CONFIG_HOME/tarnel"
printf '{"hasSeenWelcome": true}\n' >"$XDG_CONFIG_HOME/tarnel/defaults.json"
gsettings set org.gnome.gnome-system-monitor update-interval 1000 2>/dev/null || true
gsettings set org.gnome.gnome-system-monitor current-tab processes 2>/dev/null || true
gsettings set org.gnome.gnome-system-monitor show-whose-processes all 2>/dev/null || true
source "$work/desktop-stand-ins.sh"
sleepers=() status_area_pid="" tarnel_pid="" gsm_pid=""
trap 'kill $tarnel_pid $gsm_pid $status_area_pid "${sleepers[@]}" 2>/dev/null || true; stop_busy_scene' EXIT
start_busy_scene "$((seconds + 180))"
start_status_area "$work/registrations.log"
for ((i = 0; i < extra; i++)); do
  sleep "$((seconds + 180))" &
  sleepers+=($!)
done
ticks=$(getconf CLK_TCK)
cpu_of() { awk -v t="$ticks" '{ sub(/.*\) /, ""); printf "%.3f", ($12 + $13) / t }' "/proc/$1/stat"; }
source "$work/watch-cost.sh"
XDG_RUNTIME_DIR="$(runtime_dir tarnel)" "$tarnel" >"$work/tarnel.log" 2>&1 &
tarnel_pid=$!
XDG_RUNTIME_DIR="$(runtime_dir gsm)" gnome-system-monitor -p >"$work/gsm.log" 2>&1 &
gsm_pid=$!
sleep 8 # both up, windows mapped, first samples taken
# The second pane of the window's View menu is the CPU page (Ctrl+2).
kill -0 $tarnel_pid 2>/dev/null || { echo "tarnel ended: $(tail -3 "$work/tarnel.log")" >&2; exit 1; }
ids=$(timeout 60 xdotool search --sync --onlyvisible --pid $tarnel_pid) || { echo "no tarnel window within 60 s" >&2; exit 1; }
window=$(for id in $ids; do
  eval "$(xdotool getwindowgeometry --shell "$id")"; echo "$((WIDTH * HEIGHT)) $id"; done | sort -n | tail -1 | cut -d' ' -f2)
xdotool windowraise "$window" 2>/dev/null || true
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key --clearmodifiers ctrl+2
# Side by side, neither covering the other: Tarnel on the left, the other on the right.
xdotool windowmove "$window" 0 0 windowsize "$window" 960 990 2>/dev/null || true
for id in $(xdotool search --onlyvisible --pid $gsm_pid); do
  xdotool windowmove "$id" 970 0 windowsize "$id" 620 990 2>/dev/null || true
done
sleep 4
echo "status area: $([ -s "$work/registrations.log" ] && echo "tarnel's item registered" || echo "NO item registered")"
echo "list mode: the default (no setting written)"
echo "scene at the start: $(scene_state)"
{ read -r t0; read -r g0; } < <(tree_cost --state "$work/switches.json" $tarnel_pid $gsm_pid)
sleep "$seconds"
{ read -r t1; read -r g1; } < <(tree_cost --state "$work/switches.json" $tarnel_pid $gsm_pid)
echo "scene at the end: $(scene_state)"
echo "tarnel by thread (whole run): $(for task in /proc/$tarnel_pid/task/*; do
  printf '%s=%ss ' "$(tr ' ' _ <"$task/comm")" "$(cpu_of "${task#/proc/}")"; done)"
echo "gnome-system-monitor threads: $(ls /proc/$gsm_pid/task | wc -l); its window: $(xwininfo -root -tree 2>/dev/null | grep -ci 'system monitor')"
if command -v import >/dev/null; then import -window root "$work/screen.png" 2>/dev/null && cp "$work/screen.png" /tmp/processes-vs-gsm.png || true; fi
kill $tarnel_pid $gsm_pid $status_area_pid 2>/dev/null || true
for pid in "${sleepers[@]}"; do kill "$pid" 2>/dev/null || true; done
stop_busy_scene
wait $tarnel_pid $gsm_pid $status_area_pid "${sleepers[@]}" 2>/dev/null || true
echo "over $seconds s (load average $(cut -d' ' -f1-3 /proc/loadavg)):"
cost_line tarnel "$seconds" "$t0" "$t1"
cost_line gnome-system-monitor "$seconds" "$g0" "$g1"
awk -v a="$t0" -v b="$t1" -v c="$g0" -v d="$g1" 'BEGIN { split(a, w, " "); split(b, x, " "); split(c, y, " "); split(d, z, " ")
  if (z[1] > y[1]) printf "ratio tarnel/gnome-system-monitor: %.2f\n", (x[1] - w[1]) / (z[1] - y[1]) }'
INNER
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- bash "$work/run.sh" "$work" "$tarnel" "$seconds" "$extra"
