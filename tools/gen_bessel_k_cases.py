#!/usr/bin/env python3
"""Reference values for the tests of the K methods (tests/test_complexbessel_k_methods.cpp).

Writes tests/data/bessel_k/{cbknu,cacon,cacai}.txt from mpmath at 40 significant digits:

    python3 tools/gen_bessel_k_cases.py

Every line outside comments ('#') is one case:

    zr zi fnu kode mr n  then n triples  re im kappa

member i being order fnu + i - 1. The value is K(nu, z), times exp(z) when kode = 2. In the
left half plane (cacon, cacai) it is the continuation from zn = -z in the direction mr,
    K(nu, zn exp(i pi mr)) = exp(-i pi mr nu) K(nu, zn) - i pi mr I(nu, zn),
computed from mpmath's K and I in the right half plane (and checked against mpmath's K
on the principal branch off the real axis). kappa = |z f'(z) / f(z)| is the condition number
of the returned function f. Values below 1e-307 in modulus are written as 0 (they underflow).
"""
import os

import mpmath as mp

from mp_bessel import besselk

mp.mp.dps = 40
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "bessel_k")


def k_continued(nu, z, mr):
    zn = -z
    return mp.exp(-1j * mp.pi * mr * nu) * besselk(nu, zn) - 1j * mp.pi * mr * mp.besseli(nu, zn)


def member(nu, z, kode, kfun):
    k0 = kfun(nu, z)
    k1 = kfun(nu + 1, z)
    # K'(nu, z) = -K(nu + 1, z) + (nu / z) K(nu, z), on every branch.
    dlog = (-k1 + nu / z * k0) / k0
    if kode == 2:
        k0 = k0 * mp.exp(z)
        dlog = dlog + 1
    kappa = abs(z * dlog)
    return k0, kappa


def fmt(x):
    return mp.nstr(mp.mpf(x), 17, min_fixed=1, max_fixed=0) if x != 0 else "0"


def write_case(f, z, fnu, kode, mr, n, kfun):
    fields = [fmt(mp.re(z)), fmt(mp.im(z)), repr(float(fnu)), str(kode), str(mr), str(n)]
    for i in range(n):
        v, kappa = member(mp.mpf(float(fnu)) + i, z, kode, kfun)
        if abs(v) < mp.mpf("1e-307"):
            v = mp.mpc(0)
        fields += [fmt(mp.re(v)), fmt(mp.im(v)), fmt(kappa)]
    f.write(" ".join(fields) + "\n")


def on_scale(z, fnu, kode, n, kfun, allow_underflow=False):
    """True when every member lies inside the double range (callers pre-test overflow)."""
    for i in (0, n - 1):
        v = kfun(mp.mpf(float(fnu)) + i, z)
        if kode == 2:
            v = v * mp.exp(z)
        a = abs(v)
        if a > mp.mpf("1e300") or (not allow_underflow and a < mp.mpf("1e-290")):
            return False
    return True


def cz(re, im):
    return mp.mpc(mp.mpf(re), mp.mpf(im))


THIRD = 1.0 / 3.0
TWO_THIRDS = 2.0 / 3.0


def solver_like(side):
    """(zn, fnu) for H(1)(fnu, x + i side eps): zn = -i z lies next to the imaginary axis."""
    for x in (20, 45, 70, 150, 1000, 3000):
        orders = sorted({1.5, 20.5} | {int(f * x) + 0.5 for f in (0.5, 1.0, 1.3) if f * x < 84})
        for eps in (1e-3, 0.5):
            for fnu in orders:
                yield cz(side * eps, -x), fnu


def right_half_plane_cases():
    cases = []  # (z, fnu, kode, n, allow_underflow)
    # Half-odd-integer orders: closed form of order 1/2 and forward recurrence, any |z|.
    for fnu in (0.5, 1.5, 2.5, 10.5, 40.5, 84.5):
        for z in (cz(0.01, 0), cz(0.3, 0.4), cz(1.5, -1.2), cz(0, 2), cz(0.1, -1.9), cz(5, 0.1),
                  cz(30, 20), cz(100, -3), cz(0, -250), cz(1000, 1), cz(3, 3000)):
            for n in (1, 2, 5):
                for kode in (1, 2):
                    cases.append((z, fnu, kode, n, False))
    # Series for |z| <= 2, including orders whose fraction needs the cc expansion.
    for fnu in (0.0, 1e-17, 1e-10, 0.1, 0.3, THIRD, 0.45, TWO_THIRDS, 0.55, 1.0, 2.0, 5.3, 12.0,
                30.7, 60.2, 85.0):
        for z in (cz(0.001, 0), cz(0.05, 0.02), cz(0.5, 0), cz(0.7, -0.7), cz(0, 1.2),
                  cz(1.9, 0.5), cz(0.3, -1.95), cz(2, 0)):
            for n in (1, 2, 4):
                for kode in (1, 2):
                    cases.append((z, fnu, kode, n, False))
    # Miller algorithm: closed-form index estimate below r2 = 28.67, index search above.
    for fnu in (0.0, 0.3, THIRD, TWO_THIRDS, 1.0, 7.7, 40.2, 85.0):
        for z in (cz(2.5, 0), cz(3, -2), cz(10, 0), cz(0.5, 10), cz(6, 8), cz(20, -15), cz(28, 0),
                  cz(30, 0), cz(18, 24), cz(0, 29), cz(100, -50), cz(500, 100), cz(0, -1000),
                  cz(5000, 5000), cz(30000, 0)):
            for n in (1, 2, 5):
                for kode in (1, 2):
                    cases.append((z, fnu, kode, n, False))
    # The resonance solvers' Hankel functions of the first kind: K of zn = -i z for z just
    # above the real axis, at half-odd-integer orders around |z|.
    for z, fnu in solver_like(1):
        for n in (2, 5):
            cases.append((z, fnu, 1, n, False))
    # kode = 1 beyond alim: exp(z) is kept in the values and removed member by member;
    # the low members underflow.
    for fnu in (0.0, 0.3, 0.5):
        for z in (cz(700, 0), cz(700, 200), cz(720, -50), cz(690, 10)):
            for n in (1, 2, 3, 80):
                cases.append((z, fnu, 1, n, True))
    # ... and a sequence long enough for the members after the zeros to climb a scaling level.
    cases.append((cz(700, 0), 0.3, 1, 300, True))
    return cases


def continuation_cases():
    cases = []  # (z, fnu, kode, mr, n)
    zs = [cz(-0.5, 0.2), cz(-1.5, -1), cz(-10, 5), cz(-25, -2), cz(-40, 1), cz(-100, -30),
          cz(-1e-3, 30), cz(-0.2, -15)]
    for fnu in (0.0, 0.3, THIRD, 0.5, 2.5, 10.5, 30.2, 85.0):
        for z in zs:
            mr = -1 if mp.im(z) < 0 else 1
            for n in (1, 2, 5):
                for kode in (1, 2):
                    cases.append((z, fnu, kode, mr, n))
        # The negative real axis: +0 and -0 are the upper side (the callers' test Im z < 0),
        # mr = -1 the lower side.
        for mr in (1, -1):
            for n in (1, 3):
                for kode in (1, 2):
                    cases.append((cz(-3, 0), fnu, kode, mr, n))
    # The resonance solvers' Hankel functions just below the real axis (mr = -1 from cbesh).
    for z, fnu in solver_like(-1):
        for n in (2, 5):
            cases.append((z, fnu, 1, -1, n))
    # kode = 2 far left: the K term's factor exp(-2 zn) underflows and the term is dropped.
    for fnu in (0.0, 0.5, 10.5):
        for z in (cz(-400, 5), cz(-500, 0.5)):
            for n in (1, 5):
                cases.append((z, fnu, 2, 1, n))
    return cases


def airy_continuation_cases():
    cases = []
    for fnu in (THIRD, TWO_THIRDS):
        for z in (cz(-0.7, 0.1), cz(-1.2, -1.5), cz(-2.5, 0), cz(-3, 0.5), cz(-8, -6), cz(-30, 4)):
            mr = -1 if mp.im(z) < 0 else 1
            for kode in (1, 2):
                cases.append((z, fnu, kode, mr, 1))
    return cases


def main():
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, "cbknu.txt"), "w") as f:
        f.write("# K(nu, z) for Re z >= 0 (times exp(z) when kode = 2); see tools/gen_bessel_k_cases.py\n")
        for z, fnu, kode, n, allow_underflow in right_half_plane_cases():
            if on_scale(z, fnu, kode, n, besselk, allow_underflow):
                write_case(f, z, fnu, kode, 0, n, besselk)
    for name, cases in (("cacon", continuation_cases()), ("cacai", airy_continuation_cases())):
        with open(os.path.join(OUT, name + ".txt"), "w") as f:
            f.write("# K(nu, z) for Re z < 0 by continuation in direction mr (times exp(z) when kode = 2);"
                    " see tools/gen_bessel_k_cases.py\n")
            for z, fnu, kode, mr, n in cases:
                kfun = lambda nu, zz, mr=mr: k_continued(nu, zz, mr)
                if mp.im(z) != 0:
                    principal = besselk(mp.mpf(fnu), z)
                    assert abs(kfun(mp.mpf(fnu), z) - principal) <= mp.mpf("1e-30") * abs(principal)
                if on_scale(z, fnu, kode, n, kfun):
                    write_case(f, z, fnu, kode, mr, n, kfun)


if __name__ == "__main__":
    main()
