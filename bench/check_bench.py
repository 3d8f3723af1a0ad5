#!/usr/bin/env python3
"""`vantel check` against pylint's checks of the same family, on the same trees.

    bench/check_bench.py [--pylint-jobs N] [ROOT...]

Default roots: the CPython standard library of the interpreter running this
script, and the largest Python tree found on this machine (among the pyenv
versions' libraries and /usr/lib/python3*). For each root: `vantel check`
cold (empty cache directory) and warm (the cache the cold run left), and
`pylint --disable=all --enable=abstract-method,arguments-differ,
signature-differs,cyclic-import,inconsistent-mro` over the same files, each
with its wall time, peak RSS (of the process and its children) and the
findings per family side by side. The ratio pylint / vantel cold is the
figure to watch (target: at least 50). Debian's pylint is installed here if
missing; it is never a dependency of the project. The machine has 2 cores:
pylint runs with --jobs 1 unless told otherwise, vantel uses both.
"""
import collections
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
VANTEL = os.environ.get("VANTEL", os.path.join(HERE, "..", "build", "release", "vantel"))
PYLINT_CHECKS = "abstract-method,arguments-differ,signature-differs,cyclic-import,inconsistent-mro"
# Which vantel rule answers which pylint message, for the side-by-side counts.
FAMILIES = {
    "abstract": ({"VTN004", "VTN010"}, {"abstract-method"}),
    "signature": ({"VTN006"}, {"arguments-differ", "signature-differs"}),
    "import cycle": ({"VTN007"}, {"cyclic-import"}),
    "MRO": ({"VTN002", "VTN003"}, {"inconsistent-mro"}),
    "super chain": ({"VTN005"}, set()),
}


def ensure_pylint():
    if shutil.which("pylint"):
        return
    print("installing Debian's pylint for the benchmark", file=sys.stderr)
    subprocess.run(["apt-get", "install", "-y", "-q", "pylint"], check=True,
                   stdout=subprocess.DEVNULL, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def timed(argv, **kwargs):
    """Wall seconds, peak RSS in MB (GNU time's, of the process), and the completed process."""
    with tempfile.NamedTemporaryFile("r") as peak:
        start = time.monotonic()
        done = subprocess.run(["/usr/bin/time", "-o", peak.name, "-f", "%M", *argv], capture_output=True, text=True,
                              **kwargs)
        wall = time.monotonic() - start
        text = peak.read().strip().splitlines()
    return wall, (int(text[-1]) / 1024 if text else 0.0), done


def largest_tree():
    candidates = glob.glob(os.path.expanduser("~/.pyenv/versions/*/lib/python3*")) + glob.glob("/usr/lib/python3*")
    best, count = None, 0
    for path in candidates:
        n = sum(1 for _ in glob.iglob(os.path.join(path, "**", "*.py"), recursive=True))
        if n > count:
            best, count = path, n
    return best


def vantel_run(root, cache):
    wall, rss, done = timed([VANTEL, "check", "--root", root, "--output-format", "json-lines", "--exit-zero",
                             "--select", "VTN002,VTN003,VTN004,VTN005,VTN006,VTN007,VTN008,VTN010",
                             "--ignore", "parse-error"],
                            env=dict(os.environ, VANTEL_INDEX_CACHE_DIR=cache))
    if done.returncode != 0:
        raise SystemExit(f"vantel check failed: {done.stderr[-2000:]}")
    counts = collections.Counter(json.loads(line)["rule"] for line in done.stdout.splitlines())
    return wall, rss, counts


def pylint_run(root, jobs):
    # pylint wants modules or packages: each top-level package and module of the root.
    targets = sorted(os.path.join(root, name) for name in os.listdir(root)
                     if name.endswith(".py") or os.path.isfile(os.path.join(root, name, "__init__.py")))
    wall, rss, done = timed(["pylint", "--disable=all", f"--enable={PYLINT_CHECKS}", f"--jobs={jobs}",
                             "--output-format=json", "--exit-zero", "--recursive=n", *targets], cwd=root)
    try:
        messages = json.loads(done.stdout or "[]")
    except json.JSONDecodeError:
        messages = []
    return wall, rss, collections.Counter(m["symbol"] for m in messages)


def main():
    args = sys.argv[1:]
    jobs = 1
    if args[:1] == ["--pylint-jobs"]:
        jobs, args = int(args[1]), args[2:]
    roots = args or [os.path.dirname(os.__file__)]
    if not args:
        tree = largest_tree()
        if tree and os.path.realpath(tree) != os.path.realpath(roots[0]):
            roots.append(tree)
    ensure_pylint()
    for root in roots:
        files = sum(1 for _ in glob.iglob(os.path.join(root, "**", "*.py"), recursive=True))
        print(f"\n{root}: {files} Python files")
        with tempfile.TemporaryDirectory() as cache:
            cold = vantel_run(root, cache)
            warm = vantel_run(root, cache)
        lint = pylint_run(root, jobs)
        print(f"{'':24}{'wall s':>10}{'peak MB':>10}")
        print(f"{'vantel check, cold':24}{cold[0]:10.2f}{cold[1]:10.0f}")
        print(f"{'vantel check, warm':24}{warm[0]:10.2f}{warm[1]:10.0f}")
        print(f"{'pylint (jobs ' + str(jobs) + ')':24}{lint[0]:10.2f}{lint[1]:10.0f}")
        print(f"pylint / vantel cold: {lint[0] / cold[0]:.1f}x   pylint / vantel warm: {lint[0] / warm[0]:.1f}x")
        print(f"{'findings':24}{'vantel':>10}{'pylint':>10}")
        for family, (ours, theirs) in FAMILIES.items():
            print(f"{family:24}{sum(cold[2][r] for r in ours):10}{sum(lint[2][s] for s in theirs):10}")


if __name__ == "__main__":
    main()
