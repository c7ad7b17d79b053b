#!/usr/bin/env bash
# Writes cmake/tarnel-text-order.txt: the functions of the program that its start-up and
# its two common first views run, in the order the link lays them out first.
# The program is run under callgrind (valgrind), as a returning user with a home of its
# own under Xvfb, twice: opened on a small folder (the storage explorer's space lens)
# and opened plainly (the overview, its caretaker walking). The functions both runs
# ran come first, then those only the folder's run ran, then those only the overview's,
# each group by name: a run of either kind then maps a short stretch of the program.
# Run it after a change that moves much of what start-up runs, then build again.
# Needs valgrind, Xvfb and dbus-run-session. Usage: scripts/text-order.sh [build-dir] [seconds]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
seconds="${2:-90}"
tarnel="$build/tarnel"
[ -x "$tarnel" ] || { echo "no $tarnel; build first" >&2; exit 1; }
for tool in valgrind Xvfb dbus-run-session python3; do
  command -v "$tool" >/dev/null || { echo "no $tool" >&2; exit 1; }
done
work="$(mktemp -d)"
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# The server takes the first display no other server holds and writes its number to fd 3.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 300); do
  grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null && break
  kill -0 "$xvfb" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
grep -q '^[0-9][0-9]*$' "$work/display" || { echo "Xvfb named no display" >&2; exit 1; }
display=":$(cat "$work/display")"

# A folder for the space lens: a few thousand files over three levels, enough for its
# walk (slowed down by the profiler) to show previews before the chart is complete.
python3 - "$work/folder" <<'PY'
import os, sys
for a in range(8):
    for b in range(10):
        folder = os.path.join(sys.argv[1], f"a{a}", f"b{b}")
        os.makedirs(folder)
        for f in range(40):
            with open(os.path.join(folder, f"file-{f}.dat"), "wb") as out:
                out.write(b"x" * ((a + 1) * (b + 1) * (f + 1) * 37))
# What real folders hold besides: hidden files, links of both kinds, a deep chain,
# empty folders, names with spaces and accents, an application bundle's shape.
root = sys.argv[1]
os.makedirs(os.path.join(root, ".cache", "thumbnails"))
open(os.path.join(root, ".cache", "thumbnails", ".hidden"), "wb").write(b"y" * 5000)
os.symlink("a0/b0", os.path.join(root, "linked folder"))
os.symlink("a0/b0/file-1.dat", os.path.join(root, "linked file"))
os.link(os.path.join(root, "a1", "b1", "file-2.dat"), os.path.join(root, "hard link.dat"))
deep = os.path.join(root, *[f"level {i}" for i in range(9)])
os.makedirs(deep)
open(os.path.join(deep, "café notes.txt"), "w").write("n" * 3000)
os.makedirs(os.path.join(root, "empty", "still empty"))
os.makedirs(os.path.join(root, "Tool.app", "Contents", "MacOS"))
open(os.path.join(root, "Tool.app", "Contents", "MacOS", "tool"), "wb").write(b"z" * 9000)
with open(os.path.join(root, "big.iso"), "wb") as out:
    out.truncate(64 << 20)
PY

run() { # name [folder]: one run under callgrind, ended after $seconds with a normal quit
  local name="$1" home="$work/home-$1"
  shift
  mkdir -p "$home/.config/tarnel" "$home/.local/share" "$home/.local/state" "$home/.cache"
  printf '{"hasSeenWelcome": true}\n' >"$home/.config/tarnel/defaults.json"
  env DISPLAY="$display" HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache" GSETTINGS_BACKEND=keyfile \
    TARNEL_INTERNET_HOST=127.0.0.1 TARNEL_ROUTER_HOST=127.0.0.1 \
    dbus-run-session -- valgrind --tool=callgrind --demangle=no \
    --callgrind-out-file="$work/$name.%p.callgrind" "$tarnel" "$@" >"$work/$name.log" 2>&1 &
  local session=$!
  sleep "$seconds"
  local pid
  for pid in $(pgrep -f -- "--callgrind-out-file=$work/$name" || true); do
    case "$(cat "/proc/$pid/comm" 2>/dev/null)" in dbus-run-sessio* | env) ;; *) kill -TERM "$pid" 2>/dev/null || true ;; esac
  done
  wait "$session" || true
}
run folder "$work/folder"
run overview

python3 - "$tarnel" "$work" "$root/cmake/tarnel-text-order.txt" <<'PY'
import glob, re, subprocess, sys
binary, work, out = sys.argv[1:4]
name = binary.rsplit("/", 1)[-1]

def ran(pattern):
    functions = set()
    for path in glob.glob(pattern):
        objects, names, current = {}, {}, None
        for line in open(path, errors="replace"):
            line = line.rstrip("\n")
            m = re.match(r"^(c?ob)=\((\d+)\)(?: (.*))?$", line)
            if m:
                if m.group(3):
                    objects[m.group(2)] = m.group(3)
                if m.group(1) == "ob":
                    current = objects.get(m.group(2))
                continue
            m = re.match(r"^(c?fn)=\((\d+)\)(?: (.*))?$", line)
            if m:
                if m.group(3):
                    names[m.group(2)] = m.group(3)
                if m.group(1) == "fn" and current and current.rsplit("/", 1)[-1] == name:
                    functions.add(names[m.group(2)].split("'")[0])
    return functions

# A function's other names at its address (a constructor's or destructor's variants,
# which share one body) name its section as well: the profile gives only one of them.
address, names = {}, {}
for line in subprocess.run(["nm", binary], capture_output=True, text=True, check=True).stdout.splitlines():
    parts = line.split()
    if len(parts) == 3 and parts[1] in "tTWw":
        address[parts[2]] = parts[0]
        names.setdefault(parts[0], []).append(parts[2])

def aliased(functions):
    return {alias for f in functions if f in address for alias in names[address[f]]}

folder = aliased(ran(f"{work}/folder.*.callgrind"))
overview = aliased(ran(f"{work}/overview.*.callgrind"))
if not folder or not overview:
    sys.exit("a run left no profile; see the logs")
groups = [sorted(folder & overview), sorted(folder - overview), sorted(overview - folder)]
with open(out, "w") as f:
    for group in groups:
        for function in group:
            if not function.endswith(".cold"):
                f.write(f".text.{function}\n")
print(f"{out}: {sum(map(len, groups))} functions ({len(groups[0])} in both runs, "
      f"{len(groups[1])} the folder's only, {len(groups[2])} the overview's only)")
PY
