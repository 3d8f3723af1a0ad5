#!/usr/bin/env python3
"""Decorations-request latency over a whole workspace.

Each run starts one backend process with its own empty cache directory, sends
an `index` request (the cold index time, the baseline every pass is compared
with), then a `decorations` request for every Python file of the root once
(first pass: descendant caches filling) and again (warm pass). Runs are
repeated and medians taken: one process on a shared machine is noisy.

For each pass it prints files per second, the whole pass as a ratio to the
cold index time, p50/p99/max per file, the ten slowest files and how many
files answered with `error` set, next to the targets.

With --bad-input it instead writes awkward workspaces (undecodable bytes, a
syntax error inside a class, a 20,000-line file of 500 classes with and
without inheritance chains, an import cycle of 1,000 modules with and without
the bases following it, a package that imports itself, a star import from the
package itself) to a temporary directory, one workspace and backend process
each, and checks that each request answers a well-formed record within a time
limit without the process dying. It prints each request's time and the
response's shape.

usage: bench/decorations_bench.py [--vantel PATH] [--runs N] [ROOT]
       bench/decorations_bench.py [--vantel PATH] --bad-input [--keep DIR]
Default root: the standard library of the interpreter running it; run it with
pyenv's CPython 3.12 (~/.pyenv/versions/3.12.*/bin/python3.12), as the other
benches are.
"""
import argparse
import ast
import json
import os
import shutil
import statistics
import sys
import tempfile
import time
import warnings

from bench_support import Backend, mark, percentile, python_files, write

TARGET_P99_MS = 50.0
TARGET_PASS_RATIO = 3.0


def class_count(path):
    try:
        with open(path, "rb") as handle, warnings.catch_warnings():
            warnings.simplefilter("ignore")
            tree = ast.parse(handle.read())
    except (SyntaxError, ValueError, OSError):
        return None
    return sum(1 for node in ast.walk(tree) if isinstance(node, ast.ClassDef))


def decorate_all(backend, root, files):
    """Per-file (ms, methods, error) and the pass's wall time in seconds."""
    results = {}
    start = time.perf_counter()
    for path in files:
        seconds, raw = backend.ask({"type": "decorations", "file_path": path, "workspace_root": root})
        ms = seconds * 1000.0
        if raw is None:
            raise SystemExit(f"backend exited while decorating {path}")
        response = json.loads(raw)
        results[path] = (ms, len(response.get("methods") or []), response.get("error"))
    return results, time.perf_counter() - start


def one_run(exe, root, files):
    cache_dir = tempfile.mkdtemp(prefix="vantel-deco-bench-")
    try:
        backend = Backend(exe, cache_dir)
        index_s, raw = backend.ask({"type": "index", "workspace_root": root})
        index = json.loads(raw)
        first, first_wall = decorate_all(backend, root, files)
        warm, warm_wall = decorate_all(backend, root, files)
        backend.close()
    finally:
        shutil.rmtree(cache_dir, ignore_errors=True)
    return {"index_s": index_s, "index": index,
            "passes": {"first": (first, first_wall), "warm": (warm, warm_wall)}}


def pass_figures(results, wall_s, index_s):
    times = [r[0] for r in results.values()]
    round_trips_s = sum(times) / 1000.0
    return {"files_per_s": len(times) / round_trips_s, "pass_s": round_trips_s, "wall_s": wall_s,
            "ratio": round_trips_s / index_s, "p50": percentile(times, 50), "p99": percentile(times, 99),
            "max": max(times), "errors": sum(1 for r in results.values() if r[2])}


def report_pass(title, runs, key, root, files, classes):
    figures = [pass_figures(run["passes"][key][0], run["passes"][key][1], run["index_s"]) for run in runs]
    med = {name: statistics.median(f[name] for f in figures) for name in figures[0]}
    spread = lambda name: ", ".join(f"{f[name]:.2f}" for f in figures)
    print(f"{title}: {len(files)} files, median of {len(runs)} runs")
    print(f"  files per second      {med['files_per_s']:10.0f}")
    print(f"  whole pass            {med['pass_s']:10.3f} s (sum of round trips; {med['wall_s']:.3f} s wall "
          f"with this script's JSON decoding)")
    print(f"  pass / cold index     {med['ratio']:10.2f}x   target < {TARGET_PASS_RATIO:.0f}x: "
          f"{mark(med['ratio'] < TARGET_PASS_RATIO)}   [runs: {spread('ratio')}]")
    print(f"  p50 per file          {med['p50']:10.2f} ms")
    print(f"  p99 per file          {med['p99']:10.2f} ms  target < {TARGET_P99_MS:.0f} ms: "
          f"{mark(med['p99'] < TARGET_P99_MS)}   [runs: {spread('p99')}]")
    print(f"  max per file          {med['max']:10.2f} ms")
    print(f"  answered with error   {med['errors']:10.0f} files")
    # Slowest by the median of a file's times over the runs, so one stall does not rank it.
    per_file = {path: statistics.median(run["passes"][key][0][path][0] for run in runs) for path in files}
    last = runs[-1]["passes"][key][0]
    print("  ten slowest (median ms, classes in the file, methods in the response):")
    for path in sorted(files, key=lambda p: per_file[p], reverse=True)[:10]:
        n_classes = classes.get(path)
        print(f"    {per_file[path]:9.2f} ms  {os.path.relpath(path, root)}  classes {'?' if n_classes is None else n_classes}"
              f", methods {last[path][1]}" + (f"  error: {last[path][2][:80]}" if last[path][2] else ""))
    errored = sorted(path for path, r in last.items() if r[2])
    if errored:
        # A file CPython itself parses should not fail here.
        accepted = sum(1 for path in errored if classes.get(path) is not None)
        print(f"  files answered with error (last run; {accepted} of them parse with CPython {sys.version.split()[0]}):")
        for path in errored[:20]:
            note = "CPython parses it; " if classes.get(path) is not None else ""
            print(f"    {os.path.relpath(path, root)}: {note}{last[path][2][:100]}")
        if len(errored) > 20:
            print(f"    ... and {len(errored) - 20} more")


def bench(exe, root, runs):
    files = list(python_files(root))
    classes = {path: class_count(path) for path in files}
    results = []
    for i in range(runs):
        results.append(one_run(exe, root, files))
        print(f"run {i + 1}: cold index {results[-1]['index_s']:.3f} s", file=sys.stderr)
    index_s = statistics.median(r["index_s"] for r in results)
    print(f"{root}: {len(files)} Python files, {results[0]['index']['class_count']} classes indexed")
    print(f"cold index (baseline) {index_s:.3f} s, median of {runs} runs "
          f"[{', '.join('%.3f' % r['index_s'] for r in results)}]")
    report_pass("first pass (descendant caches filling)", results, "first", root, files, classes)
    report_pass("warm pass", results, "warm", root, files, classes)


# ---------------------------------------------------------------- bad input

def methods_block(names, indent="    "):
    return "".join(f"{indent}def {n}(self):\n{indent}    return {i}\n" for i, n in enumerate(names))


def case_non_utf8(base):
    root = os.path.join(base, "non_utf8")
    body = "class Base:\n" + methods_block(["run", "stop"]) + "\nclass Child(Base):\n" + methods_block(["run"])
    # Latin-1 bytes with no coding declaration: CPython refuses the file.
    write(os.path.join(root, "undeclared.py"), b"# caf\xe9 \xff\xfe\n" + body.encode() + b"s = '\xe9'\n")
    # The same bytes with a declaration: valid Python.
    write(os.path.join(root, "declared.py"), b"# -*- coding: latin-1 -*-\n# caf\xe9\n" + body.encode() + b"s = '\xe9'\n")
    # UTF-16 with its byte order mark.
    write(os.path.join(root, "utf16.py"), body.encode("utf-16"))
    return root, ["undeclared.py", "declared.py", "utf16.py"]


def case_syntax_error(base):
    root = os.path.join(base, "syntax_error")
    text = ("class Base:\n" + methods_block(["a", "b"]) +
            "\nclass Broken(Base):\n" + methods_block(["a"]) +
            "    def half(self:\n        return (\n" +  # never closed
            methods_block(["b", "c"]) +
            "\nclass After(Broken):\n" + methods_block(["c"]))
    write(os.path.join(root, "broken.py"), text)
    write(os.path.join(root, "user.py"), "from broken import Broken\n\nclass User(Broken):\n" + methods_block(["a"]))
    return root, ["broken.py", "user.py"]


def big_file(chain):
    """500 classes in exactly 20,000 lines; `chain` is how many classes in a row inherit each from the last."""
    lines = []
    names = [f"m{j}" for j in range(11)]
    for i in range(500):
        base = f"(K{i - 1})" if i % chain else ""
        block = [f"class K{i}{base}:", f"    \"\"\"Class {i}.\"\"\""]
        for j, name in enumerate(names + [f"own_{i}"]):
            block += [f"    def {name}(self, x):", f"        return x + {j}", ""]
        block += ["    # filler", ""]
        assert len(block) == 40
        lines += block
    text = "\n".join(lines) + "\n"
    ast.parse(text)  # the case is about size, not syntax
    assert text.count("\n") == 20000
    return text


def big_case(base, name, chain):
    # One workspace each: the three files share their class names.
    root = os.path.join(base, name)
    write(os.path.join(root, "big.py"), big_file(chain))
    return root, ["big.py"]


def case_big_flat(base):
    return big_case(base, "big_flat", 1)


def case_big_chains25(base):
    return big_case(base, "big_chains25", 25)


def case_big_chain500(base):
    return big_case(base, "big_chain500", 500)


def case_import_cycle(base):
    root = os.path.join(base, "import_cycle")
    n = 1000
    for i in range(n):
        nxt = (i + 1) % n
        # Each module imports the next and defines a class of its own.
        write(os.path.join(root, f"a{i}.py"),
              f"import a{nxt}\n\n\nclass C{i}:\n" + methods_block(["run", f"own_{i}"]))
    return root, ["a0.py", "a500.py", "a999.py"]


def case_inheritance_cycle(base):
    root = os.path.join(base, "import_cycle_bases")
    n = 1000
    for i in range(n):
        nxt = (i + 1) % n
        # The cycle of imports is also one of bases: C0(C1) ... C999(C0).
        write(os.path.join(root, f"b{i}.py"),
              f"from b{nxt} import C{nxt}\n\n\nclass C{i}(C{nxt}):\n" + methods_block(["run", f"own_{i}"]))
    return root, ["b0.py", "b500.py"]


def case_short_inheritance_cycle(base):
    root = os.path.join(base, "short_cycle_bases")
    # The same shape over three modules, within the depth a hierarchy follows.
    for i in range(3):
        nxt = (i + 1) % 3
        write(os.path.join(root, f"b{i}.py"),
              f"from b{nxt} import C{nxt}\n\n\nclass C{i}(C{nxt}):\n" + methods_block(["run", f"own_{i}"]))
    return root, ["b0.py"]


def case_self_import(base):
    root = os.path.join(base, "self_import")
    write(os.path.join(root, "pkg", "__init__.py"),
          "import pkg\nimport pkg.sub\nfrom pkg import Base as Alias\nfrom pkg.sub import Child\n\n\n"
          "class Base:\n" + methods_block(["run"]) + "\n\nclass Local(pkg.Base):\n" + methods_block(["run"]) +
          "\n\nclass Again(Alias):\n" + methods_block(["run"]))
    write(os.path.join(root, "pkg", "sub.py"),
          "from pkg import Base\n\n\nclass Child(Base):\n" + methods_block(["run"]))
    return root, ["pkg/__init__.py", "pkg/sub.py"]


def case_star_self(base):
    root = os.path.join(base, "star_self")
    write(os.path.join(root, "pkg", "__init__.py"),
          "from . import *\nfrom .mod import *\n\n\nclass Top(Thing):\n" + methods_block(["run"]) +
          "\n\nclass Again(Top):\n" + methods_block(["run"]))
    write(os.path.join(root, "pkg", "mod.py"),
          "from . import *\n\n\nclass Thing:\n" + methods_block(["run", "stop"]))
    write(os.path.join(root, "pkg", "user.py"),
          "from pkg import *\n\n\nclass User(Top):\n" + methods_block(["stop"]))
    return root, ["pkg/__init__.py", "pkg/mod.py", "pkg/user.py"]


BAD_CASES = [case_non_utf8, case_syntax_error, case_big_flat, case_big_chains25, case_big_chain500, case_import_cycle, case_inheritance_cycle,
             case_short_inheritance_cycle, case_self_import, case_star_self]


def shape(raw):
    try:
        response = json.loads(raw)
    except ValueError as failure:
        return f"NOT JSON ({failure}): {raw[:120]!r}"
    if not isinstance(response, dict):
        return f"NOT AN OBJECT: {raw[:120]!r}"
    methods = response.get("methods")
    pieces = [f"keys {','.join(response)}"]
    if response.get("type") != "decorations":
        pieces.append(f"type {response.get('type')!r}")
    if isinstance(methods, list):
        statuses = {}
        for m in methods:
            statuses[m.get("status")] = statuses.get(m.get("status"), 0) + 1
        targets = sum(len(m.get("mro_targets") or []) for m in methods)
        pieces.append(f"methods {len(methods)} {dict(sorted(statuses.items()))} mro_targets {targets}")
    else:
        pieces.append("methods MISSING")
    violations = response.get("class_violations")
    if isinstance(violations, list):
        pieces.append(f"class_violations {len(violations)} {sorted({v.get('rule') for v in violations})}")
    rules = sorted({r for m in methods or [] for r in m.get("rule_codes") or []})
    if rules:
        pieces.append(f"method rules {rules}")
    if response.get("error") is not None:
        pieces.append(f"error_type {response.get('error_type')} category {response.get('error_category')}: "
                     f"{str(response['error'])[:140]!r}")
    else:
        pieces.append("error null")
    pieces.append(f"{len(raw) / 1e3:.0f} kB")
    return "; ".join(pieces)


def bad_input(exe, keep, timeout):
    base = keep or tempfile.mkdtemp(prefix="vantel-bad-input-")
    crashes = 0
    try:
        for make in BAD_CASES:
            root, targets = make(base)
            cache_dir = tempfile.mkdtemp(prefix="vantel-bad-cache-")
            backend = Backend(exe, cache_dir)
            print(f"{make.__name__[5:]}: {root}")
            seconds, raw = backend.ask({"type": "index", "workspace_root": root}, timeout)
            print(f"  index {seconds * 1000:9.1f} ms  " + ("TIMED OUT / NO ANSWER" if raw is None else raw.decode()[:200].strip()))
            alive = raw is not None
            for rel in targets if alive else []:
                path = os.path.join(root, rel)
                for label in ("first", "again"):
                    seconds, raw = backend.ask({"type": "decorations", "file_path": path, "workspace_root": root},
                                               timeout)
                    ms = seconds * 1000
                    if raw is None:
                        print(f"  {rel} ({label}) {ms:9.1f} ms  TIMED OUT / NO ANSWER")
                        alive = False
                        break
                    print(f"  {rel} ({label}) {ms:9.1f} ms  {shape(raw)}")
                if not alive:
                    break
            code = backend.close(kill=not alive)
            if code != 0:
                crashes += 1
            tail = b"".join(backend.stderr_tail).decode(errors="replace").strip()
            print(f"  exit code {code}" + (f"; stderr tail: {tail[:300]}" if tail else ""))
            shutil.rmtree(cache_dir, ignore_errors=True)
            sys.stdout.flush()
    finally:
        if not keep:
            shutil.rmtree(base, ignore_errors=True)
    print(f"{len(BAD_CASES)} cases, {crashes} with a crash, hang or non-zero exit")
    return 1 if crashes else 0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--vantel", default=os.path.join(here, "..", "build", "release", "vantel"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--bad-input", action="store_true", help="probe awkward inputs instead of benchmarking")
    parser.add_argument("--keep", help="with --bad-input: write the cases here and keep them")
    parser.add_argument("--timeout", type=float, default=60.0, help="with --bad-input: seconds per request")
    parser.add_argument("root", nargs="?", default=os.path.dirname(ast.__file__))
    args = parser.parse_args()
    exe = os.path.abspath(args.vantel)
    if args.bad_input:
        return bad_input(exe, args.keep and os.path.abspath(args.keep), args.timeout)
    bench(exe, os.path.abspath(args.root), args.runs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
