#!/usr/bin/python3
"""Activate on the status item to the panel mapped on screen, under Xvfb on a private
session bus: the first opening and the later ones.
  activate_to_panel.py TARNEL [RUNS]"""
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "app"))
import desktop_session as ds  # noqa: E402


def main():
    ds.TARNEL = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    session = ds.Session()
    try:
        session.start_display()
        session.start_bus()
        session.start_watcher()
        session.launch(extra_env={"TARNEL_BACKGROUND": "1"})
        ds.wait_for(session.registrations, timeout=30)
        service = session.registrations()[0]
        time.sleep(3)  # the first samples are in

        def activate():
            session.gdbus("--dest", service, "--object-path", "/StatusNotifierItem",
                          "--method", "org.kde.StatusNotifierItem.Activate", "1200", "0")

        times = []
        for _ in range(runs):
            start = time.monotonic()
            activate()
            ds.wait_for(session.visible_panel, timeout=10)
            times.append((time.monotonic() - start) * 1000)
            activate()
            ds.wait_for(lambda: session.visible_panel() is None, timeout=10)
        print(f"first open: {times[0]:.0f} ms; later opens: median {statistics.median(times[1:]):.0f} ms, "
              f"max {max(times[1:]):.0f} ms (Activate call to window mapped, includes gdbus and xdotool)")
    finally:
        session.close()


if __name__ == "__main__":
    main()
