#!/usr/bin/env python3
"""Exact synthetic peak lists of large droplets, from the Mie boundary conditions at 40 digits.

Every case is one frame of resonance wavelengths of a sphere in a medium of index 1: the
water-like homogeneous droplets of radius 10, 40 and 80 um (constant index, and Cauchy
dispersion m(v) = m0 + m1 v^2 with v = 1/lambda in 1/um), mode orders l = 1-3, TE and TM,
a thin-shell coated droplet of radius 20 um (core ratio 0.95), l = 1-2, and a coated
droplet of radius 15 um with a thicker shell and a larger contrast (ratio 0.85, core 1.55,
shell 1.40), l = 1-3, TE and TM. A frame holds every resonance of those orders inside the
case's wavelength window.

Conventions. Time factor exp(-i w t), spherical Hankel function of the first kind outside,
Riccati-Bessel functions psi_n(z) = z j_n(z), chi_n(z) = -z y_n(z), xi_n(z) = z h_n(z)
= psi_n(z) - i chi_n(z), derivatives f_n'(z) = f_{n-1}(z) - n f_n(z) / z (DLMF 10.51.2).
The size parameter is x = 2 pi a / lambda (medium index 1), complex at a resonance; the
peak wavelength is lambda = 2 pi a / Re x. The program defines its size parameter the same
way (x = 2 pi a n_medium / lambda, Re x the position) and calculates the wavenumber of a
mode as Re x / (2 pi a).

Resonance conditions: the denominators of the Mie coefficients (Bohren and Huffman,
Absorption and Scattering of Light by Small Particles, 1983, eqs. 4.53 and 4.56), relative
index m:
    TE (b_n):  psi_n(m x) xi_n'(x) - m psi_n'(m x) xi_n(x) = 0
    TM (a_n):  m psi_n(m x) xi_n'(x) - psi_n'(m x) xi_n(x) = 0
and for a core (radius f a, index m1) in a shell (index m2), outer size parameter y, the
coated-sphere coefficients of Aden and Kerker (J. Appl. Phys. 22, 1242, 1951) in the form
of Bohren and Huffman section 8.1, x = f y:
    B = [m2 psi(m1x) psi'(m2x) - m1 psi(m2x) psi'(m1x)] / [m2 chi'(m2x) psi(m1x) - m1 psi'(m1x) chi(m2x)]
    A = [m2 psi(m2x) psi'(m1x) - m1 psi'(m2x) psi(m1x)] / [m2 chi(m2x) psi'(m1x) - m1 chi'(m2x) psi(m1x)]
    TE:  m2 [psi'(m2y) - B chi'(m2y)] xi(y) - [psi(m2y) - B chi(m2y)] xi'(y) = 0
    TM:  [psi'(m2y) - A chi'(m2y)] xi(y) - m2 [psi(m2y) - A chi(m2y)] xi'(y) = 0
(multiplied out by the denominator of A or B, so that the condition has no poles there).

Dispersion. The index is a real function of the real wavenumber. A resonance of a
dispersive droplet is the wavenumber v at which v = Re x(m(v)) / (2 pi a), x(m) the root at
the constant index m: the index at the peak's own wavelength, as the fit evaluates it. It
is solved by the secant method in v, each step a root at fixed index started from the last.

Roots. mpmath.findroot (secant) from the large-order expansion of Lam, Leung and Young
(J. Opt. Soc. Am. B 9, 1585, 1992, eq. 13, five terms), at 40 digits; every root is solved
again at 55 digits from the 40-digit one and must agree to 1e-34 relative in Re x.
Im x is not used: for l = 1 at 80 um it lies some 70 orders of magnitude below Re x.

Mode identity. The order l of a homogeneous mode is the number of zeros of psi_n(m r)
for 0 < r < Re x, plus one. The zeros of J_(n+1/2)(t) lie beyond t = n + 1/2 and are more
than pi apart (Sturm comparison of u = sqrt(t) J(t), u'' + (1 - (nu^2 - 1/4)/t^2) u = 0,
with u'' + u = 0), so the sign changes on a grid of step 1 count them exactly. A coated
mode is the homogeneous mode of the sphere of shell material, identified so, followed
continuously in the core index to its value in steps of at most 0.005 (each step
predicted by quadratic extrapolation and refused, then halved, when its correction is
not below 1/20 of the distance to the neighbouring orders); at the end the zeros of its
radial function are counted as well, psi_n(m1 t) in the core and psi_n(m2 t) - B chi_n(m2 t)
(TE; A for TM) in the shell at real t, which continuity conserves (no zero can enter at
r = 0, where the function vanishes like r^(n+1), nor through the surface, where it matches
xi_n, which has no real zeros). Both must give l.

Checks of mpmath's Bessel functions at every stored root: psi_n'/psi_n at m x against the
continued fraction of J_(nu)/J_(nu-1) (DLMF 10.10.1), xi_n at x against the upward
recurrence from xi_0 = -i exp(ix), xi_1 = -exp(ix)(1 + i/x) (DLMF 10.51.1), and the
Wronskian psi_n chi_n' - psi_n' chi_n = -1 (from W{j_n, y_n} = z^-2, DLMF 10.50.1) at x.

Writes tests/data/large_droplets/<case>/{peaks.txt, truth.txt, parameters.in}.
Run from anywhere:  python3 tools/gen_engine_peaks.py   (6 worker processes)
"""
import sys
import time
from multiprocessing import Pool
from pathlib import Path

import mpmath as mp

from mp_mie import TE, TM, airy_zero, asymptotic_start, extrapolate

DPS = 40
CHECK_DPS = 55
AGREEMENT = mp.mpf(10) ** -34
WORKERS = 6
OUTPUT_DIR = Path(__file__).resolve().parent.parent / "tests" / "data" / "large_droplets"
CONTINUATION_STEP = mp.mpf("0.005")

# Water-like droplets: a constant index, and a Cauchy form of water's index in the visible
# (m0 + m1 / lambda^2, lambda in um: 1.3328 at 589 nm).
WATER_CONSTANT = ("1.333",)
WATER_CAUCHY = ("1.324", "0.003046")


class Case:
    """One frame: outer radius (um), core ratio, core and shell coefficients (decimal
    texts, exact), the orders, the window (um) and what parameters.in starts from."""

    def __init__(self, name, radius, ratio, core, shell, orders, window, start_core, start_shell, ratio_grid):
        self.name, self.radius, self.ratio = name, radius, ratio
        self.core, self.shell, self.orders, self.window = core, shell, orders, window
        self.start_core, self.start_shell, self.ratio_grid = start_core, start_shell, ratio_grid

    @property
    def homogeneous(self):
        return self.ratio == "1"


def homogeneous_case(name, radius, coefficients, window, start):
    return Case(name, radius, "1", coefficients, coefficients, (1, 2, 3), window, start, start, ("1", "1", "1"))


CASES = [
    homogeneous_case("water_10um", "10", WATER_CONSTANT, ("0.570", "0.610"), "1.31"),
    homogeneous_case("water_10um_dispersion", "10", WATER_CAUCHY, ("0.570", "0.610"), "1.35"),
    homogeneous_case("water_40um", "40", WATER_CONSTANT, ("0.580", "0.600"), "1.305"),
    homogeneous_case("water_40um_dispersion", "40", WATER_CAUCHY, ("0.580", "0.600"), "1.305"),
    homogeneous_case("water_80um", "80", WATER_CONSTANT, ("0.584", "0.596"), "1.31"),
    homogeneous_case("water_80um_dispersion", "80", WATER_CAUCHY, ("0.584", "0.596"), "1.35"),
    Case("coated_20um", "20", "0.95", ("1.45",), ("1.36",), (1, 2), ("0.580", "0.600"), "1.42", "1.39",
         ("0.94", "0.96", "0.01")),
    Case("coated_15um", "15", "0.85", ("1.55",), ("1.40",), (1, 2, 3), ("0.590", "0.605"), "1.58", "1.37",
         ("0.84", "0.86", "0.01")),
]
CASE_BY_NAME = {case.name: case for case in CASES}


# ---- Riccati-Bessel functions (mpmath) ------------------------------------------------

def psi(n, z):
    return mp.sqrt(mp.pi * z / 2) * mp.besselj(n + mp.mpf(1) / 2, z)


def chi(n, z):
    return -mp.sqrt(mp.pi * z / 2) * mp.bessely(n + mp.mpf(1) / 2, z)


def xi(n, z):
    return psi(n, z) - 1j * chi(n, z)


def with_derivative(f, n, z):
    value = f(n, z)
    return value, f(n - 1, z) - n * value / z


def index_at(coefficients, v):
    """Cauchy model m0 + m1 v^2 + m2 v^4 + ..."""
    return sum(mp.mpf(c) * v ** (2 * j) for j, c in enumerate(coefficients))


# ---- resonance conditions --------------------------------------------------------------

def homogeneous_condition(n, pol, m, x):
    """The TE or TM condition divided by xi_n(x), which has no zeros near the real axis."""
    p, dp = with_derivative(psi, n, m * x)
    h, dh = with_derivative(xi, n, x)
    if pol == TE:
        return p * dh / h - m * dp
    return m * p * dh / h - dp


def coated_coefficient_terms(n, pol, ratio, m1, m2, y):
    """Numerator and denominator of B (TE) or A (TM) at the inner interface."""
    x = ratio * y
    p1, dp1 = with_derivative(psi, n, m1 * x)
    p2, dp2 = with_derivative(psi, n, m2 * x)
    c2, dc2 = with_derivative(chi, n, m2 * x)
    if pol == TE:
        return m2 * p1 * dp2 - m1 * p2 * dp1, m2 * dc2 * p1 - m1 * dp1 * c2
    return m2 * p2 * dp1 - m1 * dp2 * p1, m2 * c2 * dp1 - m1 * dc2 * p1


def coated_condition(n, pol, ratio, m1, m2, y):
    """The TE or TM condition times the denominator of B or A, divided by xi_n(y)."""
    num, den = coated_coefficient_terms(n, pol, ratio, m1, m2, y)
    ps, dps = with_derivative(psi, n, m2 * y)
    cs, dcs = with_derivative(chi, n, m2 * y)
    h, dh = with_derivative(xi, n, y)
    inner, d_inner = den * ps - num * cs, den * dps - num * dcs
    if pol == TE:
        return m2 * d_inner - inner * dh / h
    return d_inner - m2 * inner * dh / h


def find_root(condition, start):
    """A root near start by the secant method; the step size decides convergence."""
    second = start * (1 + mp.mpf(10) ** -8) - mp.mpf(10) ** -6 * 1j
    return mp.findroot(condition, (start, second), solver="secant", tol=mp.mpf(10) ** (6 - mp.mp.dps),
                       maxsteps=100, verify=False)


# ---- start values and mode identity ----------------------------------------------------

def order_spacing(n, l, m):
    """Distance in x from order l to the nearer of l - 1 and l + 1 (leading terms)."""
    nu = n + mp.mpf(1) / 2
    alphas = [airy_zero(k) for k in range(max(l - 1, 1), l + 2)]
    return min(b - a for a, b in zip(alphas, alphas[1:])) * mp.cbrt(nu / 2) / m


def sign_changes(f, t0, t1, step):
    """Sign changes of the real function f on a grid from t0 to t1 of at most the step."""
    if t1 <= t0:
        return 0
    count = int(mp.ceil((t1 - t0) / step))
    with mp.workdps(25):
        values = [f(t0 + (t1 - t0) * k / count) for k in range(count + 1)]
    return sum(1 for a, b in zip(values, values[1:]) if mp.sign(a) != mp.sign(b))


def homogeneous_order(n, m, position):
    """The mode order of a root of position Re x: zeros of psi_n(m r), 0 < r < Re x, plus one."""
    nu = n + mp.mpf(1) / 2
    return 1 + sign_changes(lambda t: mp.besselj(nu, t), nu, m * position, mp.mpf(1))


def coated_order(n, pol, ratio, m1, m2, position):
    """The same for a coated sphere: zeros of the radial function in core and shell."""
    y = mp.mpf(position)
    num, den = coated_coefficient_terms(n, pol, ratio, m1, m2, y)
    coefficient = mp.re(num / den)
    nu = n + mp.mpf(1) / 2
    core = sign_changes(lambda t: psi(n, m1 * t), nu / m1, ratio * y, mp.mpf("0.5"))
    shell = sign_changes(lambda t: psi(n, m2 * t) - coefficient * chi(n, m2 * t), ratio * y, y, mp.mpf("0.5"))
    return 1 + core + shell


# ---- checks of the Bessel values -------------------------------------------------------

def relative_difference(a, b):
    return abs(a - b) / abs(b)


def check_bessel_values(n, z_inside, x):
    """psi_n'/psi_n at z_inside by continued fraction, xi_n at x by recurrence, and the
    Wronskian at x, against mpmath's besselj and bessely. Returns the largest difference."""
    nu = n + mp.mpf(1) / 2
    # DLMF 10.10.1: J_nu / J_(nu-1) = 1 / (2 nu / z - 1 / (2 (nu + 1) / z - ...)), evaluated
    # backward from far beyond the turning point, where the tail no longer matters.
    depth = int(abs(z_inside)) + 200
    tail = mp.mpf(0)
    for k in range(depth, -1, -1):
        tail = 1 / (2 * (nu + k) / z_inside - tail)
    # psi_n'/psi_n = psi_(n-1)/psi_n - n/z, and psi_(n-1)/psi_n = J_(nu-1)/J_nu.
    p, dp = with_derivative(psi, n, z_inside)
    worst = relative_difference(dp / p, 1 / tail - n / z_inside)
    # Upward recurrence of xi (dominant below the turning point, so stable there).
    previous, current = -1j * mp.exp(1j * x), -mp.exp(1j * x) * (1 + 1j / x)
    for k in range(1, n):
        previous, current = current, (2 * k + 1) / x * current - previous
    worst = max(worst, relative_difference(current, xi(n, x)))
    ps, dps = with_derivative(psi, n, x)
    cs, dcs = with_derivative(chi, n, x)
    worst = max(worst, abs(ps * dcs - dps * cs + 1))
    return worst


# ---- one resonance ---------------------------------------------------------------------

def homogeneous_root(n, l, pol, m, start):
    return find_root(lambda x: homogeneous_condition(n, pol, m, x), start)


def self_consistent_root(n, l, pol, index_of, radius, window, what=""):
    """The self-consistent resonance of a sphere of radius a whose index index_of(v) depends
    on the wavenumber: v = Re x(index_of(v)) / (2 pi a), by the secant method from the root at
    the window's centre; returns (x, index at v)."""
    two_pi_a = 2 * mp.pi * mp.mpf(radius)
    centre = (1 / mp.mpf(window[0]) + 1 / mp.mpf(window[1])) / 2
    m = index_of(centre)
    x = homogeneous_root(n, l, pol, m, asymptotic_start(n, l, pol, m))

    def residual(v, start):
        root = homogeneous_root(n, l, pol, index_of(v), start)
        return mp.re(root) / two_pi_a - v, root

    v0 = mp.re(x) / two_pi_a
    h0, x = residual(v0, x)
    v1 = v0 + h0
    for _ in range(30):
        h1, x = residual(v1, x)
        if abs(h1) < mp.mpf(10) ** (-DPS + 4) * v1:
            return x, index_of(v1)
        v0, v1, h0 = v1, v1 - h1 * (v1 - v0) / (h1 - h0), h1
    raise RuntimeError(f"dispersion iteration did not settle: {what}n={n} l={l} pol={pol}")


def dispersive_homogeneous_root(case, n, l, pol):
    """The self-consistent resonance: v = Re x(m(v)) / (2 pi a); returns (x, m)."""
    if len(case.core) == 1:
        centre = (1 / mp.mpf(case.window[0]) + 1 / mp.mpf(case.window[1])) / 2
        m = index_at(case.core, centre)
        return homogeneous_root(n, l, pol, m, asymptotic_start(n, l, pol, m)), m
    return self_consistent_root(n, l, pol, lambda v: index_at(case.core, v), case.radius, case.window,
                                case.name + " ")


def coated_root(case, n, l, pol):
    """The mode of the shell-material sphere followed in the core index to its value."""
    if len(case.core) != 1 or len(case.shell) != 1:
        raise ValueError("coated cases have constant indices")
    ratio, m1, m2 = mp.mpf(case.ratio), mp.mpf(case.core[0]), mp.mpf(case.shell[0])
    y = homogeneous_root(n, l, pol, m2, asymptotic_start(n, l, pol, m2))
    if homogeneous_order(n, m2, mp.re(y)) != l:
        raise RuntimeError(f"shell-material sphere: wrong order {case.name} n={n} l={l} pol={pol}")
    spacing = order_spacing(n, l, m2)
    points = [(m2, y)]
    index, step = m2, CONTINUATION_STEP
    direction = 1 if m1 > m2 else -1
    while index != m1:
        target = index + direction * step
        if (target - m1) * direction > 0:
            target = m1
        predicted = extrapolate(points, target)
        root = find_root(lambda z: coated_condition(n, pol, ratio, target, m2, z), predicted)
        if not abs(root - predicted) < spacing / 20:
            step /= 2
            if step < mp.mpf(10) ** -6:
                raise RuntimeError(f"continuation stalled: {case.name} n={n} l={l} pol={pol} at {index}")
            continue
        points.append((target, root))
        index = target
    return points[-1][1]


def solve_peak(job):
    """One resonance of a case: its wavelength and the checks it passed."""
    name, n, l, pol = job
    case = CASE_BY_NAME[name]
    started = time.time()
    mp.mp.dps = DPS
    a = mp.mpf(case.radius)
    if case.homogeneous:
        x, m = dispersive_homogeneous_root(case, n, l, pol)
        order = homogeneous_order(n, m, mp.re(x))
        with mp.workdps(CHECK_DPS):
            m_check = index_at(case.core, mp.re(x) / (2 * mp.pi * a)) if len(case.core) > 1 else m
            x_check = homogeneous_root(n, l, pol, m_check, mp.mpc(x))
        inside = m * x
    else:
        ratio, m1, m2 = mp.mpf(case.ratio), mp.mpf(case.core[0]), mp.mpf(case.shell[0])
        x = coated_root(case, n, l, pol)
        order = coated_order(n, pol, ratio, m1, m2, mp.re(x))
        with mp.workdps(CHECK_DPS):
            x_check = find_root(lambda z: coated_condition(n, pol, mp.mpf(case.ratio), mp.mpf(case.core[0]),
                                                           mp.mpf(case.shell[0]), z), mp.mpc(x))
        inside = m2 * x
    if order != l:
        raise RuntimeError(f"{name} n={n} l={l} pol={pol}: the root found has order {order}")
    agreement = relative_difference(mp.re(x), mp.re(x_check))
    if not agreement < AGREEMENT:
        raise RuntimeError(f"{name} n={n} l={l} pol={pol}: 40 and 55 digits differ by {agreement}")
    bessel_check = check_bessel_values(n, inside, mp.mpc(mp.re(x), 0))
    if not bessel_check < mp.mpf(10) ** -30:
        raise RuntimeError(f"{name} n={n} l={l} pol={pol}: Bessel values off by {bessel_check}")
    wavelength = 2 * mp.pi * a / mp.re(x)
    return job, wavelength, x, float(agreement), float(bessel_check), time.time() - started


# ---- the frames ------------------------------------------------------------------------

def estimated_wavelength(case, n, l, pol):
    """From the expansion at the window's centre index (coated: the mean of the two)."""
    centre = (1 / mp.mpf(case.window[0]) + 1 / mp.mpf(case.window[1])) / 2
    if case.homogeneous:
        m = index_at(case.core, centre)
    else:
        m = (index_at(case.core, centre) + index_at(case.shell, centre)) / 2
    return 2 * mp.pi * mp.mpf(case.radius) / asymptotic_start(n, l, pol, m)


def families(case):
    return [(l, pol) for l in case.orders for pol in (TE, TM)]


def jobs_still_needed(solved):
    """Per case and family, the mode numbers whose wavelength may lie in the window, and
    the neighbours that close the run of solved ones on both sides (wavelength falls with n)."""
    needed = []
    for case in CASES:
        lo, hi = mp.mpf(case.window[0]), mp.mpf(case.window[1])
        for l, pol in families(case):
            have = {n: w for (name, n, ll, p), w in solved.items() if name == case.name and ll == l and p == pol}
            if not have:
                # Every n the expansion places in the window or within half a line spacing
                # of it; the closing neighbours follow in the next round.
                guess = int(2 * mp.pi * mp.mpf(case.radius) * index_at(case.core, 1 / lo) / lo)
                spacing = estimated_wavelength(case, guess, l, pol) - estimated_wavelength(case, guess + 1, l, pol)
                wanted = [n for n in range(int(guess * 0.8), int(guess * 1.2))
                          if lo - spacing / 2 < estimated_wavelength(case, n, l, pol) < hi + spacing / 2]
                if case.homogeneous:
                    needed += [(case.name, n, l, pol) for n in wanted]
                else:  # one first, to learn the offset of the expansion
                    needed.append((case.name, wanted[len(wanted) // 2], l, pol))
                continue
            nearest = min(have)
            offset = have[nearest] - estimated_wavelength(case, nearest, l, pol)
            candidates = set(n for n in range(min(have) - 40, max(have) + 41)
                             if lo < estimated_wavelength(case, n, l, pol) + offset < hi)
            inside = [n for n, w in have.items() if lo <= w <= hi]
            if inside:
                candidates |= {min(inside) - 1, max(inside) + 1}
                candidates |= set(range(min(inside), max(inside) + 1))
            else:
                candidates |= {min(have) - 1, max(have) + 1}
            needed += [(case.name, n, l, pol) for n in sorted(candidates) if n not in have]
    return needed


def write_case(case, peaks):
    folder = OUTPUT_DIR / case.name
    folder.mkdir(parents=True, exist_ok=True)
    lines = [f"1 {float(w)!r} {n} {l} {pol}" for (n, l, pol, w) in peaks]
    (folder / "peaks.txt").write_text("\n".join(lines) + "\n")
    kind = "homogeneous droplet" if case.homogeneous else "core in a concentric shell"
    truth = [
        f"# The particle behind peaks.txt ({kind}), written by tools/gen_engine_peaks.py; lengths in um.",
        "# Index: m0 + m1 v^2 (v = 1 / wavelength). Peaks: every resonance of the orders below,",
        f"# TE and TM, with wavelength in [{case.window[0]}, {case.window[1]}] um.",
        f"outer_radius {case.radius}",
        f"ratio {case.ratio}",
        "core " + " ".join(case.core),
        "shell " + " ".join(case.shell),
        "orders " + " ".join(str(l) for l in case.orders),
        f"peaks {len(peaks)}",
    ]
    (folder / "truth.txt").write_text("\n".join(truth) + "\n")
    terms = len(case.core) - 1
    shell_terms = 0 if case.homogeneous else len(case.shell) - 1
    grid = " ".join(case.ratio_grid)
    parameters = [
        f"Quolin run settings: {case.name}, exact synthetic peaks",
        "Peak list file, then the prefix of the result files:",
        "peaks.txt",
        case.name,
        "First frame, last frame (-1 = the last in the peak list), frame step:",
        "1 -1 1",
        "Dispersion terms after the constant term,",
        "first of the shell index, then of the core index:",
        str(shell_terms),
        str(terms),
        "Starting values of the shell index, then of the core index:",
        case.start_shell,
        case.start_core,
        "Ratios of core radius to outer radius: first, last, step:",
        grid,
    ]
    (folder / "parameters.in").write_text("\n".join(parameters) + "\n")


def main():
    mp.mp.dps = DPS
    started = time.time()
    solved, details = {}, {}
    with Pool(WORKERS) as pool:
        while True:
            needed = jobs_still_needed(solved)
            if not needed:
                break
            print(f"solving {len(needed)} resonances", flush=True)
            for job, wavelength, x, agreement, bessel_check, seconds in pool.imap_unordered(solve_peak, needed):
                solved[job] = wavelength
                details[job] = (x, agreement, bessel_check, seconds)
    worst_agreement = max(d[1] for d in details.values())
    worst_bessel = max(d[2] for d in details.values())
    for case in CASES:
        lo, hi = mp.mpf(case.window[0]), mp.mpf(case.window[1])
        peaks = sorted(((n, l, pol, w) for (name, n, l, pol), w in solved.items()
                        if name == case.name and lo <= w <= hi), key=lambda p: -p[3])
        write_case(case, peaks)
        solve_time = sum(d[3] for (name, *_), d in details.items() if name == case.name)
        modes = sorted(n for n, *_ in peaks)
        print(f"{case.name}: {len(peaks)} peaks, n = {modes[0]}..{modes[-1]}, "
              f"{solve_time:.0f} s of solves", flush=True)
    print(f"{len(solved)} resonances solved; 40 vs 55 digits: worst {worst_agreement:.1e}; "
          f"Bessel checks: worst {worst_bessel:.1e}; wall time {time.time() - started:.0f} s", flush=True)


if __name__ == "__main__":
    sys.exit(main())
