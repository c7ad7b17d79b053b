#!/usr/bin/python3
"""What a process costs, its children included.
  watch_cost.py [--state FILE] PID...   prints "SECONDS SWITCHES" per PID, one line each
SECONDS is processor time from /proc/<pid>/stat: utime and stime (fields 14
and 15) plus cutime and cstime (16 and 17, the children it has reaped), and the
same for each descendant still running. SWITCHES is the sum of the voluntary
context switches of every thread of them (/proc/<pid>/task/*/status): each is a
sleep that a wake-up ended. Involuntary ones are preemptions by other work on a
loaded machine, not wake-ups, and are left out. A thread that ended takes its
switches with it, so the count is a floor for a program with short-lived threads.
With --state, the first call keeps each thread's count in FILE and a later call
with the same FILE counts, for the threads alive then, only what each added
since (all of it for a thread started since): SWITCHES is then the first call's
figure plus that, so the difference of the two lines is never made smaller by a
thread that ended in between."""
import glob
import json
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


def switches(pid, each=None):
    total = 0
    for task in glob.glob(f"/proc/{pid}/task/*"):
        try:
            count = switches_of(task)
        except (OSError, ValueError):
            continue
        total += count
        if each is not None:
            each[task.rsplit("/", 1)[1]] = count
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


def cost(root, parents, each=None):
    seconds, count = 0.0, 0
    for pid in tree(root, parents):
        try:
            fields = stat_fields(pid)
        except OSError:
            continue
        seconds += sum(int(value) for value in fields[11:15]) / TICKS
        count += switches(pid, each)
    return seconds, count


def main():
    args = sys.argv[1:]
    state = None
    if len(args) >= 2 and args[0] == "--state":
        state, args = args[1], args[2:]
    earlier = None
    if state and os.path.exists(state):
        with open(state) as kept:
            earlier = json.load(kept)
    parents = table()
    saved = {}
    for pid in args:
        each = {}
        seconds, count = cost(int(pid), parents, each)
        if earlier is not None and pid in earlier:
            before = earlier[pid]
            added = 0
            for tid, now in each.items():
                was = before["threads"].get(tid, 0)
                added += now - was if now >= was else now  # a fewer count: a new thread on a reused id
            count = before["total"] + added
        saved[pid] = {"total": count, "threads": each}
        print(f"{seconds:.3f} {count}")
    if state and earlier is None:
        with open(state, "w") as kept:
            json.dump(saved, kept)


if __name__ == "__main__":
    main()
