#!/usr/bin/env python3
"""`vantel lsp` request latencies, against pyright's language server on the same picks.

    bench/lsp_bench.py [--picks N] [--seed S] [--no-pyright] [ROOT]

Default root: the largest Python tree on this machine (as bench/check_bench.py
finds it). One `vantel lsp` process: the time from `initialize` to the first
answered type-hierarchy request, then over N picks (default 500, fixed seed)
of a class and one of its methods: prepareTypeHierarchy + supertypes,
subtypes, prepareCallHierarchy + incomingCalls, code lenses of the whole
file and pull diagnostics of the whole file, each as p50/p99 in ms; then the
same after a `didChange` of each picked file (an unsaved edit). The target is
p99 under 50 ms for each once the index is ready. pyright's language server
(npm `pyright`, fetched into a scratch directory here; never a dependency of
the project) answers the same call-hierarchy picks in the same run.
"""
import argparse
import ast
import glob
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import queue

HERE = os.path.dirname(os.path.abspath(__file__))
VANTEL = os.environ.get("VANTEL", os.path.join(HERE, "..", "build", "release", "vantel"))
SKIP = {"site-packages", "test", "tests", "idlelib", "__pycache__", "lib2to3"}


class Client:
    """A minimal LSP client over a child's stdin/stdout."""

    def __init__(self, argv, env=None):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=env)
        self.next_id = 1
        self.replies = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        out = self.proc.stdout
        while True:
            length = None
            while True:
                line = out.readline()
                if not line:
                    return
                line = line.strip()
                if not line:
                    break
                if line.lower().startswith(b"content-length:"):
                    length = int(line.split(b":")[1])
            message = json.loads(out.read(length))
            if "id" in message and "method" in message:  # a request of the server's: grant it
                self.send({"jsonrpc": "2.0", "id": message["id"], "result": None})
            elif "id" in message:
                self.replies.put(message)

    def send(self, message):
        body = json.dumps(message).encode()
        self.proc.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.proc.stdin.flush()

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})

    def request(self, method, params, timeout=600):
        rid = self.next_id
        self.next_id += 1
        start = time.perf_counter()
        self.send({"jsonrpc": "2.0", "id": rid, "method": method, "params": params})
        while True:
            reply = self.replies.get(timeout=timeout)
            if reply.get("id") == rid:
                return reply.get("result"), (time.perf_counter() - start) * 1000

    def close(self):
        try:
            self.request("shutdown", None, timeout=30)
            self.notify("exit", None)
            self.proc.wait(timeout=30)
        except Exception:
            self.proc.kill()


def largest_tree():
    candidates = glob.glob(os.path.expanduser("~/.pyenv/versions/*/lib/python3*")) + glob.glob("/usr/lib/python3*")
    return max(candidates, key=lambda p: sum(1 for _ in glob.iglob(os.path.join(p, "**", "*.py"), recursive=True)))


def picks_of(root, count, seed):
    """(file, class line, class name, method line, method name) of classes with methods, seeded."""
    found = []
    for directory, subdirs, files in os.walk(root):
        subdirs[:] = sorted(d for d in subdirs if d not in SKIP and not d.startswith("."))
        for name in sorted(files):
            if not name.endswith(".py"):
                continue
            path = os.path.join(directory, name)
            try:
                tree = ast.parse(open(path, "rb").read())
            except Exception:
                continue
            for node in tree.body:
                if isinstance(node, ast.ClassDef):
                    methods = [m for m in node.body if isinstance(m, (ast.FunctionDef, ast.AsyncFunctionDef))]
                    if methods:
                        m = methods[len(methods) // 2]
                        found.append((path, node.lineno, node.name, m.lineno, m.name))
    random.Random(seed).shuffle(found)
    return found[:count]


def uri(path):
    return "file://" + path


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))] if values else float("nan")


def initialize(client, root):
    return client.request("initialize", {"processId": os.getpid(), "rootUri": uri(root),
                                         "workspaceFolders": [{"uri": uri(root), "name": "root"}],
                                         "capabilities": {"textDocument": {"diagnostic": {}, "typeHierarchy": {},
                                                                           "callHierarchy": {}}}})


def vantel_round(client, picks, times, label):
    for path, cline, cname, mline, mname in picks:
        doc = {"uri": uri(path)}
        items, t1 = client.request("textDocument/prepareTypeHierarchy",
                                   {"textDocument": doc, "position": {"line": cline - 1, "character": 6}})
        if items:
            _, t2 = client.request("typeHierarchy/supertypes", {"item": items[0]})
            times.setdefault((label, "supertypes"), []).append(t1 + t2)
            _, t3 = client.request("typeHierarchy/subtypes", {"item": items[0]})
            times.setdefault((label, "subtypes"), []).append(t3)
        calls, t4 = client.request("textDocument/prepareCallHierarchy",
                                   {"textDocument": doc, "position": {"line": mline - 1, "character": 8}})
        if calls:
            _, t5 = client.request("callHierarchy/incomingCalls", {"item": calls[0]})
            times.setdefault((label, "incoming calls"), []).append(t4 + t5)
        _, t6 = client.request("textDocument/codeLens", {"textDocument": doc})
        times.setdefault((label, "code lenses (file)"), []).append(t6)
        _, t7 = client.request("textDocument/diagnostic", {"textDocument": doc})
        times.setdefault((label, "diagnostics (file)"), []).append(t7)


def run_vantel(root, picks):
    cache = tempfile.mkdtemp()
    client = Client([VANTEL, "lsp"], env=dict(os.environ, VANTEL_INDEX_CACHE_DIR=cache))
    start = time.perf_counter()
    initialize(client, root)
    client.notify("initialized", {})
    path, cline = picks[0][0], picks[0][1]
    client.request("textDocument/prepareTypeHierarchy",
                   {"textDocument": {"uri": uri(path)}, "position": {"line": cline - 1, "character": 6}})
    first = (time.perf_counter() - start) * 1000
    times = {}
    vantel_round(client, picks, times, "ready")
    for path, *_ in {p[0]: p for p in picks}.values():  # an unsaved edit of each picked file
        text = open(path, encoding="utf-8", errors="replace").read()
        client.notify("textDocument/didOpen", {"textDocument": {"uri": uri(path), "languageId": "python",
                                                                "version": 1, "text": text}})
        client.notify("textDocument/didChange", {"textDocument": {"uri": uri(path), "version": 2},
                                                 "contentChanges": [{"text": text + "\n# edited\n"}]})
    vantel_round(client, picks, times, "after didChange")
    client.close()
    shutil.rmtree(cache, ignore_errors=True)
    return first, times


def run_pyright(root, picks):
    scratch = tempfile.mkdtemp()
    subprocess.run(["npm", "pack", "--ignore-scripts", "--silent", "pyright"], cwd=scratch, check=True,
                   stdout=subprocess.DEVNULL)
    tarball = glob.glob(os.path.join(scratch, "*.tgz"))[0]
    subprocess.run(["tar", "-xzf", tarball, "-C", scratch], check=True)
    client = Client(["node", os.path.join(scratch, "package", "langserver.index.js"), "--stdio"])
    start = time.perf_counter()
    initialize(client, root)
    client.notify("initialized", {})
    times = {}
    first = None
    for path, cline, cname, mline, mname in picks:
        client.notify("textDocument/didOpen", {"textDocument": {"uri": uri(path), "languageId": "python", "version": 1,
                                                                "text": open(path, encoding="utf-8", errors="replace").read()}})
        calls, t1 = client.request("textDocument/prepareCallHierarchy",
                                   {"textDocument": {"uri": uri(path)}, "position": {"line": mline - 1, "character": 8}})
        if first is None:
            first = (time.perf_counter() - start) * 1000
        if calls:
            _, t2 = client.request("callHierarchy/incomingCalls", {"item": calls[0]})
            times.setdefault(("pyright", "incoming calls"), []).append(t1 + t2)
    client.close()
    shutil.rmtree(scratch, ignore_errors=True)
    return first, times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--picks", type=int, default=500)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--no-pyright", action="store_true")
    parser.add_argument("--pyright-picks", type=int, default=50, help="pyright is slow: fewer of the same picks")
    parser.add_argument("root", nargs="?")
    args = parser.parse_args()
    root = os.path.realpath(args.root or largest_tree())
    picks = picks_of(root, args.picks, args.seed)
    print(f"{root}: {len(picks)} picks (seed {args.seed}); 2 cores")
    first, times = run_vantel(root, picks)
    print(f"vantel: initialize to the first type hierarchy answer: {first:.0f} ms")
    print(f"{'':34}{'p50 ms':>10}{'p99 ms':>10}{'n':>6}")
    for (label, what), values in times.items():
        print(f"{'vantel ' + what + ', ' + label:34}{percentile(values, 50):10.1f}{percentile(values, 99):10.1f}{len(values):6}")
    if not args.no_pyright:
        first, ptimes = run_pyright(root, picks[: args.pyright_picks])
        print(f"pyright: initialize to the first call hierarchy answer: {first:.0f} ms")
        for (label, what), values in ptimes.items():
            print(f"{label + ' ' + what:34}{percentile(values, 50):10.1f}{percentile(values, 99):10.1f}{len(values):6}")
        ours = times.get(("ready", "incoming calls"), [])
        if ours and ptimes.get(("pyright", "incoming calls")):
            print(f"incoming calls p50, pyright / vantel: "
                  f"{percentile(ptimes[('pyright', 'incoming calls')], 50) / percentile(ours, 50):.0f}x")


if __name__ == "__main__":
    main()
