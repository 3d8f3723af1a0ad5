#!/usr/bin/env python3
"""Feeds 200,000 small requests through the backend's request loop.

Reports requests per second, and the time as a ratio against a baseline run
in the same script: the same bytes pushed through `cat` (the cost of the
pipes alone). Usage: bench/request_loop_bench.py [path/to/vantel] [count]
"""
import os
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
exe = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "release", "vantel")
count = int(sys.argv[2]) if len(sys.argv) > 2 else 200_000

kinds = [
    b'{"type": "cursor", "file_path": "/nonexistent/a.py", "cursor_line": 3, "cursor_col": 0, "workspace_root": "/tmp", "request_id": %d}\n',
    b'{"request_id": %d}\n',
    b'{"type": "index", "request_id": %d}\n',
    b'[%d]\n',
]
payload = b"".join(kinds[i % len(kinds)] % i for i in range(count))


def timed(argv):
    start = time.perf_counter()
    proc = subprocess.run(argv, input=payload, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start, proc.stdout


base_s, _ = min((timed(["cat"]) for _ in range(3)), key=lambda r: r[0])
loop_s, out = min((timed([exe]) for _ in range(3)), key=lambda r: r[0])
lines = out.count(b"\n")
assert lines == count, f"expected {count} responses, got {lines}"
print(f"requests: {count}, payload {len(payload) / 1e6:.1f} MB, responses {len(out) / 1e6:.1f} MB")
print(f"cat baseline: {base_s * 1000:.1f} ms")
print(f"vantel loop:  {loop_s * 1000:.1f} ms = {count / loop_s:,.0f} requests/s, {loop_s / base_s:.1f}x the baseline")
