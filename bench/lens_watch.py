#!/usr/bin/env python3
"""Runs one program that charts a folder tree and watches it until its chart is complete.

Used by bench/lens-vs-filelight.sh under Xvfb. Prints one line of JSON: the seconds from
the launch to the complete chart, the program's peak resident memory (VmHWM) and its
processor seconds, both read after it has settled. The resident memory is also read
every 50 ms, so the line says when the highest reading came; for tarnel it also
gives the moments its scan logged (walk started, walk ended, result built, result taken
on the main thread, chart laid out, its first frame drawn), all in seconds from the launch.

- tarnel: started with TARNEL_LENS_TIMING=1, it writes "lens chart complete: <wall seconds>
  <root>" to standard error when its map first rests on the finished scan of the root; the
  wall time in that line is taken as the moment. It is stopped three seconds later.
- filelight: its window title turns from "Filelight" to the folder's path once the scan is
  done, before the chart is drawn (it still shows the file count for a moment, then the rings,
  then their labels). The title is read every 50 ms (xdotool); from the read that shows the
  path, the window's pixels are read every 30 ms, and the moment is the last read in which
  they changed, once they have stayed the same for two seconds. The line also gives the
  moment of the title. Its processor time is sampled too, so the line also says when it last
  went idle (no processor time for a second) after the title changed; it is stopped once idle
  and its pixels settled, three to fifteen seconds after the title changed.

The pointer is moved to the screen's corner before the launch, so no tool tip opens over
either chart.

Usage: lens_watch.py tarnel|filelight TREE COMMAND... (the command runs with this environment)
"""
import ctypes
import ctypes.util
import hashlib
import json
import os
import subprocess
import sys
import time

from process_group import end_group

TICKS = os.sysconf("SC_CLK_TCK")
SETTLE = 3.0  # seconds watched after the chart is complete, for the peak memory and the idle check
LIMIT = 300.0


def cpu_seconds(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICKS
    except OSError:
        return None


def status_kib(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def tarnel_phases(text, tree, start):
    """The seconds from the launch at which the scan of tree logged each phase."""
    phases = {}
    names = {"lens scan walk starts": "walkStartSeconds", "lens scan walk ends": "walkEndSeconds",
             "lens scan done": "resultSeconds", "lens scan result on main": "resultOnMainSeconds",
             "lens chart laid out": "laidOutSeconds", "lens chart first frame": "firstFrameSeconds"}
    for line in text.splitlines():
        label, _, rest = line.partition(": ")
        fields = rest.split(" ", 1)
        # The first of each: a later layout of the same scan (a move in it) is not its arrival.
        if label in names and len(fields) == 2 and fields[1] == tree and names[label] not in phases:
            phases[names[label]] = round(float(fields[0]) - start, 3)
    return phases


def window_titles(pid):
    """(window id, title) of each window of the process."""
    try:
        ids = subprocess.run(["xdotool", "search", "--pid", str(pid)], capture_output=True, text=True,
                             timeout=5).stdout.split()
    except subprocess.TimeoutExpired:
        return []
    titles = []
    for window in ids:
        try:
            titles.append((int(window), subprocess.run(["xdotool", "getwindowname", window], capture_output=True,
                                                        text=True, timeout=5).stdout.strip()))
        except subprocess.TimeoutExpired:
            pass
    return titles


class WindowPixels:
    """Reads a window's pixels through Xlib (XGetImage), to tell when they stop changing."""

    class Image(ctypes.Structure):  # the leading fields of XImage
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                    ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                    ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int)]

    class Attributes(ctypes.Structure):  # the leading fields of XWindowAttributes
        _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                    ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                    ("rest", ctypes.c_char * 256)]

    def __init__(self):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XGetImage.restype = ctypes.POINTER(self.Image)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
        self.x.XDestroyImage.argtypes = [ctypes.c_void_p]
        self.x.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        # A window that went away between two reads is an error reply, not the end of the run.
        self.handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        self.x.XSetErrorHandler(ctypes.cast(self.handler, ctypes.c_void_p))
        self.display = self.x.XOpenDisplay(None)

    def digest(self, window):
        """A digest of the window's pixels, or None when it can't be read."""
        if not self.display:
            return None
        attributes = self.Attributes()
        if not self.x.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)):
            return None
        image = self.x.XGetImage(self.display, window, 0, 0, attributes.width, attributes.height,
                                 ctypes.c_ulong(-1).value, 2)  # ZPixmap
        if not image:
            return None
        data = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * image.contents.height)
        self.x.XDestroyImage(image)
        return hashlib.blake2b(data, digest_size=16).digest()


def main():
    kind, tree, command = sys.argv[1], sys.argv[2], sys.argv[3:]
    log_path = os.path.join(os.environ.get("HOME", "/tmp"), f"{kind}.log")
    log = open(log_path, "w+b")
    pixels = WindowPixels() if kind == "filelight" else None
    subprocess.run(["xdotool", "mousemove", "0", "0"], capture_output=True, timeout=5)
    start = time.time()
    proc = subprocess.Popen(command, stdout=log, stderr=log, start_new_session=True)
    complete = None
    titled, window, digest = None, None, None  # filelight: when its title named the tree, that window, its pixels
    last_busy = None
    last_cpu = 0.0
    cpu_at_chart = None
    highest, highest_at = 0, None
    try:
        while time.time() - start < LIMIT and proc.poll() is None:
            now = time.time()
            rss = status_kib(proc.pid, "VmRSS")
            if rss is not None and rss > highest:
                highest, highest_at = rss, now
            cpu = cpu_seconds(proc.pid)
            if cpu is not None and cpu > last_cpu:
                last_busy, last_cpu = now, cpu
            if kind == "tarnel":
                if complete is None:
                    log.seek(0)
                    for line in log.read().decode(errors="replace").splitlines():
                        if line.startswith("lens chart complete: ") and line.endswith(" " + tree):
                            complete = float(line.split()[3])
                            cpu_at_chart = cpu
                            break
                # tarnel keeps sampling the system once a second, so it is never idle.
                elif now - complete >= SETTLE:
                    break
            elif titled is None:
                window = next((w for w, title in window_titles(proc.pid) if title.startswith(tree)), None)
                if window is not None:
                    titled = now
            else:
                seen = pixels.digest(window)
                if seen is not None and seen != digest:
                    digest, complete, cpu_at_chart = seen, now, cpu
                idle = last_busy is not None and now - last_busy >= 1.0
                settled = complete is not None and now - complete >= 2.0 and now - titled >= SETTLE and idle
                # A window that never settles ends the watch all the same; its last change counts.
                if settled or now - titled >= 15:
                    break
            time.sleep(0.03 if titled is not None else 0.05)
        peak = status_kib(proc.pid, "VmHWM")
        cpu = cpu_seconds(proc.pid)
        log.seek(0)
        phases = tarnel_phases(log.read().decode(errors="replace"), tree, start) if kind == "tarnel" else {}
    finally:
        # The program's own group: its helpers (the connection's pings) go with it.
        end_group(proc, 10)
    result = {
        "program": kind,
        "chartSeconds": None if complete is None else round(complete - start, 3),
        # filelight: when its title named the tree (the scan done, the chart not yet drawn).
        "titleSeconds": None if titled is None else round(titled - start, 3),
        "idleAfterSeconds": None if last_busy is None or kind == "tarnel" else round(last_busy - start, 3),
        "peakRssKiB": peak,
        "peakSampledAtSeconds": None if highest_at is None else round(highest_at - start, 3),
        "cpuSeconds": cpu,
        # Processor time of every thread up to the complete chart (read within 50 ms of it).
        "cpuAtChartSeconds": cpu_at_chart,
        **phases,
    }
    print(json.dumps(result))
    return 0 if complete is not None else 1


if __name__ == "__main__":
    sys.exit(main())
