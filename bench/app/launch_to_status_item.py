#!/usr/bin/python3
"""Launch of the desktop program to its status item registered with the watcher, and
its resident memory over time, under Xvfb on a private session bus.
  launch_to_status_item.py TARNEL [RUNS] [--rss SECONDS] [--window]
With --window the main window is open (sampling at its on-screen pace); else a background start."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "app"))
import desktop_session as ds  # noqa: E402


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    ds.TARNEL = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 and not sys.argv[2].startswith("--") else 10
    rss_seconds = int(sys.argv[sys.argv.index("--rss") + 1]) if "--rss" in sys.argv else 0
    session = ds.Session()
    try:
        session.start_display()
        session.start_bus()
        session.start_watcher()
        times = []
        for _ in range(runs):
            before = len(session.registrations())
            start = time.monotonic()
            process = session.launch(extra_env={} if "--window" in sys.argv else {"TARNEL_BACKGROUND": "1"})
            ds.wait_for(lambda: len(session.registrations()) > before, timeout=30)
            times.append((time.monotonic() - start) * 1000)
            if rss_seconds and _ == runs - 1:
                samples = []
                end = time.monotonic() + rss_seconds
                while time.monotonic() < end:
                    samples.append((round(time.monotonic() - start), rss_kib(process.pid)))
                    time.sleep(min(30, rss_seconds / 20))
                print("rss KiB over time (s, KiB):", samples, flush=True)
            process.terminate()
            process.wait()
        times.sort()
        print(f"launch to status item registered over {runs} runs: median {times[len(times) // 2]:.0f} ms, "
              f"min {times[0]:.0f} ms, max {times[-1]:.0f} ms")
    finally:
        session.close()


if __name__ == "__main__":
    main()
