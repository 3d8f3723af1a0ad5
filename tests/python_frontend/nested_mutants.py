#!/usr/bin/env python3
"""Broken fragments nested in every context, with CPython 3.12's verdicts.

usage: nested_mutants.py SEED COUNT

Each program is a statement with a hole (a case clause's pattern, one in
five), the hole filled by up to two
expressions with holes of their own and, innermost, a fragment that does not
parse on its own or in some places (a comma left out, a conditional without
its 'else', a print statement, a bad argument order, a bad literal...). The
same fragment meets CPython's error rules differently in each context: what
its second pass reads first, and with which rules live, changes with it.
One program in four has two holes instead: a valid expression CPython reads
on after in one, a broken fragment in the other.
Only programs CPython rejects are printed, one per line: the source's UTF-8
bytes in hex, a tab, then "Class|line|offset|end line|end offset|message".
Run it with CPython 3.12: its ast module is the judge.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import aimed_mutants  # noqa: E402

# '@' marks the hole.
STATEMENTS = [
    "@", "x = @", "a, b = @", "@ = 1", "f() += @", "x += @", "x: @ = 1", "x: int = @", "@: int", "a, @",
    "del @", "return @", "assert @", "assert x, @", "raise @", "raise x from @", "yield @", "await @",
    "if @:\n    pass", "while @:\n    pass", "for x in @:\n    pass", "for @ in x:\n    pass", "with @:\n    pass",
    "with @ as y:\n    pass", "with (@, b):\n    pass", "def f(x=@): pass", "def f(x: @): pass", "def f(*x: @): pass",
    "def f(**x: @): pass", "def f() -> @: pass", "class C(@): pass", "class C(x, @): pass", "class C[T: @]: pass",
    "type X = @", "type X[T: @] = int", "@\ndef f(): pass", "lambda: @", "x = lambda y=@: y", "match @:\n    case 1: pass",
    "print @", "try:\n    pass\nexcept @:\n    pass", "try:\n    pass\nexcept* @:\n    pass",
    "async def f():\n    async for x in @: pass", "async def f():\n    async with @: pass", "def f():\n    return @",
    "x = yield @", "if x:\n    pass\nelif @:\n    pass", "class C:\n    @", "def f():\n    yield @", "from x import @",
    "x = [@ async for y in z]", "return @, 1", "a[@] = 1", "(@) = 1", "[@] = 1", "del (@)", "assert (@), x",
    "with (@ as y, z):\n    pass", "with @, z:\n    pass", "x = {**@}", "def f[T](x: @): pass", "x = 1 if @ else 2",
    "x = (1, @)", "global x; @",
]
EXPRESSIONS = [
    "[@]", "(@)", "{@}", "{k: @}", "{@: v}", "f(@)", "f(x, @)", "f(k=@)", "f(*@)", "f(**@)", "x[@]", "x[a:@]", "(@,)",
    "[@, y]", "f'{@}'", "f'{x:{@}}'", "[y for y in @]", "[@ for y in z]", "[y for y in z if @]", "(y for y in @)",
    "{y: @ for y in z}", "lambda: @", "@ if x else y", "x if @ else y", "x if y else @", "not @", "-@", "x + @", "@ + x",
    "x ** @", "x < @", "x and @", "*@", "x.y(@)", "@.y", "@[0]", "@(0)", "await @", "(yield @)", "(x := @)", "x, @", "@, x",
]
FRAGMENTS = [
    "a b", "a b c", "a if b", "a if b else", "print x", "a b (\n", "f(**a, *b)", "f(a for a in b, c)", "a = 1", "a := 1",
    "*a", "**a", "a.b c", "lambda: a b", "yield a b", "(a b)", "1 2", '"s" x', "not", "a,", "a, b c", "x for x in y",
    "[x for x in 1 = 2]", "True = 1", "f() = 1", "a[]", "a if b else c d", "a ** *b", "{a: b c}", "{a b: c}", "a +",
    "f(a b)", "f(a=1, b)", "f(k=v, **)", "a.1", "1_", '"""x', "a[b c]", "a(b)c", "(a for a in b c)", "a for a in b",
    "a, *b c", "lambda x x: 1", "lambda *: 1", "exec x", "(a, b) = 1", "None", "x[1:2 3]", "[a b for a in c]",
    "a := b c", "f(*a b)", "print(a) b", "a.b.c d e", "a or b c", "not a b", "-a b", "await a b", 'f"{a b}"',
    'f"{a!x}"', 'b"\xff"', '"\\N{x}"', "0777", "1e", "a\\ b", "a ... b", "a is not b c", "a in b c", "(yield)",
    "yield", "(a)(b) c", "a.", "a[1:2:3:4]", "f(a)(", "*", "**", "a, *", "(a, *b) = c", "[*a] = b", "a ** -",
    "a not in", "a is", "a <", "lambda a, a: 1", "lambda a=1, b: 1", "lambda *a, *b: 1", "lambda **a, b: 1",
    "f(a for a in b for)", "[a for a in]", "[a for in b]", "{**a: b}", "{a: *b}", "{*a: b}", "{a: b, **c, d}", "(*a)",
    "[*a for a in b]", "(yield from)", "await", "a := b := c", "f(a := 1 = 2)", '"a" "b" f"{"', 'f"{a!r=}"', 'f"{}"',
    'f"{a#}"', 'f"{a:{b:{c}}}"', "0b12", "0o8", "0x", "1__0", "1.e", '"\\x4"', 'u"x" b"y"', "a @= b", "not not", "- - -",
    "a if b else c if d", "(a if b)", "[a, b c]", "a[b:=1:2]", "a.b.c(d e)", "f(x)[y] z", "x.y z.w", "(x) y", "[x] y",
    "{x} y", "x() y()", "f(**k, *a)", "f(a=1, *b, c)", "f(*a, b=1, c)", "f(a, b=1, c)", "f(a=b=c)", "f(True=1)",
    "f(a.b=1)", "f(a, b for b in c)", "print", "print(a) b c", 'exec "s"', "print >>f, a", 'print f"{a}" x',
    "import", "lambda: (yield)", "a if b else lambda: c d", "a = yield",
]


# Patterns: a case clause with a hole, filled by a pattern fragment or two.
PATTERN_STATEMENTS = [
    "match x:\n    case @:\n        pass", "match x:\n    case @ if y:\n        pass", "match x:\n    case [@]:\n        pass",
    "match x:\n    case (@):\n        pass", "match x:\n    case {1: @}:\n        pass", "match x:\n    case C(@):\n        pass",
    "match x:\n    case C(a=@):\n        pass", "match x:\n    case @ | 1:\n        pass", "match x:\n    case 1 | @:\n        pass",
    "match x:\n    case @ as y:\n        pass", "match x:\n    case [1, @, *r]:\n        pass", "match x:\n    case {**r, @}:\n        pass",
    "match x:\n    case C(a, @):\n        pass", "match x:\n    case C(a=1, @):\n        pass", "match x:\n    case @, 1:\n        pass",
    "match x:\n    case 1:\n        pass\n    case @:\n        pass",
]
PATTERN_FRAGMENTS = [
    "1 2", "a b", "a.b c", "1 +", "1 + 2", "-1", "- a", "1j", "1 + 2j", "2j + 1", "-1 - 2j", "a.b", "a.b()", "a()", "C(x=1, y)",
    "C(*a)", "C(**a)", "C(x=1, x=2)", "*a", "*_", "**a", "**_", "{**a, **b}", "{a: 1}", "{1: a, 1: b}", "[*a, *b]", "(*a)",
    "a as b as c", "a as 1", "a as _", "a as b.c", "1 as a | 2", "a | b", "_ | 1", 'f"{x}"', '"a" f"b"', 'b"a" "b"', "1 if 2 else 3",
    "lambda: 1", "not 1", "a := 1", "(a := 1)", "a[0]", "{a.b: 1}", "{-1: a}", "{a: b c}", "C(a b)", "[a b]", "(a b)", "C(a=b c)",
    "None", "True", "...", "1 +j", "a.b[0]", "C(a=1, *b)", "C(a, *b)", "x if", "*a, *b", "[*a, 1, *b]", "1, *a, 2, *b",
    "print x", "C(print x)", '"s" x', "0777", "1_", "{1 2}", "{1: 2 3}", "{**a: b}", "{**a b}", "C(a.b=1)", "C(1=a)", "C(a=)",
    "C(=a)", "(a, b", "[a, b", "{a: b", "a b c", "a or b", "a == b", "1 ** 2", "(1 2)", "-(1)", "-a.b", "+1", "~1", "1 - -2j",
]


# Two holes: a valid expression that CPython reads on after (a conditional, a
# lambda, an operator after a name...) in one, a broken fragment in the other,
# so that what one reading reads first meets what the other leaves.
TWO_HOLE_STATEMENTS = [
    "class C[T: @, @]: pass", "class C[T: @, U: @]: pass", "def f(a=@, @): pass", "def f(a: @, @): pass",
    "def f(a=@, b=@): pass", "lambda a=@, @: 0", "(lambda a=@, @: 0)", "f(@, @)", "f(k=@, @)", "x[@, @]", "x[@:@]",
    "{@: @}", "{@, @}", "[@, @]", "(@, @)", "@ if @ else y", "x if @ else @", "assert @, @", "raise @ from @",
    "with @ as y, @: pass", "with (@, @): pass", "for x in @, @: pass", "del @, @", "x = @, @", "@, @ = 1",
    "print @, @", "type X[T: @, U: @] = int", "type X[T: @] = @", "class C(@, @): pass", "class C(k=@, @): pass",
    "def f(*a: @, @): pass", "def f(x, /, y=@, *, z=@): pass", "def f() -> @: @", "match x:\n    case 1 if @: @",
    "x: @ = @", "@: @", "@ = @", "if @: @", "while @: @", "f'{@}{@}'", "f'{@:{@}}'", "[@ for x in @]",
    "{@: v for k in @}", "try:\n    pass\nexcept (@, @):\n    pass", "try:\n    pass\nexcept @ as e: @",
    "@\ndef f(a=@): pass", "x = yield @, @", "match @, @:\n    case 1: pass", "f(*@, @)", "f(**@, @)", "x[@][@]",
    "x(@)(@)", "@(@)", "@[@]", "@.y(@)", "not @ or @",
]
LEADS = [
    "x", "x + a", "x if y else x + a", "lambda: x + a", "x if y else lambda: x - a", "-x", "x[0]", "x.y", "f(x)", "*x",
    "print", "x y", "lambda: x", "x if y else z", "not x", "x * a", "x - a", "x[a] + b", "(x)", "a := b",
    "x for x in y", "yield", "yield x", "await x", "x, y", "*x, y", "**x", "x=1", "f", "print x",
    "lambda x: x if y else x * z", "x or y * z", "x < y - z", "x ** -y", "[x]",
]


def broken(rnd, depth):
    inner = rnd.choice(FRAGMENTS)
    for _ in range(depth):
        inner = rnd.choice(EXPRESSIONS).replace("@", inner, 1)
    return inner


def two_holes(rnd):
    first = rnd.choice(LEADS) if rnd.random() < 0.7 else broken(rnd, rnd.choice([0, 0, 1]))
    second = broken(rnd, rnd.choice([0, 0, 1])) if rnd.random() < 0.8 else rnd.choice(LEADS)
    if rnd.random() < 0.3:
        first, second = second, first
    return rnd.choice(TWO_HOLE_STATEMENTS).replace("@", first, 1).replace("@", second, 1) + "\n"


def program(rnd):
    if rnd.random() < 0.25:
        return two_holes(rnd)
    if rnd.random() < 0.2:
        inner = rnd.choice(PATTERN_FRAGMENTS)
        if rnd.random() < 0.5:
            inner += rnd.choice([" ", ", ", " | ", " as "]) + rnd.choice(PATTERN_FRAGMENTS)
        return rnd.choice(PATTERN_STATEMENTS).replace("@", inner, 1) + "\n"
    return rnd.choice(STATEMENTS).replace("@", broken(rnd, rnd.choice([0, 1, 1, 2])), 1) + "\n"


def main():
    aimed_mutants.print_rejected(program)


if __name__ == "__main__":
    main()
