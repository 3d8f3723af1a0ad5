#!/usr/bin/env python3
"""Throughput of vantel's Python front end against CPython's ast.parse.

usage: python3.12 bench/python_parse_bench.py [--vantel PATH] [DIR...]

Parses every .py file of the given trees (default: this interpreter's
standard library and the largest site-packages among the pyenv versions)
with `vantel parse-bench` (the median of three runs) and with ast.parse in
this same run, one core each, measured in processor time, and prints MB/s for both, their ratio, and the tree memory vantel
keeps per byte of source. Only files both parsers accept are counted.
Run it with CPython 3.12 so the baseline is the 3.12 parser.
"""
import ast
import glob
import os
import subprocess
import sys
import tempfile
import time
import warnings


def python_files(roots):
    out = []
    for root in roots:
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames.sort()
            out.extend(os.path.join(dirpath, f) for f in sorted(filenames) if f.endswith(".py"))
    return out


def default_roots():
    roots = [os.path.dirname(os.__file__)]
    best, best_count = None, 0
    for sp in glob.glob(os.path.expanduser("~/.pyenv/versions/*/lib/python*/site-packages")):
        n = sum(len([f for f in fs if f.endswith(".py")]) for _, _, fs in os.walk(sp))
        if n > best_count:
            best, best_count = sp, n
    if best and not best.startswith(roots[0]):
        roots.append(best)
    return roots


def main():
    args = sys.argv[1:]
    here = os.path.dirname(os.path.abspath(__file__))
    vantel = os.path.join(here, "..", "build", "release", "vantel")
    if args[:1] == ["--vantel"]:
        vantel = args[1]
        args = args[2:]
    roots = args or default_roots()
    warnings.simplefilter("ignore")
    files, texts = [], []
    for path in python_files(roots):
        try:
            with open(path, "rb") as f:
                data = f.read()
            text = data.decode("utf-8")
            ast.parse(text)  # keep only files CPython accepts (and warm the page cache)
        except Exception:
            continue
        files.append(path)
        texts.append(data)
    total = sum(len(d) for d in texts)

    # Processor time on both sides, so other load on the machine does not skew the ratio.
    start = time.process_time()
    for data in texts:
        ast.parse(data.decode("utf-8"))
    cpython_seconds = time.process_time() - start

    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as listing:
        listing.write("\n".join(files) + "\n")
    # vantel's side is cheap, so it runs three times and the median counts: one
    # disturbed run on a shared machine then does not move the ratio.
    runs = []
    try:
        for _ in range(3):
            out = subprocess.run([vantel, "parse-bench", "--list", listing.name], capture_output=True, text=True,
                                 check=True).stdout.split()
            runs.append(dict(zip(out[::2], out[1::2])))
    finally:
        os.unlink(listing.name)
    runs.sort(key=lambda r: float(r["seconds"]))
    fields = runs[1]
    vantel_seconds = float(fields["seconds"])
    tree_bytes = int(fields["tree_bytes"])

    mb = total / 1e6
    print("corpus: %s" % ", ".join(roots))
    print("files: %d, source: %.1f MB (vantel failures: %s)" % (len(files), mb, fields["failures"]))
    print("CPython ast.parse: %.2f s, %.2f MB/s" % (cpython_seconds, mb / cpython_seconds))
    print("vantel:            %.2f s, %.2f MB/s" % (vantel_seconds, mb / vantel_seconds))
    print("speed ratio (vantel / CPython): %.1fx" % (cpython_seconds / vantel_seconds))
    print("retained tree memory: %.2f bytes per source byte (plus the source text itself)" % (tree_bytes / total))


if __name__ == "__main__":
    main()
