#!/usr/bin/python3
"""The built `tarnel` as users run it: under Xvfb, on a private session bus, with
a stand-in status-area watcher. Run by CTest with the executable's path."""
import contextlib
import ctypes
import json
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

TARNEL = None
HERE = os.path.dirname(os.path.abspath(__file__))


# A loaded machine can take many seconds to start a program under Xvfb: every wait
# is on a condition, with a limit only a hung program reaches.
def wait_for(condition, timeout=90.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    return condition()


class Session:
    """Xvfb and a session bus of our own; everything started here is stopped here."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="tarnel-desktop-")
        self.processes = []
        self.files = []
        self.env = dict(os.environ)
        for key in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "TARNEL_BACKGROUND"):
            self.env.pop(key, None)
        home = os.path.join(self.dir, "home")
        runtime = os.path.join(self.dir, "runtime")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        self.env.update(HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_DATA_HOME=os.path.join(home, ".local/share"), XDG_STATE_HOME=os.path.join(home, ".local/state"),
                        XDG_CACHE_HOME=os.path.join(home, ".cache"), QT_QPA_PLATFORM="xcb",
                        # The connection measurement pings loopback, never a public resolver or the router.
                        TARNEL_INTERNET_HOST="127.0.0.1", TARNEL_ROUTER_HOST="127.0.0.1")
        self.env.pop("QT_QPA_PLATFORM_PLUGIN_PATH", None)

    def start_display(self):
        read, write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        self.processes.append(xvfb)
        self.env["DISPLAY"] = ":" + number.decode().strip()

    def start_bus(self):
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, env=self.env)
        self.processes.append(bus)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()

    def start_watcher(self):
        log = os.path.join(self.dir, "registrations.log")
        watcher = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "fake_watcher.py"), log], env=self.env)
        self.processes.append(watcher)
        assert wait_for(lambda: self.has_owner("org.kde.StatusNotifierWatcher")), "the watcher did not start"
        return watcher

    def registrations(self):
        path = os.path.join(self.dir, "registrations.log")
        if not os.path.exists(path):
            return []
        with open(path) as lines:
            return [line.split()[0] for line in lines if line.strip()]

    def gdbus(self, *arguments):
        done = subprocess.run(["gdbus", "call", "--session", *arguments], env=self.env, capture_output=True, text=True,
                              timeout=30)
        return done.stdout if done.returncode == 0 else None

    def has_owner(self, name):
        out = self.gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
                         "org.freedesktop.DBus.NameHasOwner", name)
        return out is not None and "true" in out

    def write_settings(self, values):
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], "tarnel")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "defaults.json"), "w") as out:
            json.dump(values, out)

    def launch(self, *arguments, extra_env=None, umask=-1):
        env = dict(self.env)
        env.update(extra_env or {})
        stderr = open(os.path.join(self.dir, f"tarnel-{len(self.processes)}.err"), "w+")
        process = subprocess.Popen([TARNEL, *arguments], env=env, stdout=subprocess.DEVNULL, stderr=stderr,
                                   umask=umask)
        process.stderr_file = stderr
        self.processes.append(process)
        self.files.append(stderr)
        return process

    def visible_window(self):
        done = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tarnel$"], env=self.env,
                              capture_output=True, text=True)
        return done.stdout.split()[0] if done.returncode == 0 and done.stdout.strip() else None

    def visible_panel(self):
        done = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tarnel Panel$"], env=self.env,
                              capture_output=True, text=True)
        return done.stdout.split()[0] if done.returncode == 0 and done.stdout.strip() else None

    def window_position(self, window):
        done = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=self.env, capture_output=True,
                              text=True, check=True)
        values = dict(line.split("=", 1) for line in done.stdout.split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"])

    def visible_windows_of_class(self, name):
        done = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", name], env=self.env,
                              capture_output=True, text=True)
        return done.stdout.split()

    def wm_state(self, window):
        done = subprocess.run(["xprop", "-id", window, "_NET_WM_STATE"], env=self.env, capture_output=True, text=True)
        return done.stdout

    def key(self, combination):
        subprocess.run(["xdotool", "key", "--clearmodifiers", combination], env=self.env, check=True)

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            if process.stdout:
                process.stdout.close()
        for file in self.files:
            file.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def stderr_text(process):
    process.stderr_file.flush()
    process.stderr_file.seek(0)
    return process.stderr_file.read()


class GrabbingClient:
    """Another X client that holds a key combination, through libX11 itself."""

    def __init__(self, display, keysym, modifiers):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int,
                                    ctypes.c_int, ctypes.c_int]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(display.encode())
        root = self.x.XDefaultRootWindow(self.display)
        keycode = self.x.XKeysymToKeycode(self.display, keysym)
        self.x.XGrabKey(self.display, keycode, modifiers, root, 1, 1, 1)
        self.x.XSync(self.display, 0)

    def close(self):
        self.x.XCloseDisplay(self.display)


CONTROL_MASK = 4
MOD1_MASK = 8
XK_P = 0x70


class DesktopSessionTest(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        self.addCleanup(self.session.close)

    def start(self, watcher=True, display=True):
        if display:
            self.session.start_display()
        self.session.start_bus()
        if watcher:
            self.watcher = self.session.start_watcher()

    def test_no_display_prints_one_line_naming_the_command_line_mode(self):
        self.session.start_bus()
        process = self.session.launch()
        self.assertEqual(process.wait(timeout=90), 1)
        lines = stderr_text(process).strip().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("tarnel --cli", lines[0])

    def test_registers_serves_its_menu_and_a_second_launch_forwards(self):
        self.start()
        # Seen before: the first-run welcome would be one more window of ours.
        self.session.write_settings({"showInDock": True, "hasSeenWelcome": True})
        first = self.session.launch(extra_env={"TARNEL_BACKGROUND": "1"})
        self.assertTrue(wait_for(self.session.registrations), "the status item never registered")
        service = self.session.registrations()[0]
        self.assertTrue(service.startswith("org.kde.StatusNotifierItem-"))

        props = self.session.gdbus("--dest", service, "--object-path", "/StatusNotifierItem", "--method",
                                   "org.freedesktop.DBus.Properties.GetAll", "org.kde.StatusNotifierItem")
        self.assertIn("'Title': <'Tarnel'>", props)
        self.assertIn("'Menu': <objectpath '/MenuBar'>", props)
        # The status image at 1× and 2×: 22 and 44 pixels high, as wide as the figures.
        icon = props[props.index("'IconPixmap'"):props.index("'IconThemePath'")]
        sizes = [(int(w), int(h)) for w, h in re.findall(r"\((\d+), (\d+), \[", icon)]
        self.assertEqual([h for _, h in sizes], [22, 44], sizes)
        self.assertEqual(sizes[1][0], 2 * sizes[0][0], sizes)
        self.assertIn("'XAyatanaLabel': <'", props)
        self.assertIn("'ItemIsMenu': <false>", props)

        layout = self.session.gdbus("--dest", service, "--object-path", "/MenuBar", "--method",
                                    "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []")
        self.assertIn("'label': <'Settings…'>", layout)
        self.assertIn("'type': <'separator'>", layout)
        self.assertIn("'label': <'Quit Tarnel'>", layout)
        self.assertIn("[['Control', 'q']]", layout)
        quit_item = re.search(r"\((\d+), \{[^{}]*'label': <'Quit Tarnel'>", layout)
        self.assertTrue(quit_item, layout)

        # A background start shows no window; a second launch hands over to the
        # first (which brings its window up) and ends at once.
        time.sleep(0.5)
        self.assertIsNone(self.session.visible_window())
        second = self.session.launch()
        self.assertEqual(second.wait(timeout=90), 0)
        window = wait_for(self.session.visible_window)
        self.assertTrue(window, "the second launch did not bring the window up")
        self.assertNotIn("SKIP_TASKBAR", self.session.wm_state(window))
        self.assertEqual(len(self.session.registrations()), 1)
        self.assertIsNone(first.poll())

        # A host that draws no menu itself asks for ours at a point.
        self.session.gdbus("--dest", service, "--object-path", "/StatusNotifierItem", "--method",
                           "org.kde.StatusNotifierItem.ContextMenu", "200", "10")
        self.assertTrue(wait_for(lambda: len(self.session.visible_windows_of_class("tarnel")) == 2),
                        "the menu did not pop up")

        # Quit from the menu, as the host would click it.
        self.session.gdbus("--dest", service, "--object-path", "/MenuBar", "--method", "com.canonical.dbusmenu.Event",
                           quit_item.group(1), "clicked", "<0>", "0")
        self.assertEqual(first.wait(timeout=90), 0)

    def test_activate_opens_the_panel_there_and_the_item_registers_again_with_a_new_watcher(self):
        self.start()
        process = self.session.launch(extra_env={"TARNEL_BACKGROUND": "1"})
        self.assertTrue(wait_for(lambda: len(self.session.registrations()) == 1))
        service = self.session.registrations()[0]
        # The label carries the figures as text; before the first sample a dash.
        label = wait_for(lambda: "%" in self.session.gdbus("--dest", service, "--object-path", "/StatusNotifierItem",
                                                            "--method", "org.freedesktop.DBus.Properties.Get",
                                                            "org.kde.StatusNotifierItem", "XAyatanaLabel"))
        self.assertTrue(label, "the label never showed the processor figure")
        # A click on the item opens the panel under the click, inside the screen.
        time.sleep(0.3)
        self.assertIsNone(self.session.visible_panel())
        self.session.gdbus("--dest", service, "--object-path", "/StatusNotifierItem",
                           "--method", "org.kde.StatusNotifierItem.Activate", "1200", "0")
        panel = wait_for(self.session.visible_panel)
        self.assertTrue(panel, "Activate did not open the panel")
        x, y, width = self.session.window_position(panel)
        self.assertEqual(width, 320)
        self.assertEqual(x, 1280 - 320)
        self.assertLess(y, 40)
        self.assertIsNone(self.session.visible_window())
        # A second click closes it.
        self.session.gdbus("--dest", service, "--object-path", "/StatusNotifierItem",
                           "--method", "org.kde.StatusNotifierItem.Activate", "1200", "0")
        self.assertTrue(wait_for(lambda: self.session.visible_panel() is None), "a second click did not close the panel")
        self.watcher.terminate()
        self.watcher.wait()
        self.session.start_watcher()
        self.assertTrue(wait_for(lambda: len(self.session.registrations()) == 2), "no registration with the new watcher")
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(timeout=90), 0)

    def test_hot_keys_pressed_for_real_and_a_taken_combination(self):
        self.start()
        self.session.write_settings({"globalShortcut": True, "windowShortcut": True})
        holder = GrabbingClient(self.session.env["DISPLAY"], XK_P, CONTROL_MASK | MOD1_MASK)
        self.addCleanup(holder.close)
        process = self.session.launch(extra_env={"TARNEL_BACKGROUND": "1"})
        self.assertTrue(wait_for(self.session.registrations))
        self.assertTrue(wait_for(lambda: "This shortcut is in use. Choose another combination." in stderr_text(process)))
        time.sleep(0.3)
        self.assertIsNone(self.session.visible_window())
        # The window shortcut is free and still works, with NumLock on too.
        self.session.key("Num_Lock")
        self.session.key("ctrl+alt+s")
        self.assertTrue(wait_for(self.session.visible_window), "Ctrl+Alt+S did not open the main window")
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(timeout=90), 0)

    def test_a_terminating_signal_saves_the_pending_history(self):
        self.start()
        process = self.session.launch(extra_env={"TARNEL_BACKGROUND": "1"})
        self.assertTrue(wait_for(self.session.registrations))
        database = os.path.join(self.session.env["XDG_DATA_HOME"], "tarnel", "History.sqlite")

        launched = time.time()

        # The sampler ticks every 5 s while nothing shows, and its first tick (no
        # baseline yet) is not recorded. Once the program has run 20 s and the
        # current minute is 20 s old, that minute holds recorded samples even on
        # a loaded machine, which only the quit sequence can write before the
        # minute ends.
        def ready():
            now = time.time()
            return now - launched >= 20 and 20 <= now % 60 <= 50
        self.assertTrue(wait_for(ready, timeout=150))
        minute = int(time.time()) // 60 * 60
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(timeout=90), 0)
        with contextlib.closing(sqlite3.connect(database)) as connection:
            rows = connection.execute("SELECT COUNT(*) FROM system WHERE ts = ?", (minute,)).fetchone()[0]
        self.assertEqual(rows, 1, "the pending minute was not written at quit")

    def test_in_a_fresh_home_under_the_usual_umask_what_it_keeps_is_the_users_alone(self):
        # Another local user must read neither the history (what the user ran, minute
        # by minute) nor the settings: folders 0700, files 0600.
        self.start()
        process = self.session.launch(extra_env={"TARNEL_BACKGROUND": "1"}, umask=0o022)
        self.assertTrue(wait_for(self.session.registrations))
        env = self.session.env
        database = os.path.join(env["XDG_DATA_HOME"], "tarnel", "History.sqlite")
        settings = os.path.join(env["XDG_CONFIG_HOME"], "tarnel", "defaults.json")
        self.assertTrue(wait_for(lambda: os.path.exists(database) and os.path.exists(settings)))
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(timeout=90), 0)
        home = env["HOME"]
        folders = [os.path.join(home, part) for part in (".config", ".local", ".local/share")]
        for top in (env["XDG_CONFIG_HOME"], env["XDG_DATA_HOME"], env["XDG_STATE_HOME"], env["XDG_CACHE_HOME"]):
            for root, names, files in os.walk(os.path.join(top, "tarnel")):
                folders.append(root)
                for name in files:
                    path = os.path.join(root, name)
                    self.assertEqual(os.lstat(path).st_mode & 0o777, 0o600, path)
        for folder in folders:
            self.assertEqual(os.lstat(folder).st_mode & 0o777, 0o700, folder)

    def test_panel_hot_key_opens_the_panel(self):
        self.start()
        self.session.write_settings({"globalShortcut": True})
        process = self.session.launch(extra_env={"TARNEL_BACKGROUND": "1"})
        self.assertTrue(wait_for(self.session.registrations))
        time.sleep(0.3)
        self.session.key("ctrl+alt+p")
        self.assertTrue(wait_for(self.session.visible_panel), "Ctrl+Alt+P did not open the panel")
        self.assertNotIn("in use", stderr_text(process))
        process.send_signal(signal.SIGINT)
        self.assertEqual(process.wait(timeout=90), 0)

    def test_without_a_status_area_the_window_stands_in(self):
        self.start(watcher=False)
        process = self.session.launch(extra_env={"TARNEL_BACKGROUND": "1"})
        window = wait_for(self.session.visible_window)
        self.assertTrue(window, "no window without a status area")
        # showInDock is off by default: the window stays out of the taskbar.
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", self.session.wm_state(window))
        self.assertEqual(stderr_text(process).count("no status area"), 1)
        process.send_signal(signal.SIGHUP)
        self.assertEqual(process.wait(timeout=90), 0)

    def test_the_first_window_brings_the_welcome_whose_return_key_gets_started(self):
        self.start(watcher=False)
        process = self.session.launch(extra_env={"TARNEL_BACKGROUND": "1"})
        self.assertTrue(wait_for(self.session.visible_window), "no window without a status area")

        def welcome():
            done = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Welcome to Tarnel$"],
                                  env=self.session.env, capture_output=True, text=True)
            return done.stdout.split()[0] if done.stdout.split() else None
        def press_return():
            # The sheet's window can be made again while its owner settles (a loaded machine
            # shows it early): the key goes to the one on screen now.
            sheet = welcome()
            if not sheet:
                return bool(tries)  # gone after a press
            tries.append(sheet)
            focused = subprocess.run(["xdotool", "windowfocus", "--sync", sheet], env=self.session.env,
                                     capture_output=True)
            pressed = subprocess.run(["xdotool", "key", "--window", sheet, "Return"], env=self.session.env,
                                     capture_output=True)
            return focused.returncode == 0 and pressed.returncode == 0
        tries = []
        self.assertTrue(wait_for(welcome), "the first window brought no welcome")
        self.assertTrue(wait_for(press_return), "Return never reached the welcome")
        config = self.session.env["XDG_CONFIG_HOME"]
        autostart = os.path.join(config, "autostart", "tarnel.desktop")
        self.assertTrue(wait_for(lambda: os.path.exists(autostart)), "Get Started left no autostart entry")
        with open(os.path.join(config, "tarnel", "defaults.json")) as settings:
            self.assertTrue(json.load(settings).get("hasSeenWelcome"))
        self.assertTrue(wait_for(lambda: welcome() is None), "the welcome stayed open")
        process.send_signal(signal.SIGHUP)
        self.assertEqual(process.wait(timeout=30), 0)

    def test_without_a_bus_a_lock_keeps_one_instance(self):
        self.session.start_display()
        first = self.session.launch(extra_env={"TARNEL_BACKGROUND": "1"})
        lock = os.path.join(self.session.env["XDG_RUNTIME_DIR"], "tarnel", "instance.lock")
        self.assertTrue(wait_for(lambda: os.path.exists(lock)))
        time.sleep(0.3)
        second = self.session.launch()
        self.assertEqual(second.wait(timeout=90), 0)
        self.assertIn("already running", stderr_text(second))
        self.assertIsNone(first.poll())
        first.send_signal(signal.SIGTERM)
        self.assertEqual(first.wait(timeout=90), 0)


if __name__ == "__main__":
    TARNEL = sys.argv.pop(1)
    unittest.main(verbosity=2)
