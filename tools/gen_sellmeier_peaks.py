#!/usr/bin/env python3
"""Exact peak lists of droplets of a material given by a Sellmeier law, from the Mie
boundary conditions at 40 digits, for the test of the Sellmeier dispersion model.

The material: n(lambda)^2 = 1 + sum_i B_i lambda^2 / (lambda^2 - lambda_i^2) (W. Sellmeier,
Ann. Phys. Chem. 219, 272 (1871); the form of I. H. Malitson, J. Opt. Soc. Am. 55, 1205
(1965), eq. (1)), lengths in um. Two droplets of radius 10 um in a medium of index 1, mode
orders 1-3, TE and TM, every resonance with wavelength in [0.580, 0.600] um:
    one_term:  B_1 = 0.7775, lambda_1 = 0.1 um
    two_terms: B_1 = 0.7583, lambda_1 = 0.1 um; B_2 = 0.08495, lambda_2 = 3 um
(water-like: n(0.59 um) = 1.3418 and 1.3332). Each peaks file holds frame 1, the exact
wavelengths, and frame 2, the same with Gaussian noise of sd NOISE_SD um added (seeded,
so the file is reproducible).

A resonance of the dispersive droplet is the wavenumber v = 1/lambda at which
v = Re x(n(v)) / (2 pi a), x(n) the root of the homogeneous-sphere condition at the
constant index n (the index at the peak's own wavelength, as the fit evaluates it); it is
solved by the secant method in v. The roots, their mode identity and the checks of
mpmath's Bessel values are those of tools/gen_engine_peaks.py (Bohren and Huffman, eqs.
4.53 and 4.56; the large-order start of Lam, Leung and Young, J. Opt. Soc. Am. B 9, 1585
(1992)): every root is solved again at 55 digits and must agree to 1e-34 in Re x, and its
order is counted from the zeros of psi_n(m r).
"""

import random
import sys
import time
from multiprocessing import Pool
from pathlib import Path

import mpmath as mp

sys.path.insert(0, str(Path(__file__).resolve().parent))
from gen_engine_peaks import (AGREEMENT, CHECK_DPS, DPS, check_bessel_values, homogeneous_order,  # noqa: E402
                              homogeneous_root, relative_difference, self_consistent_root)
from mp_mie import TE, TM, asymptotic_start  # noqa: E402

OUTPUT_DIR = Path(__file__).resolve().parent.parent / "tests" / "data" / "sellmeier"
RADIUS = "10"
WINDOW = ("0.580", "0.600")
ORDERS = (1, 2, 3)
NOISE_SD = 2e-7  # um (0.2 pm)
SEED = 29
WORKERS = 4
INDEX_WAVELENGTHS = ("0.25", "0.59", "1.5", "2.9")

# name: [(B_i, lambda_i)], decimal texts, exact.
MATERIALS = {
    "one_term": [("0.7775", "0.1")],
    "two_terms": [("0.7583", "0.1"), ("0.08495", "3")],
}


def sellmeier_index(terms, v):
    """n at wavenumber v (1/um): lambda^2 / (lambda^2 - lambda_i^2) = 1 / (1 - lambda_i^2 v^2)."""
    return mp.sqrt(1 + sum(mp.mpf(b) / (1 - mp.mpf(pole) ** 2 * v**2) for b, pole in terms))


def dispersive_root(terms, n, l, pol):
    """The self-consistent resonance v = Re x(n(v)) / (2 pi a): (x, index)."""
    return self_consistent_root(n, l, pol, lambda v: sellmeier_index(terms, v), RADIUS, WINDOW)


def solve_peak(job):
    """One resonance: its wavelength, after the checks of gen_engine_peaks."""
    name, n, l, pol = job
    terms = MATERIALS[name]
    mp.mp.dps = DPS
    a = mp.mpf(RADIUS)
    x, m = dispersive_root(terms, n, l, pol)
    order = homogeneous_order(n, m, mp.re(x))
    if order != l:
        raise RuntimeError(f"{name} n={n} l={l} pol={pol}: the root found has order {order}")
    with mp.workdps(CHECK_DPS):
        x_check = homogeneous_root(n, l, pol, sellmeier_index(terms, mp.re(x) / (2 * mp.pi * a)), mp.mpc(x))
    agreement = relative_difference(mp.re(x), mp.re(x_check))
    if not agreement < AGREEMENT:
        raise RuntimeError(f"{name} n={n} l={l} pol={pol}: 40 and 55 digits differ by {agreement}")
    bessel_check = check_bessel_values(n, m * x, mp.mpc(mp.re(x), 0))
    if not bessel_check < mp.mpf(10) ** -30:
        raise RuntimeError(f"{name} n={n} l={l} pol={pol}: Bessel values off by {bessel_check}")
    return job, 2 * mp.pi * a / mp.re(x)


def candidate_jobs():
    """The mode numbers whose wavelength may lie in the window, by the start estimate at the
    window's centre index, with a margin of two modes on either side."""
    mp.mp.dps = DPS
    centre = (1 / mp.mpf(WINDOW[0]) + 1 / mp.mpf(WINDOW[1])) / 2
    lo, hi = mp.mpf(WINDOW[0]), mp.mpf(WINDOW[1])
    jobs = []
    for name, terms in MATERIALS.items():
        m = sellmeier_index(terms, centre)
        for l in ORDERS:
            for pol in (TE, TM):
                for n in range(60, 200):
                    w = 2 * mp.pi * mp.mpf(RADIUS) / asymptotic_start(n, l, pol, m)
                    if lo - mp.mpf("0.012") <= w <= hi + mp.mpf("0.012"):
                        jobs.append((name, n, l, pol))
    return jobs


def write_material(name, peaks):
    lo, hi = mp.mpf(WINDOW[0]), mp.mpf(WINDOW[1])
    inside = sorted(((n, l, pol, w) for n, l, pol, w in peaks if lo <= w <= hi), key=lambda p: -p[3])
    rng = random.Random(f"{SEED}-{name}")
    lines = []
    for frame, noise in ((1, 0.0), (2, NOISE_SD)):
        for n, l, pol, w in inside:
            lines.append(f"{frame} {repr(float(w) + rng.gauss(0.0, noise) if noise else float(w))} {n} {l} {pol}")
    (OUTPUT_DIR / f"{name}_peaks.txt").write_text("\n".join(lines) + "\n")
    terms = MATERIALS[name]
    truth = [f"# The droplet behind {name}_peaks.txt, written by tools/gen_sellmeier_peaks.py; lengths in um.",
             "# n^2 = 1 + sum_i B_i lambda^2 / (lambda^2 - pole_i^2). Frame 1: exact wavelengths;",
             f"# frame 2: the same plus Gaussian noise of sd noise_sd (seed {SEED}).",
             f"outer_radius {RADIUS}",
             "B " + " ".join(b for b, _ in terms),
             "poles " + " ".join(p for _, p in terms),
             f"noise_sd {NOISE_SD!r}",
             f"peaks {len(inside)}"]
    # The index at a few wavelengths inside and outside the window, at 40 digits, to 17,
    # with its condition number kappa = |v n'(v) / n| in the wavenumber.
    for wavelength in INDEX_WAVELENGTHS:
        v = 1 / mp.mpf(wavelength)
        n = sellmeier_index(terms, v)
        kappa = abs(v * mp.diff(lambda u: sellmeier_index(terms, u), v) / n)
        truth.append(f"index_at {wavelength} {mp.nstr(n, 17, strip_zeros=False)} {mp.nstr(kappa, 6)}")
    (OUTPUT_DIR / f"{name}_truth.txt").write_text("\n".join(truth) + "\n")
    return len(inside)


def main():
    started = time.time()
    OUTPUT_DIR.mkdir(parents=True, exist_ok=True)
    jobs = candidate_jobs()
    print(f"solving {len(jobs)} resonances", flush=True)
    with Pool(WORKERS) as pool:
        solved = pool.map(solve_peak, jobs)
    for name in MATERIALS:
        peaks = [(n, l, pol, w) for (case, n, l, pol), w in solved if case == name]
        print(f"{name}: {write_material(name, peaks)} peaks in the window", flush=True)
    print(f"wall time {time.time() - started:.0f} s", flush=True)


if __name__ == "__main__":
    sys.exit(main())
