#!/usr/bin/env bash
# Reading one unit's entries of a large journal, side by side in one run:
#   ours         tarnel-probe logs (the log session reading the journal in process)
#   ours-tool    the same through journalctl's JSON, the path kept for journals the
#                library cannot serve (peak memory: the larger of probe and journalctl)
#   journalctl   `journalctl -o json` of the unit alone, and with the exact arguments
#                the tool path passes
#   lnav         lnav 0.11 on the same entries as journalctl's JSON (its own
#                journald_json_log format): indexing them (a count), and reading
#                them all (headless, every entry written out)
# The journal is written with systemd-journal-remote from a generated export of one
# chatty service (it rotates at 128 MiB, so a million entries make two files).
# Wall time and peak resident memory from GNU time, medians of the rounds. lnav is for this benchmark only:
# apt-get install lnav.
# With AGAINST=<another tarnel-probe> (an older build) that one reads the same entries
# in the same run, right after ours.
# Each tool runs once as a warm-up, then ROUNDS rounds in turn; the medians are shown.
# Usage: bench/journal-vs-lnav.sh [build-dir] [entries] [rounds]
set -euo pipefail
build="${1:-build}"
entries="${2:-1000000}"
rounds="${3:-5}"
probe="$build/tests/tarnel-probe"
remote=/lib/systemd/systemd-journal-remote
[ -x "$probe" ] || { echo "no $probe; build first (a Release build for figures)" >&2; exit 1; }
[ -x "$remote" ] || { echo "no $remote (apt-get install systemd-journal-remote)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "no /usr/bin/time (apt-get install time)" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" TZ=UTC
mkdir -p "$HOME"

start=1700000000
awk -v n="$entries" -v start="$start" 'BEGIN {
  for (i = 0; i < n; i++) {
    p = (i % 20 == 0) ? 3 : (i % 97 == 0) ? 2 : (i % 3 == 0) ? 5 : 6;
    printf "__REALTIME_TIMESTAMP=%.0f\n__MONOTONIC_TIMESTAMP=%.0f\n_BOOT_ID=0123456789abcdef0123456789abcdef\n", start * 1000000 + i * 500, i + 1
    printf "PRIORITY=%d\n_PID=%d\n_UID=1000\n_GID=1000\n_COMM=server\n_EXE=/usr/bin/node\n_CMDLINE=node server.js --port 8080\n", p, 4000 + i % 4
    printf "_SYSTEMD_UNIT=demo-dev.service\n_SYSTEMD_CGROUP=/system.slice/demo-dev.service\nSYSLOG_IDENTIFIER=server\n"
    printf "_TRANSPORT=stdout\n_HOSTNAME=devbox\nMESSAGE=GET /api/items/%d 200 %dms \"Mozilla/5.0\" cache=miss\n\n", i % 5000, i % 250
  }
}' | "$remote" --output="$work/unit.journal" - 2>/dev/null
files=("$work"/unit*.journal)
file_args=(); tool_args=()
for f in "${files[@]}"; do file_args+=(--file "$f"); tool_args+=("--file=$f"); done
until=$((start + entries / 2000 + 2))
echo "entries: $entries of one unit in ${#files[@]} journal file(s), $(du -ch "${files[@]}" | tail -1 | cut -f1)"

# Each tool by name: the command that runs it once on the entries, put in `run`.
command_of() {
  case "$1" in
  ours) run=("$probe" logs --unit demo-dev.service --since "$start" --until "$until" "${file_args[@]}") ;;
  against) run=("$AGAINST" logs --unit demo-dev.service --since "$start" --until "$until" "${file_args[@]}") ;;
  ours_tool) run=("$probe" logs --unit demo-dev.service --since "$start" --until "$until" "${file_args[@]}" --journalctl) ;;
  journalctl_tarnel_args) run=(journalctl --no-pager --output=json --all "--output-fields=$fields" "${tool_args[@]}"
    "--since=@$start" "--until=@$until" --priority=0..6 _SYSTEMD_UNIT=demo-dev.service + _SYSTEMD_USER_UNIT=demo-dev.service) ;;
  journalctl_json) run=(journalctl --no-pager -o json "${tool_args[@]}" _SYSTEMD_UNIT=demo-dev.service) ;;
  lnav_index) run=(lnav -n -q -c ';SELECT count(*) FROM all_logs' -c ':write-csv-to -' "$work/unit.json") ;;
  lnav_read) run=(lnav -n "$work/unit.json") ;;
  esac
}
fields="MESSAGE,PRIORITY,_PID,TID,_COMM,SYSLOG_IDENTIFIER,_EXE,_SYSTEMD_UNIT,_SYSTEMD_USER_UNIT,CODE_FILE,_UID,_TRANSPORT,_SYSTEMD_SLICE"
names=(ours)
[ -n "${AGAINST:-}" ] && names+=(against)
names+=(ours_tool journalctl_tarnel_args journalctl_json)
journalctl --no-pager -o json "${tool_args[@]}" _SYSTEMD_UNIT=demo-dev.service >"$work/unit.json"
if command -v lnav >/dev/null; then names+=(lnav_index lnav_read); else
  echo "lnav is not installed (apt-get install lnav): no lnav figures"; fi

once() { # name: one run, its wall seconds and peak KiB appended to $work/NAME.times
  local run; command_of "$1"
  /usr/bin/time -f "%e %M" -o "$work/time" "${run[@]}" >"$work/$1.out" 2>"$work/$1.err" || { echo "$1 failed: $(head -3 "$work/$1.err")" >&2; return 1; }
  cat "$work/time" >>"$work/$1.times"
}
# A warm-up run of each fills the cache; then the tools take turns, so a change in the
# machine's load reaches them all alike.
for name in "${names[@]}"; do once "$name" && : >"$work/$name.times"; done
for ((round = 0; round < rounds; round++)); do
  for name in "${names[@]}"; do once "$name"; done
done
median() { # name column: the median of that column of the tool's runs
  sort -n -k"$2" "$work/$1.times" | awk -v c="$2" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'
}
echo "median of $rounds rounds after a warm-up (load average $(cut -d' ' -f1-3 /proc/loadavg)):"
for name in "${names[@]}"; do
  wall=$(median "$name" 1); peak=$(median "$name" 2)
  printf '%-40s %8.2f s %8.1f MiB\n' "$name" "$wall" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
  eval "wall_${name}=$wall peak_${name}=$peak"
done
kept=$(grep -c '"message"' "$work/ours.out" || true)
[ -n "${wall_lnav_read:-}" ] && echo "lnav read $(wc -l <"$work/lnav_read.out") lines"
echo "ours kept $kept entries (the window's cap) and counted every entry"
ratio() { awk -v a="$2" -v b="$3" -v n="$1" 'BEGIN { if (b > 0) printf "%-40s %8.2f\n", n, a / b }'; }
ratio "ours / journalctl -o json" "$wall_ours" "$wall_journalctl_json"
ratio "ours / ours through journalctl" "$wall_ours" "$wall_ours_tool"
[ -n "${wall_lnav_index:-}" ] && ratio "ours / lnav indexing" "$wall_ours" "$wall_lnav_index"
[ -n "${wall_lnav_read:-}" ] && ratio "ours / lnav reading every entry" "$wall_ours" "$wall_lnav_read"
[ -n "${peak_lnav_read:-}" ] && ratio "peak memory ours / lnav reading" "$peak_ours" "$peak_lnav_read"
[ -n "${peak_against:-}" ] && [ -n "${peak_lnav_read:-}" ] && ratio "peak memory against / lnav reading" "$peak_against" "$peak_lnav_read"
[ -n "${peak_lnav_index:-}" ] && ratio "peak memory ours / lnav indexing" "$peak_ours" "$peak_lnav_index"
true
