#!/usr/bin/env python3
"""Cost per base and per method of very large classes.

Generates, in a temporary workspace, a file whose class has N bases (trivial
classes, half deriving from object) and a file whose three classes have N
methods each (Base, Big(Base) calling super(), Child(Big) overriding without
it), for each N asked. For each file and size one backend process answers a
cold `index` request, then a cursor request on the class; reported are the
time of each, the peak RSS and the cache file size, per base or method, and
as ratios against the smallest size of the same run: near 1 means linear,
a ratio that grows with N means a superlinear cost came back.

usage: bench/large_class_bench.py [--vantel PATH] [--bases N,...] [--methods N,...]
"""
import argparse
import glob
import os
import tempfile
from bench_support import Backend, write


def bases_file(n):
    lines = [f"class B{i}{'(object)' if i % 2 else ''}: pass" for i in range(n)]
    lines.append("class C(" + ", ".join(f"B{i}" for i in range(n)) + "):")
    lines += ["    def run(self):", "        return 1", ""]
    return "\n".join(lines), n + 2  # the line of `def run`


def methods_file(n):
    base = ["class Base:"] + [f"    def m{i}(self, a):\n        return a" for i in range(n)]
    big = ["class Big(Base):"] + [f"    def m{i}(self, a):\n        return super().m{i}(a)" for i in range(n)]
    child = ["class Child(Big):"] + [f"    def m{i}(self):\n        return 0" for i in range(n)]
    return "\n".join(base + big + child) + "\n", 4 * n + 4  # the line of Child's first method


def measure(exe, text, name, line):
    """(index seconds, cursor seconds, peak RSS bytes, cache file bytes)."""
    with tempfile.TemporaryDirectory(prefix="vantel-large-") as root, \
            tempfile.TemporaryDirectory(prefix="vantel-large-cache-") as cache:
        path = os.path.join(root, name)
        write(path, text)
        backend = Backend(exe, cache, VANTEL_PYTHON="/nonexistent")
        index_s, raw = backend.ask({"type": "index", "workspace_root": root}, timeout=600)
        if raw is None:
            raise SystemExit(f"{name}: no answer to the index request")
        cursor_s, raw = backend.ask({"file_path": path, "cursor_line": line, "cursor_col": 4, "workspace_root": root},
                                    timeout=600)
        if raw is None:
            raise SystemExit(f"{name}: no answer to the cursor request")
        rss = backend.peak_rss() or 0
        backend.close()  # waits for the cache file's save
        size = sum(os.path.getsize(p) for p in glob.glob(os.path.join(cache, "*.json")))
        return index_s, cursor_s, rss, size


def report(title, unit, rows):
    print(f"{title} (ratios per {unit} against {rows[0][0]:,} {unit}s)")
    n0, i0, c0, r0, s0 = rows[0]
    for n, index_s, cursor_s, rss, size in rows:
        print(f"  {n:>9,}: index {index_s * 1000:9.1f} ms (x{index_s / n / (i0 / n0):5.2f})  "
              f"cursor {cursor_s * 1000:9.1f} ms (x{cursor_s / n / (c0 / n0):5.2f})  "
              f"peak RSS {rss / 2**20:8.1f} MiB ({rss / n:8.0f} B/{unit})  "
              f"cache {size / 2**20:7.2f} MiB (x{size / n / (s0 / n0):5.2f})")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--vantel", default=os.path.join(here, "..", "build", "release", "vantel"))
    parser.add_argument("--bases", default="1000,4000,10000")
    parser.add_argument("--methods", default="10000,40000,200000")
    args = parser.parse_args()
    for title, unit, make, name, sizes in (("many bases", "base", bases_file, "wide.py", args.bases),
                                           ("many methods", "method", methods_file, "many.py", args.methods)):
        rows = []
        for n in sorted(int(s) for s in sizes.split(",") if s):
            text, line = make(n)
            rows.append((n, *measure(args.vantel, text, name, line)))
        report(title, unit, rows)


if __name__ == "__main__":
    main()
