#!/usr/bin/env python3
"""Synthetic raw spectra of homogeneous droplets for the mode-assignment tests and benchmark.

Every frame is a droplet of random radius a (3-25 um) and dispersive index
m(v) = m0 + m1 v^2 (v = 1/wavelength in 1/um; m0 1.33-1.60, m1 0.002-0.006 um^2) seen in a
random window of 60 nm between 0.45 and 0.70 um. Its peaks are every l = 1 and l = 2
resonance of both polarizations whose wavelength falls in the window, a random 0-20 % of
them removed. The resonance of mode (n, l) is the real wavenumber v with
2 pi a v = Re x_n(m(v)), x_n(m) the pole of the Mie coefficient b_n (TE) or a_n (TM) of a
sphere of relative index m (Bohren and Huffman, section 4.4), written with the
Riccati-Bessel functions psi_n(r) = r j_n(r), xi_n(r) = r h_n(r) and the rule
f_n'(r) = f_{n-1}(r) - n f_n(r) / r:

    b_n (TE) pole:  m psi_n'(mx)/psi_n(mx) - xi_n'(x)/xi_n(x) = 0
    a_n (TM) pole:  psi_n'(mx)/psi_n(mx) - m xi_n'(x)/xi_n(x) = 0

Roots are found with mpmath's secant solver at 25 digits from the large-order expansion of
Lam, Leung and Young (JOSA B 9, 1585, 1992, to the term in nu^(-2/3)); a root is kept only
when it lies within a quarter of the order spacing of its start, so that it belongs to the
requested order. The wavenumber is found by the fixed-point iteration v <- Re x_n(m(v)) /
(2 pi a), whose contraction factor is the small dispersion term.

Writes tests/data/assignment/:
  frames.txt      frame, a, m0, m1, window start and end (um), resonances in the window, kept
  raw_clean.txt   frame, wavelength (um, 17 significant digits): the RAW input of quolin assign
  raw_noisy.txt   the same peaks with Gaussian noise of 2 pm added to each wavelength
  truth.txt       frame, clean wavelength, noisy wavelength, n, l, polarization (0 TE, 1 TM),
                  one line per peak in the order of the raw files
and, with --example, examples/assign_droplet/raw_peaks.txt and truth.txt (three frames of
one shrinking droplet, clean, with polarizations).

Run from anywhere:  python3 tools/gen_assign_spectra.py [--frames 200] [--workers 8]
(about ten minutes with 8 workers for 200 frames). Measurement sets: --radius MIN MAX and
--orders L choose the droplets and the orders seen; --sparse keeps a run of 6-8 neighbouring
first-order lines per frame rounded to 1 pm (--decimals 6; 9 rounds to 1 fm; raw_noisy.txt
then holds the rounded lines);
--out DIR writes the files elsewhere.
"""
import argparse
import random
from multiprocessing import Pool
from pathlib import Path

import mpmath as mp

from mp_mie import TE, TM, asymptotic_start

mp.mp.dps = 25
ROOT = Path(__file__).resolve().parent.parent
DATA_DIR = ROOT / "tests" / "data" / "assignment"
EXAMPLE_DIR = ROOT / "examples" / "assign_droplet"
NOISE_UM = 2e-6          # 2 pm
WINDOW_UM = 0.06         # 60 nm


def psi_log_derivative(n, r):
    """psi_n'(r)/psi_n(r) = j_{n-1}(r)/j_n(r) - n/r, the ratio from the continued fraction
    j_{k-1}/j_k = (2k+1)/r - 1/(j_k/j_{k+1}) (DLMF 10.51.1), run backward from a depth that
    is doubled until the ratio settles: j is the minimal solution of the recurrence."""
    def ratio(depth):
        top = n + depth
        value = (2 * top + 1) / r
        for k in range(top - 1, n - 1, -1):
            value = (2 * k + 1) / r - 1 / value
        return value
    depth = int(max(40, 2 * (abs(r) - n) + 40))
    current = ratio(depth)
    while True:
        depth *= 2
        deeper = ratio(depth)
        if abs(deeper - current) < mp.mpf(10) ** (4 - mp.mp.dps) * abs(deeper):
            return deeper - n / r
        current = deeper


def xi_log_derivative(n, x):
    """xi_n'(x)/xi_n(x) = h_{n-1}(x)/h_n(x) - n/x, with h of the first kind from
    h_0 = -i e^{ix}/x, h_1 = -(x + i) e^{ix}/x^2 and the upward recurrence
    h_{k+1} = (2k+1)/x h_k - h_{k-1} (DLMF 10.49.6, 10.51.1), stable for this dominant
    solution below x = n, where the resonances lie."""
    e = mp.exp(1j * x)
    previous, current = -1j * e / x, -(x + 1j) * e / (x * x)
    for k in range(1, n):
        previous, current = current, (2 * k + 1) / x * current - previous
    return previous / current - n / x


def condition(n, ptype, m, x):
    dpsi = psi_log_derivative(n, m * x)
    dxi = xi_log_derivative(n, x)
    if ptype == TE:
        return m * dpsi - dxi
    return dpsi - m * dxi


def root_near(n, ptype, m, start):
    return mp.findroot(lambda x: condition(n, ptype, m, x),
                       (start, start * (1 + mp.mpf("1e-6")) - mp.mpf("1e-4") * 1j),
                       solver="secant", tol=mp.mpf("1e-20"), maxsteps=100)


class ModeNotIdentified(Exception):
    pass


def resonance_wavenumber(n, l, ptype, a, m0, m1):
    """The real wavenumber v with 2 pi a v = Re x_n(m(v)).

    Newton's method on F(v) = Re x_n(m(v)) / (2 pi a) - v, with the exact root x_n at every
    step and the slope dx/dm of the expansion: F' = Re x'(m) m'(v) / (2 pi a) - 1 is near -1,
    so the approximate slope costs nothing in the rate."""
    index = lambda v: m0 + m1 * v * v
    two_pi_a = 2 * mp.pi * a
    v = mp.re(asymptotic_start(n, l, ptype, m0)) / two_pi_a
    for _ in range(40):  # the same equation with the expansion alone, to start
        v = mp.re(asymptotic_start(n, l, ptype, index(v))) / two_pi_a
    h = mp.mpf("1e-8")
    x = None
    for _ in range(30):
        m = index(v)
        start = asymptotic_start(n, l, ptype, m)
        x = root_near(n, ptype, m, start if x is None else x + slope * (m - previous_m))
        slope = (asymptotic_start(n, l, ptype, m + h) - asymptotic_start(n, l, ptype, m - h)) / (2 * h)
        previous_m = m
        f = mp.re(x) / two_pi_a - v
        if abs(f) < mp.mpf("1e-21") * v:
            break
        v -= f / (mp.re(slope) * 2 * m1 * v / two_pi_a - 1)
    else:
        raise ModeNotIdentified((n, l, ptype, a))
    spacing = mp.re(asymptotic_start(n, l + 1, ptype, m) - start)
    if not abs(mp.re(x - start)) < spacing / 4:
        raise ModeNotIdentified((n, l, ptype, a))
    return v



def mode_estimate(l, ptype, a, m0, m1, v_lo):
    """The wavenumber of mode number n of order l by the large-order expansion, at the index
    of the window's long end: a function of n."""
    return lambda n: mp.re(asymptotic_start(n, l, ptype, m0 + m1 * v_lo**2)) / (2 * mp.pi * a)


def first_mode_number(estimate, a, m0, v_lo):
    """The mode number two below the first whose estimate reaches v_lo (the expansion is far
    closer than that), reached in strides of 0.9 of the modes the gap spans."""
    n = 2
    while estimate(n) < v_lo:
        n += max(1, int((v_lo - estimate(n)) * 2 * mp.pi * a * m0 * 0.9))
    return max(2, n - 2)

def frame_case(args):
    frame, seed, kind = args
    rng = random.Random(seed)
    radius_lo, radius_hi = kind["radius"]
    a = mp.mpf(rng.uniform(radius_lo, radius_hi))
    m0 = mp.mpf(rng.uniform(1.33, 1.60))
    m1 = mp.mpf(rng.uniform(0.002, 0.006))
    lo = rng.uniform(0.45, 0.70 - WINDOW_UM)
    hi = lo + WINDOW_UM
    v_lo, v_hi = 1 / mp.mpf(hi), 1 / mp.mpf(lo)
    peaks = []
    for l in range(1, kind["orders"] + 1):
        for ptype in (TE, TM):
            # Mode numbers whose estimate lies in the window, with a margin of one mode below
            # and one and a half above (the expansion is far closer than that).
            estimate = mode_estimate(l, ptype, a, m0, m1, v_lo)
            n = first_mode_number(estimate, a, m0, v_lo)
            while True:
                v = resonance_wavenumber(n, l, ptype, a, m0, m1)
                if v > v_hi:
                    if estimate(n) > v_hi + 1.5 / (2 * mp.pi * a * m0):
                        break
                elif v >= v_lo:
                    peaks.append((1 / v, n, l, ptype))
                n += 1
    peaks.sort(key=lambda p: p[0])
    if kind["sparse"]:
        # A run of 6-8 neighbouring first-order lines (both polarizations), rounded to the
        # decimals of um asked for (6: to 1 pm).
        count = min(len(peaks), rng.randint(6, 8))
        first = rng.randint(0, len(peaks) - count)
        kept = peaks[first:first + count]
        noise = [round(float(w), kind["decimals"]) - float(w) for w, _, _, _ in kept]
        return frame, (a, m0, m1, lo, hi, len(peaks)), kept, noise
    removed = rng.randint(0, int(0.2 * len(peaks)))
    keep = sorted(rng.sample(range(len(peaks)), len(peaks) - removed))
    kept = [peaks[i] for i in keep]
    noise = [rng.gauss(0.0, NOISE_UM) for _ in kept]
    return frame, (a, m0, m1, lo, hi, len(peaks)), kept, noise


def example_frames():
    """Three frames of one droplet evaporating from 7.0 um, index 1.45 + 0.004 v^2."""
    out = []
    for frame, a in enumerate(("7.0", "6.998", "6.996"), start=1):
        a = mp.mpf(a)
        m0, m1 = mp.mpf("1.45"), mp.mpf("0.004")
        lo, hi = 0.58, 0.64
        peaks = []
        for l in (1, 2):
            for ptype in (TE, TM):
                for n in range(60, 120):
                    v = resonance_wavenumber(n, l, ptype, a, m0, m1)
                    if 1 / mp.mpf(hi) <= v <= 1 / mp.mpf(lo):
                        peaks.append((1 / v, n, l, ptype))
        peaks.sort(key=lambda p: p[0])
        out.append((frame, peaks))
    return out


def edge_frames():
    """Two clean droplets at the edges of radius ranges (7.0 um for --radius 6.99:7.01, 49.8 um
    inside the default 1:50), index 1.45 + 0.004 v^2, every l = 1 and 2 resonance of both
    polarizations between 0.60 and 0.62 um."""
    out = []
    for frame, a in enumerate(("7.0", "49.8"), start=1):
        a = mp.mpf(a)
        m0, m1 = mp.mpf("1.45"), mp.mpf("0.004")
        v_lo, v_hi = 1 / mp.mpf("0.62"), 1 / mp.mpf("0.60")
        peaks = []
        for l in (1, 2):
            for ptype in (TE, TM):
                n = first_mode_number(mode_estimate(l, ptype, a, m0, m1, v_lo), a, m0, v_lo)
                while True:
                    v = resonance_wavenumber(n, l, ptype, a, m0, m1)
                    if v > v_hi:
                        break
                    if v >= v_lo:
                        peaks.append((1 / v, n, l, ptype))
                    n += 1
        peaks.sort(key=lambda p: p[0])
        out.append((frame, a, peaks))
    return out


def text(value):
    return repr(float(value))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--frames", type=int, default=200)
    parser.add_argument("--workers", type=int, default=8)
    parser.add_argument("--seed", type=int, default=20261225)
    parser.add_argument("--example", action="store_true")
    parser.add_argument("--radius", type=float, nargs=2, default=(3.0, 25.0), metavar=("MIN", "MAX"))
    parser.add_argument("--orders", type=int, default=2)
    parser.add_argument("--sparse", action="store_true",
                        help="6-8 neighbouring first-order lines per frame, rounded to 1 pm")
    parser.add_argument("--decimals", type=int, default=6,
                        help="with --sparse: the decimals of um the lines are rounded to (6: 1 pm)")
    parser.add_argument("--out", type=Path, default=DATA_DIR)
    parser.add_argument("--edges", action="store_true",
                        help="write the two droplets at radius-range edges to --out (edge_peaks.txt, edge_truth.txt)")
    args = parser.parse_args()
    if args.edges:
        heading = "# Generated by tools/gen_assign_spectra.py --edges (mpmath, 25 digits); do not edit.\n"
        raw, truth = [], [heading, "# frame wavelength n l polarization (frame 1: a = 7.0 um, frame 2: a = 49.8 um)\n"]
        for frame, a, peaks in edge_frames():
            for wavelength, n, l, ptype in peaks:
                raw.append(f"{frame} {text(wavelength)}\n")
                truth.append(f"{frame} {text(wavelength)} {n} {l} {ptype}\n")
        args.out.mkdir(parents=True, exist_ok=True)
        (args.out / "edge_peaks.txt").write_text("".join(raw))
        (args.out / "edge_truth.txt").write_text("".join(truth))
        return
    kind = {"radius": tuple(args.radius), "orders": 1 if args.sparse else args.orders, "sparse": args.sparse,
            "decimals": args.decimals}
    if args.example:
        heading = "# Generated by tools/gen_assign_spectra.py --example (mpmath, 25 digits); do not edit.\n"
        raw, truth = [], [heading, "# frame wavelength n l polarization\n"]
        for frame, peaks in example_frames():
            for wavelength, n, l, ptype in peaks:
                raw.append(f"{frame} {text(wavelength)} {ptype}\n")
                truth.append(f"{frame} {text(wavelength)} {n} {l} {ptype}\n")
        (EXAMPLE_DIR / "raw_peaks.txt").write_text("".join(raw))
        (EXAMPLE_DIR / "truth.txt").write_text("".join(truth))
        return
    cases = [(frame, args.seed * 1000 + frame, kind) for frame in range(1, args.frames + 1)]
    with Pool(args.workers) as pool:
        results = pool.map(frame_case, cases, chunksize=1)
    heading = "# Generated by tools/gen_assign_spectra.py (mpmath, 25 digits); do not edit.\n"
    frames = [heading, "# frame a m0 m1 window_start window_end resonances kept\n"]
    clean, noisy = [], []
    truth = [heading, "# frame clean_wavelength noisy_wavelength n l polarization\n"]
    for frame, (a, m0, m1, lo, hi, count), kept, noise in results:
        frames.append(f"{frame} {text(a)} {text(m0)} {text(m1)} {lo!r} {hi!r} {count} {len(kept)}\n")
        for (wavelength, n, l, ptype), e in zip(kept, noise):
            noisy_wavelength = float(wavelength) + e
            clean.append(f"{frame} {text(wavelength)}\n")
            noisy.append(f"{frame} {noisy_wavelength!r}\n")
            truth.append(f"{frame} {text(wavelength)} {noisy_wavelength!r} {n} {l} {ptype}\n")
    args.out.mkdir(parents=True, exist_ok=True)
    (args.out / "frames.txt").write_text("".join(frames))
    (args.out / "raw_clean.txt").write_text("".join(clean))
    (args.out / "raw_noisy.txt").write_text("".join(noisy))
    (args.out / "truth.txt").write_text("".join(truth))


if __name__ == "__main__":
    main()
