#!/usr/bin/env python3
"""The roots of a coated-mode scan (bench/coated_order_scan) against the zero count of their
radial function in mpmath.

The order of a resonance is the number of zeros of its radial function inside the sphere
plus 1 (tools/gen_engine_refs.py, coated_zero_count: sign changes of J_{n+1/2}(m1 x r) in the
core and of psi + beta chi in the shell), counted here at 90 digits: around a mode of the
core that a shell of lower index confines, whether the radial function has a zero in the
shell rests on angles near 1e-36. Across a sharp resonance the count steps up by one
within the linewidth, so it is read, as the program reads it, a little below the root: at
Re x - min(max(4 |Im x|, 1e-13 Re x), 1 % of the spacing of neighbouring orders), beyond
the rounding of a root in double precision and far from the next order.

    build-bench/bench/coated_order_scan > scan.txt
    python3 tools/check_coated_scan.py scan.txt [--sample N] [--seed S] [--against OLD_SCAN]

Every converged root is checked, or N drawn at random; with --against, only the roots that
differ from those of another scan of the same grid (by more than 1e-12 in Re x, or that
converged only in this one), with a count of the old scan's roots of the same cases that
are of another order.
"""
import argparse
import random
import sys
from multiprocessing import Pool
from pathlib import Path

import mpmath as mp

sys.path.insert(0, str(Path(__file__).resolve().parent))
from gen_engine_refs import AIRY, coated_zero_count  # noqa: E402

DPS = 90


def read_scan(path):
    rows = []
    for line in Path(path).read_text().splitlines():
        if line.startswith("#"):
            continue
        f = line.split()
        rows.append({"key": tuple(f[:6]), "n": int(f[0]), "l": int(f[1]), "pol": int(f[2]), "ratio": float(f[3]),
                     "core": float(f[4]), "shell": float(f[5]), "converged": f[6] == "0", "x": float(f[7]),
                     "im": float(f[8])})
    return rows


def order_of(row):
    """(row, the order the zero count gives at Re x)."""
    mp.mp.dps = DPS
    if not row["x"] > 0:
        return row, 0
    n, l = row["n"], row["l"]
    gap = AIRY[l] - AIRY[l - 1] if l == 1 else min(AIRY[l] - AIRY[l - 1], AIRY[l - 1] - AIRY[l - 2])
    spacing = gap * ((n + 0.5) / 2) ** (1 / 3) / max(row["core"], row["shell"])
    below = min(max(4 * abs(row["im"]), 1e-13 * row["x"]), 0.01 * spacing)
    zeros = coated_zero_count(row["n"], row["pol"], mp.mpf(row["ratio"]), mp.mpf(row["core"]), mp.mpf(row["shell"]),
                              mp.mpf(row["x"]) - mp.mpf(below))
    return row, zeros + 1


def check(rows, label):
    with Pool() as pool:
        results = pool.map(order_of, rows, chunksize=1)
    wrong = [(row, order) for row, order in results if order != row["l"]]
    for row, order in wrong:
        print("%s: n=%d l=%d pol=%d ratio=%g core=%g shell=%g x=%.17g has the zero count of order %d" %
              (label, row["n"], row["l"], row["pol"], row["ratio"], row["core"], row["shell"], row["x"], order))
    print("%s: %d of %d roots of another order" % (label, len(wrong), len(rows)))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("scan")
    parser.add_argument("--sample", type=int)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--against")
    args = parser.parse_args()
    rows = [r for r in read_scan(args.scan) if r["converged"]]
    if args.against:
        old = {r["key"]: r for r in read_scan(args.against)}
        changed = [r for r in rows if not old[r["key"]]["converged"] or
                   abs(old[r["key"]]["x"] - r["x"]) > 1e-12 * abs(r["x"])]
        check(changed, "this scan, changed or new")
        check([old[r["key"]] for r in changed if old[r["key"]]["converged"]], "the other scan, the same cases")
        return
    if args.sample is not None:
        rows = random.Random(args.seed).sample(rows, min(args.sample, len(rows)))
    check(rows, "this scan")


if __name__ == "__main__":
    main()
