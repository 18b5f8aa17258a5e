#!/usr/bin/python3
"""The bundled example through the Python package, as one would go through it in a
notebook: run the coated droplet of examples/coated_droplet, read its results, fit one
frame again by hand, compute resonances of the fitted particle, and plot.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/example.py [OUTPUT_FOLDER]

The run happens in OUTPUT_FOLDER/run (a new temporary folder when none is given); the
plots radius.png, s-versus-ratio.png, residuals.png and fit-frame-1.png land in
OUTPUT_FOLDER. Needs the built package quolin, NumPy and matplotlib.
"""

import pathlib
import shutil
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")  # files only, no display
matplotlib.rcParams["axes.formatter.useoffset"] = False  # plain tick labels, no "+4.49" above the axis
import matplotlib.pyplot as plt
from matplotlib.ticker import MaxNLocator
import numpy as np

import quolin

EXAMPLE = pathlib.Path(__file__).resolve().parents[1] / "coated_droplet"


def save(figure, name):
    """Lays the figure out, writes it into the output folder and closes it."""
    figure.tight_layout()
    figure.savefig(output / name, dpi=100)
    plt.close(figure)


output = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(tempfile.mkdtemp(prefix="quolin-"))
output.mkdir(parents=True, exist_ok=True)
folder = output / "run"
if folder.exists():
    shutil.rmtree(folder)
shutil.copytree(EXAMPLE, folder)
print("quolin", quolin.__version__, "- running the example in", folder)

# %% The whole run: the same files as the console program writes.
result = quolin.run(folder)
print(result.console.replace("\r\n", "\n").splitlines()[-1])

# %% Its results as arrays.
results = quolin.read_results(folder / "droplet", pandas=False)
summary, table, report, svsr = results["summary"], results["table"], results["report"], results["svsr"]
print(results["formulas"]["core"], "|", results["formulas"]["shell"])
for frame, radius, sd, status in zip(summary["frame"], summary["outer_radius"], summary["outer_radius_sd"],
                                     summary["status"]):
    print("frame %d: outer radius %.6f +- %.6f um (%s)" % (frame, radius, sd, status))

# %% Outer and inner radius against frame, each with its error bar (one standard deviation).
# The inner radius r a takes its deviation from the joint fit's covariance of a and r:
# var(r a) = r^2 var(a) + a^2 var(r) + 2 r a cov(a, r) (first-order propagation).
covariance = results["covariance"]
a, r = summary["outer_radius"], summary["ratio_refined"]
inner_sd = np.sqrt(r ** 2 * covariance["cov_outer_radius_outer_radius"] + a ** 2 * covariance["cov_ratio_ratio"]
                   + 2 * r * a * covariance["cov_outer_radius_ratio"])
ok = summary["status"] == "ok"  # frames that are not ok: open markers
figure, (outer_axes, inner_axes) = plt.subplots(2, 1, sharex=True, figsize=(7, 5))
for axes, values, deviations, name in ((outer_axes, a, summary["outer_radius_sd"], "outer radius a"),
                                       (inner_axes, summary["inner_radius"], inner_sd, "inner radius r·a")):
    for chosen, face, label in ((ok, None, name), (~ok, "none", name + " (frame not ok)")):
        if chosen.any():
            axes.errorbar(summary["frame"][chosen], values[chosen], yerr=deviations[chosen], fmt="o", capsize=3,
                          color="tab:blue", markerfacecolor=face, label=label)
    axes.set_ylabel(name + " (µm)")
    axes.legend()
outer_axes.set_title("Fitted radii (error bars: one standard deviation)")
inner_axes.set_xlabel("frame")
inner_axes.xaxis.set_major_locator(MaxNLocator(integer=True))
save(figure, "radius.png")

# %% S/J against ratio, every frame; ratios whose own fit is not ok (the ratio table) open.
ratio_table = results["ratios"]
figure, axes = plt.subplots(figsize=(7, 4))
for index, frame in enumerate(np.unique(svsr["Frame"])):
    chosen = svsr["Frame"] == frame
    ratios, s_per_mode = svsr["r"][chosen], svsr["S/J Wavenumber^2"][chosen]
    failed = ratio_table["ratio"][(ratio_table["frame"] == frame) & (ratio_table["status"] != "ok")]
    not_ok = np.isin(ratios, failed)
    colour = "C%d" % index
    axes.semilogy(ratios, s_per_mode, "-", color=colour)
    axes.semilogy(ratios[~not_ok], s_per_mode[~not_ok], "o", color=colour, label="frame %d" % frame)
    axes.semilogy(ratios[not_ok], s_per_mode[not_ok], "o", color=colour, markerfacecolor="none")
axes.plot([], [], "o", color="grey", markerfacecolor="none", label="that ratio's fit not ok")
axes.set(xlabel="ratio r of core radius to outer radius", ylabel="S/J (µm⁻²)", title="Fit error against ratio")
axes.legend()
save(figure, "s-versus-ratio.png")

# %% Residuals (observed - calculated wavelength, in pm) against mode number.
figure, axes = plt.subplots(figsize=(7, 4))
residual_pm = (report["Wavelength (Obs.)"] - report["Wavelength (Calc.)"]) * 1e6
for order, marker in ((1, "o"), (2, "^")):
    for polarization, colour in (("TE", "tab:blue"), ("TM", "tab:orange")):
        chosen = (report["Mode order"] == order) & (report["Polarization"] == polarization)
        axes.plot(report["Mode number"][chosen], residual_pm[chosen], marker, color=colour, linestyle="none",
                  label="%s, order %d" % (polarization, order))
axes.axhline(0.0, color="grey", linewidth=0.5)
axes.set(xlabel="mode number n", ylabel="observed − calculated wavelength (pm)",
         title="Residuals at each frame's best ratio of the grid, all frames")
axes.xaxis.set_major_locator(MaxNLocator(integer=True))
axes.legend()
save(figure, "residuals.png")

# %% Frame 1 fitted again from its peaks, with the settings of parameters.in.
# read_peak_list reads peak lists as the fit does, also those `quolin assign` writes.
first = quolin.read_peak_list(folder / "peaks.txt").of_frame(1)
fit = quolin.fit_frame(first.wavelength, first.n, first.l, first.polarization,
                       ratios=quolin.ratio_grid(0.70, 0.90, 0.02), start_shell=1.38, start_core=1.47,
                       shell_terms=0, core_terms=1)
print(fit)  # the fit report: status, each parameter with its standard deviation
# The answer is the joint fit's (radius, ratio and coefficients together), as the summary
# holds it; the table and the report hold the fit at the grid's best ratio.
print("frame 1 by fit_frame: ratio %.6f, outer radius %.10f (the run's summary: %.10f; at the grid's best ratio "
      "%.2f: %.10f)" % (fit.ratio_refined, fit.outer_radius, summary["outer_radius"][0], fit.ratio,
                        table["Outer Radius"][0]))

# The resonances of the fitted particle at the observed wavenumbers: x = 2 pi a v.
v = fit.observed_wavenumbers
core_index = fit.core[0] + fit.core[1] * v ** 2
shell_index = np.full_like(v, fit.shell[0])
resonances = quolin.resonance(first.n, first.l, first.polarization, index=shell_index, ratio=fit.ratio_refined,
                              core_index=core_index)
calculated = resonances.size_parameter.real / (2 * np.pi * fit.outer_radius)
print("largest |v_calc(resonance) - v_calc(fit)|: %.2e per um"
      % np.max(np.abs(calculated - fit.calculated_wavenumbers)))

figure, (left, right) = plt.subplots(1, 2, figsize=(10, 4))
finite = np.isfinite(fit.S)
not_ok = np.array([status != "ok" for status in fit.ratio_status]) & finite
left.semilogy(fit.ratios[finite], fit.S[finite] / fit.modes, "-", color="tab:blue")
left.semilogy(fit.ratios[finite & ~not_ok], fit.S[finite & ~not_ok] / fit.modes, "o", color="tab:blue",
              label="ratio fit ok")
left.semilogy(fit.ratios[not_ok], fit.S[not_ok] / fit.modes, "o", color="tab:blue", markerfacecolor="none",
              label="ratio fit not ok")
left.axvline(fit.ratio_refined, color="grey", linestyle=":", label="fitted ratio %.5f" % fit.ratio_refined)
left.set(xlabel="ratio r of core radius to outer radius", ylabel="S/J (µm⁻²)", title="Frame 1: fit error against ratio")
left.legend()
right.plot(first.n, fit.residuals_wavelength * 1e6, "o")
right.axhline(0.0, color="grey", linewidth=0.5)
right.set(xlabel="mode number n", ylabel="observed − calculated wavelength (pm)",
          title="Frame 1: residuals of the joint fit")
right.xaxis.set_major_locator(MaxNLocator(integer=True))
save(figure, "fit-frame-1.png")
print("plots written to", output)
