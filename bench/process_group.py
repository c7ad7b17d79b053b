"""Ends a program a benchmark started in a process group of its own, with its helpers."""
import os
import signal
import subprocess


def end_group(proc, timeout):
    """SIGTERM to the program's group; SIGKILL when it has not ended within timeout seconds."""
    try:
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait(timeout=timeout)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()
