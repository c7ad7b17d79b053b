#!/usr/bin/python3
"""The main thread's wake-ups and processor time by what the caretaker was doing.
  motion_wakeups.py PID LOG SECONDS
Samples the main thread's voluntary context switches (each a sleep that a
wake-up ended) five times a second for SECONDS, then reads the caretaker's
changes that Tarnel, started with TARNEL_PROFILE set, wrote to LOG as
"caretaker STATE SECONDS" (the steady clock, which is Python's monotonic one).
Each sampled span in which the state did not change counts toward that state;
spans with a change are left out. Prints one line per state seen: wake-ups
a second and the main thread's processor milliseconds a second."""
import os
import re
import sys
import time

STEP = 0.2


def switches(pid):
    with open(f"/proc/{pid}/task/{pid}/status") as status:
        for line in status:
            if line.startswith("voluntary_ctxt_switches"):
                return int(line.split()[1])
    return 0


TICKS = os.sysconf("SC_CLK_TCK")


def cpu(pid):
    with open(f"/proc/{pid}/task/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def changes(log):
    found = []
    with open(log, errors="replace") as text:
        for line in text:
            match = re.match(r"caretaker (\w+) ([0-9.]+)$", line.strip())
            if match:
                found.append((float(match.group(2)), match.group(1)))
    return sorted(found)


def state_at(found, moment):
    state = None
    for when, name in found:
        if when > moment:
            break
        state = name
    return state


def main():
    pid, log, seconds = int(sys.argv[1]), sys.argv[2], float(sys.argv[3])
    samples = [(time.monotonic(), switches(pid), cpu(pid))]
    end = samples[0][0] + seconds
    while samples[-1][0] < end:
        time.sleep(STEP)
        samples.append((time.monotonic(), switches(pid), cpu(pid)))
    found = changes(log)
    spent, woken, busy = {}, {}, {}
    for (t0, s0, c0), (t1, s1, c1) in zip(samples, samples[1:]):
        state = state_at(found, t0)
        if state is None or state != state_at(found, t1) or any(t0 < when <= t1 for when, _ in found):
            continue
        spent[state] = spent.get(state, 0.0) + (t1 - t0)
        woken[state] = woken.get(state, 0) + (s1 - s0)
        busy[state] = busy.get(state, 0.0) + (c1 - c0)
    for state in sorted(spent):
        print(f"main-thread wake-ups a second while the caretaker was {state}: "
              f"{woken[state] / spent[state]:.1f} (over {spent[state]:.0f} s); "
              f"processor {busy[state] / spent[state] * 1000:.1f} ms a second")
    if not spent:
        print("the caretaker reported no state (is TARNEL_PROFILE set?)")


if __name__ == "__main__":
    main()
