#!/usr/bin/env python3
"""Generate the coefficient tables of the uniform asymptotic expansions for large order.

Run from the repository root:

    python3 tools/gen_uniform_tables.py

It writes src/complexbessel/uniform_tables.cpp. To check the committed tables, run it
and confirm that `git diff src/complexbessel/uniform_tables.cpp` is empty. The script
also asserts the internal consistency described below and stops if any check fails.

Every table is built from its defining rule in exact rational arithmetic (fractions);
the only irrational factors are 2^(1/3) and 2^(-2/3), applied with mpmath at 60 digits.
Each value is rounded once, correctly, to the nearest double, and written with 17
significant digits, which reproduces that double exactly.

Tables (p is the Debye variable, W = w^2 = 1 - z^2 the variable about the turning
point z = 1, with z the argument divided by the order):

debye_c (120)
    Debye polynomials u_0 = 1,
        u_(k+1)(p) = 1/2 p^2 (1 - p^2) u_k'(p) + 1/8 int_0^p (1 - 5 t^2) u_k(t) dt,
    written u_k(p) = p^k P_k(p^2); for k = 0..14 in turn the k + 1 coefficients of P_k,
    highest power first.

uniform_ar, uniform_br (14 each)
    lambda_s = (2s+1)(2s+3)...(6s-1) / (s! 144^s),  mu_s = -(6s+1)/(6s-1) lambda_s,
    s = 0..13 (lambda_0 = mu_0 = 1).

uniform_gama (30)
    Olver's zeta, (2/3) zeta^(3/2) = atanh(w) - w = w^3 h(W)/3 with
    h(W) = sum_j 3 W^j / (2j + 3), so zeta = 2^(-2/3) W h(W)^(2/3);
    gama(k) is the coefficient of W^k, k = 1..30.

uniform_alfa (6 blocks of 30), uniform_beta (7 blocks of 30)
    The coefficient functions of the Airy-type expansion
        J_nu(nu z) ~ phi (Ai(nu^(2/3) zeta) sum_s A_s / nu^(2s)
                          + Ai'(nu^(2/3) zeta) nu^(-4/3) sum_s B_s / nu^(2s)),
    (NIST DLMF 10.20.10 with lambda_j = (3/2)^j u_j, mu_j = (3/2)^j v_j there)
        A_s = sum_(j=0..2s)   mu_j     zeta^(-3j/2) u_(2s-j)(1/w),
        B_s = -zeta^(-1/2) sum_(j=0..2s+1) lambda_j zeta^(-3j/2) u_(2s+1-j)(1/w).
    With zeta^(3/2) = w^3 h / 2, zeta^(-1/2) = 2^(1/3) h^(-1/3) / w and
    u_n(1/w) = w^(-n) P_n(1/W), every term is a Laurent series in W:
        A_s = sum_j mu_j 2^j h^(-j) W^(-s-j) P_(2s-j)(1/W),
        B_s = -2^(1/3) h^(-1/3) sum_j lambda_j 2^j h^(-j) W^(-s-1-j) P_(2s+1-j)(1/W).
    The negative powers of W cancel exactly (asserted); block s of alfa holds the
    coefficients of W^0..W^29 of A_s (s = 1..6), block s + 1 of beta those of B_s
    (s = 0..6).
"""

from fractions import Fraction
from decimal import Decimal
from pathlib import Path

import mpmath

mpmath.mp.dps = 60

DEBYE_ORDERS = 15      # u_0 .. u_14
LAMBDA_COUNT = 14      # lambda_0 .. lambda_13
SERIES_TERMS = 30      # coefficients per series
A_BLOCKS = 6           # A_1 .. A_6
B_BLOCKS = 7           # B_0 .. B_6

OUTPUT = Path(__file__).resolve().parent.parent / "src" / "complexbessel" / "uniform_tables.cpp"


# ---- polynomials in p: lists of Fractions, index = power ---------------------------

def poly_mul(a, b):
    out = [Fraction(0)] * (len(a) + len(b) - 1)
    for i, x in enumerate(a):
        if x:
            for j, y in enumerate(b):
                out[i + j] += x * y
    return out


def poly_add(a, b):
    out = [Fraction(0)] * max(len(a), len(b))
    for i, x in enumerate(a):
        out[i] += x
    for i, y in enumerate(b):
        out[i] += y
    return out


def poly_derivative(a):
    return [i * a[i] for i in range(1, len(a))] or [Fraction(0)]


def poly_integral(a):
    return [Fraction(0)] + [a[i] / (i + 1) for i in range(len(a))]


def debye_polynomials():
    """u_0 .. u_14 as coefficient lists in p."""
    u = [[Fraction(1)]]
    half_p2_one_minus_p2 = [Fraction(0), Fraction(0), Fraction(1, 2), Fraction(0), Fraction(-1, 2)]
    one_minus_5t2 = [Fraction(1), Fraction(0), Fraction(-5)]
    for _ in range(DEBYE_ORDERS - 1):
        uk = u[-1]
        first = poly_mul(half_p2_one_minus_p2, poly_derivative(uk))
        second = [x / 8 for x in poly_integral(poly_mul(one_minus_5t2, uk))]
        u.append(poly_add(first, second))
    return u


def debye_p_coefficients(u):
    """P_k with u_k(p) = p^k P_k(p^2): coefficient lists in p^2, index = power."""
    result = []
    for k, uk in enumerate(u):
        uk = uk + [Fraction(0)] * (3 * k + 1 - len(uk))
        for i, x in enumerate(uk):
            # u_k holds only the powers p^k, p^(k+2), ..., p^(3k).
            assert x == 0 or (i >= k and (i - k) % 2 == 0 and i <= 3 * k), (k, i)
        result.append([uk[k + 2 * m] for m in range(k + 1)])
    return result


def lambdas_and_mus():
    lam, mu = [Fraction(1)], [Fraction(1)]
    for s in range(1, LAMBDA_COUNT):
        num = 1
        for f in range(2 * s + 1, 6 * s, 2):
            num *= f
        fact = 1
        for f in range(2, s + 1):
            fact *= f
        ls = Fraction(num, fact * 144 ** s)
        lam.append(ls)
        mu.append(-Fraction(6 * s + 1, 6 * s - 1) * ls)
    return lam, mu


# ---- power series in W: lists of Fractions, index = power, fixed length ------------

def series_mul(a, b, n):
    out = [Fraction(0)] * n
    for i in range(min(len(a), n)):
        if a[i]:
            for j in range(min(len(b), n - i)):
                out[i + j] += a[i] * b[j]
    return out


def series_power(g, alpha, n):
    """g^alpha for g(0) = 1, from f' g = alpha g' f."""
    assert g[0] == 1
    f = [Fraction(1)] + [Fraction(0)] * (n - 1)
    for m in range(1, n):
        acc = Fraction(0)
        for k in range(1, min(m, len(g) - 1) + 1):
            acc += ((alpha + 1) * k - m) * g[k] * f[m - k]
        f[m] = acc / m
    return f


def laurent_sum(terms, lowest, n):
    """Sum of the terms series * W^shift, given as (shift, series) pairs:
    the coefficients of W^lowest .. W^(n-1)."""
    out = [Fraction(0)] * (n - lowest)
    for shift, series in terms:
        for i, x in enumerate(series):
            power = i + shift
            if lowest <= power < n:
                out[power - lowest] += x
    return out


def airy_coefficient_series(P, lam, mu):
    """Rational parts of A_1..A_6 and B_0..B_6 (B without its factor -2^(1/3))."""
    max_pole = 3 * A_BLOCKS + 2
    n = SERIES_TERMS + max_pole + 1
    h = [Fraction(3, 2 * j + 3) for j in range(n)]
    h_inverse = series_power(h, Fraction(-1), n)
    h_inverse_cube_root = series_power(h, Fraction(-1, 3), n)
    h_inverse_powers = [[Fraction(1)] + [Fraction(0)] * (n - 1)]
    for _ in range(2 * B_BLOCKS + 1):
        h_inverse_powers.append(series_mul(h_inverse_powers[-1], h_inverse, n))

    def coefficient(s, weights, first_shift, degree_base, prefactor):
        terms = []
        for j in range(degree_base + 1):
            m = degree_base - j                       # u_m(1/w) = w^-m P_m(1/W)
            series = [x * weights[j] * 2 ** j for x in series_mul(prefactor, h_inverse_powers[j], n)]
            for i, pc in enumerate(P[m]):             # P_m(1/W) = sum pc W^-i
                terms.append((-(first_shift + j) - i, [pc * x for x in series]))
        lowest = -(first_shift + degree_base)
        total = laurent_sum(terms, lowest, SERIES_TERMS)
        poles, regular = total[:-SERIES_TERMS], total[-SERIES_TERMS:]
        assert all(x == 0 for x in poles), f"uncancelled pole in block {s}"
        return regular

    one = [Fraction(1)] + [Fraction(0)] * (n - 1)
    a_series = [coefficient(s, mu, s, 2 * s, one) for s in range(1, A_BLOCKS + 1)]
    b_series = [coefficient(s, lam, s + 1, 2 * s + 1, h_inverse_cube_root) for s in range(B_BLOCKS)]
    gama_series = series_power(h, Fraction(2, 3), SERIES_TERMS)   # gama(k) = 2^(-2/3) * [k-1]
    return a_series, b_series, gama_series


# ---- rounding and output ------------------------------------------------------------

def to_double(rational, irrational=None):
    """The double nearest to rational * irrational (irrational an mpf or None)."""
    if irrational is None:
        return float(rational)
    value = mpmath.mpf(rational.numerator) / rational.denominator * irrational
    return float(Fraction(Decimal(mpmath.nstr(value, 45, strip_zeros=False))))


def literal(x):
    return f"{x:.16e}"


def table_text(name, values, comment):
    lines = [f"// {comment}", f"const double {name}[{len(values)}] = {{"]
    for i in range(0, len(values), 3):
        lines.append("    " + ", ".join(literal(v) for v in values[i:i + 3]) + ",")
    lines.append("};")
    return "\n".join(lines)


def main():
    u = debye_polynomials()
    P = debye_p_coefficients(u)
    lam, mu = lambdas_and_mus()
    a_series, b_series, gama_series = airy_coefficient_series(P, lam, mu)

    cube_root_2 = mpmath.cbrt(2)
    c = [to_double(x) for k in range(DEBYE_ORDERS) for x in reversed(P[k])]
    ar = [to_double(x) for x in lam]
    br = [to_double(x) for x in mu]
    gama = [to_double(x, 1 / cube_root_2 ** 2) for x in gama_series]
    alfa = [to_double(x) for block in a_series for x in block]
    beta = [to_double(-x, cube_root_2) for block in b_series for x in block]

    # Known closed values of the expansions.
    assert P[1] == [Fraction(1, 8), Fraction(-5, 24)]
    assert lam[1] == Fraction(15, 144) and mu[1] == Fraction(-21, 144)
    assert a_series[0][0] == Fraction(-1, 225)                 # A_1(0)
    assert b_series[0][0] == Fraction(-1, 70)                  # B_0(0) = 2^(1/3)/70
    assert len(c) == 120 and len(alfa) == 180 and len(beta) == 210 and len(gama) == 30

    text = "\n".join([
        "// Generated by tools/gen_uniform_tables.py (run: python3 tools/gen_uniform_tables.py);",
        "// do not edit. Coefficients of the uniform asymptotic expansions for large order,",
        "// from their defining rules in exact arithmetic, each the nearest double.",
        '#include "tables.hpp"',
        "",
        "namespace complexbessel::detail {",
        "",
        table_text("debye_c", c,
                   "Debye polynomials u_k(p) = p^k P_k(p^2), k = 0..14: coefficients of P_k, highest first."),
        "",
        table_text("uniform_ar", ar, "lambda_s, s = 0..13."),
        "",
        table_text("uniform_br", br, "mu_s = -(6s+1)/(6s-1) lambda_s, s = 0..13."),
        "",
        table_text("uniform_gama", gama, "zeta = sum_k gama(k) (w^2)^k, k = 1..30."),
        "",
        table_text("uniform_alfa", alfa,
                   "A_s(zeta), s = 1..6: blocks of 30 coefficients in w^2, constant term first."),
        "",
        table_text("uniform_beta", beta,
                   "B_s(zeta), s = 0..6: blocks of 30 coefficients in w^2, constant term first."),
        "",
        "}  // namespace complexbessel::detail",
        "",
    ])
    OUTPUT.write_text(text)
    print(f"wrote {OUTPUT}")


if __name__ == "__main__":
    main()
