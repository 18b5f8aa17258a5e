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

    python3 tools/check_coated_scan.py scan.txt --failures

looks for the sharp roots of each case that failed: the radial function's phase at the
outer radius rises with x (Sturm's comparison theorem: m(r)^2 x^2 grows with x at every r),
so its zero count is l - 1 on one interval [x1, x2) of real x, found by bisection of the
count (to 0.005; the window searched reaches 0.02 beyond each end); a sharp root of order l lies within its linewidth of a real root of the pole-free
condition there (coated_H_real, sign changes on a grid of step 0.01, each read as above).
A case with none has no sharp mode of that order (for a sharp mode of the core the count
steps up at the root itself, so two roots may share a count and an order have none). The
count of those found is printed per case (a broad mode, whose linewidth is not small
against the order spacing, is not covered).

    python3 tools/check_coated_scan.py scan.txt --broad

looks, for each case that failed, for the complex roots of the coated condition in a box
about the order's count interval (gen_engine_refs.roots_in_order_box: Re x one order
spacing beyond each end, Im x down to 1.5 spacings below the axis, the secant method from a
grid of starts a third of a spacing apart, at 30 digits) and reads each root's order as the
program does (see above); with them the complex roots the secant method reaches from the
real roots of --failures (the box can miss a sharp root). A case with no root of the order
among them has none for the program to return: two orders of the real axis share one broad
root, or the count skips the order.

    python3 tools/check_coated_scan.py scan.txt --lowest [--against OTHER] [--sample N]

checks that each sharp root (|Im x| < 1e-9 Re x) is the lowest of the sharp roots of its
zero count found as with --failures (within 1e-9 of Re x): where a sharp mode of the core
steps the count up at its own root, it shares the count with a root below it, which is the
order's. With --against, only the roots that differ from those of another scan.

    python3 tools/check_coated_scan.py scan.txt --steps [--sample N]

checks each root that took its order at its count's step (the scan's order read below is
one less than the order): its count read below and above is l - 1 and l, the order below
has a sharp root inside its interval (below the root, so that is the lower order's root),
and the order's own interval has none (the step root is then the l-th root in Re x); for a
root that is not sharp, the resonances of the two orders count instead (those of --broad,
and those Newton reaches from the real roots).

    python3 tools/check_coated_scan.py scan.txt --linewidths [--against OTHER] [--sample N]

checks the linewidths of sharp roots (|Im x| < 1e-9 Re x): the real root x0 of the pole-free
condition with chi'/chi outside, bracketed within 1e-11 of Re x (a root without one there
counts as an infinite error), and x = x0 - eps / F'(x0) as in
tools/gen_engine_refs.py, at 30 digits more than the linewidth lies below Re x (around a
mode of the core that the shell confines the condition's pole lies within about the
linewidth of its root). With --against, only the roots whose Im x differs from the other
scan's (or that converged only in this one).
"""
import argparse
import math
import random
import sys
from multiprocessing import Pool
from pathlib import Path

import mpmath as mp

sys.path.insert(0, str(Path(__file__).resolve().parent))
from gen_engine_refs import (coated_F, coated_H_real, coated_high_q_shift, coated_zero_count, count_interval,  # noqa: E402
                             count_offset, order_read_below, real_roots, roots_in_order_box)

DPS = 90


def read_scan(path):
    rows = []
    for line in Path(path).read_text().splitlines():
        if line.startswith("#"):
            continue
        f = line.split()
        rows.append({"key": tuple(f[:6]), "n": int(f[0]), "l": int(f[1]), "pol": int(f[2]), "ratio": float(f[3]),
                     "core": float(f[4]), "shell": float(f[5]), "converged": f[6] == "0", "x": float(f[7]),
                     "im": float(f[8]), "order": int(f[9]) if len(f) > 9 else 0})
    return rows


def case_of(row):
    return "n=%d l=%d pol=%d ratio=%g core=%g shell=%g" % (row["n"], row["l"], row["pol"], row["ratio"], row["core"],
                                                          row["shell"])


def roots_text(roots):
    return "".join(" %s" % mp.nstr(x, 15) for x in roots)


def count_at(row, x):
    """The zeros of the radial function of the row's case at real x."""
    return coated_zero_count(row["n"], row["pol"], mp.mpf(row["ratio"]), mp.mpf(row["core"]), mp.mpf(row["shell"]), x)


def orders_of(row):
    """(row, the order the zero count gives below Re x, the order it gives as far above)."""
    mp.mp.dps = DPS
    if not row["x"] > 0:
        return row, 0, 0
    offset = count_offset(row["n"], row["pol"], mp.mpf(row["ratio"]), mp.mpf(row["core"]), mp.mpf(row["shell"]),
                          mp.mpc(row["x"], row["im"]))
    x = mp.mpf(row["x"])
    return row, count_at(row, x - offset) + 1, count_at(row, x + offset) + 1


def sharp_roots_of_order(row):
    """(row, the real roots of coated_H_real in the interval where the zero count is l - 1)."""
    mp.mp.dps = DPS
    n, l = row["n"], row["l"]
    f0, mc, ms = mp.mpf(row["ratio"]), mp.mpf(row["core"]), mp.mpf(row["shell"])
    x1, x2 = count_interval(n, l, row["pol"], f0, mc, ms)
    H = lambda y: coated_H_real(n, row["pol"], f0, mc, ms, y)
    margin = 2 * mp.mpf("0.01")  # two steps of the grid of real_roots
    return row, [x0 for x0 in real_roots(H, x1 - margin, x2 + margin)
                 if count_at(row, x0 - mp.mpf("1e-12") * x0) + 1 == l]


def broad_roots(row):
    """(row, [(root, order)] of the complex roots in the box about its order's interval)."""
    mp.mp.dps = DPS
    return row, roots_in_order_box(row["n"], row["l"], row["pol"], mp.mpf(row["ratio"]), mp.mpf(row["core"]),
                                   mp.mpf(row["shell"]))


def check_broad(rows):
    with_root = 0
    with Pool() as pool:
        for row, own, box in pool.imap_unordered(resonances_of_order, sorted(rows, key=lambda r: r["n"])):
            with_root += bool(own)
            print("%s: %d resonances of the order%s; roots in the box (order):%s" %
                  (case_of(row), len(own), roots_text(own), "".join(" %s (%d)" % (mp.nstr(z, 10), order)
                                                                      for z, order in box)), flush=True)
    print("failed cases: %d, with a resonance of the order in mpmath: %d" % (len(rows), with_root))


def linewidth_of(row):
    """(row, the relative error of its Im x against mpmath, mpmath's Im x)."""
    n, pol = row["n"], row["pol"]
    re, im = row["x"], row["im"]
    mp.mp.dps = min(30 + max(0, int(-(math.log10(abs(im) + 1e-320) - math.log10(re)))), 400)
    f0, mc, ms = mp.mpf(row["ratio"]), mp.mpf(row["core"]), mp.mpf(row["shell"])
    H = lambda y: coated_H_real(n, pol, f0, mc, ms, y)
    lo, hi = mp.mpf(re) * (1 - mp.mpf("1e-11")), mp.mpf(re) * (1 + mp.mpf("1e-11"))
    if mp.sign(H(lo)) == mp.sign(H(hi)):
        return row, math.inf, mp.mpf(0)  # no real root within 1e-11 of Re x
    x0 = mp.findroot(H, (lo, hi), solver="illinois", verify=False)
    x = coated_high_q_shift(n, pol, f0, mc, ms, x0)
    truth = mp.im(x)
    error = abs(im - truth) / abs(truth) if truth != 0 else (0.0 if im == 0 else math.inf)
    return row, float(error), truth


def check_linewidths(rows, label):
    with Pool() as pool:
        results = pool.map(linewidth_of, rows, chunksize=1)
    for row, error, truth in results:
        print("%s: %s Im x=%.17g, mpmath %s: relative error %.1e" %
              (label, case_of(row), row["im"], mp.nstr(truth, 17), error))
    # A linewidth below the least normal double cannot be held to any relative accuracy.
    errors = sorted(e for _, e, t in results if abs(t) >= sys.float_info.min or math.isinf(e))
    print("%s: %d linewidths, %d below the least normal double; worst relative error of the others %.1e" %
          (label, len(results), len(results) - len(errors), errors[-1] if errors else 0.0))


def check_failures(rows):
    found = 0
    with Pool() as pool:  # each case as it is done, the smaller mode numbers (the faster) first
        for row, roots in pool.imap_unordered(sharp_roots_of_order, sorted(rows, key=lambda r: r["n"])):
            print("%s: %d sharp roots of the order%s" % (case_of(row), len(roots), roots_text(roots)), flush=True)
            found += bool(roots)
    print("failed cases: %d, with a sharp root of the order in mpmath: %d" % (len(rows), found))


def check_lowest(rows, label):
    others = 0
    with Pool() as pool:
        for row, roots in pool.imap_unordered(sharp_roots_of_order, sorted(rows, key=lambda r: r["n"])):
            lowest = min(roots) if roots else None
            if lowest is None or abs(lowest - row["x"]) > 1e-9 * row["x"]:
                others += 1
                print("%s: %s x=%.17g; sharp roots of its count:%s" %
                      (label, case_of(row), row["x"], roots_text(sorted(roots))), flush=True)
    print("%s: %d of %d sharp roots not the lowest of their zero count" % (label, others, len(rows)))


def check(rows, label):
    with Pool() as pool:
        results = pool.map(orders_of, rows, chunksize=1)
    wrong = [(row, below) for row, below, above in results if below != row["l"] and above != row["l"]]
    steps = [row for row, below, above in results if below == row["l"] - 1 and above == row["l"]]
    for row, order in wrong:
        print("%s: %s x=%.17g has the zero count of order %d" % (label, case_of(row), row["x"], order))
    for row in steps:
        print("%s: %s x=%.17g is at its count's step from order %d (see --steps)" %
              (label, case_of(row), row["x"], row["l"] - 1))
    print("%s: %d of %d roots of another order, %d at their count's step from the order below" %
          (label, len(wrong), len(rows), len(steps)))


def resonances_of_order(row):
    """(row, the complex roots of the order (order_read_below), the roots of broad_roots with
    their orders): those of broad_roots, and those the secant method reaches from each real
    root of the pole-free form in the order's interval (a real root beside a broad mode need
    not be a resonance of its own; the box of broad_roots can miss a sharp one)."""
    n, l, pol = row["n"], row["l"], row["pol"]
    f0, mc, ms = mp.mpf(row["ratio"]), mp.mpf(row["core"]), mp.mpf(row["shell"])
    box = broad_roots(row)[1]
    found = [z for z, order in box if order == l]
    for x0 in sharp_roots_of_order(row)[1]:
        mp.mp.dps = 30
        try:
            z = mp.findroot(lambda y: coated_F(n, pol, f0, mc, ms, y), (mp.mpc(x0), mp.mpc(x0) + mp.mpf("1e-6")),
                            solver="secant")
        except (ValueError, ZeroDivisionError):
            continue
        mp.mp.dps = DPS
        if mp.im(z) <= 0 and order_read_below(n, l, pol, f0, mc, ms, z) == l and \
                all(abs(z - r) > 1e-8 * abs(z) for r in found):
            found.append(z)
    mp.mp.dps = DPS
    return row, found, box


def step_case(row):
    """(row, its zero count below and above, the roots of the order below, of its own): the
    real roots of the pole-free form for a sharp root, the resonances for one that is not."""
    _, below, above = orders_of(row)
    lower = dict(row, l=row["l"] - 1)
    roots = sharp_roots_of_order if abs(row["im"]) < 1e-9 * row["x"] else resonances_of_order
    return row, below, above, roots(lower)[1], roots(row)[1]


def check_steps(rows):
    right = 0
    with Pool() as pool:
        for row, below, above, lower_roots, own_roots in pool.imap_unordered(step_case,
                                                                              sorted(rows, key=lambda r: r["n"])):
            inside = [x for x in lower_roots if mp.re(x) < row["x"] * (1 - 1e-9)]
            # A root of the real form within a few linewidths is the step root itself, read
            # there at its count above.
            near = max(8 * abs(row["im"]), 1e-9 * row["x"])
            own_roots = [x for x in own_roots if abs(mp.re(x) - row["x"]) > near]
            ok = below == row["l"] - 1 and above == row["l"] and inside and not own_roots
            right += bool(ok)
            print("%s: x=%.17g count below %d above %d; roots of order %d below it:%s; of its own order:%s%s" %
                  (case_of(row), row["x"], below, above, row["l"] - 1, roots_text(inside), roots_text(own_roots),
                   "" if ok else "  NOT the order's"), flush=True)
    print("%d of %d roots at their count's step are their order's" % (right, len(rows)))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("scan")
    parser.add_argument("--sample", type=int)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--against")
    parser.add_argument("--failures", action="store_true")
    parser.add_argument("--broad", action="store_true")
    parser.add_argument("--linewidths", action="store_true")
    parser.add_argument("--lowest", action="store_true")
    parser.add_argument("--steps", action="store_true")
    args = parser.parse_args()
    if args.steps:
        rows = [r for r in read_scan(args.scan) if r["converged"] and r["order"] == r["l"] - 1]
        if args.sample is not None:
            rows = random.Random(args.seed).sample(rows, min(args.sample, len(rows)))
        check_steps(rows)
        return
    if args.broad:
        check_broad([r for r in read_scan(args.scan) if not r["converged"]])
        return
    if args.failures:
        check_failures([r for r in read_scan(args.scan) if not r["converged"]])
        return
    rows = [r for r in read_scan(args.scan) if r["converged"]]
    if args.linewidths or args.lowest:
        rows = [r for r in rows if r["x"] > 0 and abs(r["im"]) < 1e-9 * r["x"]]
        if args.against:
            old = {r["key"]: r for r in read_scan(args.against)}
            differs = (lambda r: old[r["key"]]["im"] != r["im"]) if args.linewidths else \
                (lambda r: abs(old[r["key"]]["x"] - r["x"]) > 1e-12 * abs(r["x"]))
            rows = [r for r in rows if not old[r["key"]]["converged"] or differs(r)]
        if args.sample is not None:
            rows = random.Random(args.seed).sample(rows, min(args.sample, len(rows)))
        (check_linewidths if args.linewidths else check_lowest)(rows, "this scan")
        return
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
