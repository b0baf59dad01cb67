#!/usr/bin/env python3
"""Reads every message of a large forged folder through the Python module
and through the C++ interface, in one run, and prints the ratio (target:
Python within 1.2x of C++).

Each side times itself in its own process, from opening the folder to the
last message's bytes in memory (Python: m.data() for each; C++: Data() for
each, tests/python/folder_dump --time). The folder is read once first so
that it is cached; the sides alternate for several rounds and the medians
are compared.

Usage: bench/python_read_all.py [--size 1G] [--kind dbx|mbx] [--rounds 5]
                                [--build DIR] [--python /usr/bin/python3]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

PYTHON_SIDE = """
import json, sys, time
import tabrix
start = time.perf_counter()
folder = tabrix.open(sys.argv[1])
scanned = time.perf_counter()
total = 0
for m in folder:
    total += len(m.data())
done = time.perf_counter()
print(json.dumps({"scan_seconds": scanned - start, "read_seconds": done - scanned,
                  "messages": len(folder), "bytes": total}))
"""


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def build(tree):
    run([os.path.join(ROOT, "scripts", "bootstrap")])
    run(["cmake", "-S", ROOT, "-B", tree, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
         "-DTABRIX_BUILD_PYTHON=ON", "-DTABRIX_BUILD_TESTS=ON", "-DTABRIX_BUILD_TOOLS=ON"],
        stdout=subprocess.DEVNULL)
    run(["cmake", "--build", tree, "-j", "4", "--target", "tabrix_python", "folder_dump",
         "tabrix-forge"], stdout=subprocess.DEVNULL)


def side(cmd, env=None):
    out = run(cmd, capture_output=True, text=True, env=env).stdout
    return json.loads(out.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--size", default="1G")
    parser.add_argument("--kind", default="dbx", choices=["dbx", "mbx"])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench-python"))
    parser.add_argument("--python", default="/usr/bin/python3" if os.path.exists(
        "/usr/bin/python3") else sys.executable)
    args = parser.parse_args()

    build(args.build)
    folder = os.path.join(args.build, f"bench-{args.size}.{args.kind}")
    if not os.path.exists(folder):
        run([os.path.join(args.build, "tools", "forge", "tabrix-forge"), args.kind, folder,
             "--seed", "1", "--size", args.size, "--mix", "mixed", "--deleted", "200",
             "--fragment", "0.1"], stdout=subprocess.DEVNULL)
    with open(folder, "rb") as f:
        while f.read(1 << 24):
            pass

    env = dict(os.environ, PYTHONPATH=os.path.join(args.build, "python"))
    dump = os.path.join(args.build, "tests", "python", "folder_dump")
    cpp, py = [], []
    for round_ in range(args.rounds):
        # Each side goes first in every other round.
        runs = [lambda: cpp.append(side([dump, "--time", folder])),
                lambda: py.append(side([args.python, "-c", PYTHON_SIDE, folder], env=env))]
        for run_side in runs if round_ % 2 == 0 else runs[::-1]:
            run_side()
    if cpp[0]["bytes"] != py[0]["bytes"] or cpp[0]["messages"] != py[0]["messages"]:
        sys.exit(f"the two sides read different things: {cpp[0]} {py[0]}")

    size = os.path.getsize(folder)
    print(f"{folder}: {size / 2**20:.0f} MiB, {cpp[0]['messages']} messages, "
          f"{cpp[0]['bytes'] / 2**20:.0f} MiB of message bytes, {args.rounds} rounds (medians)")
    print(f"{'':8} {'C++ s':>8} {'Python s':>9} {'ratio':>6}")
    for key, name in (("scan_seconds", "scan"), ("read_seconds", "read"), (None, "total")):
        def median(runs):
            return statistics.median(
                r["scan_seconds"] + r["read_seconds"] if key is None else r[key] for r in runs)
        c, p = median(cpp), median(py)
        print(f"{name:8} {c:8.3f} {p:9.3f} {p / c:6.2f}")


if __name__ == "__main__":
    main()
