#!/usr/bin/env python3
"""How often vantel's syntax errors equal CPython 3.12's on the whole error
(class, line, column, end line, end column, message), over seeded mutants.

usage: python3.12 syntax-error-agreement.py [--vantel PATH] [--show N] [--keep DIR]
                                            (aimed | nested | stdlib | typing) FIRST LAST COUNT

aimed:  the mutants of tests/python_frontend/aimed_mutants.py, seeds FIRST..LAST, COUNT drawn per seed.
nested: the programs of tests/python_frontend/nested_mutants.py (broken fragments
        nested in statements and expressions), COUNT per seed.
stdlib: real code: standard-library files with one token deleted, doubled,
        replaced or inserted (from the aimed mutants' pool), COUNT per seed.
typing: standard-library files as an editor holds them mid-edit: cut short at
        a random character, or one character deleted or typed in.
Only mutants CPython rejects are judged (with --accepted, those it accepts
too: they must parse). Prints the share that agrees and the
first N that differ (--show, default 20); --keep DIR writes those to DIR.
"""
import argparse
import ast
import io
import os
import random
import subprocess
import sys
import tempfile
import tokenize
import warnings

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "python_frontend"))
import aimed_mutants  # noqa: E402
import nested_mutants  # noqa: E402


def cpython_verdict(src):
    try:
        ast.parse(src)
        return None
    except SyntaxError as e:
        return "ERROR %s %d %d %d %d %s" % (type(e).__name__, e.lineno or 0, e.offset or 0, e.end_lineno or 0,
                                             e.end_offset or 0, e.msg)
    except (ValueError, MemoryError, RecursionError):
        return None


def cpython_accepts(src):
    try:
        ast.parse(src)
        return True
    except Exception:
        return False


def aimed(first, last, count):
    for seed in range(first, last + 1):
        rnd = random.Random(seed)
        for _ in range(count):
            yield aimed_mutants.program(rnd)


def nested(first, last, count):
    for seed in range(first, last + 1):
        rnd = random.Random(seed)
        for _ in range(count):
            yield nested_mutants.program(rnd)


def stdlib_files():
    lib = os.path.dirname(ast.__file__)
    files = []
    for dirpath, _, names in os.walk(lib):
        if "site-packages" in dirpath:
            continue
        for n in names:
            if n.endswith(".py"):
                p = os.path.join(dirpath, n)
                if 500 < os.path.getsize(p) < 20000:
                    files.append(p)
    return sorted(files)


def real_tokens(src):
    try:
        return [t for t in tokenize.generate_tokens(io.StringIO(src).readline)
                if t.type not in (tokenize.NL, tokenize.NEWLINE, tokenize.INDENT, tokenize.DEDENT,
                                  tokenize.ENDMARKER) and t.start[0] == t.end[0]]
    except (tokenize.TokenError, SyntaxError):
        return []


def stdlib(first, last, count):
    files = stdlib_files()
    cache = {}
    for seed in range(first, last + 1):
        rnd = random.Random(seed)
        for _ in range(count):
            path = rnd.choice(files)
            if path not in cache:
                try:
                    with open(path, encoding="utf-8") as f:
                        text = f.read()
                except (OSError, UnicodeDecodeError):
                    text = ""
                cache[path] = (text, real_tokens(text))
            text, toks = cache[path]
            if not toks:
                continue
            lines = text.splitlines(keepends=True)
            t = rnd.choice(toks)
            (row, col), (_, end) = t.start, t.end
            line = lines[row - 1]
            kind = rnd.randrange(4)
            if kind == 0:
                new = line[:col] + line[end:]
            elif kind == 1:
                new = line[:end] + " " + t.string + line[end:]
            elif kind == 2:
                new = line[:col] + rnd.choice(aimed_mutants.POOL) + line[end:]
            else:
                at = rnd.choice([col, end])
                new = line[:at] + " " + rnd.choice(aimed_mutants.POOL) + " " + line[at:]
            lines[row - 1] = new
            yield "".join(lines)


def excerpt(src, *verdicts):
    """A short source whole; of a long one the lines around both errors."""
    if len(src) < 400:
        return src
    lines = src.splitlines(keepends=True)
    rows = [int(v.split()[2]) for v in verdicts if v.startswith("ERROR ") and len(v.split()) > 2]
    lo, hi = max(min(rows, default=1) - 3, 0), max(rows, default=1) + 1
    return "".join(lines[lo:hi])


def typing(first, last, count):
    """Files as an editor holds them mid-edit: cut short at a random
    character, or with one character deleted or typed in."""
    files = stdlib_files()
    typed = "()[]{}:,.=\"'#\\ \nabf0*@"
    for seed in range(first, last + 1):
        rnd = random.Random(seed)
        for _ in range(count):
            path = rnd.choice(files)
            try:
                with open(path, encoding="utf-8") as f:
                    text = f.read()
            except (OSError, UnicodeDecodeError):
                continue
            if not text:
                continue
            at = rnd.randrange(len(text))
            kind = rnd.randrange(3)
            if kind == 0:
                yield text[:at]
            elif kind == 1:
                yield text[:at] + text[at + 1:]
            else:
                yield text[:at] + rnd.choice(typed) + text[at:]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--vantel", default=os.path.join(ROOT, "build", "release", "vantel"))
    ap.add_argument("--show", type=int, default=20)
    ap.add_argument("--keep")
    ap.add_argument("--accepted", action="store_true", help="judge the mutants CPython accepts too (they must parse)")
    ap.add_argument("set", choices=["aimed", "nested", "stdlib", "typing"])
    ap.add_argument("first", type=int)
    ap.add_argument("last", type=int)
    ap.add_argument("count", type=int)
    args = ap.parse_args()
    warnings.simplefilter("ignore")
    gen = {"aimed": aimed, "nested": nested, "stdlib": stdlib, "typing": typing}[args.set]
    judged = []
    for src in gen(args.first, args.last, args.count):
        v = cpython_verdict(src)
        if v is None and args.accepted:
            v = "OK" if cpython_accepts(src) else None
        if v is not None and "\n" not in v:
            judged.append((src, v))
    with tempfile.TemporaryDirectory() as tmp:
        paths = []
        for i, (src, _) in enumerate(judged):
            p = os.path.join(tmp, "m%d.py" % i)
            with open(p, "wb") as f:
                f.write(src.encode("utf-8", "surrogatepass"))
            paths.append(p)
        ours = []
        for at in range(0, len(paths), 500):
            out = subprocess.run([args.vantel, "dump-ast", "--status"] + paths[at:at + 500],
                                 capture_output=True, check=True).stdout.decode("utf-8", "replace")
            ours += out.splitlines()
    assert len(ours) == len(judged), (len(ours), len(judged))
    differ = [(src, v, o) for (src, v), o in zip(judged, ours) if v != o]
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    for i, (src, v, o) in enumerate(differ):
        if i < args.show:
            print("differs: %r\n  cpython: %s\n  vantel:  %s" % (excerpt(src, v, o), v, o))
        if args.keep:
            with open(os.path.join(args.keep, "d%d.py" % i), "wb") as f:
                f.write(src.encode("utf-8", "surrogatepass"))
    n = len(judged)
    print("%d of %d judged mutants agree (%.4f%%); %d differ" % (n - len(differ), n, 100.0 * (n - len(differ)) / max(n, 1),
                                                                  len(differ)))


if __name__ == "__main__":
    main()
