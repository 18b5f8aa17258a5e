"""mpmath pieces of the Mie resonance generators: the Airy zeros that index the mode
orders, the large-order start value of a homogeneous-sphere resonance and the
extrapolation that continues a root along an index path."""

import functools

import mpmath as mp

TE, TM = 0, 1


@functools.lru_cache(maxsize=None)
def airy_zero(l):
    """|a_l|, the l-th zero of Ai taken positive (DLMF 9.9), at the working precision of
    the first call."""
    return -mp.airyaizero(l)


def asymptotic_start(n, l, ptype, m):
    """Resonance estimate to the term in nu^(-2/3) (Lam, Leung and Young, J. Opt. Soc. Am. B
    9, 1585 (1992)), nu = n + 1/2, relative index m; TE: P = m, TM: P = 1/m."""
    nu = n + mp.mpf(1) / 2
    alpha = airy_zero(l)
    pol = m if ptype == TE else 1 / m
    c = mp.cbrt(2)
    mx = (nu + alpha * mp.cbrt(nu) / c - pol / mp.sqrt(m**2 - 1)
          + 3 * alpha**2 / (10 * c**2 * mp.cbrt(nu))
          - pol * (m**2 - 2 * pol**2 / 3) * alpha / (c * mp.cbrt(nu)**2 * (m**2 - 1)**1.5))
    return mx / m


def extrapolate(points, target):
    """Lagrange extrapolation to target of the roots (index, root) at the last (up to) three
    indices of a path."""
    points = points[-3:]
    total = 0
    for i, (si, vi) in enumerate(points):
        weight = 1
        for j, (sj, _) in enumerate(points):
            if j != i:
                weight *= (target - sj) / (si - sj)
        total += weight * vi
    return total
