#!/usr/bin/python3
"""Coverage of the inner radius's standard deviation (fit.inner_radius_sd) on noisy
replicas of the bundled coated droplet's frame 1 (a = 4.5, r = 0.8, core 1.46 + 0.0036 v²,
shell 1.40): z = (r a - 3.6) / sd over the replicas whose fit is ok, its standard deviation
and the share with |z| < 1 (0.683 for a Gaussian), for the deviation from the covariance and
for the one that leaves out cov(a, r). The true wavelengths are the program's resonances
of the true particle (each mode at the index it sees, iterated to a fixed point); the
noise is Gaussian with the given sd, and the fit is told it (wavelength_sd).

    PYTHONPATH=build/python /usr/bin/python3 tools/inner_radius_coverage.py [--replicas 2000] [--seed 1]
"""
import argparse
import pathlib

import numpy as np
import quolin

EXAMPLE = pathlib.Path(__file__).resolve().parents[1] / "examples" / "coated_droplet" / "peaks.txt"
RADIUS, RATIO = 4.5, 0.8


def true_wavelengths(peaks):
    wavelengths = peaks.wavelength.copy()
    for _ in range(8):
        v = 1 / wavelengths
        x = quolin.resonance(peaks.n, peaks.l, peaks.polarization, index=np.full_like(v, 1.40), ratio=RATIO,
                             core_index=1.46 + 0.0036 * v ** 2).size_parameter.real
        wavelengths = 2 * np.pi * RADIUS / x
    return wavelengths


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--replicas", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--noise", type=float, default=1e-6, help="sd of a wavelength, um")
    args = parser.parse_args()
    peaks = quolin.read_peak_list(EXAMPLE).of_frame(1)
    truth = true_wavelengths(peaks)
    rng = np.random.default_rng(args.seed)
    with_covariance, without = [], []
    for _ in range(args.replicas):
        observed = truth + rng.normal(0.0, args.noise, truth.size)
        fit = quolin.fit_frame(observed, peaks.n, peaks.l, peaks.polarization,
                               ratios=quolin.ratio_grid(0.78, 0.82, 0.02), start_shell=1.38, start_core=1.47,
                               shell_terms=0, core_terms=1, wavelength_sd=args.noise)
        if fit.status != "ok":
            continue
        error = fit.inner_radius - RADIUS * RATIO
        with_covariance.append(error / fit.inner_radius_sd)
        without.append(error / np.hypot(fit.ratio_refined * fit.outer_radius_sd, fit.outer_radius * fit.ratio_sd))
    for name, z in (("with cov(a, r)", np.array(with_covariance)), ("without cov(a, r)", np.array(without))):
        print("%-18s replicas ok %d of %d: sd of z %.3f, share |z| < 1 %.3f"
              % (name, z.size, args.replicas, z.std(), np.mean(np.abs(z) < 1)))


if __name__ == "__main__":
    main()
