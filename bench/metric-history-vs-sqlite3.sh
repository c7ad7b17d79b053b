#!/bin/sh
# The metric page's 30-day history load against the sqlite3 shell running the same statements on
# a copy of the same file (30 days of minute rows, 40 apps in 15-minute buckets), each statement
# 20 times. Usage: bench/metric-history-vs-sqlite3.sh BUILD_DIR
set -eu
build=${1:-build}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
db="$dir/History.sqlite"
TARNEL_BENCH_HISTORY_COPY="$db" "$build/bench/MetricPagesBench" \
    --benchmark_filter='monthSeries|monthSeriesRawSqlite|monthTopApps|monthLoadQueries|chooseThirtyDays'
end=$(date +%s)
start=$((end - 2592000))
bucket=$((2592000 / 160))
. "$(dirname "$0")/sqlite3-shell-time.sh"
shell "SELECT (ts - $start) / $bucket AS b, AVG(net_in) FROM system WHERE ts >= $start AND ts < $end AND net_in IS NOT NULL GROUP BY b ORDER BY b;" "series (one column)"
shell "SELECT app, name, bundle, ts, span, seconds, net_in, net_out FROM apps WHERE ts > $((start - 900)) AND ts < $end AND ts + span > $start;" "app rows of the ranking"
