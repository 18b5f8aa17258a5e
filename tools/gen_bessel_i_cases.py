#!/usr/bin/env python3
"""Write tests/data/bessel_i/reference_values.txt: mpmath values for the edge-case and
method-path tests of the complex Bessel entry points and I methods.

Run from the repository root:  python3 tools/gen_bessel_i_cases.py

Needs mpmath (50 significant digits). Each case is one block:
  case NAME KIND ZR ZI FNU KODE N
  RE IM KAPPA          (N lines, member i at order FNU + i - 1)
KIND is i, j, k, y, h1 (Bessel and Hankel functions) or ai, aid (Airy Ai and Ai').
With KODE = 2 the value carries the entry's scaling factor. KAPPA = |z g'(z) / g(z)| is
the condition number with respect to z of the member g the case returns: the function,
or for KODE = 2 the function times its scaling factor (mp_bessel.scaled_kappa, which
takes the factor's own sensitivity into account); the tests scale their tolerance by
max(1, KAPPA). Lines "gamln X VALUE" hold ln Gamma(X). Values are written with 17 significant digits; a value below the
double range is written as 0.
"""
import pathlib

import mpmath

from mp_bessel import besselk, scaled_kappa

mpmath.mp.dps = 50

OUTPUT = pathlib.Path(__file__).resolve().parent.parent / "tests" / "data" / "bessel_i" / "reference_values.txt"

# name, kind, z, fnu, kode, n
CASES = [
    # I methods reached through cbesi.
    ("series_underflow", "i", 0.001, 60.0, 1, 10),
    ("series_small_z", "i", mpmath.mpc(1.0, 0.5), 0.3, 1, 4),
    ("asymptotic_real", "i", 30.0, 0.5, 1, 2),
    ("asymptotic_complex", "i", mpmath.mpc(40.0, 30.0), 0.5, 2, 3),
    ("asymptotic_scaled_overflow", "i", mpmath.mpc(710.0, 3.0), 0.5, 2, 3),
    ("wronskian", "i", 30.0, 10.5, 1, 2),
    ("wronskian_complex", "i", mpmath.mpc(25.0, -8.0), 3.2, 2, 4),
    ("miller", "i", 10.0, 10.5, 1, 2),
    ("miller_low_order", "i", mpmath.mpc(15.0, 1.0), 0.2, 1, 1),
    ("miller_complex", "i", mpmath.mpc(5.0, 5.0), 1.3, 1, 6),
    ("left_half_plane_upper", "i", mpmath.mpc(-5.0, 2.0), 2.5, 1, 4),
    ("left_half_plane_lower", "i", mpmath.mpc(-5.0, -2.0), 2.5, 1, 4),
    # J by rotation, around the solvers' half-odd orders and near-real arguments.
    ("j_asymptotic", "j", mpmath.mpc(30.0, 0.001), 0.5, 1, 2),
    ("j_miller_lower", "j", mpmath.mpc(10.0, -0.0005), 10.5, 1, 5),
    ("j_series", "j", 1.5, 3.5, 1, 5),
    ("j_wronskian", "j", mpmath.mpc(50.0, 0.0003), 20.5, 1, 5),
    ("j_large_argument", "j", 40000.0, 0.5, 1, 2),
    # Y, K, H reductions.
    ("y_upper", "y", mpmath.mpc(20.0, 0.001), 10.5, 1, 2),
    ("y_lower_scaled", "y", mpmath.mpc(3.0, -2.0), 0.7, 2, 3),
    ("y_scaled_far_from_axis", "y", mpmath.mpc(1.0, 400.0), 0.5, 2, 2),
    ("k_right", "k", mpmath.mpc(2.0, 1.0), 1.5, 1, 3),
    ("k_left", "k", mpmath.mpc(-3.0, 1.0), 0.3, 1, 2),
    ("h1_upper", "h1", mpmath.mpc(20.0, 0.001), 10.5, 1, 2),
    ("h1_lower", "h1", mpmath.mpc(35.0, -0.001), 30.5, 1, 2),
    # Airy function: power series, right case, left case.
    ("ai_series", "ai", mpmath.mpc(0.5, 0.5), 0.0, 1, 1),
    ("aid_series_scaled", "aid", mpmath.mpc(-0.3, 0.8), 0.0, 2, 1),
    ("ai_right", "ai", mpmath.mpc(3.0, 1.0), 0.0, 1, 1),
    ("aid_left", "aid", mpmath.mpc(-4.0, 0.5), 0.0, 1, 1),
    # Orders on both sides of fnul = 85.92...: K and H change method there.
    ("k_below_fnul", "k", mpmath.mpc(60.0, 20.0), 85.5, 1, 2),
    ("k_above_fnul", "k", mpmath.mpc(60.0, 20.0), 86.0, 1, 2),
    ("h1_below_fnul", "h1", mpmath.mpc(120.0, 0.001), 85.5, 1, 2),
    ("h1_above_fnul", "h1", mpmath.mpc(120.0, 0.001), 86.0, 1, 2),
]

GAMLN_POINTS = [0.5, 0.001, 1.5, 2.5, 6.75, 7.25, 30.5, 100.5, 101.0, 150.25, 1.0e5]


def bessel(kind, nu, z):
    return {
        "i": mpmath.besseli,
        "j": mpmath.besselj,
        "k": besselk,
        "y": mpmath.bessely,
        "h1": mpmath.hankel1,
    }[kind](nu, z)


def derivative(kind, nu, z):
    f = bessel(kind, nu, z)
    upper = bessel(kind, nu + 1, z)
    if kind == "i":
        return upper + nu / z * f
    return -upper + nu / z * f  # J, Y, H and K share this form


def scale(kind, z, kode):
    if kode == 1:
        return mpmath.mpf(1)
    return {
        "i": mpmath.exp(-abs(mpmath.re(z))),
        "j": mpmath.exp(-abs(mpmath.im(z))),
        "y": mpmath.exp(-abs(mpmath.im(z))),
        "k": mpmath.exp(z),
        "h1": mpmath.exp(-1j * z),
        "ai": mpmath.exp(mpmath.mpf(2) / 3 * z * mpmath.sqrt(z)),
        "aid": mpmath.exp(mpmath.mpf(2) / 3 * z * mpmath.sqrt(z)),
    }[kind]


def members(kind, z, fnu, n, kode):
    """(value, kappa) for each member; kappa that of the scaled member for kode 2."""
    if kind == "ai":
        f, df = mpmath.airyai(z), mpmath.airyai(z, 1)
        return [(f, scaled_kappa(kind, z, df / f, kode))]
    if kind == "aid":
        f = mpmath.airyai(z, 1)
        return [(f, scaled_kappa(kind, z, z * mpmath.airyai(z) / f, kode))]
    result = []
    for i in range(n):
        nu = mpmath.mpf(fnu) + i
        f = bessel(kind, nu, z)
        result.append((f, scaled_kappa(kind, z, derivative(kind, nu, z) / f, kode)))
    return result


def number(x):
    value = float(x)
    return "%.17g" % value


def main():
    lines = ["# Generated by tools/gen_bessel_i_cases.py (python3 tools/gen_bessel_i_cases.py); do not edit."]
    for name, kind, z, fnu, kode, n in CASES:
        z = mpmath.mpc(z)
        lines.append("case %s %s %s %s %s %d %d" % (name, kind, number(z.real), number(z.imag), number(fnu), kode, n))
        factor = scale(kind, z, kode)
        for value, kappa in members(kind, z, fnu, n, kode):
            v = value * factor
            lines.append("%s %s %s" % (number(mpmath.re(v)), number(mpmath.im(v)), number(kappa)))
    for x in GAMLN_POINTS:
        lines.append("gamln %s %s" % (number(x), number(mpmath.loggamma(mpmath.mpf(x)))))
    OUTPUT.write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
