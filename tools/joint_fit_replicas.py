#!/usr/bin/env python3
"""Noisy replicas of exact Mie resonances, fitted by the program: coverage of the error bars,
their size against the Cramer-Rao bound, the share of frames `ok` and the false-alarm rate
of the residual tests.

Each case is a particle (outer radius in um, ratio, Cauchy coefficients of core and shell in
1/um), the mode families it shows (orders l, TE and TM) and a wavelength window. Its exact
resonance wavelengths come from the boundary conditions with mpmath (tools/gen_engine_peaks.py:
the homogeneous conditions of Bohren and Huffman eqs. 4.53/4.56 with the dispersion solved
self-consistently, the coated condition of Aden and Kerker in the form of Bohren and Huffman
section 8.1, followed from the shell-material sphere in the core index). Gaussian noise of a
known sd is added to every wavelength, REPLICAS frames per case and noise level, and the
program fits them all in one run, once without and once with --wavelength-sd.

The Cramer-Rao bound of the wavelengths' sd sigma is sigma^2 (J^T J)^-1 with J the exact
Jacobian d lambda / d theta of the resonance wavelengths in the unknowns theta the fit
determines (radius, ratio for a coated particle, every fitted coefficient) at the truth: from
v = Re x(m_c(v), m_s(v), f) / (2 pi a) by implicit differentiation, the derivatives of x from
-F_theta / F_x of the condition F (mp.diff).

    python3 tools/joint_fit_replicas.py QUOLIN WORK_FOLDER [--replicas N] [--cases a,b] [--noise-pm 1,3]
                                        [--sd both|no|yes] [--sparse LINES [--shift S]]

prints one block per case and noise level: per unknown the share of frames with |fit - truth|
< 1 sd and < 2 sd (the program's sd), the mean program sd over the bound, the scatter of the
fits over the bound; the statuses; with the ratio outside the grid the share not ok.

With --sparse LINES a frame holds only the LINES first-order lines of lowest wavelength, and
with --shift S every mode number of it is S too high (a whole comb wrongly assigned): the
statuses then tell how often such a frame is `ok`.
"""
import argparse
import csv
import json
import subprocess
import sys
from pathlib import Path

import mpmath as mp
import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
import gen_engine_peaks  # noqa: E402
from gen_engine_peaks import (TE, TM, Case, coated_condition, dispersive_homogeneous_root,  # noqa: E402
                              homogeneous_condition, index_at, asymptotic_start, coated_order)

DPS = 25
SEED = 20270104


def coated_root(case, n, l, pol):
    """The mode of the shell-material sphere followed in the core index (gen_engine_peaks),
    checked to have the zero count of its order."""
    x = gen_engine_peaks.coated_root(case, n, l, pol)
    if coated_order(n, pol, mp.mpf(case.ratio), mp.mpf(case.core[0]), mp.mpf(case.shell[0]), mp.re(x)) != l:
        raise RuntimeError("coated root of the wrong order")
    return x


class Particle:
    def __init__(self, name, radius, ratio, core, shell, orders, window, starts, grid, terms):
        self.name, self.radius, self.ratio, self.core, self.shell = name, radius, ratio, core, shell
        self.orders, self.window, self.starts, self.grid, self.terms = orders, window, starts, grid, terms

    @property
    def homogeneous(self):
        return self.core == self.shell

    def case(self):
        return Case(self.name, self.radius, "1" if self.homogeneous else self.ratio, self.core, self.shell,
                    self.orders, self.window, self.starts[0], self.starts[1], self.grid)


WATER = ("1.324", "0.003046")
CASES = [
    # name, radius, true ratio, core, shell, orders, window (um), starts (core, shell), grid, (k_c, k_s)
    Particle("water8_disp_r1", "8", "1", WATER, WATER, (1, 2), ("0.600", "0.660"), ("1.33", "1.33"),
             ("1", "1", "1"), (1, 1)),
    Particle("water8_disp_r05", "8", "1", WATER, WATER, (1, 2), ("0.600", "0.660"), ("1.33", "1.33"),
             ("0.5", "0.5", "1"), (1, 1)),
    Particle("water25_r1", "25", "1", ("1.333",), ("1.333",), (1, 2), ("0.600", "0.615"), ("1.33", "1.33"),
             ("1", "1", "1"), (0, 0)),
    Particle("water25_r05", "25", "1", ("1.333",), ("1.333",), (1, 2), ("0.600", "0.615"), ("1.33", "1.33"),
             ("0.5", "0.5", "1"), (0, 0)),
    Particle("coated5_080", "5", "0.80", ("1.46",), ("1.38",), (1, 2), ("0.560", "0.700"), ("1.46", "1.38"),
             ("0.70", "0.90", "0.02"), (0, 0)),
    Particle("coated5_081", "5", "0.81", ("1.46",), ("1.38",), (1, 2), ("0.560", "0.700"), ("1.46", "1.38"),
             ("0.70", "0.90", "0.02"), (0, 0)),
    Particle("coated5_0815", "5", "0.815", ("1.46",), ("1.38",), (1, 2), ("0.560", "0.700"), ("1.46", "1.38"),
             ("0.70", "0.90", "0.02"), (0, 0)),
    # A 40 um water droplet fitted at one ratio below 1 with equal starts: the droplet at any ratio.
    Particle("water40_r03", "40", "1", ("1.333",), ("1.333",), (1, 2), ("0.600", "0.606"), ("1.33", "1.33"),
             ("0.3", "0.3", "1"), (0, 0)),
    Particle("water40_r06", "40", "1", ("1.333",), ("1.333",), (1, 2), ("0.600", "0.606"), ("1.33", "1.33"),
             ("0.6", "0.6", "1"), (0, 0)),
    Particle("water40_r095", "40", "1", ("1.333",), ("1.333",), (1, 2), ("0.600", "0.606"), ("1.33", "1.33"),
             ("0.95", "0.95", "1"), (0, 0)),
    # The true ratio outside the grid.
    Particle("coated5_080_outside", "5", "0.80", ("1.46",), ("1.38",), (1, 2), ("0.560", "0.700"),
             ("1.46", "1.38"), ("0.84", "0.90", "0.02"), (0, 0)),
]


def exact_peaks(p):
    """(wavelength, n, l, pol, derivatives) of every resonance of the particle in its window."""
    mp.mp.dps = DPS
    case = p.case()
    a = mp.mpf(p.radius)
    lo, hi = mp.mpf(p.window[0]), mp.mpf(p.window[1])
    centre = 2 / (lo + hi)
    m_mean = (index_at(p.core, centre) + index_at(p.shell, centre)) / 2
    peaks = []
    for l in p.orders:
        for pol in (TE, TM):
            for n in range(int(2 * mp.pi * a * m_mean / hi * 0.8), int(2 * mp.pi * a * m_mean / lo * 1.05) + 2):
                guess = 2 * mp.pi * a / asymptotic_start(n, l, pol, m_mean)
                if not (lo * 0.97 < guess < hi * 1.03) or n < 20 or 4 * l > n:
                    continue
                if p.homogeneous:
                    x, _ = dispersive_homogeneous_root(case, n, l, pol)
                else:
                    x = coated_root(case, n, l, pol)
                lam = 2 * mp.pi * a / mp.re(x)
                if lo <= lam <= hi:
                    peaks.append((lam, n, l, pol, x))
    return peaks


def jacobian(p, peaks, unknowns):
    """d lambda / d theta at the truth for the unknowns: 'a', 'f', ('c', j), ('s', j)."""
    mp.mp.dps = DPS
    a, f = mp.mpf(p.radius), mp.mpf(p.ratio)
    rows = []
    for lam, n, l, pol, x in peaks:
        v = 1 / lam
        mc, ms = index_at(p.core, v), index_at(p.shell, v)
        if p.homogeneous:
            fx = mp.diff(lambda y: homogeneous_condition(n, pol, mc, y), x)
            x_m = mp.re(-mp.diff(lambda m: homogeneous_condition(n, pol, m, x), mc) / fx)
            # At ratio 1 the sphere is all core; at ratio 0.5 with equal indices all its
            # index derivative belongs to whichever material holds the fitted coefficients.
            x_c, x_s, x_f = x_m, x_m, mp.mpf(0)
        else:
            fx = mp.diff(lambda y: coated_condition(n, pol, f, mc, ms, y), x)
            x_c = mp.re(-mp.diff(lambda m: coated_condition(n, pol, f, m, ms, x), mc) / fx)
            x_s = mp.re(-mp.diff(lambda m: coated_condition(n, pol, f, mc, m, x), ms) / fx)
            x_f = mp.re(-mp.diff(lambda r: coated_condition(n, pol, r, mc, ms, x), f) / fx)
        X = mp.re(x)
        dmc = sum(2 * j * mp.mpf(c) * v ** (2 * j - 1) for j, c in enumerate(p.core) if j > 0)
        dms = sum(2 * j * mp.mpf(c) * v ** (2 * j - 1) for j, c in enumerate(p.shell) if j > 0)
        if p.homogeneous:
            dms = 0 if ('c', 0) in unknowns else dms
            dmc = 0 if ('s', 0) in unknowns else dmc
        # g(v, theta) = v - X(m_c(v), m_s(v), f) / (2 pi a) = 0
        g_v = 1 - (x_c * dmc + x_s * dms) / (2 * mp.pi * a)
        row = []
        for u in unknowns:
            if u == "a":
                g_u = X / (2 * mp.pi * a * a)
            elif u == "f":
                g_u = -x_f / (2 * mp.pi * a)
            else:
                material, j = u
                g_u = -(x_c if material == "c" else x_s) * v ** (2 * j) / (2 * mp.pi * a)
            dv = -g_u / g_v
            row.append(float(-lam * lam * dv))
        rows.append(row)
    return np.array(rows)


def unknowns_of(p):
    """The unknowns the program determines, with their summary column names and truth."""
    k_c, k_s = p.terms
    grid_ratio = float(p.grid[0])
    if p.homogeneous:
        material = "c" if grid_ratio == 1.0 else "s"
        coefficients = p.core
        terms = k_c if material == "c" else k_s
        out = [("a", "outer_radius", float(p.radius))]
        out += [((material, j), "m%s%d" % (material, j), float(coefficients[j]) if j < len(coefficients) else 0.0)
                for j in range(terms + 1)]
        return out
    out = [("a", "outer_radius", float(p.radius)), ("f", "ratio_refined", float(p.ratio))]
    out += [(("c", j), "mc%d" % j, float(p.core[j]) if j < len(p.core) else 0.0) for j in range(k_c + 1)]
    out += [(("s", j), "ms%d" % j, float(p.shell[j]) if j < len(p.shell) else 0.0) for j in range(k_s + 1)]
    return out


def run_program(quolin, folder, p, frames, sd):
    folder.mkdir(parents=True, exist_ok=True)
    lines = []
    for frame, wavelengths in enumerate(frames, start=1):
        for lam, (n, l, pol) in wavelengths:
            lines.append("%d %s %d %d %d" % (frame, repr(float(lam)), n, l, 0 if pol == TE else 1))
    (folder / "peaks.txt").write_text("\n".join(lines) + "\n")
    k_c, k_s = p.terms
    (folder / "parameters.in").write_text(
        "Replicas\nPeak list file, then the prefix of the result files:\npeaks.txt\nrun\n"
        "First frame, last frame, frame step:\n1 -1 1\nDispersion terms after the constant term,\nshell first, then core:\n%d\n%d\n"
        "Starting shell index, then core index:\n%s\n%s\nRatios: first, last, step:\n%s %s %s\n"
        % (k_s, k_c, p.starts[1], p.starts[0], p.grid[0], p.grid[1], p.grid[2]))
    args = [str(Path(quolin).resolve())] + (["--wavelength-sd", repr(sd)] if sd is not None else [])
    subprocess.run(args, cwd=folder, check=True, stdout=subprocess.DEVNULL, env={"OMP_NUM_THREADS": "2"})
    with open(folder / "run-Summary.csv", newline="") as f:
        return list(csv.DictReader(f))


def report_statuses(rows):
    statuses = {}
    for row in rows:
        statuses[row["status"]] = statuses.get(row["status"], 0) + 1
    print("  statuses: " + ", ".join("%s %d" % kv for kv in sorted(statuses.items())) +
          "  (ok %.1f %%)" % (100.0 * statuses.get("ok", 0) / len(rows)))


def report(p, rows, unknowns, crb_sd, sd_given):
    report_statuses(rows)
    for (u, column, truth), bound in zip(unknowns, crb_sd):
        fits = np.array([float(r[column]) for r in rows])
        sds = np.array([float(r[column.replace("ratio_refined", "ratio") + "_sd"] or "nan") for r in rows])
        z = np.abs(fits - truth) / sds
        print("  %-14s |err|<1sd %5.1f %%  <2sd %5.1f %%  mean sd/CRB %.3f  scatter/CRB %.3f  bias/CRB %+.2f" % (
            column, 100.0 * np.mean(z < 1), 100.0 * np.mean(z < 2), np.nanmean(sds) / bound,
            np.std(fits - truth) / bound, np.mean(fits - truth) / bound))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("quolin")
    parser.add_argument("work", type=Path)
    parser.add_argument("--replicas", type=int, default=400)
    parser.add_argument("--cases", default=",".join(c.name for c in CASES))
    parser.add_argument("--noise-pm", default="1,3")
    parser.add_argument("--sd", choices=("both", "no", "yes"), default="both",
                        help="fit without --wavelength-sd, with it, or both")
    parser.add_argument("--sparse", type=int, help="keep the LINES first-order lines of lowest wavelength")
    parser.add_argument("--shift", type=int, default=0, help="add S to every mode number (with --sparse)")
    args = parser.parse_args()
    rng = np.random.default_rng(SEED)
    args.work.mkdir(parents=True, exist_ok=True)
    for p in CASES:
        if p.name not in args.cases.split(","):
            continue
        cache = args.work / (p.name + "-exact.json")
        if cache.exists():
            stored = json.loads(cache.read_text())
            peaks = [(mp.mpf(s["lam"]), s["n"], s["l"], s["pol"], mp.mpc(s["x_re"], s["x_im"])) for s in stored]
        else:
            peaks = exact_peaks(p)
            cache.write_text(json.dumps([{"lam": mp.nstr(lam, 25), "n": n, "l": l, "pol": pol,
                                          "x_re": mp.nstr(mp.re(x), 25), "x_im": mp.nstr(mp.im(x), 25)}
                                         for lam, n, l, pol, x in peaks]))
        if args.sparse:
            peaks = sorted((q for q in peaks if q[2] == 1), key=lambda q: q[0])[:args.sparse]
        unknowns = unknowns_of(p)
        J = jacobian(p, peaks, [u for u, _, _ in unknowns])
        for noise_pm in [float(s) for s in args.noise_pm.split(",")]:
            sigma = noise_pm * 1e-6  # um
            crb = np.sqrt(np.diag(np.linalg.inv(J.T @ J))) * sigma
            frames = []
            for _ in range(args.replicas):
                frames.append([(float(lam) + sigma * rng.standard_normal(), (n + args.shift, l, pol))
                               for lam, n, l, pol, _ in peaks])
            for sd in {"both": (None, sigma), "no": (None,), "yes": (sigma,)}[args.sd]:
                label = "" if not args.sparse else "-sparse%d%+d" % (args.sparse, args.shift)
                rows = run_program(args.quolin, args.work / ("%s%s-%gpm-%s" % (p.name, label, noise_pm,
                                                                                "sd" if sd else "nosd")), p, frames, sd)
                print("%s, %d peaks, noise %g pm, %s, %d replicas:" % (
                    p.name, len(peaks), noise_pm, "--wavelength-sd given" if sd else "no sd given", len(rows)))
                if args.shift == 0:
                    report(p, rows, unknowns, crb, sd is not None)
                else:
                    report_statuses(rows)


if __name__ == "__main__":
    main()
