#!/usr/bin/env python3
"""Workspace index benchmark.

For each corpus directory: (a) CPython's ast.parse over every Python file the
index would read (the floor for any Python-based tool), (b) a cold `index`
request in a fresh backend process, (c) a warm one with no changes, (c') a
warm one followed by a `callers` request, which waits for the caller index
that a warm start restores in the background, (d) a warm one after touching
10 files. Prints times, ratios to (a), and the backend's peak RSS per byte of
Python source.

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

SKIP_DIRS = {".git", ".tox", ".eggs", ".venv", "venv", "site-packages", "dist", "build", ".cache",
             ".mypy_cache", ".ruff_cache", ".pytest_cache", "__pycache__", "node_modules"}


def python_files(root):
    for directory, subdirs, files in os.walk(root):
        subdirs[:] = [d for d in subdirs if d not in SKIP_DIRS]
        for name in files:
            if name.lower().endswith(".py"):
                yield os.path.join(directory, name)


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
    request = json.dumps({"type": "index", "workspace_root": root, "cache_dir": cache_dir}) + "\n"
    if then_callers:
        # The first request that needs the caller index, which a warm start restores in the background.
        request += json.dumps({"type": "callers", "workspace_root": root, "target_class": None,
                               "target_method": "print"}) + "\n"
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    start = time.perf_counter()
    out = subprocess.run([vantel], input=request.encode(), stdout=subprocess.PIPE, check=True).stdout
    elapsed = time.perf_counter() - start
    peak_kb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    return elapsed, json.loads(out.splitlines()[0]), peak_kb * 1024 if peak_kb > before else None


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
        cache_dir = tempfile.mkdtemp(prefix="vantel-bench-")
        try:
            # Cold and warm runs are repeated and their medians taken: a single
            # process start on a shared machine is noisy.
            colds = []
            for _ in range(3):
                for stale in glob.glob(os.path.join(cache_dir, "*.json")):
                    os.remove(stale)
                colds.append(run_index(args.vantel, root, cache_dir))
            cold_s, cold, peak = sorted(colds, key=lambda run: run[0])[1]
            peak = max((run[2] or 0) for run in colds) or None
            warm_s, warm, _ = sorted((run_index(args.vantel, root, cache_dir) for _ in range(3)),
                                     key=lambda run: run[0])[1]
            callers_s, _, callers_peak = run_index(args.vantel, root, cache_dir, then_callers=True)
            # Touch 10 files with a new modification time (content unchanged).
            for path in files[:: max(1, len(files) // 10)][:10]:
                stat = os.stat(path)
                os.utime(path, ns=(stat.st_atime_ns, stat.st_mtime_ns + 1000))
            touched_s, touched, _ = run_index(args.vantel, root, cache_dir)
            cache_bytes = sum(os.path.getsize(p) for p in glob.glob(os.path.join(cache_dir, "*.json")))
        finally:
            shutil.rmtree(cache_dir)
        print(f"{root}: {len(files)} Python files, {size / 1e6:.1f} MB, {cold['class_count']} classes, "
              f"cache file {cache_bytes / 1e6:.1f} MB")
        print(f"  (a) CPython ast.parse     {parse_s:8.3f} s   1.00")
        print(f"  (b) cold index            {cold_s:8.3f} s   {cold_s / parse_s:.3f} of (a), "
              f"{parse_s / cold_s:.1f}x faster")
        print(f"  (c) warm, no change       {warm_s:8.3f} s   {warm_s / parse_s:.3f} of (a), "
              f"{warm_s / cold_s:.3f} of (b) [{warm['cache']}, reparsed {warm['reparsed_files']}]")
        print(f"  (c') warm, then callers   {callers_s:8.3f} s   {callers_s / cold_s:.3f} of (b)"
              + (f", peak RSS {callers_peak / 1e6:.0f} MB = {callers_peak / size:.2f} bytes per byte" if callers_peak else ""))
        print(f"  (d) warm, 10 touched      {touched_s:8.3f} s   {touched_s / parse_s:.3f} of (a) "
              f"[{touched['cache']}, reparsed {touched['reparsed_files']}]")
        if peak:
            print(f"  cold peak RSS {peak / 1e6:.0f} MB = {peak / size:.2f} bytes per byte of Python source")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
