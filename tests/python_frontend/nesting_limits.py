"""Programs nested to the limits of CPython 3.12's parser, printed as the
mutant scripts print theirs: the source's UTF-8 bytes in hex, a tab, and
CPython's verdict ("OK", or class|line|column|end line|end column|message).

usage: nesting_limits.py SEED COUNT (both ignored: the table is fixed)

For each way of nesting below, as it is and with an error after it, the
deepest nesting CPython takes short of its limits is found by bisection, and
the programs one level either side of it are printed. The limits: the
parser's count of rules (6,000 at most, its second pass counting its error
rules too), the tokenizer's 200 brackets and 150 f-strings, 100 indented
blocks, and the tree's depth for ast objects."""
import ast
import sys
import warnings

def alternating(first, second):
    """Nesting that takes turns between two ways, each an opening and a closing text."""
    def nesting(n):
        text = "1"
        for level in reversed(range(n)):
            opening, closing = first if level % 2 == 0 else second
            text = opening + text + closing
        return text
    return nesting


NESTINGS = [
    # brackets and what stands between one and the next
    lambda n: "(" * n + "1" + ")" * n,
    lambda n: "(1<" * n + "1" + ")" * n,
    lambda n: "(2**" * n + "1" + ")" * n,
    lambda n: "(1," * n + "1" + ")" * n,
    lambda n: "(1, 1, 1<" * n + "1" + ")" * n,
    lambda n: "(lambda:" * n + "1" + ")" * n,
    lambda n: "(lambda a=1<" * n + "1" + ": 1)" * n,
    lambda n: "(1 or 1<" * n + "1" + ")" * n,
    lambda n: "(1 and 1<" * n + "1" + ")" * n,
    lambda n: "(not 1<" * n + "1" + ")" * n,
    lambda n: "(1 if 1 else 1<" * n + "1" + ")" * n,
    lambda n: "(1<(1<" * n + "1" + ") if 1 else 1)" * n,
    lambda n: "(-(1<" * n + "1" + "))" * n,
    lambda n: "(2**1<" * n + "1" + ")" * n,
    lambda n: "[1<" * n + "1" + "]" * n,
    lambda n: "[1, 1<" * n + "1" + "]" * n,
    lambda n: "{1<" * n + "1" + "}" * n,
    lambda n: "{1, 1<" * n + "1" + "}" * n,
    lambda n: "{1: 1<" * n + "1" + "}" * n,
    lambda n: "{1: 1, 1: 1<" * n + "1" + "}" * n,
    lambda n: "f(1<" * n + "1" + ")" * n,
    lambda n: "f(1, 1<" * n + "1" + ")" * n,
    lambda n: "f(a=1<" * n + "1" + ")" * n,
    lambda n: "f(b=1, a=1<" * n + "1" + ")" * n,
    lambda n: "x[1<" * n + "1" + "]" * n,
    lambda n: "x[1, 1<" * n + "1" + "]" * n,
    lambda n: 'f"{' * n + "1" + '}"' * n,
    lambda n: "(1<" * n + "x.y" + ")" * n,
    lambda n: "(1<" * n + "f(x)" + ")" * n,
    # the statement around them
    lambda n: "x = " + "(1<" * n + "1" + ")" * n,
    lambda n: "x = y = " + "(1<" * n + "1" + ")" * n,
    lambda n: "1 + " + "(1<" * n + "1" + ")" * n,
    lambda n: "def f():\n    return " + "(1<" * n + "1" + ")" * n,
    lambda n: "def f():\n    " + "(1<" * n + "1" + ")" * n,
    lambda n: "if x:\n    " + "(1<" * n + "1" + ")" * n,
    lambda n: "def f(a=" + "(1<" * n + "1" + ")" * n + "): pass",
    lambda n: "def f(a: " + "(1<" * n + "1" + ")" * n + "): pass",
    # an error inside, which CPython's second pass reaches through the nesting
    lambda n: "(1<" * n + "1 2" + ")" * n,
    lambda n: "[1, 1<" * n + "1 2" + "]" * n,
    lambda n: "f(a=1<" * n + "1 2" + ")" * n,
    lambda n: "x[1<" * n + "1 2" + "]" * n,
    lambda n: "{1: 1<" * n + "1 2" + "}" * n,
    lambda n: "(lambda a=1<" * n + "1 2" + ": 1)" * n,
    lambda n: "(1<" * n + "1" + ")" * n + " +",
    lambda n: "(1<" * n + "1" + ")" * n + " = 1",
    lambda n: "f(" + "(1<" * n + "1" + ")" * n + " 2)",
    lambda n: "print " + "(1<" * n + "1" + ")" * n,
    # two ways in turn (what one reads first, the other's rules take from there)
    alternating(("(", ")"), ("[", "]")),
    alternating(("(1 and ", ")"), ("f(*", ")")),
    alternating(("[x for x in ", "]"), ("{1, ", "}")),
    alternating(("f(**", ")"), ("{1: 1, 1: ", "}")),
    alternating(("(1, 1, ", ")"), ("(a:=", ")")),
    alternating(("x[1, ", "]"), ("{**", "}")),
    alternating(("(1 if 1 else ", ")"), ("f(x, *", ")")),
    alternating(("[1 for x in y if ", "]"), ("f'{", "}'")),
    alternating(("x[1:", "]"), ("{k: 1 for k in ", "}")),
    alternating(("(", ")"), ("f(a, b=", ")")),
    lambda n: "del " + "(1<" * n + "x" + ")" * n,
    lambda n: "del x, " + "(1<" * n + "x" + ")" * n,
    # a run of names, which CPython's second pass reads as print statements nested in turn
    lambda n: "a " * n,
    lambda n: "print " + "a " * n,
    lambda n: "a, " + "a " * n,
    lambda n: "x = y = " + "a " * n,
    lambda n: "x += " + "a " * n,
    lambda n: "if x:\n    " + "a " * n,
    # chains without brackets
    lambda n: "-" * n + "1",
    lambda n: "not " * n + "1",
    lambda n: "2**" * n + "1",
    lambda n: "lambda:" * n + "1",
    lambda n: "a if b else " * n + "1",
    lambda n: "x" + ".a" * n,
    lambda n: "x" + "()" * n,
    lambda n: "".join(" " * i + "if x:\n" for i in range(n)) + " " * n + "pass",
]


def verdict(src):
    try:
        ast.parse(src)
        return "OK"
    except SyntaxError as e:
        return "%s|%s|%s|%s|%s|%s" % (type(e).__name__, e.lineno, e.offset, e.end_lineno, e.end_offset, e.msg)
    except (MemoryError, RecursionError) as e:
        return "%s|0|1|0|0|%s" % (type(e).__name__, e)  # placeless, as vantel writes it


def limited(v):
    return v.startswith(("MemoryError", "RecursionError")) or "too many" in v


def main():
    warnings.simplefilter("ignore")
    out = sys.stdout
    for nesting in NESTINGS:
        # As it is, and with an error after it that only CPython's second pass
        # (deeper by its error rules) reads past the nesting to name.
        for program in (lambda n: nesting(n) + "\n", lambda n: nesting(n) + " 2\n"):
            low, high = 1, 4000  # not limited at `low`, limited at `high`
            if not limited(verdict(program(high))):
                continue
            while high - low > 1:
                mid = (low + high) // 2
                if limited(verdict(program(mid))):
                    high = mid
                else:
                    low = mid
            for n in (low, high):
                src = program(n)
                out.write(src.encode("utf-8").hex() + "\t" + verdict(src) + "\n")


if __name__ == "__main__":
    main()
