#!/usr/bin/env python3
"""Reference resonances of homogeneous and coated spheres, from Mie theory at high precision.

A resonance is a complex size parameter at which a Mie scattering coefficient has a pole.
With the time factor exp(-i w t) and the spherical Hankel function of the first kind
outside, the poles lie below the real axis. The coefficients are those of Bohren and
Huffman (homogeneous sphere, section 4.4; coated sphere after Aden and Kerker, section 8.1),
with the Riccati-Bessel functions psi_n(r) = r j_n(r), chi_n(r) = -r y_n(r),
xi_n(r) = r h_n(r) and the derivative rule f_n'(r) = f_{n-1}(r) - n f_n(r) / r:

  homogeneous, relative index m, size parameter x:
    b_n (TE) pole:  m psi_n'(mx)/psi_n(mx) - xi_n'(x)/xi_n(x) = 0
    a_n (TM) pole:  psi_n'(mx)/psi_n(mx) - m xi_n'(x)/xi_n(x) = 0
  coated, core index m1 at x = f0 y, shell index m2, outer size parameter y:
    B_n = [m2 psi(m1x) psi'(m2x) - m1 psi(m2x) psi'(m1x)] / [m2 chi'(m2x) psi(m1x) - m1 psi'(m1x) chi(m2x)]
    A_n = [m2 psi(m2x) psi'(m1x) - m1 psi'(m2x) psi(m1x)] / [m2 chi(m2x) psi'(m1x) - m1 chi'(m2x) psi(m1x)]
    b_n (TE) pole:  m2 [psi'(m2y) - B chi'(m2y)] / [psi(m2y) - B chi(m2y)] - xi'(y)/xi(y) = 0
    a_n (TM) pole:  [psi'(m2y) - A chi'(m2y)] / [psi(m2y) - A chi(m2y)] - m2 xi'(y)/xi(y) = 0

Roots are found with mpmath's secant solver at 30 digits. A homogeneous mode (n, l) starts
from the first five terms of the large-order expansion of Lam, Leung and Young (JOSA B 9,
1585, 1992); the script checks that orders l = 1.. give distinct roots in increasing order
near their own start values. A coated mode is the homogeneous mode of a sphere of core
material followed continuously to the shell index in steps of 0.01, each root started from
the quadratic extrapolation of the last three. Index derivatives are central differences
(step 1e-8) of roots in the relative core and shell index.

Writes tests/data/mie/homogeneous.txt, coated.txt and derivatives.txt.
Run from anywhere:  python3 tools/gen_mie_refs.py   (4 worker processes, about a minute)
"""
from multiprocessing import Pool
from pathlib import Path

import mpmath as mp

from mp_mie import TE, TM, asymptotic_start, extrapolate

mp.mp.dps = 30
OUTPUT_DIR = Path(__file__).resolve().parent.parent / "tests" / "data" / "mie"
INDEX_STEP = mp.mpf("0.01")
FD_STEP = mp.mpf("1e-8")
TRACKING_START_INDEX = mp.mpf("2.5")


class ModeNotIdentified(Exception):
    pass


def psi(n, r):
    return mp.sqrt(mp.pi * r / 2) * mp.besselj(n + mp.mpf(1) / 2, r)


def chi(n, r):
    return -mp.sqrt(mp.pi * r / 2) * mp.bessely(n + mp.mpf(1) / 2, r)


def xi(n, r):
    return mp.sqrt(mp.pi * r / 2) * mp.hankel1(n + mp.mpf(1) / 2, r)


def with_derivative(f, n, r):
    value = f(n, r)
    return value, f(n - 1, r) - n * value / r


def xi_logderiv(n, y):
    value, derivative = with_derivative(xi, n, y)
    return derivative / value


def homogeneous_condition(n, ptype, m, x):
    p, dp = with_derivative(psi, n, m * x)
    if ptype == TE:
        return m * dp / p - xi_logderiv(n, x)
    return dp / p - m * xi_logderiv(n, x)


def coated_condition(n, ptype, f0, m1, m2, y):
    x = f0 * y
    p1, dp1 = with_derivative(psi, n, m1 * x)
    p2, dp2 = with_derivative(psi, n, m2 * x)
    c2, dc2 = with_derivative(chi, n, m2 * x)
    ps, dps = with_derivative(psi, n, m2 * y)
    cs, dcs = with_derivative(chi, n, m2 * y)
    if ptype == TE:
        b = (m2 * p1 * dp2 - m1 * p2 * dp1) / (m2 * dc2 * p1 - m1 * dp1 * c2)
        return m2 * (dps - b * dcs) / (ps - b * cs) - xi_logderiv(n, y)
    a = (m2 * p2 * dp1 - m1 * dp2 * p1) / (m2 * c2 * dp1 - m1 * dc2 * p1)
    return (dps - a * dcs) / (ps - a * cs) - m2 * xi_logderiv(n, y)


def solve(condition, start):
    return mp.findroot(condition, (start, start * (1 + mp.mpf("1e-6")) - mp.mpf("1e-4") * 1j),
                       solver="secant", tol=mp.mpf("1e-44"), maxsteps=200)


def homogeneous_root(n, l, ptype, m):
    return solve(lambda x: homogeneous_condition(n, ptype, m, x), asymptotic_start(n, l, ptype, m))


def checked_homogeneous_root(n, l, ptype, m):
    """The root of order l, after checking orders 1..l+1 are distinct, ordered and near their starts."""
    starts = [asymptotic_start(n, k, ptype, m) for k in range(1, l + 2)]
    try:
        roots = [homogeneous_root(n, k, ptype, m) for k in range(1, l + 2)]
    except (ZeroDivisionError, ValueError) as failure:  # the secant left the mode's neighbourhood
        raise ModeNotIdentified((n, l, ptype, m)) from failure
    for k in range(l + 1):
        spacing = mp.re(starts[k + 1] - starts[k]) if k < l else mp.re(starts[k] - starts[k - 1])
        if not abs(roots[k] - starts[k]) < spacing / 2:
            raise ModeNotIdentified((n, k + 1, ptype, m))
        assert mp.im(roots[k]) < mp.mpf("1e-20") * mp.re(roots[k])
    if not all(mp.re(roots[k]) < mp.re(roots[k + 1]) for k in range(l)):
        raise ModeNotIdentified((n, l, ptype, m))
    return roots[l - 1]


def tracked_homogeneous_root(n, l, ptype, m):
    """The root of order l; where the expansion cannot tell the orders apart (leaky modes
    of low n and index), the mode is followed from the well-confined one at index 2.5."""
    try:
        return checked_homogeneous_root(n, l, ptype, m)
    except ModeNotIdentified:
        pass
    index = TRACKING_START_INDEX
    points = [(index, checked_homogeneous_root(n, l, ptype, index))]
    step = mp.mpf("0.05")
    while index > m:
        target = max(index - step, m)
        start = extrapolate(points, target)
        root = solve(lambda x: homogeneous_condition(n, ptype, target, x), start)
        if abs(root - start) > mp.mpf("0.02") and step > mp.mpf("1e-4"):
            step /= 2
            continue
        points.append((target, root))
        index = target
    return points[-1][1]


def coated_root(n, l, ptype, f0, m1, m2):
    """Follows the core-material sphere's mode (n, l) to the shell index m2."""
    v = tracked_homogeneous_root(n, l, ptype, m1)
    direction = 1 if m2 > m1 else -1
    nudge = m1 + direction * FD_STEP
    points = [(m1, v), (nudge, coated_near(n, ptype, f0, m1, nudge, v))]
    steps = int(mp.floor(abs(m2 - m1) / INDEX_STEP))
    shells = [m1 + direction * j * INDEX_STEP for j in range(1, steps + 1)]
    if not shells or shells[-1] != m2:
        shells.append(m2)
    for shell in shells:
        start = extrapolate(points, shell)
        root = coated_near(n, ptype, f0, m1, shell, start)
        assert abs(root - start) < mp.mpf("0.1"), (n, l, ptype, f0, m1, shell)
        points.append((shell, root))
    return points[-1][1]


def coated_near(n, ptype, f0, m1, m2, start):
    return solve(lambda y: coated_condition(n, ptype, f0, m1, m2, y), start)


def derivative_case(case):
    n, l, ptype, f0, m1, m2 = case
    v = coated_root(n, l, ptype, f0, m1, m2)
    p = (coated_near(n, ptype, f0, m1 + FD_STEP, m2, v) - coated_near(n, ptype, f0, m1 - FD_STEP, m2, v)) / (2 * FD_STEP)
    q = (coated_near(n, ptype, f0, m1, m2 + FD_STEP, v) - coated_near(n, ptype, f0, m1, m2 - FD_STEP, v)) / (2 * FD_STEP)
    return case, (v, p, q)


def homogeneous_case(case):
    n, l, ptype, m = case
    return case, (tracked_homogeneous_root(n, l, ptype, m),)


def coated_case(case):
    return case, (coated_root(*case),)


def write_table(name, heading, columns, results):
    lines = ["# Generated by tools/gen_mie_refs.py (mpmath, 30 digits); do not edit.", "# " + heading,
             "# " + " ".join(columns)]
    for case, values in results:
        fields = [str(c) if isinstance(c, int) else mp.nstr(c, 6) for c in case]
        for value in values:
            fields += [repr(float(mp.re(value))), repr(float(mp.im(value)))]
        lines.append(" ".join(fields))
    (OUTPUT_DIR / name).write_text("\n".join(lines) + "\n")


def main():
    def mpf(text):  # the double the tests pass, exactly
        return mp.mpf(float(text))

    homogeneous = [(n, l, ptype, mpf(m)) for ptype in (TE, TM) for l in (1, 2, 3)
                   for m in ("1.3", "1.4", "1.5", "1.6", "1.7") for n in (10, 25, 40, 60, 80)]
    homogeneous += [(n, l, ptype, mpf(m)) for ptype in (TE, TM) for l in (1, 2, 3)
                    for m in ("1.3", "1.5", "1.7") for n in (120, 200, 300)]
    coated = [(n, l, ptype, mpf(f0), mpf("1.45"), mpf(m2)) for ptype in (TE, TM)
              for (n, l) in ((20, 1), (40, 2), (70, 1)) for f0 in ("0.5", "0.7", "0.8", "0.9", "0.95")
              for m2 in ("1.33", "1.40", "1.50", "1.59")]
    coated += [(n, l, ptype, mpf("0.8"), mpf("1.6"), mpf("1.3")) for ptype in (TE, TM) for (n, l) in ((40, 1), (60, 2))]
    coated += [(n, l, ptype, mpf("0.8"), mpf("1.45"), mpf("1.6")) for ptype in (TE, TM) for (n, l) in ((40, 1), (60, 2))]
    coated += [(40, 1, ptype, mpf("0.8"), mpf("1.45"), mpf("1.455")) for ptype in (TE, TM)]  # less than one step
    # Thin high-index shell: the first step of 0.01 jumps to another mode unless re-walked.
    coated += [(60, 3, TM, mpf("0.95"), mpf("1.45"), mpf(m2)) for m2 in ("1.6", "2.0")]
    derivatives = [(n, l, ptype, mpf(f0), mpf(m1), mpf(m2)) for ptype in (TE, TM)
                   for (n, l, f0, m1, m2) in ((40, 1, "0.8", "1.45", "1.40"), (60, 2, "0.9", "1.45", "1.50"),
                                              (30, 1, "0.5", "1.6", "1.3"), (50, 3, "0.95", "1.45", "1.59"),
                                              (25, 1, "0.7", "1.5", "1.5"))]
    OUTPUT_DIR.mkdir(parents=True, exist_ok=True)
    with Pool(4) as pool:
        write_table("homogeneous.txt", "homogeneous-sphere resonances: ptype 0 TE, 1 TM; x = re + i im",
                    ["n", "l", "ptype", "m", "re", "im"], pool.map(homogeneous_case, homogeneous))
        write_table("coated.txt", "core-shell resonances, outer size parameter: ptype 0 TE, 1 TM",
                    ["n", "l", "ptype", "f0", "m1", "m2", "re", "im"], pool.map(coated_case, coated))
        write_table("derivatives.txt", "resonance v and its derivatives p = dv/dm1, q = dv/dm2 (central differences)",
                    ["n", "l", "ptype", "f0", "m1", "m2", "v_re", "v_im", "p_re", "p_im", "q_re", "q_im"],
                    pool.map(derivative_case, derivatives))


if __name__ == "__main__":
    main()
