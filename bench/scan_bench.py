#!/usr/bin/env python3
"""Workspace-scan benchmark.

For each root and each scan mode ("dead", "unique", "conflicts",
"name_collisions") one backend process is started with its own empty cache
directory and VANTEL_PYTHON=/none. It is sent an `index` request (the cold
index time, the baseline), then the `workspace_scan` request once (cold: the
scan's caches filling) and again (warm). Peak RSS (VmHWM) is read from /proc
before stdin is closed. Printed per mode: record count, cold and warm scan
seconds each as a ratio to that process's cold index time, and peak RSS per
byte of source of the root's main language. With --runs N > 1 each mode is
run N times and medians printed.

--java-corpus DIR writes a generated Java tree (2,000 classes in 200 packages,
inheritance chains with overrides; --java-packages N for N packages of ten
classes) to DIR, for machines without a large one.

With --bad-input it instead runs every scan mode against awkward roots (one
that does not exist, a file, an unreadable directory, a symlink loop, a
10,000-deep inheritance chain in one file and over 100 files, 100,000 small
files), one backend process per case and mode, and prints each request's
time, peak RSS and the response's shape; a crash, a hang past --timeout or a
response that is not a JSON object is flagged.

usage: bench/scan_bench.py [--vantel PATH] [--runs N] [--modes M,...] [ROOT...]
       bench/scan_bench.py --java-corpus DIR [--java-packages N]
       bench/scan_bench.py [--vantel PATH] --bad-input [--keep DIR]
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

from bench_support import Backend, mark, walk_files, write

MODES = ["dead", "unique", "conflicts", "name_collisions"]
LANGUAGE_EXTS = {"Python": (".py",), "Java": (".java",)}

TARGET_WARM_RATIO = 3.0
TARGET_RSS_PER_BYTE = 8.0


def source_sizes(root):
    """{language: (files, bytes)} over the files the index walks."""
    sizes = {language: [0, 0] for language in LANGUAGE_EXTS}
    for path in walk_files(root):
        lower = path.lower()
        for language, exts in LANGUAGE_EXTS.items():
            if lower.endswith(exts):
                try:
                    sizes[language][1] += os.path.getsize(path)
                    sizes[language][0] += 1
                except OSError:
                    pass
    return {language: tuple(v) for language, v in sizes.items()}


def one_mode(exe, root, mode, timeout):
    cache_dir = tempfile.mkdtemp(prefix="vantel-scan-bench-")
    backend = Backend(exe, cache_dir, VANTEL_PYTHON="/none")
    result = {"mode": mode}
    try:
        index_s, raw = backend.ask({"type": "index", "workspace_root": root}, timeout)
        if raw is None:
            result["failed"] = f"index gave no answer within {timeout:.0f} s"
            return result
        result["index_s"] = index_s
        result["classes"] = json.loads(raw).get("class_count")
        request = {"type": "workspace_scan", "workspace_root": root, "scan_mode": mode}
        for key in ("cold", "warm"):
            seconds, raw = backend.ask(request, timeout)
            if raw is None:
                result["failed"] = f"{key} scan gave no answer within {timeout:.0f} s"
                return result
            response = json.loads(raw)
            result[key + "_s"] = seconds
            result["records"] = len(response.get("dead_code") or [])
            result["error"] = response.get("error")
        result["peak"] = backend.peak_rss()
        return result
    finally:
        result["exit"] = backend.close(kill="failed" in result)
        result["stderr_lines"] = backend.stderr_lines
        shutil.rmtree(cache_dir, ignore_errors=True)


def bench(exe, root, modes, runs, timeout):
    sizes = source_sizes(root)
    language = max(sizes, key=lambda name: sizes[name][1])
    files, size = sizes[language]
    print(f"{root}: {files} {language} files, {size / 1e6:.1f} MB of {language} source "
          f"(2 cores, possibly shared: figures are ratios within one process, medians of {runs} run(s))")
    for mode in modes:
        results = []
        for _ in range(runs):
            result = one_mode(exe, root, mode, timeout)
            results.append(result)
            if "failed" in result:
                break
        failed = [r for r in results if "failed" in r]
        if failed:
            print(f"  {mode:16s} {failed[0]['failed']}; moved on (exit {failed[0]['exit']})")
            sys.stdout.flush()
            continue
        med = lambda key: statistics.median(r[key] for r in results)
        index_s, cold_s, warm_s = med("index_s"), med("cold_s"), med("warm_s")
        cold_ratio = statistics.median(r["cold_s"] / r["index_s"] for r in results)
        warm_ratio = statistics.median(r["warm_s"] / r["index_s"] for r in results)
        peaks = [r["peak"] for r in results if r["peak"]]
        peak = statistics.median(peaks) if peaks else None
        last = results[-1]
        print(f"  {mode:16s} {last['records']:7d} records   {last['classes']} classes, "
              f"cold index {index_s:.3f} s (baseline)")
        print(f"  {'':16s} cold scan {cold_s:9.3f} s = {cold_ratio:7.2f}x index")
        print(f"  {'':16s} warm scan {warm_s:9.3f} s = {warm_ratio:7.2f}x index   target < "
              f"{TARGET_WARM_RATIO:.0f}x: {mark(warm_ratio < TARGET_WARM_RATIO)}"
              + (f"   [runs: {', '.join('%.2f' % (r['warm_s'] / r['index_s']) for r in results)}]" if runs > 1 else ""))
        if peak:
            print(f"  {'':16s} peak RSS {peak / 1e6:8.0f} MB = {peak / size:.2f} bytes per byte of {language} source"
                  f"   target < {TARGET_RSS_PER_BYTE:.0f}: {mark(peak / size < TARGET_RSS_PER_BYTE)}")
        notes = []
        if last["error"] is not None:
            notes.append(f"error {str(last['error'])[:120]!r}")
        if last["exit"] != 0:
            notes.append(f"exit code {last['exit']}")
        if last["stderr_lines"]:
            notes.append(f"{last['stderr_lines']} stderr lines")
        if notes:
            print(f"  {'':16s} " + "; ".join(notes))
        sys.stdout.flush()


# ---------------------------------------------------------------- generated Java tree

def java_corpus(base, packages=200, per_package=10):
    """packages x per_package classes, each in a file of about 2 kB: each package's classes form a chain, and each package's
    first class extends the last class of the package before it, so chains
    run across packages; most classes override some of their ancestors' methods."""
    for p in range(packages):
        directory = os.path.join(base, "src", "com", "example", f"p{p:03d}")
        os.makedirs(directory, exist_ok=True)
        for c in range(per_package):
            name = f"C{p:03d}_{c}"
            if c:
                parent, imports = f"C{p:03d}_{c - 1}", ""
            elif p % 20:  # chains of 20 packages, 200 classes deep
                parent = f"C{p - 1:03d}_{per_package - 1}"
                imports = f"import com.example.p{p - 1:03d}.{parent};\n\n"
            else:
                parent, imports = None, ""
            lines = [f"package com.example.p{p:03d};", "", imports.rstrip(), "import java.util.ArrayList;",
                     "import java.util.List;", "",
                     "/**", f" * {name}: one step of a generated inheritance chain.", " *",
                     " * <p>Sized like ordinary application code: documented members and",
                     " * method bodies of a few statements.", " */",
                     f"public class {name}" + (f" extends {parent}" if parent else "") + " {",
                     f"    /** How far along the chain this class sits. */",
                     f"    protected int own{c} = {c};", "",
                     f"    /** Values seen so far. */",
                     f"    private final List<Integer> seen{c} = new ArrayList<>();", ""]
            for m in range(6):
                # Overrides every other step, so some ancestors' methods end up dead.
                if parent is None or (m + c + p) % 2 == 0:
                    lines += ["    /**", f"     * Step {m} of the computation.", "     *",
                              "     * @param x the input", "     * @return the adjusted value", "     */"]
                    if parent is not None:
                        lines.append("    @Override")
                    lines += [f"    public int m{m}(int x) {{",
                              f"        int total = x + {m} + own{c};",
                              f"        for (int i = 0; i < {m + 1}; i++) {{",
                              f"            if (total % {m + 2} == 0) {{",
                              "                total += i;", "            } else {",
                              "                total -= i;", "            }", "        }",
                              f"        seen{c}.add(total);", "        return total;", "    }", ""]
            lines += [f"    /** The name of this step. */", f"    public String only{p}_{c}() {{",
                      f"        return \"{name}\" + seen{c}.size();", "    }", "}", ""]
            with open(os.path.join(directory, name + ".java"), "w") as handle:
                handle.write("\n".join(line for line in lines if line is not None))
    return base


# ---------------------------------------------------------------- bad input

def case_missing(base):
    return os.path.join(base, "does_not_exist"), None


def case_file_root(base):
    path = os.path.join(base, "a_file.py")
    write(path, "class A:\n    def run(self):\n        return 1\n")
    return path, None


def case_unreadable(base):
    root = os.path.join(base, "unreadable")
    write(os.path.join(root, "m.py"), "class A:\n    def run(self):\n        return 1\n")
    os.chmod(root, 0)
    readable = os.access(root, os.R_OK | os.X_OK)
    note = "chmod 000; " + ("still readable: running as root" if readable else "unreadable to this user")
    return root, note


def case_symlink_loop(base):
    root = os.path.join(base, "symlink_loop")
    write(os.path.join(root, "pkg", "m.py"), "class A:\n    def run(self):\n        return 1\n\n\n"
                                             "class B(A):\n    def run(self):\n        return 2\n")
    os.symlink("..", os.path.join(root, "pkg", "loop"))  # pkg/loop -> root
    return root, "pkg/loop -> .."


def chain_class(i):
    base = f"(C{i - 1})" if i else ""
    # Every class overrides run, so every ancestor's run is dead; own_i is unique.
    return f"class C{i}{base}:\n    def run(self):\n        return {i}\n\n    def own_{i}(self):\n        return {i}\n\n\n"


def case_deep_chain_one_file(base, depth=10000):
    root = os.path.join(base, "deep_chain_one_file")
    write(os.path.join(root, "chain.py"), "".join(chain_class(i) for i in range(depth)))
    return root, f"C0 ... C{depth - 1}(C{depth - 2}) in chain.py"


def case_deep_chain_100_files(base, depth=10000, files=100):
    root = os.path.join(base, "deep_chain_100_files")
    per = depth // files
    for f in range(files):
        head = f"from chain{f - 1:03d} import C{f * per - 1}\n\n\n" if f else ""
        write(os.path.join(root, f"chain{f:03d}.py"), head + "".join(chain_class(i) for i in range(f * per, (f + 1) * per)))
    return root, f"C0 ... C{depth - 1} over chain000.py ... chain{files - 1:03d}.py, each importing the last class of the one before"


def case_many_files(base, count=100000):
    root = os.path.join(base, "many_files")
    for i in range(count):
        directory = os.path.join(root, f"d{i // 1000:03d}")
        if i % 1000 == 0:
            os.makedirs(directory)
        with open(os.path.join(directory, f"m{i % 1000:03d}.py"), "w") as handle:
            base_name = f"(K{i - 1})" if i % 1000 else ""
            imp = f"from m{i % 1000 - 1:03d} import K{i - 1}\n" if i % 1000 else ""
            handle.write(f"{imp}class K{i}{base_name}:\n    def run(self):\n        return {i}\n")
    return root, f"{count} files of one class each, in {count // 1000} directories, chains of 1000 by import"


BAD_CASES = [case_missing, case_file_root, case_unreadable, case_symlink_loop, case_deep_chain_one_file,
             case_deep_chain_100_files, case_many_files]


def shape(raw, expected_type):
    try:
        response = json.loads(raw)
    except ValueError as failure:
        return f"NOT JSON ({failure}): {raw[:120]!r}", False
    if not isinstance(response, dict):
        return f"NOT AN OBJECT: {raw[:120]!r}", False
    pieces = [f"keys {','.join(response)}"]
    if response.get("type") != expected_type:
        pieces.append(f"type {response.get('type')!r}")
    for key in ("class_count", "cache", "scan_mode"):
        if key in response:
            pieces.append(f"{key} {response[key]!r}")
    if isinstance(response.get("dead_code"), list):
        pieces.append(f"dead_code {len(response['dead_code'])}")
    if response.get("error") is not None:
        pieces.append(f"error_type {response.get('error_type')} category {response.get('error_category')}: "
                      f"{str(response['error'])[:140]!r}")
    else:
        pieces.append("error null")
    pieces.append(f"{len(raw) / 1e3:.0f} kB")
    return "; ".join(pieces), True


def bad_input(exe, keep, timeout):
    base = keep or tempfile.mkdtemp(prefix="vantel-scan-bad-")
    os.makedirs(base, exist_ok=True)
    findings = 0
    print("2 cores, possibly shared: times are single runs")
    try:
        for make in BAD_CASES:
            start = time.perf_counter()
            root, note = make(base)
            print(f"{make.__name__[5:]}: {root}" + (f"  ({note})" if note else "")
                  + f"  [written in {time.perf_counter() - start:.1f} s]")
            for mode in MODES:
                cache_dir = tempfile.mkdtemp(prefix="vantel-scan-bad-cache-")
                backend = Backend(exe, cache_dir, VANTEL_PYTHON="/none")
                bad = False
                line = []
                for request in ({"type": "index", "workspace_root": root},
                                {"type": "workspace_scan", "workspace_root": root, "scan_mode": mode}):
                    seconds, raw = backend.ask(request, timeout)
                    label = "index" if request["type"] == "index" else "scan"
                    if raw is None:
                        line.append(f"{label} {seconds:7.2f} s NO ANSWER (timeout or exit)")
                        bad = True
                        break
                    text, ok = shape(raw, request["type"])
                    bad |= not ok
                    line.append(f"{label} {seconds:7.2f} s {text}")
                peak = backend.peak_rss()
                code = backend.close(kill=bad)
                bad |= code != 0
                findings += bad
                print(f"  {mode:16s} peak RSS {(peak or 0) / 1e6:6.0f} MB, exit {code}"
                      + (f", {backend.stderr_lines} stderr lines" if backend.stderr_lines else "")
                      + ("  FINDING" if bad else ""))
                for piece in line:
                    print(f"    {piece}")
                if bad and backend.stderr_tail:
                    tail = b"".join(backend.stderr_tail).decode(errors="replace").strip()
                    print(f"    stderr tail: {tail[:300]}")
                shutil.rmtree(cache_dir, ignore_errors=True)
                sys.stdout.flush()
            if make is case_unreadable:
                os.chmod(root, 0o755)  # so that it can be removed
    finally:
        unreadable = os.path.join(base, "unreadable")
        if os.path.isdir(unreadable):
            os.chmod(unreadable, 0o755)
        if not keep:
            shutil.rmtree(base, ignore_errors=True)
    print(f"{len(BAD_CASES)} cases x {len(MODES)} modes, {findings} with a crash, hang, malformed answer or non-zero exit")
    return 1 if findings else 0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--vantel", default=os.path.join(here, "..", "build", "release", "vantel"))
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--modes", default=",".join(MODES), help="comma-separated scan modes")
    parser.add_argument("--timeout", type=float, default=None,
                        help="seconds per request (default 600; 120 with --bad-input)")
    parser.add_argument("--java-corpus", metavar="DIR", help="write a generated Java tree to DIR and exit")
    parser.add_argument("--java-packages", type=int, default=200, help="with --java-corpus: packages of ten classes")
    parser.add_argument("--bad-input", action="store_true", help="probe awkward roots instead of benchmarking")
    parser.add_argument("--keep", help="with --bad-input: write the cases here and keep them")
    parser.add_argument("roots", nargs="*")
    args = parser.parse_args()
    exe = os.path.abspath(args.vantel)
    if args.java_corpus:
        print(java_corpus(os.path.abspath(args.java_corpus), packages=args.java_packages))
        return 0
    if args.bad_input:
        return bad_input(exe, args.keep and os.path.abspath(args.keep), args.timeout or 120.0)
    modes = [m for m in args.modes.split(",") if m]
    for root in args.roots or [os.path.dirname(ast.__file__)]:
        bench(exe, os.path.abspath(root), modes, args.runs, args.timeout or 600.0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
