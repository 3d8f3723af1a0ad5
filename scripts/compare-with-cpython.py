#!/usr/bin/env python3
"""Runs Python files through `vantel dump-ast` and through CPython 3.12's ast
module and reports every file whose output differs.

usage: compare-with-cpython.py [--attributes | --status | --unparse | --walk | --docstrings] [--oracle] [--vantel PATH] [--python PATH] FILE_OR_DIR...

--status compares only the outcome ("OK" or "ERROR <Kind> <line> <offset> <end line> <end offset> <message>",
offsets and message for syntax errors only);
--unparse compares ast.unparse of every expression, in ast.walk order;
--walk compares the node kinds in ast.walk order (operator and context
singletons left out); --docstrings compares ast.get_docstring of every
module, class and function. With
--oracle, only prints CPython's lines (one per file, same format as
dump-ast); the tests use that mode. Exits 0 when everything
matches, 1 on differences, 0 with a message when no CPython 3.12 is found.
"""
import glob
import os
import shutil
import subprocess
import sys

ORACLE = r'''
import ast, sys, warnings
warnings.simplefilter("ignore")
sys.setrecursionlimit(100000)
attrs = sys.argv[1] == "1"
status_only = sys.argv[1] == "status"
unparse = sys.argv[1] == "unparse"
walk = sys.argv[1] == "walk"
docstrings = sys.argv[1] == "docstrings"
SINGLETONS = (ast.expr_context, ast.boolop, ast.operator, ast.unaryop, ast.cmpop)
DEFINITIONS = (ast.Module, ast.ClassDef, ast.FunctionDef, ast.AsyncFunctionDef)
for path in sys.argv[2:]:
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        print("ERROR OSError 0"); continue
    try:
        text = data.decode("utf-8")
        if text.startswith("\ufeff"):
            # Parsed as bytes: after a byte-order mark a coding declaration must name UTF-8.
            tree = ast.parse(data)
        else:
            tree = ast.parse(text)
        if walk:
            line = "[%s]" % ", ".join(type(n).__name__ for n in ast.walk(tree) if not isinstance(n, SINGLETONS))
        elif docstrings:
            line = repr([ast.get_docstring(n) for n in ast.walk(tree) if isinstance(n, DEFINITIONS)])
        elif unparse:
            line = repr([ast.unparse(n) for n in ast.walk(tree) if isinstance(n, ast.expr)])
        else:
            line = "OK" if status_only else ast.dump(tree, include_attributes=attrs)
    except UnicodeDecodeError:
        line = "ERROR UnicodeDecodeError 0"
    except SyntaxError as e:
        line = "ERROR %s %d %d %d %d %s" % (type(e).__name__, e.lineno or 0, e.offset or 0, e.end_lineno or 0,
                                              e.end_offset or 0, e.msg)
    except (MemoryError, RecursionError) as e:
        line = "ERROR %s 0" % type(e).__name__
    sys.stdout.write(line + "\n")
'''


def find_python():
    root = None
    try:
        root = subprocess.run(["pyenv", "root"], capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        root = os.path.expanduser("~/.pyenv")
    found = sorted(glob.glob(os.path.join(root, "versions", "3.12.*", "bin", "python3.12")))
    if found:
        return found[-1]
    for name in ("python3.12",):
        path = shutil.which(name)
        if path:
            return path
    return None


def expand(paths):
    out = []
    for p in paths:
        if os.path.isdir(p):
            for dirpath, dirnames, filenames in os.walk(p):
                dirnames.sort()
                for name in sorted(filenames):
                    if name.endswith(".py"):
                        out.append(os.path.join(dirpath, name))
        else:
            out.append(p)
    return out


def run_lines(argv, files, batch=200):
    lines = []
    for i in range(0, len(files), batch):
        chunk = files[i:i + batch]
        res = subprocess.run(argv + chunk, capture_output=True)
        got = res.stdout.decode("utf-8", "replace").split("\n")[:-1]
        if len(got) != len(chunk):
            # A crash part-way: run the chunk one file at a time to keep the alignment.
            got = []
            for f in chunk:
                r = subprocess.run(argv + [f], capture_output=True)
                out = r.stdout.decode("utf-8", "replace").split("\n")
                got.append(out[0] if r.returncode == 0 and out and out[0] else "CRASH status %d" % r.returncode)
        lines.extend(got)
    return lines


def main():
    args = sys.argv[1:]
    attrs = False
    vantel = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "release", "vantel")
    python = None
    oracle_only = False
    status = False
    mode = None
    paths = []
    while args:
        a = args.pop(0)
        if a == "--attributes":
            attrs = True
        elif a == "--vantel":
            vantel = args.pop(0)
        elif a == "--python":
            python = args.pop(0)
        elif a == "--oracle":
            oracle_only = True
        elif a == "--status":
            status = True
        elif a in ("--unparse", "--walk", "--docstrings"):
            mode = a[2:]
        else:
            paths.append(a)
    python = python or find_python()
    if not python:
        print("compare-with-cpython: no CPython 3.12 interpreter found; skipping")
        return 0
    files = expand(paths)
    expected = run_lines([python, "-c", ORACLE, mode if mode else "status" if status else "1" if attrs else "0"], files)
    if oracle_only:
        sys.stdout.write("".join(line + "\n" for line in expected))
        return 0
    flags = ["--" + mode] if mode else ["--status"] if status else ["--attributes"] if attrs else []
    actual = run_lines([vantel, "dump-ast"] + flags, files)
    differences = 0
    for path, want, got in zip(files, expected, actual):
        if want != got:
            differences += 1
            # Point at the first differing character to keep reports short.
            i = next((k for k in range(min(len(want), len(got))) if want[k] != got[k]), min(len(want), len(got)))
            print("DIFF %s\n  cpython: ...%s\n  vantel:  ...%s" % (path, want[max(0, i - 80):i + 80], got[max(0, i - 80):i + 80]))
    print("%d files, %d differences" % (len(files), differences))
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
