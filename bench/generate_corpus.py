#!/usr/bin/env python3
"""Writes a deterministic corpus of class-heavy Kotlin, C# and Scala files
(about 8 MB per language) for the extraction benchmark, for languages that no
installed package ships source of. Each file holds classes with bases,
overloads, nested classes, fields and method bodies with loops, branches,
calls, lambdas and string literals."""
import os
import random
import sys

FILES = 400
CLASSES_PER_FILE = 12

def body(rng, lang, depth=0):
    lines = []
    for _ in range(rng.randint(2, 6)):
        k = rng.randint(0, 4)
        v = "v%d" % rng.randint(0, 99)
        if lang == "kotlin":
            stmt = [f"val {v} = items.map {{ it * {k} + 1 }}.filter {{ it > {k} }}",
                    f"if ({v}x > {k}) {{ log(\"value ${{{v}x}}\") }} else {{ count += {k} }}",
                    f"for (i in 0 until {k + 3}) {{ total += compute(i, \"{v}\") }}",
                    f"when (state) {{ {k} -> reset() ; else -> step({k}) }}",
                    f"helper.process({v}, listOf(1, 2, {k}))"][k]
        elif lang == "csharp":
            stmt = [f"var {v} = items.Where(x => x > {k}).Select(x => x * 2).ToList();",
                    f"if ({v}x > {k}) {{ Log($\"value {{{v}x}}\"); }} else {{ count += {k}; }}",
                    f"for (int i = 0; i < {k + 3}; i++) {{ total += Compute(i, \"{v}\"); }}",
                    f"switch (state) {{ case {k}: Reset(); break; default: Step({k}); break; }}",
                    f"helper.Process({v}, new List<int> {{ 1, 2, {k} }});"][k]
        else:
            stmt = [f"val {v} = items.map(_ * {k}).filter(_ > {k})",
                    f"if ({v}x > {k}) {{ log(s\"value ${{{v}x}}\") }} else {{ count += {k} }}",
                    f"for (i <- 0 until {k + 3}) {{ total += compute(i, \"{v}\") }}",
                    f"state match {{ case {k} => reset() ; case _ => step({k}) }}",
                    f"helper.process({v}, List(1, 2, {k}))"][k]
        lines.append(stmt)
    return lines

def klass(rng, lang, name, nested):
    base = "Base%d" % rng.randint(0, 30)
    iface = "Iface%d" % rng.randint(0, 30)
    out = []
    methods = ["m%d" % rng.randint(0, 20) for _ in range(rng.randint(3, 8))]
    if lang == "kotlin":
        out.append(f"open class {name}(val id: Int) : {base}(), {iface} {{")
        out.append("    private var count = 0")
        for m in methods:
            out.append(f"    fun {m}(x: Int, label: String): Int {{")
            out += ["        " + s for s in body(rng, lang)]
            out.append("        return x")
            out.append("    }")
        if nested:
            out += ["    " + l for l in klass(rng, lang, name + "Inner", False)]
        out.append("}")
    elif lang == "csharp":
        out.append(f"public class {name} : {base}, {iface}")
        out.append("{")
        out.append("    private int count = 0;")
        for m in methods:
            out.append(f"    public int {m}(int x, string label)")
            out.append("    {")
            out += ["        " + s for s in body(rng, lang)]
            out.append("        return x;")
            out.append("    }")
        if nested:
            out += ["    " + l for l in klass(rng, lang, name + "Inner", False)]
        out.append("}")
    else:
        out.append(f"class {name}(id: Int) extends {base} with {iface} {{")
        out.append("  private var count = 0")
        for m in methods:
            out.append(f"  def {m}(x: Int, label: String): Int = {{")
            out += ["    " + s for s in body(rng, lang)]
            out.append("    x")
            out.append("  }")
        if nested:
            out += ["  " + l for l in klass(rng, lang, name + "Inner", False)]
        out.append("}")
    return out

def main(dest):
    for lang, ext in (("kotlin", "kt"), ("csharp", "cs"), ("scala", "scala")):
        d = os.path.join(dest, lang)
        if os.path.isdir(d):
            continue
        os.makedirs(d)
        rng = random.Random(lang)
        for f in range(FILES):
            lines = ["namespace Gen {" if lang == "csharp" else "package gen", ""]
            for c in range(CLASSES_PER_FILE):
                lines += klass(rng, lang, "C%d_%d" % (f, c), rng.random() < 0.3) + [""]
            if lang == "csharp":
                lines.append("}")
            with open(os.path.join(d, "f%d.%s" % (f, ext)), "w") as out:
                out.write("\n".join(lines) + "\n")

if __name__ == "__main__":
    main(sys.argv[1])
