#!/usr/bin/env python3
"""Reference values of the distributions the verdict's tests use, from mpmath at 40 digits.

Writes tests/data/statistics/distributions.csv, one row per case:
    kind,a,b,x,value
kind gamma_p:   value = P(a, x), the regularized lower incomplete gamma function (mp.gammainc
                with regularized=True), b unused;
kind beta:      value = I_x(a, b), the regularized incomplete beta function (mp.betainc);
kind chi2_q:    value = the chi-square quantile of probability x for a degrees of freedom,
                solved from P(a/2, q/2) = x by mp.findroot;
kind t_q:       value = the t > 0 with P(|T| > t) = x for a degrees of freedom, solved from
                I_(a/(a+t^2))(a/2, 1/2) = x by mp.findroot.

    python3 tools/gen_statistics_refs.py
"""
from pathlib import Path

import mpmath as mp

mp.mp.dps = 40
OUTPUT = Path(__file__).resolve().parent.parent / "tests" / "data" / "statistics" / "distributions.csv"


def chi2_quantile(p, k):
    f = lambda q: mp.gammainc(k / 2, 0, q / 2, regularized=True) - p  # noqa: E731
    start = k * (1 - 2 / (9 * k) + mp.sqrt(2) * mp.erfinv(2 * p - 1) * mp.sqrt(2 / (9 * k))) ** 3
    return mp.findroot(f, max(start, mp.mpf("0.01")), solver="anderson" if p < 0.05 else "secant")


def t_quantile(tail, nu):
    f = lambda t: mp.betainc(nu / 2, mp.mpf(1) / 2, 0, nu / (nu + t * t), regularized=True) - tail  # noqa: E731
    lo, hi = mp.mpf(0), mp.mpf(1)
    while f(hi) > 0:
        lo, hi = hi, 2 * hi
    return mp.findroot(f, (lo, hi), solver="bisect" if nu < 2 else "anderson")


def main():
    rows = []
    for a in ["0.5", "1", "2.5", "7", "30", "150"]:
        for x in ["0.001", "0.3", "1", "4.5", "20", "120", "400"]:
            value = mp.gammainc(mp.mpf(a), 0, mp.mpf(x), regularized=True)
            rows.append(("gamma_p", a, "", x, value))
    for a, b in [("0.5", "0.5"), ("1", "0.5"), ("2", "0.5"), ("10", "0.5"), ("3.5", "7"), ("40", "0.5")]:
        for x in ["0.0001", "0.05", "0.3", "0.5", "0.8", "0.999"]:
            value = mp.betainc(mp.mpf(a), mp.mpf(b), 0, mp.mpf(x), regularized=True)
            rows.append(("beta", a, b, x, value))
    for k in ["1", "2", "3", "5", "11", "30", "57", "200"]:
        for p in ["0.5", "0.9", "0.99", "0.999", "0.99995"]:
            rows.append(("chi2_q", k, "", p, chi2_quantile(mp.mpf(p), mp.mpf(k))))
    for nu in ["1", "2", "4", "9", "30", "120"]:
        for tail in ["0.3", "0.05", "0.002", "0.0001", "0.00002"]:
            rows.append(("t_q", nu, "", tail, t_quantile(mp.mpf(tail), mp.mpf(nu))))
    OUTPUT.parent.mkdir(parents=True, exist_ok=True)
    with open(OUTPUT, "w") as f:
        f.write("kind,a,b,x,value\n")
        for kind, a, b, x, value in rows:
            f.write("%s,%s,%s,%s,%s\n" % (kind, a, b, x, mp.nstr(value, 20, min_fixed=-1, max_fixed=-1)))


if __name__ == "__main__":
    main()
