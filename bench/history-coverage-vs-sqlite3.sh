#!/bin/sh
# The History page's coverage of the last 30 days (30 days of minute rows) against the sqlite3
# shell answering the same on a copy of the same file: the oldest minute and one averaged point
# per clock hour, each statement 20 times; and the shell running the store's own statement (the
# rows in time order, bucketed by the caller). Usage: bench/history-coverage-vs-sqlite3.sh [BUILD_DIR]
set -eu
build=${1:-build}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
db="$dir/History.sqlite"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
TARNEL_BENCH_HISTORY_COPY="$db" "$build/bench/HistoryCoverageBench" \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
today=$(date +%F)
start=$(date -d "$today -29 days" +%s)
end=$(date -d "$today +1 day" +%s)
. "$(dirname "$0")/sqlite3-shell-time.sh"
shell "SELECT MIN(ts) FROM system;" "oldest minute"
shell "SELECT (ts - $start) / 3600 AS b, AVG(cpu) FROM system WHERE ts >= $start AND ts < $end AND cpu IS NOT NULL GROUP BY b ORDER BY b;" "hourly points"
shell "SELECT ts, cpu FROM system WHERE ts >= $start AND ts < $end AND cpu IS NOT NULL ORDER BY ts;" "the store's statement (rows)"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
