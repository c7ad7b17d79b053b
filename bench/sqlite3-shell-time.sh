# Sourced by the *-vs-sqlite3.sh scripts. shell STATEMENT NAME: the sqlite3 shell runs the
# statement 20 times on "$db" with its output discarded; prints the mean wall time of a run
# and the processor time (user + system) the shell reports for it.
shell() {
    {
        echo ".timer on"
        i=0
        while [ $i -lt 20 ]; do
            echo ".once /dev/null"
            echo "$1"
            i=$((i + 1))
        done
    } | sqlite3 "$db" | awk -v name="$2" '/^Run Time: real/ { total += $4; cpu += $6 + $8 } END {
        printf "sqlite3 shell %s: %.2f ms (processor %.2f ms)\n", name, total * 1000 / 20, cpu * 1000 / 20 }'
}
