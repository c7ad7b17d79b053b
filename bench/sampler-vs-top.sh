#!/usr/bin/env bash
# The cost of watching: the probe's sampler at the window cadence (1 s) and
# `top -b -d 1` side by side for the same span, with the process table grown to
# about TARGET processes by sleeping children of this script (killed at the end).
# The sleepers work in / (as most of a machine's processes do), not in this
# script's folder: started from a checkout, they would all count as work in a
# project and turn the projects scan into a benchmark of its own.
# Processor time is read from /proc/<pid>/stat of each and of its children (utime,
# stime, cutime, cstime), with wake-ups a second (context switches of every thread).
# Usage: bench/sampler-vs-top.sh [build-dir] [seconds] [target-processes]
# With OWN_TABLE=1 the run gets a process table of its own (a new pid
# namespace, so the processes of whatever else runs on the machine, such as
# compilers at work in other checkouts, neither count nor churn); with
# AGAINST=<another tarnel-probe> that probe (an older build) samples beside
# this one in the same run. With CHURN=<n> a busy table: n short processes a second
# (each living one to two seconds, as compilers do) start in a project folder of
# this run (one with a package.json), so every pass meets new processes there.
set -euo pipefail
build="${1:-build}"
seconds="${2:-60}"
target="${3:-300}"
probe="$build/tests/tarnel-probe"
[ -x "$probe" ] || { echo "no $probe; build first" >&2; exit 1; }
if [ "${OWN_TABLE:-}" = 1 ] && [ "$$" != 1 ] && [ -z "${TARNEL_BENCH_INSIDE:-}" ]; then
  exec env TARNEL_BENCH_INSIDE=1 unshare --pid --fork --mount-proc "$0" "$@"
fi
work="$(mktemp -d)"
sleepers=()
cleanup() {
  for pid in "${sleepers[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "${probe_pid:-}" ] && kill "$probe_pid" 2>/dev/null || true
  [ -n "${top_pid:-}" ] && kill "$top_pid" 2>/dev/null || true
  [ -n "${other_pid:-}" ] && kill "$other_pid" 2>/dev/null || true
  [ -n "${churn_pid:-}" ] && kill "$churn_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

now=$(cd /proc && printf "%s\n" [0-9]* | wc -l)
extra=$(( target > now ? target - now : 0 ))
for ((i = 0; i < extra; i++)); do (cd / && exec sleep 3600) & sleepers+=($!); done
if [ -n "${CHURN:-}" ]; then
  mkdir -p "$work/project"
  printf '{ "name": "churn", "scripts": { "build": "tsc" } }\n' >"$work/project/package.json"
  (
    cd "$work/project"
    while :; do
      for ((i = 0; i < CHURN / 10; i++)); do sleep "1.$((RANDOM % 10))" & done
      sleep 0.1
    done
  ) &
  churn_pid=$!
  sleep 2
fi
echo "processes: $(cd /proc && printf "%s\n" [0-9]* | wc -l)"

ticks=$(getconf CLK_TCK)
source "$(dirname "$0")/watch-cost.sh"

XDG_DATA_HOME="$work/data" TARNEL_PROFILE=1 "$probe" sample --seconds $((seconds + 5)) --every 1 >"$work/probe.out" &
probe_pid=$!
if [ -n "${AGAINST:-}" ]; then
  XDG_DATA_HOME="$work/other" TARNEL_PROFILE=1 "$AGAINST" sample --seconds $((seconds + 5)) --every 1 >"$work/other.out" &
  other_pid=$!
fi
top -b -d 1 -n $((seconds + 5)) >/dev/null &
top_pid=$!
sleep "$seconds"
pids=("$probe_pid" "$top_pid")
[ -n "${other_pid:-}" ] && pids+=("$other_pid")
{ read -r probe_cost; read -r top_cost; [ -n "${other_pid:-}" ] && read -r other_cost; } < <(tree_cost "${pids[@]}")
probe_cpu=${probe_cost% *}; top_cpu=${top_cost% *}
[ -n "${other_pid:-}" ] && other_cpu=${other_cost% *}
threads=$(for task in /proc/"$probe_pid"/task/*; do
  printf '%s=%ss ' "$(tr ' ' _ <"$task/comm")" "$(awk -v t="$ticks" '{ sub(/.*\) /, ""); printf "%.2f", ($12 + $13) / t }' "$task/stat")"
done)
snapshots=$(grep -c '^{' "$work/probe.out" || true)
history=$(ls "$work/data/tarnel" 2>/dev/null | tr '\n' ' ')
echo "span: ${seconds} s (load average $(cut -d' ' -f1-3 /proc/loadavg))"
echo "sampler (tarnel-probe sample --every 1): ${probe_cpu} s processor time, ${snapshots} snapshots, history: ${history}"
echo "  by thread: ${threads}"
echo "  wake-ups a second (whole run): $(awk -v w="${probe_cost#* }" -v s="$seconds" 'BEGIN { printf "%.1f", w / s }')"
echo "top -b -d 1: ${top_cpu} s processor time, $(awk -v w="${top_cost#* }" -v s="$seconds" 'BEGIN { printf "%.1f", w / s }') wake-ups a second"
awk -v a="$probe_cpu" -v b="$top_cpu" 'BEGIN { if (b > 0) printf "ratio sampler/top: %.2f\n", a / b }'
grep '^tick avg' "$work/probe.out" | awk '{ sub(/ms:.*/, "", $3); s += $3; n++; print } END { if (n) printf "mean of the tick averages: %.2f ms over %d reports\n", s / n, n }'
if [ -n "${other_cpu:-}" ]; then
  echo "against $AGAINST: ${other_cpu} s processor time"
  awk -v a="$other_cpu" -v b="$top_cpu" 'BEGIN { if (b > 0) printf "ratio against/top: %.2f\n", a / b }'
  grep '^tick avg' "$work/other.out" | awk '{ sub(/ms:.*/, "", $3); s += $3; n++ } END { if (n) printf "its mean of the tick averages: %.2f ms over %d reports\n", s / n, n }'
fi
