#!/usr/bin/env python3
"""Cost of base names that nothing defines.

One cursor request on a class whose N bases are defined nowhere (every
lookup misses: file, imports, directory, index, installed packages, runtime
classes), against the same request on a class whose N bases are defined in
the same file, each in a fresh backend process with the real helper
interpreter. Reports both times and their ratio.

usage: bench/undefined_bases_bench.py [--vantel PATH] [--python PATH] [--counts N,...]
"""
import argparse
import os
import shutil
import tempfile
from bench_support import Backend


def workspace(root, count, defined):
    names = [f"Undefined{i}" for i in range(count)]
    text = "".join(f"class {n}:\n    def m{i}(self): pass\n" for i, n in enumerate(names)) if defined else ""
    text += "class Target(" + ", ".join(names) + "):\n    def go(self): pass\n"
    path = os.path.join(root, "target.py")
    with open(path, "w") as handle:
        handle.write(text)
    return path, text.count("\n")


def one_request(vantel, python, count, defined):
    root = tempfile.mkdtemp(prefix="vantel-undef-")
    cache = tempfile.mkdtemp(prefix="vantel-undef-cache-")
    try:
        path, lines = workspace(root, count, defined)
        backend = Backend(vantel, cache, VANTEL_PYTHON=python)
        seconds, raw = backend.ask({"file_path": path, "cursor_line": lines, "cursor_col": 4, "workspace_root": root},
                                   timeout=600)
        backend.close()
        if raw is None:
            raise SystemExit(f"no answer for {count} bases")
        return seconds * 1000.0
    finally:
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(cache, ignore_errors=True)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--vantel", default=os.path.join(here, "..", "build", "release", "vantel"))
    parser.add_argument("--python", default=shutil.which("python3") or "python3")
    parser.add_argument("--counts", default="100,500,2000")
    args = parser.parse_args()
    for count in (int(c) for c in args.counts.split(",")):
        defined = one_request(args.vantel, args.python, count, True)
        undefined = one_request(args.vantel, args.python, count, False)
        print(f"{count:5d} bases: undefined {undefined:9.1f} ms, defined in the file {defined:9.1f} ms, "
              f"ratio {undefined / defined:6.2f}")


if __name__ == "__main__":
    main()
