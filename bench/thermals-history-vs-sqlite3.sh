#!/bin/sh
# The Thermals page's 30-day history load against the sqlite3 shell running the same four
# statements on the same file: the history file the benchmark's store writes (30 days of minute
# rows with temperatures, in the store's own schema and journal mode). The two run by turns,
# ROUNDS times, so both see the same machine load; the shell's own timer counts the statements
# only, not its start. Both processor time (user + system) and wall time are given: on a shared
# machine the wall time mostly measures the other work.
# With AGAINST=<another ThermalsBench> (an older build) that one loads by turns too.
# Usage: bench/thermals-history-vs-sqlite3.sh BUILD_DIR [ROUNDS]
set -eu
build=${1:-build}
rounds=${2:-3}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
db="$dir/History.sqlite"
bench="$build/bench/ThermalsBench"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$dir"
ours() { # [benchmark program, label]
    TARNEL_BENCH_HISTORY="$db" "${1:-$bench}" --benchmark_filter=thermalHistoryMonth --benchmark_format=csv 2>/dev/null \
        | awk -F, '/^"thermalHistoryMonth"/ { printf "%-15s%6.2f ms processor, %6.2f ms wall per load\n", label, $4, $3 }' label="${2:-ours:}"
}
shell() {
    end=$(date +%s)
    start=$((end - 2592000))
    bucket=$((2592000 / 160))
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
    } | sqlite3 "$db" | awk '/^Run Time: real/ { wall += $4; cpu += $6 + $8 }
        END { printf "sqlite3 shell: %6.2f ms processor, %6.2f ms wall per load (four statements)\n", cpu * 1000 / 20, wall * 1000 / 20 }'
}
ours >/dev/null # writes the file
echo "rows: $(sqlite3 "$db" 'SELECT COUNT(*) FROM system'), load: $(cut -d' ' -f1-3 /proc/loadavg)"
r=0
while [ $r -lt "$rounds" ]; do
    shell
    ours
    [ -n "${AGAINST:-}" ] && ours "$AGAINST" "against:"
    r=$((r + 1))
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
