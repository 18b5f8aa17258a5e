#!/usr/bin/env python3
"""Reference values for the accuracy test of the complex Bessel library.

Run from the repository root (needs Python 3 and mpmath, about 6 minutes on 4 cores):

    python3 tools/gen_bessel_refs.py [--jobs 4]

It writes four files to tests/data/bessel_refs/:

    small_order_general.txt  every entry point, orders 0..85, |z| up to 85.92 (Airy |z| <= 100)
    small_order_solver.txt   the resonance solvers' calls for mode numbers 10..86
    large_order_general.txt  orders 86..400 and/or |z| from 85.92 to 3000, a few beyond 32768
    large_order_solver.txt   the resonance solvers' calls for mode numbers 86..300

The points are drawn with a fixed seed, so a rerun reproduces the files exactly.
Every value is computed with mpmath at 40 digits and again at 60 digits (K mostly
from J and Y, see tools/mp_bessel.py); a point where these disagree beyond 1e-24 (relative),
or where mpmath cannot evaluate a function, is dropped and counted on the console.

One line per case, fields separated by blanks:

    entry kind kode fnu n re(z) im(z) region  then n times:  re(f) im(f) kappa env

entry    j, y, i, k, h (Hankel, kind = 1 or 2) or a (Airy, kind = id: 0 Ai, 1 Ai')
kode     1: the function itself; 2: times the scaling factor (J, Y: exp(-|Im z|);
         I: exp(-|Re z|); K: exp(z); H1: exp(-iz); H2: exp(iz); Ai: exp(2/3 z^(3/2)))
fnu, n   lowest order and number of members (Airy: 0 and 1)
region   the method that serves the case, from the size of the argument after the
         entry's rotation and the top order (for Y: I-method/K-method)
f        the member, kode applied; inputs and outputs are shortest round-trip decimals
kappa    conditioning |z g'(z)/g(z)| of the returned function g. For the scalings
         exp(-|Im z|) and exp(-|Re z|), which are not analytic, it is the worst case
         over the direction of a perturbation of z: |z|(|g'/g analytic part| + 1/2).
env      0, or, for a member close to a zero (kappa > 16 (order + |z| + 1); Airy:
         kappa > 16 (|z|^1.5 + 1)), the size of the function pair it is made of,
         scaled like the member: |J|+|Y| for J, Y, H1 and H2; |I| + (2/pi)|K| for I;
         |K(-z)| + pi |I(-z)| for K (zeros only left of the imaginary axis);
         |Ai|+|Bi| for Ai and |Ai'|+|Bi'| for Ai'.

The negative real axis is the branch cut of J, Y, I, K and H; random points keep at
least 1e-3 rad away from it. The region tag "cut" marks the deliberate points on it,
stored with Im z = +0, i.e. on the upper side (arg z = pi), where the library and
mpmath both take the principal branch's limit from above.
"""

import argparse
import math
import os
import random
import sys
from multiprocessing import Pool

import mpmath as mp

from mp_bessel import k_fn

DPS = 40
CHECK_DPS = 60
AGREE = mp.mpf(10) ** -24
RL = 21.784271729432426
FNUL = 85.92135864716212
DEBYE_SLOPE = 1.73205080756887
SMALLEST = 1e-280  # values outside [SMALLEST, 1/SMALLEST] would under- or overflow
OUT_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "bessel_refs")


class Disagreement(Exception):
    pass


# ---------------------------------------------------------------- mpmath side


def k_sequence(nu, w, count):
    """K of orders nu .. nu+count-1 by forward recurrence (stable: K grows with order)."""
    k0, pair0 = k_fn(nu, w)
    k1, pair1 = k_fn(nu + 1, w)
    seq, pairs = [k0, k1], [pair0, pair1]
    for j in range(2, count):
        seq.append(seq[-2] + 2 * (nu + j - 1) / w * seq[-1])
    return seq[:count], pairs


def hankel(kind, nu, z):
    """H(kind)(nu, z) from K of the rotated argument where that stays on the principal
    branch (H1: -pi/2 < arg z <= pi, H2: -pi < arg z < pi/2), else J +- iY (which
    also serves the upper side of the cut, Im z = 0)."""
    x, y = mp.re(z), mp.im(z)
    s = 1 if kind == 1 else -1
    if x < 0 and s * y <= 0:
        return mp.besselj(nu, z) + s * 1j * mp.bessely(nu, z)
    return s * 2 / (1j * mp.pi) * mp.exp(-s * 1j * mp.pi * nu / 2) * k_fn(nu, -s * 1j * z)[0]


def hankel_sequence(kind, nu, z, count):
    seq = [hankel(kind, nu, z), hankel(kind, nu + 1, z)]
    for j in range(2, count):
        seq.append(2 * (nu + j - 1) / z * seq[-1] - seq[-2])
    return seq[:count]


def values(entry, kind, nu, z, n):
    """Members nu .. nu+n (one extra for the derivative), derivatives and the data
    needed for the pair sizes."""
    if entry == "a":
        ai, aip = mp.airyai(z), mp.airyai(z, derivative=1)
        return [ai, aip, z * ai][kind:kind + 2]
    if entry == "j":
        return [mp.besselj(nu + j, z) for j in range(n + 1)]
    if entry == "y":
        return [mp.bessely(nu + j, z) for j in range(n + 1)]
    if entry == "i":
        return [mp.besseli(nu + j, z) for j in range(n + 1)]
    if entry == "k":
        return k_sequence(nu, z, n + 1)[0]
    return hankel_sequence(kind, nu, z, n + 1)


def derivative(entry, f, f_next, nu, z):
    if entry == "i":
        return f_next + nu / z * f
    if entry == "k":
        return -f_next + nu / z * f
    return nu / z * f - f_next  # J, Y, H


def pair_size(entry, kind, nu, z):
    if entry in "jyh":
        return abs(mp.besselj(nu, z)) + abs(mp.bessely(nu, z))
    if entry == "i":
        return abs(mp.besseli(nu, z)) + 2 / mp.pi * abs(k_fn(nu, z)[0])
    if entry == "k":
        return k_fn(nu, z)[1]
    if kind == 0:
        return abs(mp.airyai(z)) + abs(mp.airybi(z))
    return abs(mp.airyai(z, derivative=1)) + abs(mp.airybi(z, derivative=1))


def scaling(entry, kind, z):
    """(factor, analytic part of d log(factor)/dz, size of its non-analytic part)."""
    if entry in "jy":
        s = 1 if mp.im(z) >= 0 else -1
        return mp.exp(-abs(mp.im(z))), s * 0.5j, mp.mpf(0.5)
    if entry == "i":
        s = 1 if mp.re(z) >= 0 else -1
        return mp.exp(-abs(mp.re(z))), -s * mp.mpf(0.5), mp.mpf(0.5)
    if entry == "k":
        return mp.exp(z), mp.mpf(1), mp.mpf(0)
    if entry == "h":
        s = -1 if kind == 1 else 1
        return mp.exp(s * 1j * z), s * 1j, mp.mpf(0)
    r = mp.sqrt(z)
    return mp.exp(2 * z * r / 3), r, mp.mpf(0)


def checked(fn, *args):
    """fn evaluated at DPS digits, confirmed at CHECK_DPS digits."""
    with mp.workdps(DPS):
        low = fn(*args)
    with mp.workdps(CHECK_DPS):
        high = fn(*args)
    for a, b in zip(low if isinstance(low, list) else [low], high if isinstance(high, list) else [high]):
        if abs(a - b) > AGREE * abs(b) or b == 0:
            raise Disagreement()
    return high


def compute(case):
    """The lines (one per kode in the case) or None when every kode is out of range
    or the references disagree."""
    entry, kind, kodes, nu, n, z0, region = case
    try:
        with mp.workdps(CHECK_DPS):
            z, nu_mp = mp.mpc(z0.real, z0.imag), mp.mpf(nu)
            vals = checked(values, entry, kind, nu_mp, z, n)
            members = []
            for j in range(n):
                f = vals[j]
                if entry == "a":
                    d = vals[1]
                    typical = abs(z) ** 1.5 + 1
                else:
                    d = derivative(entry, f, vals[j + 1], nu_mp + j, z)
                    typical = nu + j + abs(z) + 1
                members.append((f, d / f, typical, nu_mp + j))
            lines = []
            for kode in kodes:
                factor, analytic, nonanalytic = scaling(entry, kind, z) if kode == 2 else (1, 0, 0)
                fields = [entry, str(kind), str(kode), repr(nu), str(n), repr(z0.real), repr(z0.imag), region]
                ok = True
                for f, logd, typical, order in members:
                    g = f * factor
                    if not (SMALLEST < abs(g) < 1 / SMALLEST):
                        ok = False
                        break
                    kappa = abs(z) * (abs(logd + analytic) + nonanalytic)
                    env = 0.0
                    if kappa > 16 * typical:
                        env = float(checked(pair_size, entry, kind, order, z) * abs(factor))
                    fields += [repr(float(mp.re(g))), repr(float(mp.im(g))), "%.4e" % float(kappa), "%.4e" % env]
                if ok:
                    lines.append(" ".join(fields))
            return lines
    except (Disagreement, ValueError):  # ValueError: mpmath found no convergent evaluation
        return None


# ---------------------------------------------------------------- regions


def i_region(zeta, fnu, n):
    """The I method for zeta in the right half plane."""
    az, top = abs(zeta), fnu + n - 1
    if az <= 2 or az * az / 4 <= top + 1:
        return "series"
    if az >= RL and (top <= 1 or 2 * az >= top * top):
        return "asymptotic"
    if az < RL and top <= 1:
        return "miller"
    if top > FNUL or az > FNUL:
        return "debye" if abs(zeta.imag) <= DEBYE_SLOPE * abs(zeta.real) else "airy"
    return "wronskian" if az > RL else "miller"


def k_region(zeta, fnu):
    if fnu > FNUL:
        form = "debye" if abs(zeta.imag) <= DEBYE_SLOPE * abs(zeta.real) else "airy"
        return form + ("-cont" if zeta.real < 0 else "")
    if zeta.real < 0:
        return "continuation"
    return "closed-form" if (fnu - 0.5) == math.floor(fnu - 0.5) else "cbknu"


def region(entry, kind, fnu, n, z):
    if entry == "a":
        if abs(z) <= 1:
            return "series"
        return "k-right" if z.real > 0 else "continuation"
    if entry == "j":
        return i_region(complex(abs(z.imag), -z.real if z.imag >= 0 else z.real), fnu, n)
    if entry == "i":
        return i_region(z if z.real >= 0 else -z, fnu, n) + ("-reflected" if z.real < 0 else "")
    if entry == "k":
        return k_region(z, fnu)
    if entry == "h":
        s = 1 if kind == 1 else -1
        return k_region(complex(s * z.imag, -s * z.real), fnu)
    zz = z if z.imag >= 0 else z.conjugate()
    zn = complex(zz.imag, -zz.real)
    return i_region(zn, fnu, n) + "/" + k_region(zn, fnu)


# ---------------------------------------------------------------- point sets

BESSEL_ENTRIES = [("j", 0), ("y", 0), ("i", 0), ("k", 0), ("h", 1), ("h", 2)]
FRACTIONS = [0.3, 1.0 / 3.0, 2.0 / 3.0]


def log_uniform(rng, lo, hi):
    return math.exp(rng.uniform(math.log(lo), math.log(hi)))


def order(rng, lo, hi):
    """An integer, half-odd-integer or fractional order with integer part in [lo, hi]."""
    base = rng.randint(lo, hi)
    return float(base) + rng.choice([0.0, 0.5, rng.choice(FRACTIONS)])


def angle(rng, entry):
    """A direction: anywhere, or close to one of the axes (both sides), or near the
    borders between the Debye and Airy forms of the rotated argument."""
    sign = rng.choice([-1.0, 1.0])
    kind = rng.choice(["any", "any", "real+", "real-", "imag", "border"])
    if kind == "any":
        return rng.uniform(-math.pi + 1e-3, math.pi - 1e-3)
    if kind == "real+":
        return sign * log_uniform(rng, 1e-9, 1e-1)
    if kind == "real-":
        return sign * (math.pi - log_uniform(rng, 1e-3, 1e-1))
    if kind == "imag":
        return sign * (math.pi / 2 + rng.choice([-1.0, 1.0]) * log_uniform(rng, 1e-9, 1e-1))
    border = math.atan(DEBYE_SLOPE)  # 60 degrees from the real axis of the rotated argument
    if entry in "jyh":
        border = math.pi / 2 - border
    return sign * (rng.choice([border, math.pi - border]) + rng.uniform(-0.02, 0.02))


def point(r, theta):
    return complex(r * math.cos(theta), r * math.sin(theta))


def case(entry, kind, fnu, n, z, kodes=(1, 2)):
    return (entry, kind, kodes, fnu, n, z, region(entry, kind, fnu, n, z))


def general_small(rng):
    cases = []
    bands = [(0.01, 2.0), (2.0, RL), (RL, FNUL)]
    for entry, kind in BESSEL_ENTRIES:
        for lo, hi in bands:
            for _ in range(70):
                n = rng.randint(1, 5)
                fnu = order(rng, 0, 85 - n)
                cases.append(case(entry, kind, fnu, n, point(log_uniform(rng, lo, hi), angle(rng, entry))))
        for _ in range(40):  # Miller region: 2 < |z| < rl with the top order below |z|^2/4 - 1
            r = rng.uniform(2.5, RL)
            n = rng.randint(1, 5)
            fnu = order(rng, 0, max(0, int(r * r / 4 - 1) - n))
            if fnu + n > r * r / 4:
                fnu = 0.0
            cases.append(case(entry, kind, fnu, n, point(r, angle(rng, entry))))
        for _ in range(60):  # large |z| expansion: 2|z| >= top order squared
            r = rng.uniform(RL, FNUL)
            n = rng.randint(1, 5)
            fnu = max(0.0, rng.uniform(0.0, math.sqrt(2 * r)) - (n - 1))
            fnu = math.floor(fnu) + rng.choice([0.0, 0.5, 0.3, 1.0 / 3.0, 2.0 / 3.0])
            if fnu + n - 1 > math.sqrt(2 * r):
                fnu = 0.0
            cases.append(case(entry, kind, fnu, n, point(r, angle(rng, entry))))
        for _ in range(6):  # on the cut, upper side
            n = rng.randint(1, 5)
            z = complex(-log_uniform(rng, 0.1, FNUL), 0.0)
            cases.append((entry, kind, (1, 2), order(rng, 0, 40), n, z, "cut"))
    for kind in (0, 1):
        for lo, hi in [(0.01, 1.0), (1.0, 10.0), (10.0, 100.0)]:
            for _ in range(60):
                z = point(log_uniform(rng, lo, hi), angle(rng, "i"))
                cases.append(case("a", kind, 0.0, 1, z))
        for _ in range(4):
            cases.append(("a", kind, (1, 2), 0.0, 1, complex(-log_uniform(rng, 0.5, 100.0), 0.0), "cut"))
    return cases


def general_large(rng):
    cases = []
    for entry, kind in BESSEL_ENTRIES:
        for _ in range(110):  # large orders
            n = rng.randint(1, 5)
            fnu = order(rng, 86, 400 - n)
            z = point(log_uniform(rng, max(10.0, 0.25 * fnu), 3000.0), angle(rng, entry))
            cases.append(case(entry, kind, fnu, n, z))
        for _ in range(40):  # small orders, large arguments
            n = rng.randint(1, 5)
            fnu = order(rng, 0, 85 - n)
            cases.append(case(entry, kind, fnu, n, point(log_uniform(rng, FNUL, 3000.0), angle(rng, entry))))
        for _ in range(3):  # beyond the square root of the range limit: ierr 3
            n = rng.randint(1, 3)
            theta = rng.choice([1, -1]) * log_uniform(rng, 1e-9, 1e-4)
            if entry in "ik":
                theta += math.pi / 2
            cases.append(case(entry, kind, order(rng, 0, 20), n, point(rng.uniform(33000.0, 45000.0), theta)))
    for kind in (0, 1):
        for _ in range(40):
            cases.append(case("a", kind, 0.0, 1, point(log_uniform(rng, 100.0, 1000.0), angle(rng, "i"))))
        for _ in range(20):  # where exp(2/3 z^(3/2)) has modulus near 1, kode 1 stays on scale
            theta = rng.choice([1, -1]) * rng.choice([math.pi / 3, math.pi]) + rng.uniform(-1e-3, 0)
            cases.append(case("a", kind, 0.0, 1, point(log_uniform(rng, 100.0, 1000.0), theta)))
        for _ in range(4):
            theta = rng.choice([1, -1]) * rng.choice([math.pi / 3, math.pi - 1e-3])
            cases.append(case("a", kind, 0.0, 1, point(rng.uniform(1100.0, 1500.0), theta)))
    return cases


def near_zeros(rng, orders, count):
    """J and Y at (and close to) their real zeros, I at the zeros on the imaginary axis,
    Ai and Ai' at theirs on the negative axis."""
    cases = []
    for _ in range(count):
        entry = rng.choice("jyi")
        fnu = order(rng, *orders)
        zero = float((mp.besseljzero if entry != "y" else mp.besselyzero)(fnu, rng.randint(1, 4)))
        x = zero * (1 + rng.choice([0.0, 1e-12, -1e-8, 1e-5]))
        z = complex(x, rng.choice([0.0, 1e-13, -1e-9])) if entry != "i" else complex(rng.choice([1e-13, -1e-9]), x)
        cases.append(case(entry, 0, fnu, rng.randint(1, 3), z))
    if orders[0] == 0:
        for kind in (0, 1):
            for k in range(1, 16):
                zero = float(mp.airyaizero(k, derivative=kind))
                z = complex(zero * (1 + rng.choice([0.0, 1e-12, 1e-6])), rng.choice([0.0, 1e-12, -1e-8]))
                cases.append(case("a", kind, 0.0, 1, z))
    return cases


def solver(rng, modes, count):
    """The solvers' calls: J, n = 5, from mode - 3/2 at m*x; H1 and Y, n = 2, from
    mode - 1/2 at x; x near the real axis, from half the mode number to 1.2 times it."""
    cases = []
    for _ in range(count):
        mode = rng.randint(*modes)
        m = rng.uniform(1.3, 1.7)
        if rng.random() < 0.5:
            re = rng.uniform(max(0.5 * mode, 8.0), 1.2 * mode)
        else:
            re = rng.uniform((mode + 0.5) / m, mode + 0.5)
        im = 0.0 if rng.random() < 0.05 else rng.choice([-1, 1]) * log_uniform(rng, 1e-12, 1e-3)
        x = complex(re, im)
        cases.append(case("j", 0, mode - 1.5, 5, complex(m * re, m * im), kodes=(1,)))
        cases.append(case("h", 1, mode - 0.5, 2, x, kodes=(1,)))
        cases.append(case("y", 0, mode - 0.5, 2, x, kodes=(1,)))
    return cases


HEADER = """# Complex Bessel reference values written by tools/gen_bessel_refs.py (mpmath, 40 and 60 digits).
# entry kind kode fnu n re(z) im(z) region, then per member: re(f) im(f) kappa env
# (see the generator's description for the meaning of every field).
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()
    rng = random.Random(20240611)
    sets = {
        "small_order_general": general_small(rng) + near_zeros(rng, (0, 60), 60),
        "small_order_solver": solver(rng, (10, 86), 300),
        "large_order_general": general_large(rng) + near_zeros(rng, (86, 300), 12),
        "large_order_solver": solver(rng, (86, 300), 250),
    }
    os.makedirs(OUT_DIR, exist_ok=True)
    with Pool(args.jobs) as pool:
        for name, cases in sets.items():
            results = pool.map(compute, cases, chunksize=4)
            dropped = sum(1 for r in results if r is None)
            lines = [line for r in results if r for line in r]
            with open(os.path.join(OUT_DIR, name + ".txt"), "w") as out:
                out.write(HEADER)
                out.write("\n".join(lines) + "\n")
            print("%s: %d lines from %d points, %d dropped" % (name, len(lines), len(cases), dropped))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
