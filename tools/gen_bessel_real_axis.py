#!/usr/bin/env python3
"""Reference values of J and Y on and next to the positive real axis, at |z| up to 40000.

Run from the repository root (needs Python 3 and mpmath, about a minute on 4 cores):

    python3 tools/gen_bessel_real_axis.py [--jobs 4]

It writes tests/data/bessel_real_axis/cases.txt for test_complexbessel_real_axis:

    extremum   J or Y of orders 10..600 at one of its extrema x0 (f'(x0) = 0) with
               |x0| from 1000 (at least 3 times the order) to 40000, at z = x0 and
               z = x0 + i 1.6e-5 and x0 + i 1e-3: there kappa is about 0, so an error
               that turns the whole value (an imaginary part where the function is
               real) is not excused by the conditioning
    real       J or Y of orders 0..600 at random real x from 1 to 40000: the values are
               real, and both scalings return them unchanged
    issue      the two reported points: J of order 120.5 at its extremum near
               2329.5 + 1.6e-5 i, and Y of order 503 at x = 32066.

The points are drawn with a fixed seed, so a rerun reproduces the file exactly. Every
value is computed with mpmath at 40 digits and again at 60 digits; a point where these
disagree beyond 1e-24 (relative), or with a value outside [1e-280, 1e280], is dropped
and counted on the console.

One line per case, in the format of tests/data/bessel_refs (see tools/gen_bessel_refs.py):

    entry kind kode fnu n re(z) im(z) region  then n times:  re(f) im(f) kappa env

entry j or y, kind 0; kode 1, or 2 for the functions times exp(-|Im z|); the first
member (order fnu) is the one at the extremum for the region "extremum"; kappa is
|z f'/f|, and for kode 2 that of the scaled function, the worst case over the direction
of a perturbation of z (mp_bessel.scaled_kappa, as in the accuracy references); env is
|J| + |Y| for a member close
to a zero (kappa > 16 (order + |z| + 1)), else 0. On the real axis the references'
imaginary parts are exactly 0.
"""

import argparse
import os
import random
import sys
from multiprocessing import Pool

import mpmath as mp

from mp_bessel import scaled_kappa

DPS = 40
CHECK_DPS = 60
AGREE = mp.mpf(10) ** -24
SMALLEST = 1e-280  # values outside [SMALLEST, 1/SMALLEST] would under- or overflow
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "bessel_real_axis",
                   "cases.txt")


def function(entry):
    return mp.besselj if entry == "j" else mp.bessely


def extremum_near(entry, nu, x):
    """An extremum of J or Y of order nu at or after x: the first sign change of f'
    found in steps of 0.3, then refined by the Illinois method."""
    f = function(entry)
    d = lambda t: f(nu, t, derivative=1)
    a = mp.mpf(x)
    da = d(a)
    while True:
        b = a + mp.mpf("0.3")
        db = d(b)
        if da * db <= 0:
            return mp.findroot(d, (a, b), solver="illinois", tol=mp.mpf(10) ** (-2 * mp.mp.dps // 3))
        a, da = b, db


def member_values(entry, kode, nu, z, n, dps):
    """(f, kappa, env) of the n members, f with kode applied."""
    with mp.workdps(dps):
        f = function(entry)
        z = mp.mpc(z)
        out = []
        for j in range(n):
            order = nu + j
            value = f(order, z)
            dvalue = f(order, z, derivative=1)
            if mp.im(z) == 0:
                value, dvalue = mp.re(value), mp.re(dvalue)
            kappa = scaled_kappa(entry, z, dvalue / value, kode)
            scale = mp.exp(-abs(mp.im(z))) if kode == 2 else 1
            env = 0
            if kappa > 16 * (order + abs(z) + 1):
                env = (abs(mp.besselj(order, z)) + abs(mp.bessely(order, z))) * scale
            out.append((value * scale, kappa, env))
        return out


def case_line(args):
    entry, kode, nu, z, n, region = args
    try:
        values = member_values(entry, kode, nu, z, n, DPS)
        check = member_values(entry, kode, nu, z, n, CHECK_DPS)
    except Exception:  # mpmath could not evaluate the point
        return None
    for (v, _, _), (w, _, _) in zip(values, check):
        if abs(v - w) > AGREE * abs(w):
            return None
        if not SMALLEST <= abs(v) <= 1 / SMALLEST:  # would under- or overflow in double
            return None
    fields = [entry, "0", str(kode), repr(float(nu)), str(n), repr(float(mp.re(z))), repr(float(mp.im(z))), region]
    for v, kappa, env in values:
        v = mp.mpc(v)
        fields += [repr(float(mp.re(v))), repr(float(mp.im(v))), "%.4e" % float(kappa), "%.4e" % float(env)]
    return " ".join(fields)


def extremum_cases(rng):
    cases = []
    for k in range(48):
        entry = "j" if k % 2 == 0 else "y"
        nu = rng.uniform(10.0, 85.0) if k % 4 < 2 else rng.uniform(86.0, 600.0)
        if k % 3 == 0:
            nu = round(nu) + 0.5
        x = rng.uniform(max(1000.0, 3.0 * nu), 40000.0)
        with mp.workdps(DPS):
            x0 = float(extremum_near(entry, mp.mpf(nu), x))
        for im in (0.0, 1.6e-5, 1e-3):
            cases.append((entry, 1, nu, mp.mpc(x0, im), 3, "extremum"))
        cases.append((entry, 2, nu, mp.mpc(x0, 1.6e-5), 3, "extremum"))
    return cases


def real_cases(rng):
    cases = []
    for k in range(64):
        entry = "j" if k % 2 == 0 else "y"
        nu = rng.choice([rng.uniform(0.0, 85.0), rng.uniform(85.0, 600.0)])
        if k % 3 == 0:
            nu = round(nu) + 0.5
        x = 10 ** rng.uniform(0.0, 4.6)
        cases.append((entry, 1 + (k // 2) % 2, nu, mp.mpc(x, 0.0), 3, "real"))
    return cases


def issue_cases():
    with mp.workdps(DPS):
        x0 = float(extremum_near("j", mp.mpf(120.5), 2329.2))
    return [("j", 1, 120.5, mp.mpc(x0, 1.6e-5), 2, "issue"), ("j", 1, 120.5, mp.mpc(x0, 0.0), 2, "issue"),
            ("y", 1, 503.0, mp.mpc(32066.0, 0.0), 2, "issue"), ("j", 1, 503.0, mp.mpc(32066.0, 0.0), 2, "issue")]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--jobs", type=int, default=4)
    jobs = parser.parse_args().jobs
    mp.mp.dps = DPS
    rng = random.Random(20261225)
    cases = issue_cases() + extremum_cases(rng) + real_cases(rng)
    with Pool(jobs) as pool:
        lines = pool.map(case_line, cases)
    kept = [line for line in lines if line is not None]
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "w") as out:
        out.write("# J and Y on and next to the positive real axis, written by tools/gen_bessel_real_axis.py\n")
        out.write("# (mpmath, 40 and 60 digits). entry kind kode fnu n re(z) im(z) region, then per member:\n")
        out.write("# re(f) im(f) kappa env (see the generator's description).\n")
        for line in kept:
            out.write(line + "\n")
    print("%d cases written to %s, %d dropped" % (len(kept), os.path.normpath(OUT), len(lines) - len(kept)),
          file=sys.stderr)


if __name__ == "__main__":
    main()
