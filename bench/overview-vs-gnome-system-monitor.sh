#!/usr/bin/env bash
# The cost of looking: Tarnel with its main window open on the overview and
# GNOME System Monitor on its Resources tab, side by side for the same span, each
# on an Xvfb display of its own (so neither window covers the other), both
# updating once a second. Processor time is read from
# /proc/<pid>/stat of each and of its children (utime, stime, cutime, cstime;
# live children too: the connection section's ping runs for as long as it is
# shown), with wake-ups a second (context switches of every thread), over the
# span after a warm-up. Openbox manages the windows where it is installed.
# Tarnel starts as a returning user sees it: the welcome already seen, every
# other setting at its default (so the caretaker walks the overview). With
# `metric` as the page, the window is switched to the first metric page
# (Ctrl+2, the processor) once it is up.
# On the overview the main thread's wake-ups are also told apart by what the
# caretaker was doing (walking, standing, parked, napping): Tarnel runs with
# TARNEL_PROFILE set, which reports each change (and the sampler's own costs
# every 20 samples) on its standard output; see motion_wakeups.py. A run of a
# few minutes sees it park and, with luck, nap.
# The span starts WARM_UP seconds after launch (10 by default: both up, the first samples
# taken). Its first minutes also hold the sampler's first walk of every process's page
# tables; a warm-up of a few minutes measures the window as it is opened on a Tarnel that
# has been running for a while, as a returning user's status item has.
# The machine is a busy developer's (busy_scene.py: 500 processes holding 20-40 descriptors each,
# a new loopback connection every 0.2 s), unless SCENE=0 measures the quiet machine as it is.
# A stand-in status area is up, as on a desktop, and each program has a runtime folder of its own.
# Usage: [WARM_UP=seconds] [SCENE=0] bench/overview-vs-gnome-system-monitor.sh [build-dir] [seconds] [overview|metric]
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
seconds="${2:-60}"
warm_up="${WARM_UP:-10}"
page="${3:-overview}"
case "$page" in overview|metric) ;; *) echo "page: overview or metric" >&2; exit 1 ;; esac
tarnel="$build/tarnel"
[ -x "$tarnel" ] || { echo "no $tarnel; build first" >&2; exit 1; }
command -v gnome-system-monitor >/dev/null || { echo "gnome-system-monitor is not installed" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
here="$(dirname "$0")"
cp "$here/watch-cost.sh" "$here/watch_cost.py" "$here/motion_wakeups.py" "$here/desktop-stand-ins.sh" \
  "$here/busy_scene.py" "$here/../tests/app/fake_watcher.py" "$work/"
cat >"$work/run.sh" <<'INNER'
set -euo pipefail
work="$1"; tarnel="$2"; seconds="$3"; page="$4"; warm_up="$5"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state"
export XDG_CACHE_HOME="$work/cache" GSETTINGS_BACKEND=keyfile
# The connection measurement pings loopback here, never a public resolver or the router.
export TARNEL_INTERNET_HOST="${TARNEL_INTERNET_HOST:-127.0.0.1}" TARNEL_ROUTER_HOST="${TARNEL_ROUTER_HOST:-127.0.0.1}"
mkdir -p "$HOME" "$XDG_CONFIG_HOME/tarnel"
printf '{"hasSeenWelcome": true}\n' >"$XDG_CONFIG_HOME/tarnel/defaults.json"
gsettings set org.gnome.gnome-system-monitor graph-update-interval 1000 2>/dev/null || true
gsettings set org.gnome.gnome-system-monitor current-tab resources 2>/dev/null || true
ticks=$(getconf CLK_TCK)
cpu_of() { awk -v t="$ticks" '{ sub(/.*\) /, ""); printf "%.3f", ($12 + $13) / t }' "/proc/$1/stat"; }
source "$work/watch-cost.sh"
source "$work/desktop-stand-ins.sh"
wm_pid="" status_area_pid="" tarnel_pid="" gsm_pid="" own_display_pids=""
trap 'kill $tarnel_pid $gsm_pid $wm_pid $status_area_pid $own_display_pids 2>/dev/null || true; stop_busy_scene' EXIT
start_busy_scene "$((warm_up + seconds + 120))"
start_status_area "$work/registrations.log"
if command -v openbox >/dev/null; then openbox >/dev/null 2>&1 & wm_pid=$!; sleep 1; fi
XDG_RUNTIME_DIR="$(runtime_dir tarnel)" TARNEL_PROFILE=1 "$tarnel" >"$work/tarnel.log" 2>&1 &
tarnel_pid=$!
start_own_display
DISPLAY="$own_display" XDG_RUNTIME_DIR="$(runtime_dir gsm)" gnome-system-monitor -r >"$work/gsm.log" 2>&1 &
gsm_pid=$!
sleep "$warm_up" # both up, windows mapped, first samples taken
if [ "$page" = metric ]; then
  window="$(xdotool search --onlyvisible --pid "$tarnel_pid" 2>/dev/null | head -1)"
  [ -n "$window" ] || { echo "no tarnel window to switch" >&2; exit 1; }
  xdotool windowactivate --sync "$window" key --window "$window" ctrl+2
  sleep 3
  state="returning user (welcome seen, default settings), main window on the processor page (Ctrl+2)"
else
  state="returning user (welcome seen, default settings), main window on the overview, caretaker on"
fi
# The main thread is named apart from the program's other threads of its name (timers, the focus watch).
threads_of() { for task in /proc/$1/task/*; do
  name="$(tr ' ' _ <"$task/comm" 2>/dev/null)" || continue # a thread that ended meanwhile
  [ "${task##*/}" = "$1" ] && name="main"
  printf '%s %s %s\n' "${task##*/}" "$name" "$(cpu_of "${task#/proc/}")"; done; }
kill -0 $tarnel_pid 2>/dev/null || { echo "tarnel ended: $(tail -3 "$work/tarnel.log")" >&2; exit 1; }
echo "status area: $([ -s "$work/registrations.log" ] && echo "tarnel's item registered" || echo "NO item registered")"
echo "scene at the start: $(scene_state)"
{ read -r t0; read -r g0; } < <(tree_cost --state "$work/switches.json" $tarnel_pid $gsm_pid)
threads_of $tarnel_pid >"$work/threads0"
# Wake-ups are the main thread's voluntary switches (it slept and was woken); on a busy machine
# preemptions (the involuntary ones) say more about the load than about the program.
switches_of() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$1/task/$1/status"; }
main0=$(switches_of $tarnel_pid)
python3 "$work/motion_wakeups.py" $tarnel_pid "$work/tarnel.log" "$seconds" >"$work/motion"
main1=$(switches_of $tarnel_pid)
{ read -r t1; read -r g1; } < <(tree_cost --state "$work/switches.json" $tarnel_pid $gsm_pid)
echo "scene at the end: $(scene_state)"
echo "tarnel's children: $(ps -o pid=,args= --ppid $tarnel_pid | tr '\n' ';')"
threads_of $tarnel_pid >"$work/threads1"
# Per thread over the span; threads of one name are added up (the pooled ones come and go).
echo "tarnel by thread (over the span): $(awk 'NR == FNR { before[$1] = $3; next }
  { spent[$2] += $3 - before[$1] } END { for (name in spent) if (spent[name] >= 0.005) printf "%s=%.2fs ", name, spent[name] }' \
  "$work/threads0" "$work/threads1")"
echo "tarnel by thread (whole run): $(for task in /proc/$tarnel_pid/task/*; do
  printf '%s=%ss ' "$(tr ' ' _ <"$task/comm")" "$(cpu_of "${task#/proc/}")"; done)"
echo "gnome-system-monitor threads: $(ls /proc/$gsm_pid/task | wc -l); its window: $(DISPLAY="$own_display" xwininfo -root -tree 2>/dev/null | grep -ci 'system monitor')"
kill $tarnel_pid $gsm_pid $wm_pid $status_area_pid $own_display_pids 2>/dev/null || true
stop_busy_scene
wait $tarnel_pid $gsm_pid $wm_pid $status_area_pid $own_display_pids 2>/dev/null || true
echo "state measured: $state, from $warm_up s after launch"
echo "tarnel main-thread wake-ups a second: $(awk -v a="$main0" -v b="$main1" -v s="$seconds" 'BEGIN { printf "%.1f", (b - a) / s }')"
[ "$page" = overview ] && cat "$work/motion"
echo "tarnel's sampler, its last profile line: $(grep 'tick avg' "$work/tarnel.log" | tail -1)"
echo "over $seconds s (load average $(cut -d' ' -f1-3 /proc/loadavg)):"
cost_line tarnel "$seconds" "$t0" "$t1"
cost_line gnome-system-monitor "$seconds" "$g0" "$g1"
awk -v a="$t0" -v b="$t1" -v c="$g0" -v d="$g1" 'BEGIN { split(a, w, " "); split(b, x, " "); split(c, y, " "); split(d, z, " ")
  if (z[1] > y[1]) printf "ratio tarnel/gnome-system-monitor: %.2f\n", (x[1] - w[1]) / (z[1] - y[1]) }'
INNER
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- bash "$work/run.sh" "$work" "$tarnel" "$seconds" "$page" "$warm_up"
