#!/usr/bin/env python3
"""Synthetic raw spectra of coated particles (a core inside a concentric shell) for the
coated assignment search, from the Mie boundary conditions at 30 digits.

Every frame is a particle of random outer radius a, core-to-outer radius ratio f, shell
index m2 and core index m1 = m2 + contrast (constant indices, medium index 1), seen in a
random window of --window um between 0.55 and 0.70 um. Its peaks are every resonance of
orders 1 to --orders, TE and TM, whose wavelength falls in the window. The resonance
conditions are those of tools/gen_engine_peaks.py: the coated-sphere coefficients of Aden
and Kerker (J. Appl. Phys. 22, 1242, 1951) in the form of Bohren and Huffman section 8.1,
multiplied out so that they have no poles. A root is the mode (n, l) of the sphere of shell
material (mpmath secant from the expansion of Lam, Leung and Young, J. Opt. Soc. Am. B 9,
1585, 1992) followed in the core index to m1 in steps of at most 0.03, each step predicted
by quadratic extrapolation and halved when its correction is not below 1/20 of the
distance to the neighbouring orders. Its identity is then checked independently of the
path: the zeros of its radial function in core and shell, plus one, must give l
(gen_engine_peaks.coated_order). The wavelength is 2 pi a / Re x.

Writes DIR/:
  frames.txt      frame, a, f, m1, m2, window start and end (um), noise sd (um), lines
  raw_clean.txt   frame, wavelength (um, 17 significant digits): the RAW input of quolin assign
  raw_noisy.txt   the same peaks with Gaussian noise of the frame's sd (1-2 pm) added
  truth.txt       frame, clean wavelength, noisy wavelength, n, l, polarization (0 TE, 1 TM)
(the layout of tools/gen_assign_spectra.py, scored by tools/score_assignment.py and
tools/coated_assignment_map.py). A frame with a root that fails its identity check is left
out of the set, and said so.

    python3 tools/gen_coated_assign_spectra.py --out DIR [--frames 64] [--seed 1]
        [--radius 5 10] [--ratio 0.6 0.9] [--contrast 0.1 0.3] [--shell 1.33 1.5]
        [--orders 3] [--window 0.03] [--workers 4]
About one second of one core per resonance (some 40 per frame)."""
import argparse
import random
import sys
from multiprocessing import Pool
from pathlib import Path

import mpmath as mp

sys.path.insert(0, str(Path(__file__).resolve().parent))
import gen_engine_peaks as g  # noqa: E402
from mp_mie import TE, TM, asymptotic_start, extrapolate  # noqa: E402

DPS = 30
LARGEST_STEP = mp.mpf("0.03")


def coated_root(n, l, pol, ratio, m1, m2):
    """The mode (n, l) of the shell-material sphere followed in the core index to m1."""
    y = g.homogeneous_root(n, l, pol, m2, asymptotic_start(n, l, pol, m2))
    if g.homogeneous_order(n, m2, mp.re(y)) != l:
        raise RuntimeError(f"shell-material sphere: wrong order n={n} l={l} pol={pol}")
    spacing = g.order_spacing(n, l, m2)
    points, index, step = [(m2, y)], m2, LARGEST_STEP
    while index != m1:
        target = min(index + step, m1) if m1 > m2 else max(index - step, m1)
        predicted = extrapolate(points, target)
        root = g.find_root(lambda z: g.coated_condition(n, pol, ratio, target, m2, z), predicted)
        if not abs(root - predicted) < spacing / 20:
            step /= 2
            if step < mp.mpf(10) ** -6:
                raise RuntimeError(f"continuation stalled n={n} l={l} pol={pol} at {index}")
            continue
        points.append((target, root))
        index, step = target, min(step * 2, LARGEST_STEP)
    x = points[-1][1]
    if g.coated_order(n, pol, ratio, m1, m2, mp.re(x)) != l:
        raise RuntimeError(f"n={n} l={l} pol={pol}: the root followed has another order")
    return x


def family(job):
    """family_lines(job), or the frame and the reason when a root fails its checks (the frame
    is then left out of the set)."""
    try:
        return family_lines(job)
    except RuntimeError as error:
        return job[0], str(error)


def family_lines(job):
    """Every resonance of one order and polarization of a frame inside its window: from the
    mode number whose estimate at the mean index lies mid-window, up and down until the
    wavelengths leave the window (they fall monotonically with n)."""
    frame, a, ratio, m1, m2, lo, hi, l, pol = job
    mp.mp.dps = DPS
    a, ratio, m1, m2 = (mp.mpf(t) for t in (a, ratio, m1, m2))
    mean = ratio**3 * m1 + (1 - ratio**3) * m2  # a volume mean: the start estimate only

    def wavelength(n):
        return float(2 * mp.pi * a / mp.re(coated_root(n, l, pol, ratio, m1, m2)))

    centre = (lo + hi) / 2
    n0 = int(2 * mp.pi * a * mean / centre)
    while float(2 * mp.pi * a / asymptotic_start(n0, l, pol, mean)) > centre:
        n0 += 1
    # The estimate at the mean index may lie several modes off: jump by the wavelength
    # offset in mode spacings (lambda^2 / (2 pi a m)) until the root lies within one.
    w = wavelength(n0)
    for _ in range(5):
        jump = round((w - centre) / (centre**2 / (2 * float(mp.pi * a * m2))))
        if jump == 0:
            break
        n0 += jump
        w = wavelength(n0)
    found = [(n0, w)]
    n = n0 + 1
    while w >= lo:
        w = wavelength(n)
        found.append((n, w))
        n += 1
    n, w = n0 - 1, found[0][1]
    while w <= hi and n >= 1:
        w = wavelength(n)
        found.append((n, w))
        n -= 1
    return frame, [(w, n, l, pol) for n, w in found if lo <= w <= hi]


def decimal(value, digits):
    return f"{value:.{digits}f}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", type=Path, required=True)
    parser.add_argument("--frames", type=int, default=64)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--radius", type=float, nargs=2, default=(5.0, 10.0))
    parser.add_argument("--ratio", type=float, nargs=2, default=(0.6, 0.9))
    parser.add_argument("--contrast", type=float, nargs=2, default=(0.1, 0.3))
    parser.add_argument("--shell", type=float, nargs=2, default=(1.33, 1.5))
    parser.add_argument("--orders", type=int, default=3)
    parser.add_argument("--window", type=float, default=0.03)
    parser.add_argument("--workers", type=int, default=4)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    frames = []
    for f in range(1, args.frames + 1):
        # Decimal texts, so that the truth is exact as written.
        a = decimal(rng.uniform(*args.radius), 3)
        ratio = decimal(rng.uniform(*args.ratio), 3)
        m2 = decimal(rng.uniform(*args.shell), 3)
        m1 = decimal(float(m2) + rng.uniform(*args.contrast), 3)
        lo = round(rng.uniform(0.55, 0.70 - args.window), 4)
        sd = rng.uniform(1e-6, 2e-6)
        frames.append((f, a, ratio, m1, m2, lo, round(lo + args.window, 4), sd))
    jobs = [(f, a, ratio, m1, m2, lo, hi, l, pol) for f, a, ratio, m1, m2, lo, hi, _ in frames
            for l in range(1, args.orders + 1) for pol in (TE, TM)]
    with Pool(args.workers) as pool:
        results = pool.map(family, jobs, chunksize=1)
    peaks = {f: [] for f, *_ in frames}
    failed = {}
    for f, found in results:
        if isinstance(found, str):
            failed[f] = found
        else:
            peaks[f].extend(found)
    for f, why in sorted(failed.items()):
        print(f"frame {f} left out: {why}")
    frames = [frame for frame in frames if frame[0] not in failed]
    args.out.mkdir(parents=True, exist_ok=True)
    with open(args.out / "frames.txt", "w") as ft, open(args.out / "raw_clean.txt", "w") as fc, \
            open(args.out / "raw_noisy.txt", "w") as fn, open(args.out / "truth.txt", "w") as tr:
        ft.write("# frame radius ratio core shell window_start window_end noise_sd lines\n")
        tr.write("# frame clean noisy n l polarization\n")
        for f, a, ratio, m1, m2, lo, hi, sd in frames:
            lines = sorted(peaks[f])
            ft.write(f"{f} {a} {ratio} {m1} {m2} {lo} {hi} {sd:.3e} {len(lines)}\n")
            for w, n, l, pol in lines:
                noisy = w + rng.gauss(0.0, sd)
                fc.write(f"{f} {w:.17g}\n")
                fn.write(f"{f} {noisy:.17g}\n")
                tr.write(f"{f} {w:.17g} {noisy:.17g} {n} {l} {pol}\n")


if __name__ == "__main__":
    main()
