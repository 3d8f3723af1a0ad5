#!/usr/bin/env python3
"""Workspace index benchmark.

For each corpus directory: (a) CPython's ast.parse over every Python file the
index would read (the floor for any Python-based tool), (p) the backend's own
parser over the same files on one core (`vantel parse-bench`, median of 3), (b) a cold
`index` request in a fresh backend process, (c) a warm one with no changes,
(c') a warm one followed by a `callers` request, which waits for the caller
index that a warm start restores in the background, (d) a warm one after
touching 10 and 100 files, (e) in a warm process, an `invalidate` of one
edited file followed by a cursor request on it. Times run from the process's
start to the answer; a save runs after the answer, so the time to the
process's exit is printed too. Prints ratios and the backend's peak RSS per
byte of Python source.

usage: bench/index_bench.py [--vantel PATH] DIR...
Default corpora: the CPython 3.12 standard library of this machine.
"""
import argparse
import ast
import glob
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

from bench_support import Backend, python_files

# Each timed step is run this many times and its median taken: one process
# start on a shared two-core machine is noisy.
RUNS = 5


def cpython_parse(files):
    total = 0
    start = time.perf_counter()
    for path in files:
        try:
            with open(path, "rb") as handle:
                data = handle.read()
            total += len(data)
            ast.parse(data)
        except (SyntaxError, ValueError, UnicodeDecodeError, OSError):
            pass
    return time.perf_counter() - start, total


def run_index(vantel, root, cache_dir, then_callers=False):
    """Seconds from the process's start to the index answer (and, with
    then_callers, to the callers answer), seconds to its exit (which waits for
    a save still running), the index answer, and the peak RSS if it rose."""
    # The previous run's save may still be going to disk; that writeback is
    # not this run's work.
    os.sync()
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    start = time.perf_counter()
    backend = Backend(vantel, cache_dir)
    _, first = backend.ask({"type": "index", "workspace_root": root, "cache_dir": cache_dir})
    if then_callers:
        # The first request that needs the caller index, which a warm start restores in the background.
        backend.ask({"type": "callers", "workspace_root": root, "target_class": None, "target_method": "print"})
    answered = time.perf_counter() - start
    if first is None or backend.close() != 0:
        raise SystemExit("the backend failed")
    total = time.perf_counter() - start
    peak_kb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    return answered, total, json.loads(first), peak_kb * 1024 if peak_kb > before else None


def run_invalidate_then_cursor(vantel, root, cache_dir, path):
    """A warm process: index and a cursor request on a file's first class,
    then (timed) an invalidate of that file, edited, and the same cursor
    request again; seconds for the pair."""
    with open(path, "rb") as handle:
        lines = handle.read().split(b"\n")
    line = next((i + 1 for i, text in enumerate(lines) if text.startswith(b"class ")), 1)
    backend = Backend(vantel, cache_dir)
    backend.ask({"type": "index", "workspace_root": root, "cache_dir": cache_dir})
    cursor = {"file_path": path, "cursor_line": line, "cursor_col": 4, "workspace_root": root}
    backend.ask(cursor)  # the first cursor request starts what every later one shares (the helper interpreter)
    touch([path])
    start = time.perf_counter()
    backend.ask({"type": "invalidate", "workspace_root": root, "file": path})
    backend.ask(cursor)
    elapsed = time.perf_counter() - start
    backend.close()
    return elapsed


def parse_bench(vantel, files):
    """One-core parse time of the files by the backend's own parser."""
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as listing:
        listing.write("\n".join(files) + "\n")
    try:
        out = subprocess.run([vantel, "parse-bench", "--list", listing.name], stdout=subprocess.PIPE, check=True).stdout
    finally:
        os.remove(listing.name)
    fields = out.decode().split()
    return float(fields[fields.index("seconds") + 1])


def touch(paths):
    """A new modification time, content unchanged."""
    for path in paths:
        stat = os.stat(path)
        os.utime(path, ns=(stat.st_atime_ns, stat.st_mtime_ns + 1000))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--vantel", default=os.path.join(here, "..", "build", "release", "vantel"))
    parser.add_argument("dirs", nargs="*")
    args = parser.parse_args()
    dirs = args.dirs or [os.path.dirname(ast.__file__)]
    for root in dirs:
        root = os.path.abspath(root)
        files = list(python_files(root))
        parse_s, size = cpython_parse(files)
        own_parse_s = sorted(parse_bench(args.vantel, files) for _ in range(3))[1]
        cache_dir = tempfile.mkdtemp(prefix="vantel-bench-")
        median = lambda runs: sorted(runs, key=lambda run: run[0])[len(runs) // 2]
        try:
            # Runs are repeated and their medians taken: a single process
            # start on a shared machine is noisy.
            colds = []
            for _ in range(RUNS):
                for stale in glob.glob(os.path.join(cache_dir, "*")):
                    os.remove(stale)
                colds.append(run_index(args.vantel, root, cache_dir))
            cold_s, cold_total, cold, _ = median(colds)
            peak = max((run[3] or 0) for run in colds) or None
            warm_s, _, warm, _ = median([run_index(args.vantel, root, cache_dir) for _ in range(RUNS)])
            callers_s, _, _, callers_peak = median([run_index(args.vantel, root, cache_dir, then_callers=True)
                                                    for _ in range(RUNS)])
            touched = {}
            for count in (10, 100):
                runs = []
                for _ in range(RUNS):
                    touch(files[:: max(1, len(files) // count)][:count])
                    runs.append(run_index(args.vantel, root, cache_dir))
                touched[count] = median(runs)
            with_class = [f for f in files if b"\nclass " in open(f, "rb").read()] or files
            edit_s = sorted(run_invalidate_then_cursor(args.vantel, root, cache_dir, with_class[len(with_class) // 2])
                            for _ in range(RUNS))[RUNS // 2]
            cache_bytes = sum(os.path.getsize(p) for p in glob.glob(os.path.join(cache_dir, "*.json")))
            table_bytes = sum(os.path.getsize(p) for p in glob.glob(os.path.join(cache_dir, "*.lists")))
        finally:
            shutil.rmtree(cache_dir)
        print(f"{root}: {len(files)} Python files, {size / 1e6:.1f} MB, {cold['class_count']} classes, "
              f"cache file {cache_bytes / 1e6:.1f} MB and its table of lists {table_bytes / 1e6:.2f} MB "
              f"(times to the answer; medians of {RUNS})")
        print(f"  (a) CPython ast.parse     {parse_s:8.3f} s   1.00")
        print(f"  (p) vantel parse-bench    {own_parse_s:8.3f} s   {own_parse_s / parse_s:.3f} of (a), one core")
        print(f"  (b) cold index            {cold_s:8.3f} s   {cold_s / parse_s:.3f} of (a), "
              f"{parse_s / cold_s:.1f}x faster; {cold_s / own_parse_s:.2f}x (p); to exit, save included, {cold_total:.3f} s")
        print(f"  (c) warm, no change       {warm_s:8.3f} s   {warm_s / cold_s:.3f} of (b) "
              f"[{warm['cache']}, reparsed {warm['reparsed_files']}]")
        print(f"  (c') warm, then callers   {callers_s:8.3f} s   {callers_s / cold_s:.3f} of (b)"
              + (f", peak RSS {callers_peak / 1e6:.0f} MB = {callers_peak / size:.2f} bytes per byte" if callers_peak else ""))
        for count, (touched_s, touched_total, answer, _) in touched.items():
            print(f"  (d) warm, {count:3d} touched     {touched_s:8.3f} s   {touched_s / cold_s:.3f} of (b) "
                  f"[{answer['cache']}, reparsed {answer['reparsed_files']}]; to exit, save included, {touched_total:.3f} s")
        print(f"  (e) invalidate + cursor   {edit_s:8.3f} s   {edit_s / cold_s:.3f} of (b), one edited file, warm process")
        if peak:
            print(f"  cold peak RSS {peak / 1e6:.0f} MB = {peak / size:.2f} bytes per byte of Python source")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
