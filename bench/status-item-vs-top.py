#!/usr/bin/python3
"""The cost of the status item alone: Tarnel started in the background (no window,
no panel) with its status item registered on a stand-in status area, beside
`top -b -d 1`, for the same span after a warm-up. Processor time includes children
(see watch_cost.py); wake-ups are context switches a second of every thread.
  status-item-vs-top.py TARNEL [SECONDS] [--against OTHER-TARNEL] [--warm-up SECONDS] [--quiet]
The machine is a busy developer's (busy_scene.py: 500 processes holding 20-40
descriptors each, a new loopback connection every 0.2 s) unless --quiet.
With --against, another build runs in the same span in a session of its own
(its own Xvfb, bus and status area), so both meet the same machine load.
The span starts after the warm-up (10 s by default: the first samples taken).
A warm-up of several minutes measures the steady state instead: the first
minutes also hold each process's first walk of its page tables and the
catch-ups that follow it at growing intervals."""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "app"))
sys.path.insert(0, HERE)
import desktop_session as ds  # noqa: E402
import watch_cost  # noqa: E402


def start(tarnel):
    ds.TARNEL = os.path.abspath(tarnel)
    session = ds.Session()
    session.start_display()
    session.start_bus()
    session.start_watcher()
    session.write_settings({"hasSeenWelcome": True})
    process = session.launch(extra_env={"TARNEL_BACKGROUND": "1", "TARNEL_INTERNET_HOST": "127.0.0.1",
                                        "TARNEL_ROUTER_HOST": "127.0.0.1"})
    assert ds.wait_for(lambda: session.registrations(), timeout=60), "the status item did not register"
    return session, process


def main():
    arguments = [a for a in sys.argv[1:]]
    other = None
    if "--against" in arguments:
        at = arguments.index("--against")
        other = arguments[at + 1]
        del arguments[at:at + 2]
    warm_up = 10
    if "--warm-up" in arguments:
        at = arguments.index("--warm-up")
        warm_up = int(arguments[at + 1])
        del arguments[at:at + 2]
    quiet = "--quiet" in arguments
    if quiet:
        arguments.remove("--quiet")
    tarnel = arguments[0]
    seconds = int(arguments[1]) if len(arguments) > 1 else 120
    sessions = []
    scene = None
    ready = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"busy-scene-{os.getpid()}.ready")
    try:
        if not quiet:
            scene = subprocess.Popen([sys.executable, os.path.join(HERE, "busy_scene.py"), "--seconds",
                                      str(warm_up + seconds + 180), "--ready", ready], stdout=subprocess.DEVNULL,
                                     cwd=os.path.dirname(ready))  # the user's other work, in no project
            while not os.path.exists(ready):
                if scene.poll() is not None:
                    raise RuntimeError("the busy scene ended before it was up")
                time.sleep(0.2)
        runs = [("tarnel", *start(tarnel))]
        sessions.append(runs[0][1])
        if other:
            runs.append(("against", *start(other)))
            sessions.append(runs[1][1])
        time.sleep(max(warm_up - 10, 0))
        top = subprocess.Popen(["top", "-b", "-d", "1"], stdout=subprocess.DEVNULL)
        time.sleep(min(warm_up, 10))  # first samples taken, start-up work done
        pids = [process.pid for _, _, process in runs] + [top.pid]
        before = [watch_cost.cost(pid, watch_cost.table()) for pid in pids]
        threads_before = [watch_cost.threads(pid) for pid in pids[:-1]]
        time.sleep(seconds)
        after = [watch_cost.cost(pid, watch_cost.table()) for pid in pids]
        threads_after = [watch_cost.threads(pid) for pid in pids[:-1]]
        top.terminate()
        top.wait()
        with open("/proc/loadavg") as load:
            print(f"over {seconds} s after a warm-up of {warm_up} s (load average "
                  f"{' '.join(load.read().split()[:3])}, {len(watch_cost.table())} processes):")
        with open(ready) if scene else open(os.devnull) as line:
            up = line.read().split()
        processes, descriptors = (int(x) for x in
                                  subprocess.run([sys.executable, os.path.join(HERE, "busy_scene.py"), "--state"],
                                                 capture_output=True, text=True).stdout.split())
        print(f"scene: {processes} processes, {descriptors} descriptors on the machine at the end"
              + (f" (busy scene on: {up[1]} processes, {up[2]} descriptors when it came up)" if scene else " (quiet)"))
        print(f"state measured: returning user (welcome seen, default settings), the status item alone "
              f"(started in the background, no window), from {warm_up} s after launch")
        names = [name for name, _, _ in runs] + ["top -b -d 1"]
        spent = []
        for name, (s0, w0), (s1, w1) in zip(names, before, after):
            spent.append(s1 - s0)
            print(f"{name}: {s1 - s0:.2f} s of processor time (children included), {(w1 - w0) / seconds:.1f} wake-ups a second")
        for name, earlier, later in zip(names, threads_before, threads_after):
            print(f"{name} by thread (seconds, wake-ups a second): " + ", ".join(
                f"{comm} {seconds_ - earlier.get(tid, (comm, 0, 0))[1]:.2f} {(count - earlier.get(tid, (comm, 0, 0))[2]) / seconds:.2f}"
                for tid, (comm, seconds_, count) in sorted(later.items())))
        for name, value in zip(names[:-1], spent[:-1]):
            if spent[-1] > 0:
                print(f"ratio {name}/top: {value / spent[-1]:.2f}")
    finally:
        for session in sessions:
            session.close()
        if scene:
            scene.terminate()
            scene.wait()


if __name__ == "__main__":
    main()
