#!/usr/bin/env python3
"""Cursor-request latency on a large Python tree.

Starts one backend process, sends the first cursor request (which builds the
workspace index cold), then cursor requests on classes picked with a fixed
seed, and reports p50/p99 of the response times measured here (round trip)
and the slowest classes with the backend's own stage timings. Then it
invalidates one file and measures the same classes again.

usage: bench/cursor_bench.py [--vantel PATH] [--count N] [--seed S] ROOT
"""
import argparse
import ast
import json
import os
import random
import tempfile
from bench_support import Backend, percentile, python_files

def classes_of(root):
    found = []
    for path in python_files(root):
        try:
            with open(path, "rb") as handle:
                tree = ast.parse(handle.read())
        except (SyntaxError, ValueError, OSError):
            continue
        for node in ast.walk(tree):
            if isinstance(node, ast.ClassDef):
                # Aim at the first method when there is one, else the class line.
                line = next((n.lineno for n in node.body if isinstance(n, (ast.FunctionDef, ast.AsyncFunctionDef))),
                            node.lineno)
                found.append((path, node.name, line))
    return found


def ask(backend, request):
    """(ms, parsed response)."""
    seconds, raw = backend.ask(request)
    if raw is None:
        raise SystemExit("the backend stopped answering")
    return seconds * 1000.0, json.loads(raw)


def measure(backend, root, picks):
    results = []
    for path, name, line in picks:
        ms, response = ask(backend, {"file_path": path, "cursor_line": line, "cursor_col": 0, "workspace_root": root})
        results.append((ms, name, path, response.get("timings", {}), response.get("error")))
    return results


def report(title, results):
    times = [r[0] for r in results]
    errors = sum(1 for r in results if r[4])
    print(f"{title}: {len(results)} requests, p50 {percentile(times, 50):.3f} ms, p99 {percentile(times, 99):.3f} ms, "
          f"max {max(times):.3f} ms, errors {errors}")
    for ms, name, path, timings, _ in sorted(results, reverse=True)[:5]:
        stages = ", ".join(f"{k} {v:.2f}" for k, v in timings.items())
        print(f"    {ms:8.2f} ms  {name} ({os.path.relpath(path)})  [{stages}]")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--vantel", default=os.path.join(here, "..", "build", "release", "vantel"))
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=20261215)
    parser.add_argument("root", nargs="?", default=os.path.dirname(ast.__file__))
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    classes = classes_of(root)
    picks = random.Random(args.seed).sample(classes, min(args.count, len(classes)))
    with tempfile.TemporaryDirectory(prefix="vantel-bench-") as cache_dir:
        backend = Backend(args.vantel, cache_dir)
        first_ms, first = ask(backend, {"file_path": picks[0][0], "cursor_line": picks[0][2], "cursor_col": 0,
                                       "workspace_root": root})
        print(f"{root}: {len(classes)} classes; first request (cold index included) {first_ms:.1f} ms "
              f"[{', '.join(f'{k} {v:.1f}' for k, v in first.get('timings', {}).items())}]")
        report("first pass (descendant caches filling)", measure(backend, root, picks))
        report("warm pass", measure(backend, root, picks))
        backend.ask({"type": "invalidate", "file": picks[0][0], "workspace_root": root})
        report("after invalidating one file", measure(backend, root, picks))
        backend.close()


if __name__ == "__main__":
    main()
