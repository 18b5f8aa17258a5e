#!/usr/bin/env python3
"""Reference values for the tests of the uniform large-order expansions.

Run from the repository root:

    python3 tools/gen_uniform_cases.py

It writes three files under tests/data/bessel_uniform/, computed with mpmath; every
Bessel value is evaluated at rising precision until two evaluations agree to 30 digits.
Arguments are taken as the exact doubles that the tests pass in.

debye_form.txt
    fnu, zr: ln I(fnu, zr), ln K(fnu, zr) (complex, principal imaginary part) and the
    condition numbers |z f'(z)/f(z)| of I and K. The Debye-form parameters must give
    I = phi exp(zeta2 - zeta1) sum and K = phi exp(zeta1 - zeta2) sum.

airy_form.txt
    fnu, z (closed fourth quadrant): the exact parameters of the Airy form
        phi = (4 zeta / w2)^(1/4) fnu^(-1/3), arg = fnu^(2/3) zeta,
        zeta1 = fnu ln((1 + w)/zb), zeta2 = fnu w   (zb = z/fnu, w2 = 1 - zb^2, w = sqrt(w2)),
    with (2/3) zeta^(3/2) = ln((1 + w)/zb) - w, and the sums asum, bsum defined by Olver's
    expansions of the Hankel functions (NIST DLMF 10.20.6):
        H1(fnu, z) = 2 e^(-i pi/3) phi (Ai(e^(2 pi i/3) arg) asum + e^(2 pi i/3) Ai'(..) bsum),
        H2(fnu, z) = 2 e^(+i pi/3) phi (Ai(e^(-2 pi i/3) arg) asum + e^(-2 pi i/3) Ai'(..) bsum),
    solved for asum and bsum from H1 and H2. The expansions truncate after A_6 and B_6, an
    error of order fnu^-14, far below double precision for fnu >= 86. The last column is
    kappa_zeta = |z zeta'(z)/zeta| = |w| / |zeta|^(3/2), the conditioning of zeta (and of arg).
    Rows tagged "join" lie at |w2| = 0.25 (1 -+ 1e-12), on both sides of the place where
    the power series in w2 hands over to the closed form.

overflow_test.txt
    Cases of the over/underflow pre-test: z, fnu, kode, ikflg, n and the expected nuf,
    decided from ln|f| of the exact (scaled) function values against elim; each case is
    chosen so that every member it decides lies at least 5 away from the thresholds,
    where the leading-term estimate and the exact value cannot disagree.
"""

from pathlib import Path

import mpmath
from mpmath import mp, mpf, mpc

from mp_bessel import besselk

OUT = Path(__file__).resolve().parent.parent / "tests" / "data" / "bessel_uniform"
ELIM = 700.9217936944459
MARGIN = 5


def stable(f, *args):
    """f(*args) at rising precision until two nonzero values agree to 30 digits."""
    previous = None
    dps = 40
    while True:
        with mp.workdps(dps):
            value = f(*args)
        # A zero is the total cancellation of a low precision, never an answer here.
        if previous is not None and value != 0 and abs(value - previous) <= mpf(10) ** -30 * abs(value):
            return value
        previous = value
        dps *= 2
        if dps > 2000:
            raise RuntimeError(f"no convergence for {f.__name__}{args}")


def fmt(x):
    return f"{float(x):.17g}"


def cfmt(z):
    """Real and imaginary part; a part below 1e-30 of the modulus is rounding noise of
    an exactly real or imaginary value and is written as 0."""
    z = mpc(z)
    if abs(z.imag) < mpf(10) ** -30 * abs(z):
        z = mpc(z.real, 0)
    if abs(z.real) < mpf(10) ** -30 * abs(z):
        z = mpc(0, z.imag)
    return f"{fmt(z.real)} {fmt(z.imag)}"


# ---- Debye form -----------------------------------------------------------------------

def debye_rows():
    rows = []
    ratios = [0.1, 0.5, 1.0, 2.0, 10.0, (1.0, 1.0), (2.0, -1.5), (0.5, 0.8), (0.3, -0.5)]
    for fnu in [86.0, 100.5, 173.25, 400.0]:
        for t in ratios:
            t = mpc(*t) if isinstance(t, tuple) else mpc(t)
            zr = mpc(float((fnu * t).real), float((fnu * t).imag))
            i0, i1 = stable(mpmath.besseli, fnu, zr), stable(mpmath.besseli, fnu + 1, zr)
            k0, k1 = stable(besselk, fnu, zr), stable(besselk, fnu + 1, zr)
            lni, lnk = mpmath.log(i0), mpmath.log(k0)
            # I' = I(nu+1) + nu/z I,  K' = -K(nu+1) + nu/z K
            kappa_i = abs(zr * i1 / i0 + fnu)
            kappa_k = abs(-zr * k1 / k0 + fnu)
            rows.append(f"{fmt(fnu)} {cfmt(zr)} {cfmt(lni)} {cfmt(lnk)} {fmt(kappa_i)} {fmt(kappa_k)}")
    return rows


# ---- Airy form ------------------------------------------------------------------------

def airy_parameters(fnu, z):
    """Exact phi, arg, zeta1, zeta2 and kappa_zeta in the branches of the fourth quadrant."""
    nu = mpf(fnu)
    zb = z / nu
    w2 = 1 - zb * zb
    if w2 == 0:
        return mpf(2) ** (mpf(1) / 3) / nu ** (mpf(1) / 3), mpc(0), mpc(0), mpc(0), mpf(0)
    w = mpmath.sqrt(w2)
    zc = mpmath.log((1 + w) / zb)
    zth = mpf(3) / 2 * (zc - w)
    tiny = mpf(10) ** -25 * abs(zth)
    assert not (zth.real > tiny and zth.imag < -tiny), "zeta^(3/2) in the open fourth quadrant"
    if abs(zth.real) <= tiny and zth.imag < 0:   # z > 1 real: zeta < 0
        theta = 3 * mpmath.pi / 2
    else:
        theta = mpmath.arg(zth)
        if theta < -mpmath.pi / 2:
            theta += 2 * mpmath.pi
    zeta = abs(zth) ** (mpf(2) / 3) * mpmath.expj(2 * theta / 3)
    assert zeta.imag > -mpf(10) ** -25 * abs(zeta)
    phi = mpmath.sqrt(2 * (zth / zeta) / w) / nu ** (mpf(1) / 3)
    kappa = abs(w) / abs(zeta) ** (mpf(3) / 2)
    return phi, nu ** (mpf(2) / 3) * zeta, nu * zc, nu * w, kappa


def solve_sums(f1, f2, a1, d1, a2, d2, wronskian):
    """asum, bsum from f1 = a1 asum + d1 bsum, f2 = a2 asum + d2 bsum (d the derivatives
    of a, whose Wronskian is known), and the amplification of relative errors in f1, f2."""
    asum = (f1 * d2 - d1 * f2) / wronskian
    bsum = (a1 * f2 - f1 * a2) / wronskian
    scale = abs(f1 * d2) + abs(d1 * f2)
    amplification = scale / abs(wronskian * asum) if asum != 0 else mpmath.inf
    return asum, bsum, amplification, abs(a1 * d2 - d1 * a2 - wronskian) / abs(wronskian)


def airy_sums(fnu, z, phi, arg):
    """asum, bsum from the pair of solutions (J, Y) or (H1, H2) in which one member is
    recessive, so that the solve does not amplify the (tiny) truncation error."""
    omega = mpmath.expj(2 * mpmath.pi / 3)
    j = stable(mpmath.besselj, fnu, z) / phi
    y = -stable(mpmath.bessely, fnu, z) / phi
    by_j_y = solve_sums(j, y, mpmath.airyai(arg), mpmath.airyai(arg, derivative=1),
                        mpmath.airybi(arg), mpmath.airybi(arg, derivative=1), 1 / mpmath.pi)
    h1 = stable(mpmath.hankel1, fnu, z) / (2 * mpmath.expj(-mpmath.pi / 3) * phi)
    h2 = stable(mpmath.hankel2, fnu, z) / (2 * mpmath.expj(mpmath.pi / 3) * phi)
    by_h = solve_sums(h1, h2, mpmath.airyai(omega * arg), omega * mpmath.airyai(omega * arg, derivative=1),
                      mpmath.airyai(arg / omega), mpmath.airyai(arg / omega, derivative=1) / omega,
                      1j / (2 * mpmath.pi))
    asum, bsum, amplification, wronskian_error = min(by_j_y, by_h, key=lambda r: r[2])
    assert amplification < 1e3, (fnu, z, amplification)
    assert wronskian_error < 1e-30, (fnu, z, wronskian_error)
    assert abs(asum - 1) < 1e-3, (fnu, z, asum)
    assert abs(bsum) < float(fnu) ** (-4.0 / 3.0), (fnu, z, bsum)
    return asum, bsum


def airy_row(fnu, z, tag):
    z = mpc(float(z.real), float(z.imag))
    assert z.real >= 0 and z.imag <= 0
    with mp.workdps(60):
        phi, arg, zeta1, zeta2, kappa = airy_parameters(fnu, z)
        asum, bsum = airy_sums(fnu, z, phi, arg)
    return (f"{tag} {fmt(fnu)} {cfmt(z)} {cfmt(phi)} {cfmt(arg)} {cfmt(zeta1)} {cfmt(zeta2)} "
            f"{cfmt(asum)} {cfmt(bsum)} {fmt(kappa)}")


def airy_rows():
    rows = []
    ratios = [0.3, 0.8, 0.95, 1.0, 1.05, 1.3, 2.0, 5.0,
              (0.9, -0.3), (1.1, -0.1), (1.5, -0.8), (0.5, -0.25), (1.0, -0.5), (3.0, -1.5)]
    for fnu in [86.0, 100.5, 173.25, 400.0]:
        for t in ratios:
            t = mpc(*t) if isinstance(t, tuple) else mpc(t)
            rows.append(airy_row(fnu, fnu * t, "plain"))
    # Both sides of |w2| = 0.25 in several directions of w2 (Im z <= 0 needs arg w2 in [0, pi]).
    for fnu in [86.0, 250.5, 400.0]:
        for k in range(5):
            direction = mpmath.expj(mpmath.pi * k / 4)
            for side in (1 - mpf("1e-12"), 1 + mpf("1e-12")):
                with mp.workdps(60):
                    zb = mpmath.sqrt(1 - mpf("0.25") * side * direction)
                rows.append(airy_row(fnu, fnu * zb, "join"))
    return rows


# ---- over/underflow pre-test ------------------------------------------------------------

def log_magnitude(ikflg, kode, fnu, zr):
    if ikflg == 1:
        value = stable(mpmath.besseli, fnu, zr)
        scale = -zr.real
    else:
        value = stable(besselk, fnu, zr)
        scale = zr.real
    return mpmath.log(abs(value)) + (scale if kode == 2 else 0)


def expected_nuf(z, fnu, kode, ikflg, n):
    zr = -z if z.real < 0 else z

    def decided(level):
        assert abs(abs(level) - ELIM) > MARGIN, ("too close to a threshold", z, fnu, kode, ikflg, n, level)
        return level

    if ikflg == 2:
        level = decided(log_magnitude(2, kode, max(fnu + n - 1, n), zr))
        return -1 if level > ELIM else (n if level < -ELIM else 0)
    level = decided(log_magnitude(1, kode, max(fnu, 1), zr))
    if level > ELIM:
        return -1
    if level < -ELIM:
        return n
    if n == 1:
        return 0
    nuf = 0
    for nn in range(n, 0, -1):
        if decided(log_magnitude(1, kode, fnu + nn - 1, zr)) >= -ELIM:
            break
        nuf += 1
    return nuf


def overflow_rows():
    cases = [  # z, fnu, kode, ikflg, n
        (mpc(10), 400.0, 1, 2, 1),          # K overflows
        (mpc(800), 100.0, 1, 2, 3),         # K underflows: all members zero
        (mpc(100), 100.0, 1, 2, 3),         # K on scale
        (mpc(800), 100.0, 2, 2, 3),         # scaled K on scale
        (mpc(-800, 1), 100.0, 1, 2, 2),     # left half plane: tested at -z
        (mpc(0, 300), 250.0, 1, 2, 2),      # K, Airy form, on scale
        (mpc(0, 10), 400.0, 1, 2, 1),       # K, Airy form, overflows
        (mpc(2000), 100.0, 1, 1, 2),        # I overflows
        (mpc(2000), 100.0, 2, 1, 2),        # scaled I on scale
        (mpc(1), 200.0, 1, 1, 4),           # I underflows: all members zero
        (mpc(1e-5, 2e-6), 38.0, 1, 1, 12),  # I: top members underflow
        (mpc(0, 750), 1400.0, 1, 1, 1),     # I, Airy form, on scale
        (mpc(0, 750), 1700.0, 1, 1, 2),     # I, Airy form, underflows
    ]
    rows = []
    for z, fnu, kode, ikflg, n in cases:
        z = mpc(float(z.real), float(z.imag))
        rows.append(f"{cfmt(z)} {fmt(fnu)} {kode} {ikflg} {n} {expected_nuf(z, fnu, kode, ikflg, n)}")
    return rows


def write(name, header, rows):
    OUT.mkdir(parents=True, exist_ok=True)
    (OUT / name).write_text("\n".join([f"# {line}" for line in header] + rows) + "\n")
    print(f"wrote {OUT / name} ({len(rows)} rows)")


def main():
    mp.dps = 40
    write("overflow_test.txt",
          ["Generated by tools/gen_uniform_cases.py; do not edit.",
           "z(re im) fnu kode ikflg n expected_nuf"], overflow_rows())
    write("debye_form.txt",
          ["Generated by tools/gen_uniform_cases.py; do not edit.",
           "fnu  zr(re im)  lnI(re im)  lnK(re im)  kappa_I  kappa_K"], debye_rows())
    write("airy_form.txt",
          ["Generated by tools/gen_uniform_cases.py; do not edit.",
           "tag fnu z(re im) phi arg zeta1 zeta2 asum bsum (each re im) kappa_zeta"], airy_rows())


if __name__ == "__main__":
    main()
