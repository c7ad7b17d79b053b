#!/usr/bin/python3
"""A busy developer's machine, built for a benchmark and taken down after it.
  busy_scene.py [--processes N] [--seconds S] [--every SECONDS] [--hold SECONDS] [--ready FILE]
  busy_scene.py --state
It starts N processes (500 by default) that each hold 20 to 40 descriptors: files,
both ends of pipes, local socket pairs and one or two loopback TCP connections to
a listener of the scene's own. A churner opens a new loopback connection every
--every seconds (0.2) and holds each for --hold seconds (3), as browsers, language
servers and dev servers do. Everything lasts at most S seconds (600): the holders
are `sleep` processes that end by themselves even if the scene is killed, and the
scene ends them all when it ends, on SIGTERM, SIGINT or at the deadline. The scene
leads a process group of its own, so a caller can also end it with one kill of
that group. Once everything is up, one line "ready PROCESSES DESCRIPTORS" goes to
standard output (and FILE, with --ready); --state prints the machine's process and
descriptor count (the descriptors from the size of each /proc/PID/fd) and exits."""
import argparse
import os
import random
import selectors
import signal
import socket
import sys
import time


def machine_state():
    processes = descriptors = 0
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        processes += 1
        try:
            descriptors += os.stat(f"/proc/{name}/fd").st_size
        except OSError:
            pass  # gone meanwhile, or not ours to read
    return processes, descriptors


def holder(rng, port, seconds, files):
    """Forked: opens 20 to 40 descriptors of every kind and becomes `sleep` holding them."""
    wanted = rng.randint(20, 40)
    kept = []
    for _ in range(rng.randint(1, 2)):
        kept.append(socket.create_connection(("127.0.0.1", port)).detach())
    while len(kept) < wanted:
        kind = rng.random()
        if kind < 0.45:
            kept.append(os.open(rng.choice(files), os.O_RDONLY))
        elif kind < 0.75:
            kept.extend(os.pipe())
        else:
            kept.extend(s.detach() for s in socket.socketpair())
    for fd in kept[:wanted]:
        os.set_inheritable(fd, True)
    for fd in kept[wanted:]:
        os.close(fd)
    os.execvp("sleep", ["sleep", str(seconds)])


def churner(port, every, hold, deadline):
    """Forked: a new loopback connection every `every` seconds, each held `hold` seconds."""
    held = []
    while time.monotonic() < deadline:
        now = time.monotonic()
        try:
            held.append((now, socket.create_connection(("127.0.0.1", port))))
        except OSError:
            pass  # the listener is going away: the scene is ending
        while held and now - held[0][0] >= hold:
            held.pop(0)[1].close()
        time.sleep(max(0.0, every - (time.monotonic() - now)))
    os._exit(0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--processes", type=int, default=500)
    parser.add_argument("--seconds", type=float, default=600)
    parser.add_argument("--every", type=float, default=0.2)
    parser.add_argument("--hold", type=float, default=3.0)
    parser.add_argument("--ready")
    parser.add_argument("--state", action="store_true")
    options = parser.parse_args()
    if options.state:
        print("%d %d" % machine_state())
        return
    if os.getpgrp() != os.getpid():
        os.setpgid(0, 0)
    deadline = time.monotonic() + options.seconds
    children = []

    def end(*_):
        for pid in children:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        for pid in children:
            try:
                os.waitpid(pid, 0)
            except ChildProcessError:
                pass
        if options.ready:
            try:
                os.unlink(options.ready)
            except FileNotFoundError:
                pass
        os._exit(0)

    signal.signal(signal.SIGTERM, end)
    signal.signal(signal.SIGINT, end)
    signal.signal(signal.SIGHUP, end)
    listener = socket.create_server(("127.0.0.1", 0), backlog=4096)
    listener.setblocking(False)
    port = listener.getsockname()[1]
    files = [path for path in ("/etc/hostname", "/etc/passwd", "/etc/os-release", "/proc/self/status",
                               "/usr/bin/env", "/etc/hosts") if os.access(path, os.R_OK)]
    selector = selectors.DefaultSelector()
    selector.register(listener, selectors.EVENT_READ)

    def serve(timeout):
        for key, _ in selector.select(timeout):
            if key.fileobj is listener:
                try:
                    while True:
                        peer, _ = listener.accept()
                        peer.setblocking(False)
                        selector.register(peer, selectors.EVENT_READ)
                except BlockingIOError:
                    pass
            else:
                try:
                    data = key.fileobj.recv(4096)
                except OSError:
                    data = b""
                if not data:
                    selector.unregister(key.fileobj)
                    key.fileobj.close()

    life = int(options.seconds) + 5  # the holders end by themselves soon after the scene
    rng = random.Random(95)
    sys.stdout.flush()
    for _ in range(options.processes):
        seed = rng.random()
        pid = os.fork()
        if pid == 0:
            for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                signal.signal(number, signal.SIG_DFL)
            try:
                holder(random.Random(seed), port, life, files)
            finally:
                os._exit(1)
        children.append(pid)
        serve(0)
    pid = os.fork()
    if pid == 0:
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(number, signal.SIG_DFL)
        listener.close()
        churner(port, options.every, options.hold, deadline)
    children.append(pid)
    settle = time.monotonic() + 2
    while time.monotonic() < settle:
        serve(0.05)
    processes, descriptors = machine_state()
    line = f"ready {processes} {descriptors}"
    print(line, flush=True)
    if options.ready:
        with open(options.ready + ".part", "w") as out:
            out.write(line + "\n")
        os.rename(options.ready + ".part", options.ready)
    while time.monotonic() < deadline:
        serve(0.5)
        while True:
            try:
                gone, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                break
            if gone == 0:
                break
    end()


if __name__ == "__main__":
    main()
