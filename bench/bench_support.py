"""What the benchmarks share: the directories the index never enters, the
files of a tree, one backend process answering requests with a timeout, and
small reporting helpers."""
import json
import os
import queue
import subprocess
import threading
import time

SKIP_DIRS = {".git", ".tox", ".eggs", ".venv", "venv", "site-packages", "dist", "build", ".cache",
             ".mypy_cache", ".ruff_cache", ".pytest_cache", "__pycache__", "node_modules"}


def walk_files(root):
    """Every file below root that the index walks to, in a sorted order."""
    for directory, subdirs, files in os.walk(root):
        subdirs[:] = sorted(d for d in subdirs if d not in SKIP_DIRS)
        for name in sorted(files):
            yield os.path.join(directory, name)


def python_files(root):
    return (path for path in walk_files(root) if path.lower().endswith(".py"))


class Backend:
    """One backend process; responses are read on a thread so that a hung
    request can be timed out instead of blocking the bench. Standard error
    is drained into a line count and its last three lines."""

    def __init__(self, exe, cache_dir, **env):
        environment = dict(os.environ, VANTEL_INDEX_CACHE_DIR=cache_dir, **env)
        self.proc = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=environment)
        self.lines = queue.Queue()
        self.stderr_lines = 0
        self.stderr_tail = []
        threading.Thread(target=self._pump, daemon=True).start()
        threading.Thread(target=self._drain, daemon=True).start()

    def _pump(self):
        for line in iter(self.proc.stdout.readline, b""):
            self.lines.put(line)
        self.lines.put(None)

    def _drain(self):
        for line in iter(self.proc.stderr.readline, b""):
            self.stderr_lines += 1
            self.stderr_tail = (self.stderr_tail + [line])[-3:]

    def ask(self, request, timeout=None):
        """(seconds, raw response bytes); raw is None on timeout or exit."""
        start = time.perf_counter()
        try:
            self.proc.stdin.write((json.dumps(request) + "\n").encode())
            self.proc.stdin.flush()
        except OSError:
            return time.perf_counter() - start, None
        try:
            line = self.lines.get(timeout=timeout)
        except queue.Empty:
            return time.perf_counter() - start, None
        return time.perf_counter() - start, line

    def peak_rss(self):
        """VmHWM in bytes, or None once the process is gone."""
        try:
            with open(f"/proc/{self.proc.pid}/status") as status:
                for line in status:
                    if line.startswith("VmHWM:"):
                        return int(line.split()[1]) * 1024
        except OSError:
            pass
        return None

    def close(self, kill=False):
        """The exit status; a process that does not end within 30 s is killed."""
        if kill:
            self.proc.kill()
            return self.proc.wait()
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            return self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return self.proc.wait()


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))]


def mark(ok):
    return "meets target" if ok else "MISSES target"


def write(path, data):
    """Writes text or bytes, making the directories on the way."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as handle:
        handle.write(data if isinstance(data, bytes) else data.encode())
