#!/usr/bin/env bash
# Runs tests with the wall clock at the edges of a day, a week, a month and a year, and in time
# zones far from UTC, so that a test which words or buckets a date relative to "now" shows whether
# it passes at every hour. The first argument is ctest's -R pattern (every test when absent); the
# build folder is build/ (or $TARNEL_BUILD_DIR), built beforehand by scripts/build.sh.
# The clock is moved with libfaketime (Debian package faketime), in the test programs alone: each
# loads it into itself (tests/support/TestClock.h), while ctest and the programs the tests start
# keep the real clock. The monotonic clock stays real, so timers and waits behave as usual, and so
# do file times: a time a test sets on a file (utimensat) reads back as set, and files made now
# are only hours away from the moved clock.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TARNEL_BUILD_DIR:-$root/build}"
pattern="${1:-.}"
lib=/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1
if [ ! -e "$lib" ]; then
  echo "libfaketime is missing: apt-get install faketime" >&2
  exit 2
fi
# Without a session's runtime folder the tests get one of their own, removed at the end.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR="$(mktemp -d)"
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi
export XDG_RUNTIME_DIR
cd "$build"

failed=()
run() {
  local label=$1
  shift
  echo "== $label"
  # The updater's tests make a short-lived TLS certificate with openssl and check it with curl,
  # each process with a clock of its own under libfaketime; the journal tests read what a real
  # journald dated by the real clock: they are left to the real clock.
  local real='^UpdaterTest\.|JournalSession\.(ReadsAProcessWithItsLevelsFromARealJournal|FollowsLiveAndReportsToolFailures|LiveFollowsPastAnEntryDatedAhead)'
  if ! env "$@" ctest -R "$pattern" -E "$real" -j "$(nproc)" --timeout 600 --output-on-failure; then
    failed+=("$label")
  fi
}

# The edges nearest today, so that files the tests make now are only hours away from the clock:
# just after and just before midnight, midday, the first minute of next month (and year, in
# December), and the last minute of this week and the first of the next (Sunday, Monday).
monday=$(TZ=UTC date -d 'next monday' +%F)
for at in "$(TZ=UTC date -d tomorrow +%F) 00:01:00" "$(TZ=UTC date +%F) 23:59:00" "$(TZ=UTC date +%F) 12:00:00" \
          "$(TZ=UTC date -d "$(date +%Y-%m-01) +1 month" +%F) 00:01:00" \
          "$(TZ=UTC date -d "$monday -1 day" +%F) 23:59:00" "$monday 00:01:00"; do
  run "at $at (UTC)" TZ=UTC TARNEL_TEST_CLOCK="$lib" FAKETIME="@$at" FAKETIME_DONT_FAKE_MONOTONIC=1 \
    FAKETIME_DISABLE_SHM=1 NO_FAKE_STAT=1
done
for zone in Pacific/Kiritimati America/Adak; do
  run "in $zone, now" TZ="$zone"
  run "in $zone, at 00:01 local" TZ="$zone" TARNEL_TEST_CLOCK="$lib" \
    FAKETIME="@$(TZ=UTC date -d tomorrow +%F) 00:01:00" FAKETIME_DONT_FAKE_MONOTONIC=1 FAKETIME_DISABLE_SHM=1 \
    NO_FAKE_STAT=1
done

if [ ${#failed[@]} -gt 0 ]; then
  printf 'Failed: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "Every run passed."
