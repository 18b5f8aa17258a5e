#!/usr/bin/env python3
"""Independent references for the resonance engine, at 40 digits with mpmath.

Riccati-Bessel functions psi_n(r) = r j_n(r), chi_n(r) = r y_n(r), xi_n = psi_n + i chi_n
(DLMF 10.47, 10.49), derivatives by f_n' = f_{n-1} - n f_n / r (DLMF 10.51.2).

riccati_bessel.txt   n, z, and psi'/psi, chi'/chi, xi'/xi, psi xi, psi chi at z.
near_real.txt        n, a, b with imaginary parts 1e-100 to 1e-290 of their real parts (the
                     arguments of the sharpest modes), and psi'/psi at a and b, chi'/chi at a
                     and b and (chi(b)/chi(a))^2. A function real on the real axis is there
                     f(t) + i s f'(t) + O(s^2 f''): the real part is taken at t, the imaginary
                     part as s f'(t), L' = n(n+1)/t^2 - 1 - L^2 for a log-derivative L and
                     d ln R = 2 C_b db - 2 C_a da for the ratio R (at 40 digits an imaginary
                     part 1e-200 below the real one would be lost in a complex evaluation).
conditions.txt       the engine's two normalized conditions with their derivatives in x and
                     the relative indices, at points near resonances (formulas of engine.hpp),
                     and the conditioning of each of the four (second derivatives).
homogeneous.txt      resonances of homogeneous spheres, xi'/xi(x) = p m psi'/psi(mx) (TE p = 1,
                     TM p = 1/m^2, Bohren and Huffman section 4.4), found with mpmath.findroot
                     from the large-order start of Lam, Leung and Young (JOSA B 9, 1585, 1992),
                     the order checked by counting the zeros of J_{n+1/2}(t) for t < m Re x
                     (sign changes on a grid of step 1 < pi, the least spacing of zeros
                     beyond the turning point). dx/dm = -F_m / F_x (mpmath.diff).
coated_orders.txt    coated roots of a given order by the zero count of the radial function
                     (every real root of the pole-free condition in a window of Re x, its
                     zeros counted by sign changes; the complex root from it), at 40 digits
                     or more, until the root settles (settled_order_case).
coated_broad.txt     broad coated modes (linewidths about a third of the order spacing): of
                     the complex roots found from a grid of starts about the order's count
                     interval, the one of the order nearest the real axis.
coated_confined.txt  the same for modes of a core that a shell of lower index confines (the
                     shell below the turning point), at 90 digits or more: n = 100-1500,
                     linewidths down to 1e-560 of Re x.
coated.txt           resonances of coated spheres (Aden and Kerker, Bohren and Huffman
                     section 8.1), the homogeneous root of core material followed in the
                     shell index in steps of 0.01 (quadratic extrapolation of the last three
                     roots), with dx/dmc and dx/dms.

Where |Im x| < 1e-25 |x| a direct complex root would not resolve Im x at 40 digits: the
real root x0 of the condition with xi'/xi replaced by chi'/chi is found instead and
x = x0 - eps / f'(x0), eps = xi'/xi - chi'/chi = -1/(chi xi) exactly (Wronskian
psi chi' - psi' chi = 1, DLMF 10.50.1); the neglected terms are O(eps^2).

Run: python3 tools/gen_engine_refs.py   (8 worker processes, a few minutes);
     python3 tools/gen_engine_refs.py conditions   writes conditions.txt alone;
     python3 tools/gen_engine_refs.py near_real    writes near_real.txt alone;
     python3 tools/gen_engine_refs.py confined     writes coated_confined.txt alone;
     python3 tools/gen_engine_refs.py orders       writes coated_orders.txt alone;
     python3 tools/gen_engine_refs.py broad        writes coated_broad.txt alone.
"""
import random
import sys
from multiprocessing import Pool
from pathlib import Path

import mpmath as mp

DPS = 40
OUT = Path(__file__).resolve().parent.parent / "tests" / "data" / "engine"
TE, TM = 0, 1
AIRY = [2.338107410459767, 4.087949444130971, 5.520559828095551, 6.786708090071759, 7.944133587120853,
        9.022650853340980, 10.04017434155809, 11.00852430373326, 11.93601556323626, 12.82877675286576,
        13.69148903521072]


def psi(n, r):
    return mp.sqrt(mp.pi * r / 2) * mp.besselj(n + mp.mpf(1) / 2, r)


def chi(n, r):
    return mp.sqrt(mp.pi * r / 2) * mp.bessely(n + mp.mpf(1) / 2, r)


def logd(f, n, r):
    v = f(n, r)
    return (f(n - 1, r) - n * v / r) / v


def psi_xi_chi(n, r):
    p, c = psi(n, r), chi(n, r)
    dp = psi(n - 1, r) - n * p / r
    dc = chi(n - 1, r) - n * c / r
    return p, dp, c, dc


def xi_logd(n, r):
    p, dp, c, dc = psi_xi_chi(n, r)
    return (dp + 1j * dc) / (p + 1j * c)


def lly_start(n, l, m, pol):
    v = mp.mpf(n) + 0.5
    a = mp.mpf(AIRY[l - 1])
    p = 1 if pol == TE else 1 / m**2
    mm1 = m * m - 1
    c = mp.cbrt(2)
    mx = v + a * mp.cbrt(v) / c - p * m / mp.sqrt(mm1) + 3 * a**2 / (10 * c * c * mp.cbrt(v))
    mx += (2 * p**2 - 3) * p * m**3 * a / (3 * c * mp.cbrt(v) ** 2 * mm1**1.5)
    return mx / m


def hom_F(n, pol, m, x, outer=None):
    pm = m if pol == TE else 1 / m
    return (outer or xi_logd)(n, x) - pm * logd(psi, n, m * x)


def zero_count(n, t):
    v = mp.mpf(n) + 0.5
    count, s = 0, mp.sign(mp.besselj(v, v))
    g = float(v) + 1.0
    while g < t:
        s2 = mp.sign(mp.besselj(v, g))
        if s2 != s:
            count, s = count + 1, s2
        g += 1.0
    if mp.sign(mp.besselj(v, t)) != s:
        count += 1
    return count


def root(F, start):
    """mpmath.findroot by the secant method, then Muller's, from start and nudged starts."""
    for shift in (0, 0.05, -0.05, 0.2, -0.2):
        for solver in ("secant", "muller"):
            try:
                return mp.findroot(F, start + shift, solver=solver)
            except (ValueError, ZeroDivisionError):
                pass
    raise ValueError("no root near %s" % start)


def refine_high_q(F_real, eps_of, x):
    """Real root of F_real near Re x, then the first-order shift by eps (see module doc)."""
    x0 = root(F_real, mp.re(x))
    return x0 - eps_of(x0) / mp.diff(F_real, x0)


def eps_outer(n, r):
    p, dp, c, dc = psi_xi_chi(n, r)
    return -1 / (c * (p + 1j * c))


def homogeneous_case(args):
    try:
        return homogeneous_case_raw(args)
    except ValueError:
        return None


def homogeneous_case_raw(args):
    n, l, pol, m = args
    mp.mp.dps = DPS
    m = mp.mpf(m)
    spacing = (AIRY[l] - AIRY[l - 1]) * mp.cbrt((n + 0.5) / 2) / m
    start = lly_start(n, l, m, pol)
    for _ in range(6):
        try:
            x = root(lambda z: hom_F(n, pol, m, z), mp.mpc(start, 0))
        except ValueError:
            return None
        k = zero_count(n, m * mp.re(x))
        if k == l - 1:
            break
        start = mp.re(x) + (l - 1 - k) * spacing
    else:
        return None
    if abs(mp.im(x)) < 1e-25 * abs(x):
        x = refine_high_q(lambda z: hom_F(n, pol, m, z, lambda nn, r: logd(chi, nn, r)),
                          lambda z: eps_outer(n, z), x)
    Fx = mp.diff(lambda z: hom_F(n, pol, m, z), x)
    Fm = mp.diff(lambda mm: hom_F(n, pol, mm, x), m)
    return (n, l, pol, m, x, -Fm / Fx)


def coated_F(n, pol, f0, m1, m2, y, outer=None):
    xc = f0 * y
    p1, dp1 = psi(n, m1 * xc), psi(n - 1, m1 * xc) - n * psi(n, m1 * xc) / (m1 * xc)
    p2, dp2, c2, dc2 = psi_xi_chi(n, m2 * xc)
    if pol == TE:
        B = (m2 * p1 * dp2 - m1 * p2 * dp1) / (m2 * dc2 * p1 - m1 * dp1 * c2)
    else:
        B = (m2 * p2 * dp1 - m1 * dp2 * p1) / (m2 * c2 * dp1 - m1 * dc2 * p1)
    P, dP, C, dC = psi_xi_chi(n, m2 * y)
    L = (dP - B * dC) / (P - B * C)
    X = (outer or xi_logd)(n, y)
    return m2 * L - X if pol == TE else L - m2 * X


def coated_row(n, l, pol, f0, mc, ms, x):
    """A reference row: the case, the root x and its index derivatives dx/dm = -F_m / F_x."""
    Fx = mp.diff(lambda z: coated_F(n, pol, f0, mc, ms, z), x)
    Fc = mp.diff(lambda t: coated_F(n, pol, f0, t, ms, x), mc)
    Fs = mp.diff(lambda t: coated_F(n, pol, f0, mc, t, x), ms)
    return (n, l, pol, f0, mc, ms, x, -Fc / Fx, -Fs / Fx)


def coated_case(args):
    try:
        return coated_case_raw(args)
    except ValueError:
        return None


def coated_case_raw(args):
    n, l, pol, f0, mc, ms = args
    mp.mp.dps = 20
    f0, mc, ms = mp.mpf(f0), mp.mpf(mc), mp.mpf(ms)
    hom = homogeneous_case((n, l, pol, mc))
    if hom is None:
        return None
    steps = int(abs(ms - mc) / mp.mpf("0.01")) + 1
    spacing = (AIRY[l] - AIRY[l - 1]) * mp.cbrt((n + 0.5) / 2) / max(mc, ms)
    mp.mp.dps = 20
    path = [mp.mpc(hom[4])]
    for j in range(1, steps + 1):
        m2 = mc + (ms - mc) * j / steps
        if len(path) >= 3:
            guess = 3 * path[-1] - 3 * path[-2] + path[-3]
        elif len(path) == 2:
            guess = 2 * path[-1] - path[-2]
        else:
            guess = path[-1]
        path.append(root(lambda z: coated_F(n, pol, f0, mc, m2, z), guess))
        # A root far from its extrapolation belongs to another mode: give the case up.
        if abs(path[-1] - guess) > 0.25 * spacing:
            return None
    mp.mp.dps = DPS
    x = root(lambda z: coated_F(n, pol, f0, mc, ms, z), path[-1])
    if abs(mp.im(x)) < 1e-25 * abs(x):
        x = refine_high_q(lambda z: coated_F(n, pol, f0, mc, ms, z, lambda nn, r: logd(chi, nn, r)),
                          lambda z: -(1 if pol == TE else ms) * eps_outer(n, z), x)
    # A path that ends on a root of another zero count has changed its order on the way
    # (coated_orders.txt holds such cases by their zero count): give the case up.
    if coated_zero_count(n, pol, f0, mc, ms, mp.re(x)) + 1 != l:
        return None
    return coated_row(n, l, pol, f0, mc, ms, x)


def coated_H_real(n, pol, f0, m1, m2, y):
    """The coated condition on the real axis with chi in place of xi outside, cleared of
    every denominator (no poles): its real roots are the resonance positions to O(Im x)."""
    xc = f0 * y
    p1, dp1 = psi(n, m1 * xc), psi(n - 1, m1 * xc) - n * psi(n, m1 * xc) / (m1 * xc)
    p2, dp2, c2, dc2 = psi_xi_chi(n, m2 * xc)
    if pol == TE:
        num, den = m2 * p1 * dp2 - m1 * p2 * dp1, m2 * dc2 * p1 - m1 * dp1 * c2
    else:
        num, den = m2 * p2 * dp1 - m1 * dp2 * p1, m2 * c2 * dp1 - m1 * dc2 * p1
    P, dP, C, dC = psi_xi_chi(n, m2 * y)
    c, dc = chi(n, y), chi(n - 1, y) - n * chi(n, y) / y
    top, bottom = dP * den - num * dC, P * den - num * C
    return m2 * top * c - dc * bottom if pol == TE else top * c - m2 * dc * bottom


def coated_zero_count(n, pol, f0, m1, m2, x):
    """Zeros of the radial function at real x in (0, outer radius): sign changes of
    J_{n+1/2}(m1 x r) in the core and of psi + beta chi (ms x r) in the shell, beta from the
    interface condition, on grids of step 1/4 (below the least spacing of zeros, pi)."""
    v = mp.mpf(n) + 0.5
    def changes(g, lo, hi):
        count, t, s = 0, lo, None
        while True:
            t = min(t, hi)
            val = g(t)
            sg = mp.sign(val)
            if s is not None and sg != 0 and sg != s:
                count += 1
            if sg != 0:
                s = sg
            if t >= hi:
                return count
            t += mp.mpf(1) / 4
    tc = m1 * f0 * x
    core = changes(lambda t: mp.besselj(v, t), min(v, tc), tc)
    d_core = logd(psi, n, tc)
    target = (m1 / m2 if pol == TE else m2 / m1) * d_core
    a, b = m2 * f0 * x, m2 * x
    pa, dpa, ca, dca = psi_xi_chi(n, a)
    beta = -(dpa - target * pa) / (dca - target * ca)
    shell = changes(lambda t: psi(n, t) + beta * chi(n, t), a, b)
    return core + shell


def coated_high_q_shift(n, pol, f0, mc, ms, x0):
    """x0, a real root of the coated condition with chi'/chi outside, shifted to first order
    by eps = xi'/xi - chi'/chi (see near the top)."""
    F_real = lambda z: coated_F(n, pol, f0, mc, ms, z, lambda nn, r: logd(chi, nn, r))
    return x0 - (-(1 if pol == TE else ms) * eps_outer(n, x0)) / mp.diff(F_real, x0)


def real_roots(H, lo, hi):
    """The real roots of H in [lo, hi] in ascending order: its sign changes on a grid of step
    0.01 (at the working precision), each narrowed by the Illinois method."""
    step = mp.mpf("0.01")
    y, h_prev = mp.mpf(lo), None
    while y <= hi:
        h = H(y)
        if h_prev is not None and mp.sign(h) != mp.sign(h_prev):
            try:
                yield mp.findroot(H, (y - step, y), solver="illinois", verify=False)
            except ValueError:  # a sign change through a pole of the cleared form, not a root
                pass
        h_prev = h
        y += step


def orders_in_window(n, pol, f0, mc, ms, roots):
    """The order of each real root in a window, ascending. A root's order is its zero count
    plus 1, read just below it (x0 (1 - 1e-12)). Where the count steps up at the root itself
    (a sharp mode of the core, read just above it the count is one more), the root is of
    the order above instead when the order below has another root in the window and the
    order above has none: it is then the l-th root in Re x (Sturm's ordering). The window
    must hold the roots of both orders."""
    count = lambda x: coated_zero_count(n, pol, f0, mc, ms, x) + 1
    readings = [(count(x0 * (1 - mp.mpf("1e-12"))), count(x0 * (1 + mp.mpf("1e-12")))) for x0 in roots]
    own = {below for below, above in readings if below == above}
    return [above if below != above and below in own and above not in own else below for below, above in readings]


def coated_order_case(args, dps=DPS):
    """Every root of a coated sphere in a window of Re x, ordered by its zero count
    (orders_in_window); the first of the requested order (the real roots of coated_H_real
    on a grid of step 0.01, then the complex root from it)."""
    n, l, pol, f0, mc, ms, lo, hi = args
    mp.mp.dps = dps
    f0, mc, ms = mp.mpf(f0), mp.mpf(mc), mp.mpf(ms)
    H = lambda y: coated_H_real(n, pol, f0, mc, ms, y)
    roots = list(real_roots(H, lo, hi))
    for x0, order in zip(roots, orders_in_window(n, pol, f0, mc, ms, roots)):
        if order == l:
            F = lambda z: coated_F(n, pol, f0, mc, ms, z)
            x = root(F, x0)
            if abs(mp.im(x)) < 1e-25 * abs(x) or abs(x - x0) > 1e-6:
                # x0 is already the real root of the condition with chi outside (a root of
                # its cleared form H): only the first-order shift by eps remains. (Solving
                # again from x0 can leave for another root where a pole lies close by.)
                x = coated_high_q_shift(n, pol, f0, mc, ms, x0)
                if abs(mp.im(x)) > 1e-10 * abs(x):
                    # A broad mode, for which the first-order shift is only a start
                    # (n = 300, l = 10: 0.0013 off): the complex root from there, the
                    # secant's second point a small step away (from its default, 1/4
                    # further, n = 100, l = 10 at 109.71 - 0.0027i went to 108.29 - 0.71i).
                    x = mp.findroot(F, (x, x + abs(mp.im(x)) / 16), solver="secant")
            return coated_row(n, l, pol, f0, mc, ms, x)
    return None


def settled_order_case(args, dps=DPS):
    """coated_order_case at dps digits and at twice as many, doubling until Re x agrees to 25
    digits and Im x to 15 between the two (the last is taken), and until the precision holds
    40 digits more than the linewidth lies below Re x. Deep below the barrier of the outer
    radius (n = 1500 at x = 950) the pole-free condition's terms are some 1e165 apart and 40
    digits place its root only to 1e-7; around a mode of the core that the shell confines,
    whether the radial function has a zero in the shell rests on angles near 1e-36 (see near
    the top), and the condition's pole lies within about the linewidth of its root (a mode at
    1e-293 came out at 1e-75 at 90 digits)."""
    last = None
    while dps <= 1000:
        row = coated_order_case(args, dps=dps)
        if row is not None and last is not None:
            x, y = row[6], last[6]
            needed = 40 + int(mp.ceil(-mp.log10(abs(mp.im(x)) / mp.re(x)))) if mp.im(x) != 0 else 0
            if (abs(mp.re(x) - mp.re(y)) <= mp.mpf("1e-25") * mp.re(x) and
                    abs(mp.im(x) - mp.im(y)) <= mp.mpf("1e-15") * abs(mp.im(x)) and dps >= needed):
                return row
        last = row
        dps *= 2
    return None


def order_spacing(n, l, mc, ms):
    """The spacing of the orders about order l, from the Airy zeros (Lam, Leung and Young) at
    the larger index, as the engine estimates it."""
    gap = AIRY[l] - AIRY[l - 1] if l == 1 else min(AIRY[l] - AIRY[l - 1], AIRY[l - 1] - AIRY[l - 2])
    return gap * ((n + 0.5) / 2) ** (1 / 3) / float(max(mc, ms))


def count_offset(n, pol, f0, mc, ms, x):
    """How far from a root x the engine reads its zero count: 4 |Im x|, at least 1e-13 Re x
    and at most 1 % of the spacing of the orders about the count at Re x itself (so that the
    reading depends on the root alone; above order 10, the last of AIRY, that of order 10,
    where the engine's table goes on)."""
    at_root = min(max(1, coated_zero_count(n, pol, f0, mc, ms, mp.re(x)) + 1), len(AIRY) - 1)
    return mp.mpf(min(max(4 * abs(float(mp.im(x))), 1e-13 * float(mp.re(x))),
                      0.01 * order_spacing(n, at_root, mc, ms)))


def order_read_below(n, l, pol, f0, mc, ms, x):
    """The order of a root x as the engine reads it: the zero count plus 1 count_offset below
    Re x."""
    return coated_zero_count(n, pol, f0, mc, ms, mp.re(x) - count_offset(n, pol, f0, mc, ms, x)) + 1


def count_interval(n, l, pol, f0, mc, ms):
    """[x1, x2): the real x where the zero count is l - 1 (it rises with x: Sturm's
    comparison theorem, m(r)^2 x^2 grows with x at every r), each end to within 0.005."""
    def reach(count):  # the least x with a zero count of at least `count`
        lo = hi = mp.mpf(0.5 * n / float(max(mc, ms)))
        while coated_zero_count(n, pol, f0, mc, ms, hi) < count:
            lo, hi = hi, hi * mp.mpf("1.05")
        while hi - lo > mp.mpf("0.005"):
            mid = (lo + hi) / 2
            lo, hi = (mid, hi) if coated_zero_count(n, pol, f0, mc, ms, mid) < count else (lo, mid)
        return hi

    return reach(l - 1), reach(l)


def roots_in_order_box(n, l, pol, f0, mc, ms):
    """The complex roots of the coated condition in a box about order l's count interval,
    ascending in Re x, each with its order (order_read_below, at the working precision): Re x
    one order spacing beyond each end of the interval, Im x down to 1.5 spacings below the
    axis; the secant method from a grid of starts a third of a spacing apart, at 30 digits."""
    dps = mp.mp.dps
    x1, x2 = count_interval(n, l, pol, f0, mc, ms)
    spacing = mp.mpf(order_spacing(n, l, mc, ms))
    lo, hi, depth, step = x1 - spacing, x2 + spacing, -mp.mpf("1.5") * spacing, spacing / 3
    mp.mp.dps = 30
    F = lambda z: coated_F(n, pol, f0, mc, ms, z)
    roots = []
    for column in range(int((hi - lo) / step) + 1):
        for row in range(int(-depth / step) + 1):
            try:
                z = mp.findroot(F, mp.mpc(lo + column * step, -row * step), solver="secant")
            except (ValueError, ZeroDivisionError):
                continue
            if lo <= mp.re(z) <= hi and depth <= mp.im(z) <= 0 and all(abs(z - r) > 1e-8 * abs(z) for r in roots):
                roots.append(z)
    mp.mp.dps = dps
    return [(z, order_read_below(n, l, pol, f0, mc, ms, z)) for z in sorted(roots, key=mp.re)]


def broad_order_case(args):
    """A broad coated mode (linewidth comparable with the order spacing): of the roots of
    order l in roots_in_order_box (counts at 90 digits), the one nearest the real axis,
    refined at DPS digits, with its index derivatives."""
    n, l, pol, f0, mc, ms = args
    mp.mp.dps = 90
    f0, mc, ms = mp.mpf(f0), mp.mpf(mc), mp.mpf(ms)
    own = [z for z, order in roots_in_order_box(n, l, pol, f0, mc, ms) if order == l]
    if not own:
        return None
    mp.mp.dps = DPS
    F = lambda z: coated_F(n, pol, f0, mc, ms, z)
    x = mp.findroot(F, min(own, key=lambda z: abs(mp.im(z))), solver="secant")
    return coated_row(n, l, pol, f0, mc, ms, x)


def write_broad():
    # Broad TM modes of n = 21 to 66 (above the outer radius's barrier, linewidths about a
    # third of the order spacing) from a random scan of the coated range, where Newton from
    # real starts had found no root of the order.
    cases = [(21, 5, TM, 0.97357746481345808, 1.3246752039052545, 1.4307392595920958),
             (42, 10, TM, 0.70980285298819235, 1.2765941316815792, 1.3785350287540843),
             (66, 10, TM, 0.93034948551915919, 1.3587513105833759, 1.5566849375116572)]
    with Pool(8) as pool:
        rows = pool.map(broad_order_case, cases, chunksize=1)
    print("missing broad:", [c for c, r in zip(cases, rows) if r is None])
    write("coated_broad.txt", "# n l pol ratio mc ms  x  dx/dmc  dx/dms (Re Im); order = zeros of the radial function + 1\n",
          rows)


def confined_case(args):
    return settled_order_case(args, dps=90)


def write_confined():
    # Thin shells, n = 100 to 1500, where the zero count decides the order; then modes whose
    # linewidth lies so far below the rounding of the condition's terms that Newton's Im x was
    # noise (windows of 0.03 around the roots of a scan of the verified range).
    cases = [(1000, 1, TE, 0.99, 1.4, 1.2, 733.6, 734.2), (1000, 5, TM, 0.99, 1.6, 1.3, 671.1, 671.7),
             (1500, 2, TM, 0.99, 2.0, 1.6, 775.9, 776.5),
             (600, 3, TM, 0.95, 2.5, 2.1, 267.8, 268.3), (300, 2, TE, 0.95, 1.5, 1.2, 224.9, 225.5),
             (100, 2, TE, 0.99, 1.7, 1.2, 67.9, 68.5)]
    cases += [(n, l, pol, f0, mc, ms, x - 0.015, x + 0.015) for n, l, pol, f0, mc, ms, x in
              [(600, 5, TM, 0.8, 1.8, 1.3, 454.32), (300, 1, TM, 0.8, 2.0, 1.5, 195.10),
               (1000, 1, TM, 0.8, 1.7, 1.2, 748.85), (600, 2, TE, 0.8, 1.6, 1.3, 480.09),
               (1500, 10, TE, 0.95, 1.6, 1.2, 1064.59), (1500, 2, TE, 0.7, 1.7, 1.2, 1277.66),
               (1000, 3, TM, 0.8, 1.6, 1.2, 815.61), (600, 3, TE, 0.9, 2.3, 1.9, 307.36)]]
    with Pool(8) as pool:
        rows = pool.map(confined_case, cases, chunksize=1)
    print("missing confined:", [c for c, r in zip(cases, rows) if r is None])
    write("coated_confined.txt", "# n l pol ratio mc ms  x  dx/dmc  dx/dms (Re Im); order = zeros of the radial function + 1\n",
          rows)


def rb_case(args):
    n, zr, zi = args
    mp.mp.dps = DPS
    z = mp.mpc(zr, zi)
    p, dp, c, dc = psi_xi_chi(n, z)
    xi = p + 1j * c
    return (n, z, dp / p, dc / c, (dp + 1j * dc) / xi, p * xi, p * c)


def near_real_case(args):
    n, ta, sa, tb, sb = args
    mp.mp.dps = DPS
    ta, sa, tb, sb = (mp.mpf(v) for v in (ta, sa, tb, sb))

    def log_derivative(f, t, s):
        v = logd(f, n, t)
        return mp.mpc(v, s * (n * (n + 1) / t**2 - 1 - v**2))

    ratio = (chi(n, tb) / chi(n, ta)) ** 2
    ca, cb = logd(chi, n, ta), logd(chi, n, tb)
    return (n, ta, sa, tb, sb, log_derivative(psi, ta, sa), log_derivative(psi, tb, sb), log_derivative(chi, ta, sa),
            log_derivative(chi, tb, sb), mp.mpc(ratio, ratio * 2 * (cb * sb - ca * sa)))


def condition_case(args, with_scales=True):
    """The engine's normalized conditions (engine.hpp), their derivatives and the
    conditioning of each, by mpmath.diff."""
    kind, n, pol, f0, mc, ms, xr, xi = args
    mp.mp.dps = DPS
    x = mp.mpc(xr, xi)
    f0, mc, ms = mp.mpf(f0), mp.mpf(mc), mp.mpf(ms)

    def H(z, m):
        return hom_F(n, pol, m, z)

    def G(z, c_, s_):
        a, b = s_ * f0 * z, s_ * z
        Dc = logd(psi, n, c_ * f0 * z)
        pa, dpa, ca, dca = psi_xi_chi(n, a)
        pb, dpb, cb, dcb = psi_xi_chi(n, b)
        R = pa * cb / (ca * pb)
        w = 1 if pol == TE else (c_ / s_) ** 2
        v = 1 if pol == TE else 1 / s_**2
        pc = c_ / s_ * Dc
        X = xi_logd(n, z) / s_
        K = -R * (pc - w * dpa / pa) / (pc - w * dca / ca)
        return K * (v * dcb / cb - X) + (v * dpb / pb - X)

    if kind == 0:
        val = H(x, mc)
        dx = mp.diff(lambda z: H(z, mc), x)
        dc = mp.diff(lambda t: H(x, t), mc)
        ds = mp.mpc(0)
    else:
        val = G(x, mc, ms)
        dx = mp.diff(lambda z: G(z, mc, ms), x)
        dc = mp.diff(lambda t: G(x, t, ms), mc)
        ds = mp.diff(lambda t: G(x, mc, t), ms)
    if not with_scales:
        return (kind, n, pol, f0, mc, ms, x, val, dx, dc, ds)
    # The conditioning of each quantity q in the three variables, |x dq/dx| + |mc dq/dmc|
    # + |ms dq/dms|: by how much rounding the arguments moves it (second derivatives of the
    # condition for its derivatives). A homogeneous sphere has the one index mc.
    if kind == 0:
        def second(i, j):
            return mp.diff(lambda z, c: H(z, c), (x, mc), (i, j))
        xx, xc, cc = second(2, 0), second(1, 1), second(0, 2)
        scales = (abs(x) * abs(dx) + mc * abs(dc), abs(x) * abs(xx) + mc * abs(xc), abs(x) * abs(xc) + mc * abs(cc),
                  mp.mpf(0))
    else:
        def second(i, j, k):
            return mp.diff(lambda z, c, s: G(z, c, s), (x, mc, ms), (i, j, k))
        xx, xc, xs = second(2, 0, 0), second(1, 1, 0), second(1, 0, 1)
        cc, cs, ss = second(0, 2, 0), second(0, 1, 1), second(0, 0, 2)
        scales = (abs(x) * abs(dx) + mc * abs(dc) + ms * abs(ds),
                  abs(x) * abs(xx) + mc * abs(xc) + ms * abs(xs),
                  abs(x) * abs(xc) + mc * abs(cc) + ms * abs(cs),
                  abs(x) * abs(xs) + mc * abs(cs) + ms * abs(ss))
    return (kind, n, pol, f0, mc, ms, x, val, dx, dc, ds) + scales


def fmt(v):
    if isinstance(v, (int,)):
        return str(v)
    if isinstance(v, mp.mpc) or isinstance(v, complex):
        return mp.nstr(mp.re(v), 20, min_fixed=1, max_fixed=0) + " " + mp.nstr(mp.im(v), 20, min_fixed=1, max_fixed=0)
    return mp.nstr(mp.mpf(v), 20, min_fixed=1, max_fixed=0)


def write(name, header, rows):
    with open(OUT / name, "w") as out:
        out.write(header)
        for r in rows:
            if r is not None:
                out.write(" ".join(fmt(v) for v in r) + "\n")


def write_near_real():
    cases = []
    for n in [60, 500, 1200, 2000]:
        ta, tb = 0.8 * n + 0.3, 1.04 * n + 1.1
        for rel in [-1e-100, -1e-130, -1e-200, -1e-290]:
            cases.append((n, ta, rel * ta, tb, rel * tb))
    with Pool(8) as pool:
        rows = pool.map(near_real_case, cases)
    write("near_real.txt", "# n  a (Re Im)  b (Re Im)  psi'/psi(a)  psi'/psi(b)  chi'/chi(a)  chi'/chi(b)"
          "  (chi(b)/chi(a))^2 (each Re Im)\n", rows)


def write_orders():
    # Orders by zero count where a mode of the shell passes the core's (an avoided crossing
    # on the way from the core-material sphere).
    orders = [(80, l, pol, 0.8, 2.0, 1.5, 50, 60) for pol in (TE, TM) for l in (1, 2, 3)]
    # Sharp l = 1 modes of a core 0.3 above its shell, where the walk from the core-material
    # sphere does not arrive.
    orders += [(150, 1, pol, 0.9, 1.6, 1.3, 105, 115) for pol in (TE, TM)]
    # Sharp modes of a thick shell whose bracket by the phase holds poles of the condition
    # beside the root (windows of 0.03 around the roots of a scan of the verified range).
    orders += [(n, l, pol, f0, mc, ms, x - 0.015, x + 0.015) for n, l, pol, f0, mc, ms, x in
               [(1500, 10, TM, 0.3, 1.2, 1.7, 952.53), (1000, 10, TM, 0.9, 1.2, 1.7, 650.19),
                (1000, 5, TE, 0.9, 2.2, 2.0, 521.86)]]
    # Roots beside which a pole of the condition lies within one cell of the grid the solver
    # scans the bracket on (the sign changes of a root and a pole there cancel), the first
    # and the n = 600 mode also beside another root or pole (|h''/h'| ~ 1e5), where Newton's
    # last step had left Im x 2.7e-8 and 6.5e-9 off.
    orders += [(n, l, pol, f0, mc, ms, x - 0.015, x + 0.015) for n, l, pol, f0, mc, ms, x in
               [(1000, 10, TM, 0.9, 1.4, 1.9, 581.814), (1000, 5, TE, 0.9, 1.8, 1.6, 644.977),
                (300, 10, TM, 0.7, 1.6, 1.2, 295.296), (600, 3, TM, 0.95, 2.2, 2.0, 304.119)]]
    starts = [(case, DPS) for case in orders]
    # The same at n = 1500, a mode of the shell (the same root at ratios 0.3 to 0.8) whose
    # linewidth lies 613 digits below Re x: from 90 digits the doubling reaches the 653 it
    # needs (720); from 40 it would stop at 640.
    starts += [((1500, 10, TM, 0.5, 1.7, 2.2, 736.135, 736.165), 90)]
    # Two roots of one zero count: a mode of the shell and, just above it, a sharp mode of
    # the core whose count steps up at its own root (the core's optical radius mc f equals
    # the shell's ms). The window holds both; the order's root is the lower.
    starts += [((300, 3, TE, 0.8, 1.5, 1.2, 267.25, 267.45), DPS), ((1000, 5, TM, 0.8, 1.5, 1.2, 869.57, 869.79), DPS)]
    # The upper of two such roots, where the order above has no root of its own: l = 2 at
    # n = 300 (the window holds l = 1 at 259.32, the step root at 259.46 and l = 3 at 267.27)
    # and l = 10 at n = 1000, TM (l = 9 at 886.08, the step root at 886.28 and l = 11 at 893.47).
    starts += [((300, 2, TE, 0.8, 1.5, 1.2, 259.25, 267.35), DPS), ((1000, 10, TM, 0.8, 1.5, 1.2, 886.0, 893.55), DPS)]
    # Both of a pair 0.14 apart, in one cell of the grid the solver scans the bracket on (the
    # sign changes of the two cancel there): l = 8 at 746.13 and the step root at 746.27 as
    # l = 9 (n = 1181, TM; across the whole interval of l = 9, up to l = 10 at 751.39, there
    # is no other root).
    pair = (1181, TM, 0.76957018935726662, 2.1369556890979728, 1.686287704781178, 746.0, 746.35)
    starts += [((pair[0], l) + pair[1:], DPS) for l in (8, 9)]
    # A root at its count's step that is not sharp (linewidth 0.0027, the count stepping up
    # 3.7 linewidths below it): l = 10 at n = 100, TE (l = 9 is the broad 108.29 - 0.71i; the
    # window holds the one real root, order 10 read just below it).
    starts += [((100, 10, TE, 0.7, 1.7, 1.2, 109.6, 109.8), DPS)]
    orders = [case for case, _ in starts]
    with Pool(8) as pool:
        order_rows = pool.starmap(settled_order_case, starts, chunksize=1)
    write("coated_orders.txt", "# n l pol ratio mc ms  x  dx/dmc  dx/dms (Re Im); order = zeros of the radial function + 1\n",
          order_rows)
    print("missing coated orders:", [h for h, r in zip(orders, order_rows) if r is None])


def identity_case(args):
    """A root from a start near it (secant at DPS digits) whose zero count at Re x (read
    1e-12 below it) gives order l, with its index derivatives."""
    n, l, pol, f0, mc, ms, start = args
    mp.mp.dps = DPS
    f0, mc, ms = mp.mpf(f0), mp.mpf(mc), mp.mpf(ms)
    x = mp.findroot(lambda z: coated_F(n, pol, f0, mc, ms, z), mp.mpc(*start), solver="secant")
    if coated_zero_count(n, pol, f0, mc, ms, mp.re(x) * (1 - mp.mpf("1e-12"))) + 1 != l:
        return None
    return coated_row(n, l, pol, f0, mc, ms, x)


def write_identity():
    # Narrow roots (Q 1600 to 5700) at their count's step from the order below, which has a
    # broad root of its own beneath them, each of the order its zero count gives at its own
    # Re x: the count steps up within the root's linewidth below Re x, and read 1 % of an
    # order spacing below the root it gives the order below (ratios 0.49 to 0.70, core 0.3
    # to 0.5 above the shell; from scans of the verified range, where each had failed).
    cases = [(67, 8, TM, 0.58131, 1.50336, 1.21844, ("84.4725", "-0.00744")),
             (50, 10, TE, 0.5, 1.7, 1.2, ("72.51004", "-0.00654")),
             (50, 10, TM, 0.5, 1.7, 1.2, ("73.15675", "-0.00771")),
             (34, 5, TM, 0.53099774016454848, 1.7210963721685311, 1.226611402112973, ("43.57676", "-0.004587")),
             (58, 5, TE, 0.69505172019857764, 1.619025519237435, 1.2020728648665875, ("62.27095", "-0.019105")),
             (53, 8, TE, 0.53053674217039903, 1.6284504843358965, 1.2840095356441741, ("68.16390", "-0.006686")),
             (52, 10, TM, 0.49184403380964581, 1.5430548266910042, 1.2146482795666613, ("76.87273", "-0.011696"))]
    # A broad root (Q 40) whose count steps from 8 to 9 0.014 below Re x, within its
    # linewidth of 0.83: order 9, the count at its own Re x (read at 1 % of the spacing of
    # the order asked for, it had come back for orders 8 and 9 alike).
    cases += [(47, 9, TM, 0.918869, 1.220406, 1.622755, ("67.40397", "-0.83477"))]
    with Pool(8) as pool:
        rows = pool.map(identity_case, cases, chunksize=1)
    write("coated_identity.txt",
          "# n l pol ratio mc ms  x  dx/dmc  dx/dms (Re Im); order = zeros of the radial function + 1\n", rows)
    print("missing identity:", [c for c, r in zip(cases, rows) if r is None])


def main(only_conditions=False):
    OUT.mkdir(parents=True, exist_ok=True)
    rng = random.Random(13)
    rb = []
    for n in [0, 1, 5, 20, 60, 170, 500, 1200, 2000]:
        for zr in sorted({0.5 * n + 0.7, 0.9 * n + 1.3, 1.02 * n + 2.1, 1.3 * n + 3.7, 2.1 * n + 5.3}):
            for zi in [0.0, -1e-9, -3e-3]:
                rb.append((n, zr, zi))
    for n, zr in [(120, 2329.5), (300, 5000.25), (700, 9999.75), (250, 1000.5)]:
        rb += [(n, zr, 0.0), (n, zr, -1.6e-5)]
    hom = []
    for n in [20, 30, 60, 100, 170, 300, 500, 1200, 1500]:
        for pol in (TE, TM):
            for m in [1.2, 1.47, 2.5]:
                orders = [l for l in range(1, 11) if 4 * l <= n]
                for l in sorted(set([orders[0], orders[-1], rng.choice(orders)])):
                    hom.append((n, l, pol, m))
    coat = []
    for n, l, pol, f0, mc, ms in [(52, 1, TE, 0.8, 1.46, 1.40), (56, 2, TM, 0.7, 1.46, 1.40),
                                  (60, 3, TE, 0.9, 1.46, 1.40), (60, 1, TM, 0.75, 1.46, 1.40),
                                  (100, 1, TE, 0.8, 1.47, 1.38), (104, 1, TM, 0.85, 1.47, 1.38),
                                  (80, 1, TM, 0.8, 2.0, 1.5), (80, 2, TM, 0.8, 2.0, 1.5),
                                  (40, 1, TE, 0.3, 1.5, 2.0), (40, 3, TM, 0.5, 2.2, 1.8),
                                  (20, 2, TE, 0.6, 1.2, 1.6), (30, 5, TM, 0.95, 1.6, 1.3),
                                  (150, 2, TE, 0.99, 1.33, 1.45), (200, 1, TM, 0.4, 1.8, 1.4),
                                  (250, 4, TE, 0.7, 1.35, 1.30), (400, 1, TE, 0.9, 1.36, 1.33),
                                  (600, 2, TM, 0.95, 1.33, 1.36)]:
        coat.append((n, l, pol, f0, mc, ms))
    conds = []
    for n, pol, m, x in [(60, TE, 1.4, 45.1), (60, TM, 1.46, 45.9), (170, TE, 1.45, 124.0), (500, TM, 1.5, 367.3),
                         (1200, TE, 1.33, 930.2), (20, TM, 2.5, 9.1), (1500, TM, 1.2, 1335.5)]:
        for xi in [0.0, -1e-7, -0.01]:
            conds.append((0, n, pol, 1.0, m, m, x, xi))
    for n, pol, f0, mc, ms, x in [(60, TE, 0.8, 1.46, 1.40, 47.5), (60, TM, 0.7, 1.46, 1.4, 46.8),
                                  (80, TM, 0.8, 2.0, 1.5, 58.7), (170, TE, 0.3, 1.8, 1.4, 131.1),
                                  (500, TM, 0.9, 1.33, 1.4, 385.6), (1200, TE, 0.95, 1.36, 1.33, 920.3)]:
        for xi in [0.0, -1e-7, -0.01]:
            conds.append((1, n, pol, f0, mc, ms, x, xi))
    with Pool(8) as pool:
        cond_rows = pool.map(condition_case, conds)
        write("conditions.txt",
              "# kind(0 hom,1 coated) n pol ratio mc ms  x  value  d/dx  d/dmc  d/dms (each Re Im)"
              "  and the conditioning |x dq/dx| + |mc dq/dmc| + |ms dq/dms| of each of the four\n", cond_rows)
        if only_conditions:
            return
        rb_rows = pool.map(rb_case, rb)
        write("riccati_bessel.txt", "# n  Re z Im z  psi'/psi  chi'/chi  xi'/xi  psi*xi  psi*chi (each Re Im)\n", rb_rows)
        hom_rows = pool.map(homogeneous_case, hom, chunksize=1)
        write("homogeneous.txt", "# n l pol(0 TE) m  x  dx/dm (Re Im)\n", hom_rows)
        coat_rows = pool.map(coated_case, coat, chunksize=1)
    write("coated.txt", "# n l pol ratio mc ms  x  dx/dmc  dx/dms (Re Im)\n", coat_rows)
    write_orders()
    print("missing homogeneous:", [h for h, r in zip(hom, hom_rows) if r is None])
    print("missing coated:", [h for h, r in zip(coat, coat_rows) if r is None])


if __name__ == "__main__":
    if sys.argv[1:] == ["near_real"]:
        write_near_real()
    elif sys.argv[1:] == ["confined"]:
        write_confined()
    elif sys.argv[1:] == ["orders"]:
        write_orders()
    elif sys.argv[1:] == ["broad"]:
        write_broad()
    elif sys.argv[1:] == ["identity"]:
        write_identity()
    else:
        main(only_conditions=sys.argv[1:] == ["conditions"])
        if not sys.argv[1:]:
            write_near_real()
            write_confined()
            write_broad()
            write_identity()
