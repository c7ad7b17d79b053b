# Sourced by the side-by-side desktop scripts, inside their dbus-run-session:
# what a developer's desktop has and the benchmark must start itself.

# start_status_area LOG: a stand-in status area (the tests' StatusNotifierWatcher,
# copied next to this file by the caller) on the session bus; its pid goes to
# $status_area_pid. Fails when it does not come up.
start_status_area() {
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/fake_watcher.py" "$1" &
  status_area_pid=$!
  local i
  for i in $(seq 100); do
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.kde.StatusNotifierWatcher 2>/dev/null | grep -q true && return 0
    sleep 0.1
  done
  echo "the stand-in status area did not come up" >&2
  return 1
}

# runtime_dir NAME: a runtime folder of that program's own under $work, as a login gives each user.
runtime_dir() { mkdir -p -m 0700 "$work/runtime-$1" && printf '%s' "$work/runtime-$1"; }

# start_busy_scene SECONDS: the busy machine of busy_scene.py (copied next to this file), when
# SCENE is not 0; waits until it is up. Its pid goes to $scene_pid (empty without a scene).
# The scene stands for the user's other work (browsers, editors, chat), so it runs in a
# folder of its own, in no project: started from a checkout, it would be a dev server of
# that project with a thousand clients. SCENE_IN_PROJECT=1 measures that case: the scene
# then works in a git folder made for it.
start_busy_scene() {
  scene_pid=""
  [ "${SCENE:-1}" = 0 ] && return 0
  rm -f "$work/scene.ready"
  local folder="$work/scene" script
  script="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/busy_scene.py"
  mkdir -p "$folder"
  [ "${SCENE_IN_PROJECT:-0}" = 1 ] && git init -q "$folder"
  (cd "$folder" && exec python3 "$script" --seconds "$1" \
    --ready "$work/scene.ready" --processes "${SCENE_PROCESSES:-500}" >/dev/null) &
  scene_pid=$!
  local i
  for i in $(seq 600); do
    [ -f "$work/scene.ready" ] && return 0
    kill -0 "$scene_pid" 2>/dev/null || { echo "the busy scene ended before it was up" >&2; return 1; }
    sleep 0.2
  done
  echo "the busy scene did not come up" >&2
  return 1
}

# scene_state: "N processes, M descriptors" on the machine now, and whether the busy scene runs.
scene_state() {
  local state
  state=$(python3 "$(dirname "${BASH_SOURCE[0]}")/busy_scene.py" --state)
  printf '%s processes, %s descriptors open on the machine (%s)' "${state% *}" "${state#* }" \
    "$([ -n "${scene_pid:-}" ] && echo "busy scene on: ${SCENE_PROCESSES:-500} holders of 20-40 descriptors, a new loopback connection every 0.2 s held 3 s" || echo "quiet: no busy scene")"
}

# stop_busy_scene: ends the scene (it ends everything it started).
stop_busy_scene() {
  [ -n "${scene_pid:-}" ] || return 0
  kill "$scene_pid" 2>/dev/null || true
  wait "$scene_pid" 2>/dev/null || true
  scene_pid=""
}

# start_own_display: a second X display beside the one the script runs in (each program of a
# side-by-side run on a screen of its own, as on two machines, so that neither covers the
# other: a covered window is spared work), with openbox on it where it is installed. Sets
# $own_display (":N") and $own_display_pids; fails when the server does not come up.
start_own_display() {
  local number="$work/display.$RANDOM" i
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$number" >/dev/null 2>&1 &
  own_display_pids=$!
  for i in $(seq 100); do
    [ -s "$number" ] && break
    sleep 0.1
  done
  [ -s "$number" ] || { echo "the second X display did not come up" >&2; return 1; }
  own_display=":$(tr -d '[:space:]' <"$number")"
  if command -v openbox >/dev/null; then
    DISPLAY="$own_display" openbox >/dev/null 2>&1 &
    own_display_pids="$own_display_pids $!"
    sleep 1
  fi
}

