#!/usr/bin/env python3.12
"""Whether one long-lived backend holds its memory flat under load.

(a) N cursor requests (default 100,000) on one process over a pool of class
and method lines (default 10,000, drawn with a fixed seed from every Python
file of a root, by default the standard library): the first pass visits
each line of the pool once and asks for the decorations of each of its
files and the callers of 500 method names (the warm-up); the rest pick
lines at random, with a decorations and a callers request on a random
pool file and name after every 50th, since they fill caches the cursor
request does not. RSS (VmRSS) and
peak RSS (VmHWM) are printed every 10,000 cursor requests, and the growth
after warm-up as a ratio to the RSS at its end.

(b) N index requests (default 1,000) alternating between two roots, each
followed by a cursor, a decorations and a callers request in that root,
cycling through a seeded pool of 100 lines, files and names per root (the
first pass is the warm-up); RSS every 100. The second root defaults to a Kotlin/C#/Scala corpus made
by generate_corpus.py, so tree-sitter's caches fill as well.

(c) index requests on R distinct small roots (default 64), copies of one
package of the first root, then the first root again: what keeping many
roots costs, and whether dropping them gives the memory back.

usage: python3.12 bench/memory_bench.py [--vantel PATH] [--cursor N] [--index N]
           [--roots R] [--pool N] [--seed S] [--root DIR] [--root2 DIR]
"""
import argparse
import ast
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import warnings

from bench_support import Backend, python_files


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise SystemExit(f"no {field} for {pid}")


def rss(backend):
    """(VmRSS, VmHWM) in MiB."""
    pid = backend.proc.pid
    return status_kib(pid, "VmRSS") / 1024.0, status_kib(pid, "VmHWM") / 1024.0


def targets_of(root):
    """(file, line, class name) of every class line and method line of the root's Python files."""
    found = []
    for path in python_files(root):
        try:
            with open(path, "rb") as handle, warnings.catch_warnings():
                warnings.simplefilter("ignore")  # invalid escapes in old test files
                tree = ast.parse(handle.read())
        except (SyntaxError, ValueError, OSError, RecursionError):
            continue
        for node in ast.walk(tree):
            if isinstance(node, ast.ClassDef):
                found.append((path, node.lineno, node.name))
                for member in node.body:
                    if isinstance(member, (ast.FunctionDef, ast.AsyncFunctionDef)):
                        found.append((path, member.lineno, member.name))
    return found


def method_names(targets, rng, count):
    names = sorted({name for _, _, name in targets if not name[:1].isupper()})
    return rng.sample(names, min(count, len(names))) or ["__init__"]


class Asker:
    def __init__(self, backend):
        self.backend = backend
        self.errors = {}
        self.seconds = 0.0

    def __call__(self, request, timeout=600):
        seconds, raw = self.backend.ask(request, timeout=timeout)
        self.seconds += seconds
        if raw is None:
            raise SystemExit(f"the backend stopped answering {json.dumps(request)[:200]} "
                             f"(stderr: {self.backend.stderr_tail})")
        response = json.loads(raw)
        if response.get("error"):
            kind = request.get("type", "cursor") + ":" + str(response.get("error_type"))
            self.errors[kind] = self.errors.get(kind, 0) + 1
        return response


def cursor(path, line, root):
    return {"file_path": path, "cursor_line": line, "cursor_col": 4, "workspace_root": root}


def cursor_load(args, cache_dir, root):
    rng = random.Random(args.seed)
    every = targets_of(root)
    methods = method_names(every, rng, 500)
    # A pool the warm-up visits whole, so that later growth is not caches
    # filling with keys seen for the first time.
    targets = rng.sample(every, min(args.pool, len(every)))
    warmup = len(targets)
    rng.shuffle(targets)
    files = sorted({path for path, _, _ in targets})
    print(f"(a) {args.cursor} cursor requests over {len(targets)} class and method lines (of {len(every)}) in "
          f"{len(files)} files of {root}: the first {warmup} visit each once (warm-up), the rest pick at random; "
          f"with the decorations of every pool file and callers of {len(methods)} names in the warm-up, then "
          f"a decorations and a callers request every {args.mix}th")
    backend = Backend(args.vantel, cache_dir)
    ask = Asker(backend)
    started = time.perf_counter()
    ask({"type": "index", "workspace_root": root})
    index_rss, _ = rss(backend)
    print(f"    after the cold index: RSS {index_rss:.0f} MiB ({time.perf_counter() - started:.1f} s)")
    print(f"    {'requests':>9} {'RSS MiB':>8} {'peak MiB':>9} {'req/s':>7}")
    rows = []
    window = time.perf_counter()
    # The warm-up also asks for the decorations of every file of the pool
    # and the callers of every name, spread over its cursor requests.
    warm_files, warm_methods = list(files), list(methods)
    for n in range(1, args.cursor + 1):
        path, line, _ = targets[n - 1] if n <= warmup else rng.choice(targets)
        ask(cursor(path, line, root))
        if n <= warmup and n % args.mix == 0:
            for _ in range(-(-len(files) * args.mix // warmup)):
                if warm_files:
                    ask({"type": "decorations", "file_path": warm_files.pop(), "workspace_root": root})
                if warm_methods:
                    ask({"type": "callers", "target_method": warm_methods.pop(), "workspace_root": root})
        elif n > warmup and n % args.mix == 0:
            ask({"type": "decorations", "file_path": rng.choice(files), "workspace_root": root})
            ask({"type": "callers", "target_method": rng.choice(methods), "workspace_root": root})
        if n % args.step == 0:
            now = time.perf_counter()
            current, peak = rss(backend)
            rows.append((n, current, peak))
            print(f"    {n:>9} {current:>8.0f} {peak:>9.0f} {args.step / (now - window):>7.0f}", flush=True)
            window = now
    backend.close()
    report_growth(rows, warmup)
    print(f"    errors by kind: {ask.errors or 'none'}")
    return rows


def report_growth(rows, warmup):
    at_warmup = next((row for row in rows if row[0] >= warmup), None)
    if not at_warmup or at_warmup is rows[-1]:
        print("    (too few requests to measure growth after warm-up)")
        return
    last = rows[-1]
    later = [row[1] for row in rows if row[0] > at_warmup[0]]
    print(f"    growth after warm-up ({at_warmup[0]} requests, RSS {at_warmup[1]:.0f} MiB): "
          f"end {last[1] / at_warmup[1]:.3f}x, highest later {max(later) / at_warmup[1]:.3f}x "
          f"(peak {last[2]:.0f} MiB)")


def make_corpus(directory):
    here = os.path.dirname(os.path.abspath(__file__))
    if not os.path.isdir(directory):
        subprocess.run([sys.executable, os.path.join(here, "generate_corpus.py"), directory], check=True,
                       stdout=subprocess.DEVNULL)
    return directory


def index_load(args, cache_dir, roots):
    rng = random.Random(args.seed + 1)
    per_root = []
    # Each root's requests cycle through a seeded pool, so that after the
    # first pass (the warm-up) no request meets a file for the first time.
    pool = max(1, args.index_pool)
    for root in roots:
        targets = targets_of(root)
        files = sorted({path for path, _, _ in targets}) or sorted(
            path for path in (os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs))
        targets = rng.sample(targets, min(pool, len(targets)))
        files = rng.sample(files, min(pool, len(files)))
        per_root.append((root, targets, files, method_names(targets, rng, pool)))
    warmup = 2 * pool
    print(f"(b) {args.index} index requests alternating between {roots[0]} and {roots[1]}, each followed by a "
          f"cursor, a decorations and a callers request in that root, cycling through {pool} of each per root "
          f"(the first {warmup} index requests are the warm-up)")
    backend = Backend(args.vantel, cache_dir)
    ask = Asker(backend)
    print(f"    {'requests':>9} {'RSS MiB':>8} {'peak MiB':>9}")
    rows = []
    for n in range(1, args.index + 1):
        root, targets, files, methods = per_root[n % 2]
        turn = (n - 1) // 2
        ask({"type": "index", "workspace_root": root})
        if targets:
            path, line, _ = targets[turn % len(targets)]
            ask(cursor(path, line, root))
        ask({"type": "decorations", "file_path": files[turn % len(files)], "workspace_root": root})
        ask({"type": "callers", "target_method": methods[turn % len(methods)], "workspace_root": root})
        if n % args.index_step == 0:
            current, peak = rss(backend)
            rows.append((n, current, peak))
            print(f"    {n:>9} {current:>8.0f} {peak:>9.0f}", flush=True)
    backend.close()
    report_growth(rows, warmup)
    print(f"    errors by kind: {ask.errors or 'none'}")


def many_roots_load(args, cache_dir, root, scratch):
    """Copies of one package of the root under R root directories."""
    package = os.path.join(root, "email")
    if not os.path.isdir(package):
        print("(c) skipped: the root has no email package")
        return
    copies = []
    for i in range(args.roots):
        target = os.path.join(scratch, f"root{i:04d}")
        if not os.path.isdir(target):
            shutil.copytree(package, os.path.join(target, "email"))
        copies.append(target)
    print(f"(c) index requests on {args.roots} roots (each a copy of {package}), each followed by a cursor "
          f"request, then {root} again")
    backend = Backend(args.vantel, cache_dir)
    ask = Asker(backend)
    ask({"type": "index", "workspace_root": root})
    base, _ = rss(backend)
    print(f"    {'roots':>9} {'RSS MiB':>8} {'peak MiB':>9}")
    print(f"    {0:>9} {base:>8.0f} {rss(backend)[1]:>9.0f}")
    step = max(1, args.roots // 8)
    for n, target in enumerate(copies, 1):
        ask({"type": "index", "workspace_root": target})
        ask(cursor(os.path.join(target, "email", "message.py"), 130, target))
        if n % step == 0:
            current, peak = rss(backend)
            print(f"    {n:>9} {current:>8.0f} {peak:>9.0f}", flush=True)
    ask({"type": "index", "workspace_root": root})
    current, peak = rss(backend)
    print(f"    after {root} again: RSS {current:.0f} MiB, {current / base:.3f}x the RSS with it alone")
    backend.close()
    print(f"    errors by kind: {ask.errors or 'none'}")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--vantel", default=os.path.join(here, "..", "build", "release", "vantel"))
    parser.add_argument("--cursor", type=int, default=100_000)
    parser.add_argument("--step", type=int, default=10_000)
    parser.add_argument("--mix", type=int, default=50, help="a decorations and a callers request every N cursor requests")
    parser.add_argument("--pool", type=int, default=10_000, help="class and method lines the cursor requests visit")
    parser.add_argument("--index", type=int, default=1_000)
    parser.add_argument("--index-step", type=int, default=100)
    parser.add_argument("--index-pool", type=int, default=100, help="cursor lines, files and names per root in (b)")
    parser.add_argument("--roots", type=int, default=64)
    parser.add_argument("--seed", type=int, default=20261216)
    parser.add_argument("--root", default=os.path.dirname(ast.__file__))
    parser.add_argument("--root2", help="the second root of (b); default: a generated corpus")
    parser.add_argument("--scratch", help="where the generated roots and cache files go (default: a temporary dir)")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    scratch = args.scratch or tempfile.mkdtemp(prefix="vantel-memory-")
    os.makedirs(scratch, exist_ok=True)
    print(f"machine: {os.cpu_count()} cores, shared with other work; figures are of one run")
    try:
        if args.cursor:
            cursor_load(args, tempfile.mkdtemp(dir=scratch), root)
        if args.index:
            root2 = os.path.abspath(args.root2) if args.root2 else make_corpus(os.path.join(scratch, "corpus"))
            index_load(args, tempfile.mkdtemp(dir=scratch), [root, root2])
        if args.roots:
            many_roots_load(args, tempfile.mkdtemp(dir=scratch), root, os.path.join(scratch, "roots"))
    finally:
        if not args.scratch:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
