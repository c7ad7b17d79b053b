#!/usr/bin/python3
"""What a process costs, its children included.
  watch_cost.py PID...   prints "SECONDS SWITCHES" per PID, one line each
SECONDS is processor time from /proc/<pid>/stat: utime and stime (fields 14
and 15) plus cutime and cstime (16 and 17, the children it has reaped), and the
same for each descendant still running. SWITCHES is the sum of the voluntary
context switches of every thread of them (/proc/<pid>/task/*/status): each is a
sleep that a wake-up ended. Involuntary ones are preemptions by other work on a
loaded machine, not wake-ups, and are left out. A thread that ended takes its
switches with it, so the count is a floor for a program with short-lived threads."""
import glob
import os
import sys

TICKS = os.sysconf("SC_CLK_TCK")


def stat_fields(pid):
    with open(f"/proc/{pid}/stat") as stat:
        text = stat.read()
    return text[text.rindex(")") + 2:].split()


def table():
    parents = {}
    for path in glob.glob("/proc/[0-9]*/stat"):
        pid = int(path.split("/")[2])
        try:
            parents[pid] = int(stat_fields(pid)[1])
        except (OSError, ValueError, IndexError):
            pass
    return parents


def tree(root, parents):
    found, queue = [], [root]
    while queue:
        pid = queue.pop()
        found.append(pid)
        queue.extend(child for child, parent in parents.items() if parent == pid)
    return found


def switches(pid):
    total = 0
    for task in glob.glob(f"/proc/{pid}/task/*"):
        try:
            total += switches_of(task)
        except (OSError, ValueError):
            pass
    return total


def threads(pid):
    """{tid: (name, seconds, switches)} of each thread of one process."""
    found = {}
    for task in glob.glob(f"/proc/{pid}/task/*"):
        try:
            with open(f"{task}/comm") as comm:
                name = comm.read().strip()
            fields = stat_fields(task.split("/proc/")[1])
            found[int(task.rsplit("/", 1)[1])] = (name, (int(fields[11]) + int(fields[12])) / TICKS, switches_of(task))
        except (OSError, ValueError, IndexError):
            pass
    return found


def switches_of(task):
    total = 0
    with open(f"{task}/status") as status:
        for line in status:
            if line.startswith("voluntary_ctxt_switches:"):
                total += int(line.split()[1])
    return total


def cost(root, parents):
    seconds, count = 0.0, 0
    for pid in tree(root, parents):
        try:
            fields = stat_fields(pid)
        except OSError:
            continue
        seconds += sum(int(value) for value in fields[11:15]) / TICKS
        count += switches(pid)
    return seconds, count


def main():
    parents = table()
    for pid in sys.argv[1:]:
        seconds, count = cost(int(pid), parents)
        print(f"{seconds:.3f} {count}")


if __name__ == "__main__":
    main()
