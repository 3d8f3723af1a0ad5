#!/usr/bin/env python3
"""Compares the backend's static MRO chains with the __mro__ CPython computes.

For the classes of real packages whose bases are all plain or dotted names,
sends a cursor request on the class line and compares `mro_chain` with the
class's runtime __mro__ (names compared by their last segment, `object`
left out). A chain with no placeholder must equal the runtime MRO; a chain
that stops at standard-library or unresolved bases must list its classes in
the runtime order (a subsequence of it). Prints the counts and every
disagreement. Needs CPython 3.12 (found through pyenv or PATH); skips
cleanly without it.

usage: scripts/compare-mro-with-cpython.py [--vantel PATH] [--python PATH] [--root DIR] [PACKAGE...]
Default: the standard library of that interpreter as the workspace, and
some of its packages. --python names another interpreter (the runtime and
the backend's helper), for packages installed only there: with --root set
to its site-packages, the workspace is a package directory the helper
imports from, as after a development install.
"""
import argparse
import ast
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile

DEFAULT_PACKAGES = ["email", "json", "logging", "unittest", "asyncio", "concurrent", "http", "xml", "importlib",
                    "collections", "urllib", "html", "multiprocessing", "xmlrpc", "wsgiref", "dbm", "sqlite3",
                    "tomllib", "zoneinfo", "re", "pathlib.py", "argparse.py", "enum.py", "typing.py", "numbers.py",
                    "fractions.py", "decimal.py", "io.py", "abc.py", "string.py", "socketserver.py", "selectors.py",
                    "configparser.py", "csv.py", "dataclasses.py", "functools.py", "contextlib.py", "threading.py"]

RUNTIME_PROBE = r"""
import importlib, json, sys, warnings
warnings.simplefilter("ignore")
out = {}
for module, names in json.loads(sys.stdin.read()).items():
    try:
        mod = importlib.import_module(module)
    except BaseException:
        continue
    for name in names:
        cls = getattr(mod, name, None)
        if isinstance(cls, type):
            out[module + ":" + name] = [c.__name__ for c in cls.__mro__]
print(json.dumps(out))
"""


def find_python312():
    pyenv_root = os.environ.get("PYENV_ROOT", os.path.expanduser("~/.pyenv"))
    for candidate in sorted(glob.glob(os.path.join(pyenv_root, "versions", "3.12*", "bin", "python3.12"))):
        return candidate
    return shutil.which("python3.12")


def candidate_classes(root, packages):
    found = []
    for package in packages:
        target = os.path.join(root, package)
        paths = [target] if target.endswith(".py") else glob.glob(os.path.join(target, "**", "*.py"), recursive=True)
        for path in paths:
            if "/test" in path[len(root):] or not os.path.isfile(path):
                continue
            module = os.path.relpath(path, root)[:-3].replace(os.sep, ".")
            if module.endswith(".__init__"):
                module = module[: -len(".__init__")]
            try:
                with open(path, "rb") as handle:
                    tree = ast.parse(handle.read())
            except (SyntaxError, ValueError):
                continue
            for node in tree.body:
                if isinstance(node, ast.ClassDef) and all(isinstance(b, (ast.Name, ast.Attribute)) for b in node.bases):
                    found.append((module, node.name, path, node.lineno))
    return found


def short(name):
    return name.rsplit(".", 1)[-1]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--vantel", default=os.path.join(here, "..", "build", "release", "vantel"))
    parser.add_argument("--python")
    parser.add_argument("--root")
    parser.add_argument("packages", nargs="*")
    args = parser.parse_args()
    python = args.python or find_python312()
    if not python:
        print("skipped: no CPython 3.12 interpreter found")
        return 0
    root = args.root or subprocess.run([python, "-c", "import os, ast; print(os.path.dirname(ast.__file__))"],
                                       stdout=subprocess.PIPE, text=True, check=True).stdout.strip()
    classes = candidate_classes(root, args.packages or DEFAULT_PACKAGES)

    wanted = {}
    for module, name, _, _ in classes:
        wanted.setdefault(module, []).append(name)
    runtime = json.loads(subprocess.run([python, "-c", RUNTIME_PROBE], input=json.dumps(wanted), cwd=tempfile.gettempdir(),
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                        check=True).stdout)

    requests = "".join(json.dumps({"file_path": path, "cursor_line": line, "cursor_col": 0, "workspace_root": root,
                                   "request_id": i}) + "\n" for i, (_, _, path, line) in enumerate(classes))
    with tempfile.TemporaryDirectory() as cache_dir:
        env = dict(os.environ, VANTEL_INDEX_CACHE_DIR=cache_dir, VANTEL_PYTHON=python)
        out = subprocess.run([args.vantel], input=requests, stdout=subprocess.PIPE, text=True, env=env, check=True).stdout
    responses = [json.loads(line) for line in out.splitlines()]

    exact = consistent = disagree = skipped = 0
    for (module, name, path, line), response in zip(classes, responses):
        mro = runtime.get(module + ":" + name)
        chain = response.get("mro_chain") or []
        if mro is None or response.get("error") or response.get("cursor_class") != name:
            skipped += 1
            continue
        static = [short(e["name"]) for e in chain if e["name"] != "object"]
        dynamic = [n for n in mro if n != "object"]
        partial = any(e["source"] in ("stdlib", "not_found") for e in chain if e["name"] != "object")
        if static == dynamic:
            exact += 1
            continue
        it = iter(dynamic)
        if partial and all(n in it for n in static):
            consistent += 1
            continue
        disagree += 1
        print(f"DISAGREE {module}.{name} ({os.path.relpath(path, root)}:{line})")
        print(f"    static : {[(e['name'], e['source']) for e in chain]}")
        print(f"    runtime: {mro}")
    total = exact + consistent + disagree
    print(f"{total} classes compared ({skipped} skipped): {exact} identical, {consistent} consistent where the static "
          f"chain stops at standard-library or unresolved bases, {disagree} disagreements")
    return 1 if disagree else 0


if __name__ == "__main__":
    sys.exit(main())
