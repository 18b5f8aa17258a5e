#!/usr/bin/env python3
"""Error bars of the Sellmeier fit on noisy replicas with known truth.

The exact frame (frame 1) of each droplet of tests/data/sellmeier (tools/gen_sellmeier_peaks.py,
the Mie conditions at 40 digits) gets REPLICAS independent draws of Gaussian noise of sd
NOISE_SD added to its wavelengths; each replica is fitted by quolin.fit_frame with the
Sellmeier model (resonance wavelengths held, sd given); the Cauchy fit of the 10 um water
droplet of tests/data/large_droplets in the same window and noise is fitted alike. Reported per unknown: the fraction
of replicas whose error lies within 1 and 2 of their own sd (0.683 and 0.954 expected), the
sample sd of the estimates against the median reported sd (the covariance s^2 (J^T J)^-1
with the given sd is the Cramer-Rao bound of this Gaussian model), and the mean chi^2/dof.
Run from a build with the Python package: PYTHONPATH=build/python tools/sellmeier_replicas.py
"""

import sys
from pathlib import Path

import numpy as np

import quolin

DATA = Path(__file__).resolve().parent.parent / "tests" / "data" / "sellmeier"
REPLICAS = 1000
NOISE_SD = 2e-7  # um
SEED = 2029


def read_truth(name):
    entries = {}
    for line in (DATA / f"{name}_truth.txt").read_text().splitlines():
        if not line.startswith("#"):
            key, *values = line.split()
            entries.setdefault(key, values)
    return entries


def main():
    rng = np.random.default_rng(SEED)
    for name in ("one_term", "two_terms"):
        truth = read_truth(name)
        rows = np.loadtxt(DATA / f"{name}_peaks.txt")
        rows = rows[rows[:, 0] == 1]
        true_values = [float(truth["outer_radius"][0])] + [float(b) for b in truth["B"]]
        names = ["outer_radius"] + ["B%d" % (i + 1) for i in range(len(truth["B"]))]
        estimates, deviations, chi2, statuses = replicas(rng, rows, len(truth["B"]) - 1,
                                                         "sellmeier " + " ".join(truth["poles"]))
        report(name, rows, names, true_values, estimates, deviations, chi2, statuses)
    # The Cauchy fit alike, for comparison: the 10 um water droplet of tests/data/large_droplets
    # (m0 + m1 v^2) in the same window.
    rows = np.loadtxt(DATA.parent / "large_droplets" / "water_10um_dispersion" / "peaks.txt")
    rows = rows[(rows[:, 1] >= 0.58) & (rows[:, 1] <= 0.60)]
    estimates, deviations, chi2, statuses = replicas(rng, rows, 1, "cauchy")
    report("cauchy water_10um_dispersion", rows, ["outer_radius", "m0", "m1"], [10.0, 1.324, 0.003046],
           estimates, deviations, chi2, statuses)
    return 0


def replicas(rng, rows, core_terms, dispersion):
    """Fits of REPLICAS noisy copies of the frame: estimates and sds (radius, then the core's
    coefficients), chi^2/dof and statuses."""
    estimates, deviations, chi2, statuses = [], [], [], []
    for _ in range(REPLICAS):
        wavelengths = rows[:, 1] + rng.normal(0.0, NOISE_SD, len(rows))
        fit = quolin.fit_frame(wavelengths, rows[:, 2].astype(int), rows[:, 3].astype(int), rows[:, 4].astype(int),
                               ratios=[1.0], start_shell=1.33, start_core=1.33, shell_terms=0,
                               core_terms=core_terms, wavelength_sd=NOISE_SD, dispersion=dispersion)
        statuses.append(fit.status)
        estimates.append([fit.outer_radius] + list(fit.core))
        deviations.append([fit.outer_radius_sd] + list(fit.core_sd))
        chi2.append(fit.chi2 / fit.dof)
    return np.array(estimates), np.array(deviations), chi2, statuses


def report(name, rows, names, true_values, estimates, deviations, chi2, statuses):
    """Coverage, sample sd against reported sd and mean error of each unknown."""
    errors = np.abs(estimates - np.array(true_values))
    counts = {status: statuses.count(status) for status in sorted(set(statuses))}
    print(f"{name}: {REPLICAS} replicas, {len(rows)} peaks, noise {NOISE_SD} um; statuses {counts}; "
          f"mean chi2/dof {np.mean(chi2):.3f}")
    for k, unknown in enumerate(names):
        within1 = np.mean(errors[:, k] <= deviations[:, k])
        within2 = np.mean(errors[:, k] <= 2 * deviations[:, k])
        print(f"  {unknown:13s} within 1 sd {within1:.3f}, within 2 sd {within2:.3f}; "
              f"sample sd {np.std(estimates[:, k], ddof=1):.3e}, median reported sd {np.median(deviations[:, k]):.3e}, "
              f"mean error {np.mean(estimates[:, k] - true_values[k]):+.2e}")

if __name__ == "__main__":
    sys.exit(main())
