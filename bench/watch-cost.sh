# Sourced by the side-by-side scripts: what a process costs, its children
# included, and how often it wakes (see watch_cost.py).
watch_cost_py="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/watch_cost.py"

# tree_cost [--state FILE] PID...: "SECONDS SWITCHES" per PID, one line each; the same
# FILE at the start and the end of a span keeps threads that ended from lowering the count.
tree_cost() { python3 "$watch_cost_py" "$@"; }

# cost_line NAME SPAN "BEFORE" "AFTER": processor time and wake-ups over the span.
cost_line() {
  awk -v name="$1" -v span="$2" -v before="$3" -v after="$4" 'BEGIN {
    split(before, a, " "); split(after, b, " ")
    printf "%s: %.2f s of processor time (children included), %.1f wake-ups a second\n", name, b[1] - a[1], (b[2] - a[2]) / span }'
}
