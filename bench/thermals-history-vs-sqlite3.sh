#!/bin/sh
# The Thermals page's 30-day history load against the sqlite3 shell running the same four
# statements on the same 30 days of minute rows. Usage: bench/thermals-history-vs-sqlite3.sh BUILD_DIR
set -eu
build=${1:-build}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
db="$dir/History.sqlite"
end=$(date +%s)
start=$((end - 2592000))
bucket=$((2592000 / 160))
sqlite3 "$db" <<SQL
CREATE TABLE system (ts INTEGER PRIMARY KEY, cpu REAL, cpu_temp REAL, gpu_temp REAL);
WITH RECURSIVE m(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM m WHERE i < 43199)
INSERT INTO system (ts, cpu, cpu_temp, gpu_temp) SELECT $end - i * 60, 0.2, 45 + (i % 97) * 0.3, 40 + (i % 89) * 0.2 FROM m;
SQL
# The shell's own timer: the statements only, not the process start.
{
    echo ".timer on"
    i=0
    while [ $i -lt 20 ]; do
        cat <<SQL
SELECT (ts - $start) / $bucket AS b, AVG(cpu_temp) FROM system WHERE ts >= $start AND ts < $end AND cpu_temp IS NOT NULL GROUP BY b ORDER BY b;
SELECT (ts - $start) / $bucket AS b, AVG(gpu_temp) FROM system WHERE ts >= $start AND ts < $end AND gpu_temp IS NOT NULL GROUP BY b ORDER BY b;
SELECT MAX(cpu_temp) FROM system WHERE ts >= $start;
SELECT AVG(cpu_temp), COUNT(cpu_temp) FROM system WHERE ts >= $start;
SQL
        i=$((i + 1))
    done
} | sqlite3 "$db" | awk '/^Run Time: real/ { total += $4 } END { printf "sqlite3 shell: %.2f ms per load (four statements)\n", total * 1000 / 20 }'
"$build/bench/ThermalsBench" --benchmark_filter=thermalHistoryMonth
