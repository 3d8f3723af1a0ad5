#!/usr/bin/env python3
"""Seeded mutants aimed at CPython 3.12's syntax error rules, with CPython's verdicts.

usage: aimed_mutants.py SEED COUNT

Each mutant is a small program of every kind of construct with one edit: a
token deleted, doubled, replaced or inserted (from a pool of the tokens the
error rules look for), a target swapped for one that cannot be assigned to,
or a line's indentation changed. Only mutants CPython rejects are printed, one
per line: the source's UTF-8 bytes in hex, a tab, then
"Class|line|offset|end line|end offset|message".
Run it with CPython 3.12: its ast module is the judge.
"""
import ast
import io
import random
import sys
import tokenize
import warnings

PROGRAMS = [
    "def f(a, b=1, /, c=2, *d, e, f=3, **g) -> int:\n    return a\n",
    "async def f(x):\n    async with a as b, c as d:\n        await x\n    async for i in y:\n        pass\n",
    "@decorator(1)\nclass C(B, metaclass=M):\n    x: int = 1\n    def m(self):\n        super().m()\n",
    "class D[T: int, *Ts, **P](Base):\n    type Alias[K] = list[K]\n",
    "for x, y in z:\n    continue\nelse:\n    break\n",
    "while x < 10:\n    x += 1\nelse:\n    pass\n",
    "if a == 1:\n    b = 2\nelif not c:\n    d = 3\nelse:\n    e = 4\n",
    "with open(p) as f, lock:\n    data = f.read()\n",
    "with (a as b, c as d):\n    pass\n",
    "try:\n    x = 1\nexcept ValueError as e:\n    raise TypeError from e\nexcept (A, B):\n    pass\nelse:\n    y = 2\nfinally:\n    z = 3\n",
    "try:\n    pass\nexcept* ValueError:\n    pass\n",
    "match command:\n    case [x, y, *rest]:\n        pass\n    case {'k': v, **kw}:\n        pass\n    case Point(x=0, y=_) | None:\n        pass\n    case (1 | 2) as n if n > 0:\n        pass\n    case -1.5 + 2j:\n        pass\n",
    "x = [i * 2 for i in range(10) if i % 2]\ny = {k: v for k, v in d.items()}\nz = {a for a in b}\ng = (q async for q in r)\n",
    "f = lambda a, *b, c=1, **d: a + b\nv = a if b else c\nw = (n := 10)\n",
    "s = f'{x!r:>{width}} and {y=} and {z:.2f}' + f\"{'nested'}\"\n",
    "t = f'''{a}\n{b!s}\n'''\n",
    "d = {'a': 1, **other, 'b': [1, 2, (3, 4)]}\ns = {1, 2, *others}\n",
    "result = func(a, b, *args, key=value, **kwargs)[1:2, ::3].attr\n",
    "import os.path as p, sys\nfrom . import x\nfrom ..mod import (a as b, c)\nfrom m import *\n",
    "global g1, g2\nnonlocal_test = 1\ndef inner():\n    nonlocal n\n",
    "assert x > 0, 'message'\ndel a[0], b.c\nraise\nreturn_value = yield x\n",
    "a, *b = c = d\na.b += 1\nx: list[int]\n(y): int = 2\n",
    "print(x, end='')\nexec(code)\n",
    "def g():\n    yield from items\n    return (yield)\n",
    "x = not a and b or c is not d in e\ny = -a ** b // c @ d >> e & f ^ g | h\n",
]

POOL = [",", ":", "=", "(", ")", "[", "]", "{", "}", "*", "**", ".", "->", ":=", "!", "@", ";",
        "lambda", "if", "else", "not", "in", "is", "as", "import", "from", "def", "class", "return",
        "pass", "yield", "await", "async", "for", "with", "None", "True", "1", "0777", "x", "'s'", "f'{x}'",
        "print", "...", "del", "=="]

BAD_TARGETS = ["f()", "1", "'s'", "None", "True", "a + b", "(a, f())", "[x for x in y]", "-x", "not x",
               "a if b else c", "await x", "(yield)", "x := 1", "*a", "lambda: 1", "f'{x}'", "{a: b}", "..."]


def tokens_of(src):
    try:
        return [t for t in tokenize.generate_tokens(io.StringIO(src).readline)
                if t.type not in (tokenize.NL, tokenize.NEWLINE, tokenize.INDENT, tokenize.DEDENT,
                                  tokenize.ENDMARKER, tokenize.COMMENT) and t.start[0] == t.end[0]]
    except (tokenize.TokenError, SyntaxError, IndentationError):
        return []


def mutate(src, rnd):
    lines = src.splitlines(keepends=True)
    toks = tokens_of(src)
    kind = rnd.randrange(6)
    if kind <= 3 and toks:
        t = rnd.choice(toks)
        (row, col), (_, end) = t.start, t.end
        line = lines[row - 1]
        if kind == 0:
            new = line[:col] + line[end:]
        elif kind == 1:
            new = line[:end] + " " + t.string + line[end:]
        elif kind == 2:
            new = line[:col] + rnd.choice(POOL) + line[end:]
        else:
            at = rnd.choice([col, end])
            new = line[:at] + " " + rnd.choice(POOL) + " " + line[at:]
        lines[row - 1] = new
    elif kind == 4:
        candidates = [i for i, l in enumerate(lines) if "=" in l]
        if not candidates:
            return src
        i = rnd.choice(candidates)
        line = lines[i]
        indent = len(line) - len(line.lstrip())
        at = line.index("=")
        lines[i] = line[:indent] + rnd.choice(BAD_TARGETS) + " " + line[at:]
    else:
        i = rnd.randrange(len(lines))
        line = lines[i]
        stripped = line.lstrip(" ")
        lines[i] = rnd.choice(["", " ", "  ", "        ", "\t"]) + stripped
    return "".join(lines)


def verdict(src):
    try:
        ast.parse(src)
        return None
    except SyntaxError as e:
        return "%s|%s|%s|%s|%s|%s" % (type(e).__name__, e.lineno, e.offset, e.end_lineno, e.end_offset, e.msg)
    except (ValueError, MemoryError, RecursionError):
        return None


def print_rejected(program):
    """usage: SCRIPT SEED COUNT. Draws COUNT programs with `program(rnd)` and
    prints those CPython rejects, as the module's docstring says."""
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rnd = random.Random(seed)
    warnings.simplefilter("ignore")
    out = sys.stdout
    for _ in range(count):
        src = program(rnd)
        v = verdict(src)
        if v is not None and "\n" not in v:
            out.write(src.encode("utf-8", "surrogatepass").hex() + "\t" + v + "\n")


def program(rnd):
    src = rnd.choice(PROGRAMS)
    for _ in range(rnd.choice([1, 1, 1, 2])):
        src = mutate(src, rnd)
    return src


def main():
    print_rejected(program)


if __name__ == "__main__":
    main()
