#!/usr/bin/env python3
"""Starts one desktop program and watches the screen until its window first shows real content.

Used by bench/first-frame-vs-gnome-system-monitor.sh under Xvfb. Prints one line of JSON:
- mappedSeconds: from the exec to the first read in which a window of the program (a
  top-level window whose _NET_WM_PID is the program's, at least 200x150) was viewable;
- contentSeconds: from the exec to the first read in which that window's pixels held real
  content (at least MIN_COLOURS distinct colours among a sample of its pixels, and at
  least 1 % of them away from the commonest colour: text, icons and charts, where a
  window not yet drawn shows one colour, or the root's two-colour weave through it);
- blankReads: how many reads saw the window viewable and still without content, and
  blankSeconds how long from the first such read to the first read with content (0 when
  the first viewable read already had content).
The window is read every few milliseconds through Xlib (XGetImage on the window); a read
takes a few milliseconds itself, so the figures are good to about 10 ms. The program is
ended (its process group) SETTLE seconds after its content showed, or after LIMIT. With
FIRST_FRAME_PICTURES set to a folder, the first read with content and the window once
settled are saved there as pictures (NAME-first.ppm, NAME-settled.ppm).

Usage: first_frame_watch.py NAME COMMAND... (the command runs with this environment)
"""
import ctypes
import ctypes.util
import json
import os
import subprocess
import sys
import time

from process_group import end_group

LIMIT = 60.0
SETTLE = float(os.environ.get("FIRST_FRAME_SETTLE", "1.0"))
MIN_COLOURS = 24
MIN_WIDTH, MIN_HEIGHT = 200, 150
IS_VIEWABLE = 2


class Attributes(ctypes.Structure):  # XWindowAttributes
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class Image(ctypes.Structure):  # the leading fields of XImage
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class Screen:
    def __init__(self):
        x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.x = x
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                         ctypes.c_long, ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(Attributes)]
        x.XGetImage.restype = ctypes.POINTER(Image)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.c_void_p]
        x.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        # A window that goes away between two calls is an error reply, not the end of the watch.
        self.handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        x.XSetErrorHandler(ctypes.cast(self.handler, ctypes.c_void_p))
        self.display = x.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("first_frame_watch: no X display")
        self.root = x.XDefaultRootWindow(self.display)
        self.pid_atom = x.XInternAtom(self.display, b"_NET_WM_PID", 0)

    def children(self, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        kids, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.display, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(kids),
                                 ctypes.byref(count)):
            return []
        found = [kids[i] for i in range(count.value)]
        if kids:
            self.x.XFree(kids)
        return found

    def pid_of(self, window):
        kind, fmt, items, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        if self.x.XGetWindowProperty(self.display, window, self.pid_atom, 0, 1, 0, 6,  # XA_CARDINAL
                                     ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(items), ctypes.byref(after),
                                     ctypes.byref(data)) != 0 or not data.value:
            return None
        pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] if items.value == 1 and fmt.value == 32 else None
        self.x.XFree(data)
        return pid

    def windows_of(self, pid):
        """Top-level windows of the process: children of the root or of a window manager's frame."""
        found = []
        for top in self.children(self.root):
            for window in [top] + self.children(top):
                if self.pid_of(window) == pid:
                    found.append(window)
        return found

    def viewable(self, window):
        a = Attributes()
        if not self.x.XGetWindowAttributes(self.display, window, ctypes.byref(a)):
            return None
        if a.map_state != IS_VIEWABLE or a.width < MIN_WIDTH or a.height < MIN_HEIGHT:
            return None
        return a.width, a.height

    def pixels(self, window, size):
        """The window's pixels, four bytes each (blue, green, red, unused), or None."""
        image = self.x.XGetImage(self.display, window, 0, 0, size[0], size[1], ctypes.c_ulong(-1).value, 2)
        if not image:
            return None
        i = image.contents
        data = ctypes.string_at(i.data, i.bytes_per_line * i.height) if i.bits_per_pixel == 32 else b""
        self.x.XDestroyImage(image)
        return data or None

    def save(self, window, size, path):
        """The window as a PPM picture at path (FIRST_FRAME_PICTURES: to look at what was read)."""
        data = self.pixels(window, size)
        if data:
            rgb = bytearray(size[0] * size[1] * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = data[2::4], data[1::4], data[0::4]
            with open(path, "wb") as f:
                f.write(b"P6 %d %d 255\n" % size + bytes(rgb))

    def has_content(self, window, size):
        data = self.pixels(window, size)
        if not data:
            return None
        pixels = memoryview(data).cast("I")[::7]
        counts = {}
        for p in pixels:
            p &= 0xFFFFFF
            counts[p] = counts.get(p, 0) + 1
        commonest = max(counts.values())
        return len(counts) >= MIN_COLOURS and len(pixels) - commonest >= len(pixels) // 100


def main():
    name, command = sys.argv[1], sys.argv[2:]
    screen = Screen()
    log = open(os.path.join(os.environ.get("FIRST_FRAME_LOGS", "/tmp"), f"{name}.log"), "ab")
    start = time.monotonic()
    proc = subprocess.Popen(command, stdout=log, stderr=log, start_new_session=True)
    pictures = os.environ.get("FIRST_FRAME_PICTURES")
    mapped = content = first_blank = None
    blank_reads = 0
    windows = []
    try:
        while time.monotonic() - start < LIMIT and proc.poll() is None:
            now = time.monotonic()
            if not windows or mapped is None:
                windows = screen.windows_of(proc.pid)
            seen = False
            for window in windows:
                size = screen.viewable(window)
                if size is None:
                    continue
                if mapped is None:
                    mapped = now
                shown = screen.has_content(window, size)
                if shown:
                    content = now
                    if pictures:
                        screen.save(window, size, os.path.join(pictures, f"{name}-first.ppm"))
                    break
                if shown is False:
                    seen = True
            if content is not None:
                break
            if seen:
                blank_reads += 1
                first_blank = first_blank if first_blank is not None else now
            time.sleep(0.002)
        if content is not None:
            time.sleep(SETTLE)
            if pictures:
                for window in windows:
                    if size := screen.viewable(window):
                        screen.save(window, size, os.path.join(pictures, f"{name}-settled.ppm"))
    finally:
        end_group(proc, 15)
    seconds = lambda t: None if t is None else round(t - start, 3)
    print(json.dumps({
        "program": name,
        "mappedSeconds": seconds(mapped),
        "contentSeconds": seconds(content),
        "blankReads": blank_reads,
        "blankSeconds": 0.0 if first_blank is None or content is None else round(content - first_blank, 3),
    }))
    return 0 if content is not None else 1


if __name__ == "__main__":
    sys.exit(main())
