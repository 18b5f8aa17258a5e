"""mpmath values of K(nu, w) that the reference generators share.

mpmath's besselk goes wrong for some large orders at any precision, so every generator
takes K from here rather than from besselk directly."""

import math

import mpmath as mp


def k_right(nu, w):
    """K(nu, w) for Re w >= 0. mpmath's besselk goes wrong for some large orders
    (K(295.67, 206.68) comes out as 7.3e6 instead of 3.4e-10, at any precision, where
    quadrature of the integral of exp(-w cosh t) cosh(nu t) gives 3.4e-10). So up to
    Re w = 400 K is taken from (pi/2) i^(nu+1) (J + iY)(nu, iw), evaluated with enough
    extra digits for the cancellation of J and Y, which grow like exp(Re w); beyond
    that from besselk, whose asymptotic series is reliable there."""
    if mp.re(w) > 400:
        return mp.besselk(nu, w)
    with mp.workdps(mp.mp.dps + int(2 * mp.re(w) / math.log(10)) + 10):
        iw = 1j * w
        k = mp.pi / 2 * mp.exp(1j * mp.pi * (nu + 1) / 2) * (mp.besselj(nu, iw) + 1j * mp.bessely(nu, iw))
    # K of a real argument is real: the imaginary part is what the cancellation left over.
    return +mp.re(k) if mp.im(w) == 0 else +k


def k_fn(nu, w):
    """K(nu, w) on the principal branch; left of the imaginary axis by continuation
    from -w, which also gives the pair size |K(-w)| + pi|I(-w)|."""
    if mp.re(w) >= 0:
        return k_right(nu, w), None
    z = -w
    kz, iz = k_right(nu, z), mp.besseli(nu, z)
    s = 1 if mp.im(w) >= 0 else -1
    return mp.exp(-s * 1j * mp.pi * nu) * kz - s * 1j * mp.pi * iz, abs(kz) + mp.pi * abs(iz)


def besselk(nu, w):
    """K(nu, w) on the principal branch, in place of mpmath's besselk."""
    return k_fn(nu, w)[0]


def scaled_kappa(function, z, logd, kode):
    """Conditioning of the function a test compares with: |z g'/g| for g = f (kode 1) or
    for g = f times the entry's scaling factor (kode 2), given logd = f'/f.

    function is i, j, y, k, h1, h2, ai or aid. The factors exp(-|Re z|) (I) and
    exp(-|Im z|) (J, Y) are not analytic; for them it is the worst case over the direction
    of a perturbation of z, |z| (|logd + a| + 1/2) with a the analytic part of the
    factor's logarithmic derivative (the same measure as tools/gen_bessel_refs.py).
    Without the factor's own sensitivity (about |z|) kappa of a scaled function would be
    that of the unscaled one, which for |z| >> order can be |z| times too large."""
    if kode == 1:
        return abs(z * logd)
    if function in ("j", "y"):
        s = 1 if mp.im(z) >= 0 else -1
        return abs(z) * (abs(logd + s * 0.5j) + mp.mpf(0.5))
    if function == "i":
        s = 1 if mp.re(z) >= 0 else -1
        return abs(z) * (abs(logd - s * mp.mpf(0.5)) + mp.mpf(0.5))
    if function == "k":
        return abs(z * (logd + 1))
    if function == "h1":
        return abs(z * (logd - 1j))
    if function == "h2":
        return abs(z * (logd + 1j))
    return abs(z * (logd + mp.sqrt(z)))  # Ai, Ai': exp(2/3 z^(3/2))
