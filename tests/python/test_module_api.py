"""The Python package as a physicist uses it: the fit report of print(fit), the fit's and
the assignment's tables as DataFrames, unmatched peaks as NaN from assign through
fit_frame, polarizations as 0/1 or TE/TM alike, peak lists with assign's marks read by
read_peak_list, and the progress of run and assign_frames."""

import csv
import dataclasses
import math
import os
import subprocess
import sys
import warnings

import pytest

from conftest import SOURCE_TREE, copy_example, import_built_package, result_files

np = pytest.importorskip("numpy")
quolin, PACKAGE_FOLDER = import_built_package()
from quolin import report  # noqa: E402

EXAMPLE_GRID = dict(start_shell=1.38, start_core=1.47, shell_terms=0, core_terms=1)
HOMOGENEOUS_MODES = np.arange(50, 58)


def example_frame(frame):
    peaks = quolin.read_peak_list(SOURCE_TREE / "examples" / "coated_droplet" / "peaks.txt").of_frame(frame)
    return peaks.wavelength, peaks.n, peaks.l, peaks.polarization


def homogeneous_frame(radius=5.0):
    """The TE1 resonances of a sphere of index 1.40 as wavelengths (the program's solver)."""
    x = quolin.resonance(HOMOGENEOUS_MODES, 1, "TE", index=1.40).size_parameter.real
    return 2 * np.pi * radius / x


# --------------------------------------------------------------------------------------
# print(fit)

def coated_fit():
    return quolin.fit_frame(*example_frame(1), ratios=quolin.ratio_grid(0.70, 0.90, 0.02), **EXAMPLE_GRID)


def homogeneous_fit_with_an_undetermined_shell():
    # At ratio 1 the core fills the sphere: the shell's coefficients are not determined.
    return quolin.fit_frame(homogeneous_frame(), HOMOGENEOUS_MODES, 1, "TE", ratios=[1.0], start_shell=1.40,
                            start_core=1.40, shell_terms=1, core_terms=1)


def coated_fit_in_nanometres():
    wavelengths, n, l, polarization = example_frame(1)
    return quolin.fit_frame(wavelengths * 1000, n, l, polarization, ratios=[0.8], **EXAMPLE_GRID)


def fit_without_spare_peaks():
    wavelengths, n, l, polarization = example_frame(1)
    return quolin.fit_frame(wavelengths[:4], n[:4], l[:4], polarization[:4], ratios=[0.8], **EXAMPLE_GRID)


def grid_answer_after_a_failed_joint_fit():
    # What fit_frame returns where the joint fit could not be made (every ratio failed): no
    # covariance, the grid's parabola vertex and its deviations (infinite where a parameter
    # is not determined, nan without a spare degree of freedom).
    return dataclasses.replace(coated_fit(), covariance=np.full((5, 5), np.nan), core_sd=np.array([np.inf, np.nan]),
                               ratio_refined=0.79596, ratio_sd=3.4e-5)


@pytest.mark.parametrize("make, expected, absent", [
    (coated_fit, ["status             = ok", "peaks              = 16", "unknowns           = 5\n",
                  "degrees of freedom = 11", "chi-square         = (none: no wavelength_sd given)",
                  "ratio              = 0.800006", "fitted from the grid's best 0.8 of 11", "outer_radius:  4.49984",
                  "mc1:           0.00364", "inner_radius:  3.5999",
                  "rms residual       = 1.774e-07 = 0.177 pm (wavelengths taken as µm)"], ["not determined"]),
    (coated_fit_in_nanometres, ["outer_radius:  4499.8", "rms residual       = 0.0001777 = 0.178 pm (wavelengths "
                                                      "taken as nm)", "ratio              = 0.8 (the only one)",
                                "unknowns           = 4\n", "degrees of freedom = 12"], []),
    # Peaks from the program's own solver: residuals of rounding only, which the outlier test
    # must not take for a line the others contradict.
    (homogeneous_fit_with_an_undetermined_shell, ["status             = ok", "ms0:", "ms1:",
                                                  "(not determined by these peaks)",
                                                  "unknowns           = 5 (ms0, ms1 not determined: held at the start)",
                                                  "ratio              = 1 (the only one)"], []),
    (fit_without_spare_peaks, ["unknowns           = 4 (mc0, mc1, ms0 not determined: held at the start)",
                               "degrees of freedom = 3", "mc0:           1.47 (not determined by these peaks)"],
     ["no spare degree of freedom"]),
    (grid_answer_after_a_failed_joint_fit, ["ratio              = 0.8 of 11 on the grid; refined 0.79596 +/- 3.4e-05",
                                            "mc0:           1.459938968 (not determined by these peaks)",
                                            "(no deviation: no spare degree of freedom)", "unknowns           = 4\n"],
     ["[[Correlations]]", "chi-square", "held at the start"]),
])
def test_the_fit_report_shows_each_parameter_and_what_is_not_determined(make, expected, absent):
    fit = make()
    text = str(fit)
    for part in expected:
        assert part in text
    for part in absent:
        assert part not in text
    rows = {line.split(":")[0].strip(): line for line in text.splitlines() if line.startswith("    ") and ":" in line}
    for name, value, sd in report.parameter_table(fit):
        assert name in rows
        assert ("+/- %.3g" % sd in rows[name]) == math.isfinite(sd)
    assert "determined" not in repr(fit) and repr(fit).startswith("<FrameFitResult ")


def listed_correlations(text):
    return text.split("[[Correlations]] (|r| > 0.1)\n")[1].splitlines()


def test_the_fit_report_lists_the_correlations_that_matter_largest_first():
    fit = coated_fit()
    assert fit.covariance_names == ["outer_radius", "ratio", "mc0", "mc1", "ms0"]
    sd = np.array([1e-4, 3e-5, 2e-4, 3e-5, 1e-5])
    correlation = np.eye(5)
    for (a, b), r in {(0, 2): 0.95, (2, 3): -0.99, (0, 3): -0.3, (1, 4): 0.5, (0, 4): 0.05}.items():
        correlation[a, b] = correlation[b, a] = r
    text = str(dataclasses.replace(fit, covariance=correlation * np.outer(sd, sd), chi2=11.5))
    assert listed_correlations(text) == ["    C(mc0, mc1) = -0.990", "    C(outer_radius, mc0) = +0.950",
                                         "    C(ratio, ms0) = +0.500", "    C(outer_radius, mc1) = -0.300"]
    assert "chi-square         = 11.5" in text

    # The joint fit's own covariance, read by the names of its rows and columns.
    names, covariance = fit.covariance_names, fit.covariance
    sd = np.sqrt(np.diag(covariance))
    expected = {(names[i], names[j]): covariance[i, j] / (sd[i] * sd[j]) for i in range(5) for j in range(i + 1, 5)}
    listed = listed_correlations(str(fit))
    assert len(listed) == sum(abs(r) > 0.1 for r in expected.values())
    for line in listed:
        pair, value = line.strip()[2:].split(") = ")
        assert float(value) == pytest.approx(expected[tuple(pair.split(", "))], abs=5e-4), line
    # Unknowns held at their start have no correlations.
    held = listed_correlations(str(homogeneous_fit_with_an_undetermined_shell()))
    assert held and not any("ms" in line or "ratio" in line for line in held)


def with_radius_and_ratio(fit, var_a, var_r, cov_ar):
    """The fit with a = 4.5, r = 0.8 and a covariance whose radius-ratio block is given."""
    covariance = np.full((5, 5), np.nan)
    covariance[0, 0], covariance[1, 1], covariance[0, 1] = var_a, var_r, cov_ar
    covariance[1, 0] = cov_ar
    return dataclasses.replace(fit, outer_radius=4.5, outer_radius_sd=math.sqrt(var_a), ratio_refined=0.8,
                               inner_radius=3.6, covariance=covariance)


# By hand, var(r a) = r² var(a) + a² var(r) + 2 r a cov(a, r) at a = 4.5, r = 0.8:
# 0.64e-8 + 20.25 x 4e-10 = 1.45e-8, plus or minus 7.2 cov / 1e-9 x 1e-9.
@pytest.mark.parametrize("var_a, var_r, cov_ar, sd", [
    (1e-8, 4e-10, 1e-9, 1.473091986e-4),     # correlation +0.5: 2.17e-8
    (1e-8, 4e-10, -1e-9, 8.544003745e-5),    # correlation -0.5: 7.3e-9
    (1e-8, 4e-10, 0.0, 1.204159458e-4),      # uncorrelated: 1.45e-8
    (1e-8, np.nan, np.nan, 8e-5),            # the ratio held (one ratio): r sd(a)
])
def test_the_inner_radius_deviation_includes_the_covariance_of_radius_and_ratio(var_a, var_r, cov_ar, sd):
    fit = with_radius_and_ratio(coated_fit(), var_a, var_r, cov_ar)
    assert fit.inner_radius_sd == pytest.approx(sd, rel=1e-9)
    assert "inner_radius:  3.6 +/- %.3g" % sd in str(fit)


def test_the_inner_radius_deviation_without_a_joint_fit_is_the_grids():
    # No joint fit (every ratio failed): r times the grid's deviation of a, inf where the
    # peaks do not determine it.
    failed = grid_answer_after_a_failed_joint_fit()
    assert failed.inner_radius_sd == pytest.approx(failed.ratio * failed.outer_radius_sd, rel=1e-15)
    undetermined = dataclasses.replace(failed, outer_radius_sd=np.inf)
    assert undetermined.inner_radius_sd == np.inf
    assert "(ratio x outer_radius)" in str(undetermined) and "not determined" in str(undetermined)


def test_a_frame_holding_a_mode_twice_is_not_fitted_as_in_the_run():
    wavelengths = homogeneous_frame()
    modes = HOMOGENEOUS_MODES.copy()
    modes[4] = modes[3]  # 53 TE1 at two wavelengths
    fit = quolin.fit_frame(wavelengths, modes, 1, "TE", ratios=[1.0], start_shell=1.40, start_core=1.40,
                           shell_terms=0, core_terms=0)
    assert fit.status == "duplicate_mode"
    assert fit.message == "mode 53 order 1 TE is given twice (wavelengths %r and %r); remove one of them" % (
        wavelengths[3], wavelengths[4])
    assert math.isnan(fit.outer_radius) and not len(fit.ratios)
    assert "status             = duplicate_mode (mode 53 order 1 TE is given twice" in str(fit)
    # The same number in the other polarization, or of another order, is another mode.
    for orders, polarizations in ((1, ["TE"] * 4 + ["TM"] + ["TE"] * 3), ([1] * 4 + [2] + [1] * 3, "TE")):
        other = quolin.fit_frame(wavelengths, modes, orders, polarizations, ratios=[1.0], start_shell=1.40,
                                 start_core=1.40, shell_terms=0, core_terms=0)
        assert other.status != "duplicate_mode"


def test_the_fit_tables_as_dataframes():
    pytest.importorskip("pandas")
    fit = homogeneous_fit_with_an_undetermined_shell()
    parameters = fit.to_dataframe()
    assert parameters.index.tolist() == ["outer_radius", "mc0", "mc1", "ms0", "ms1"]
    assert parameters["determined"].tolist() == [True, True, True, False, False]
    assert parameters["value"]["outer_radius"] == fit.outer_radius
    peaks = fit.to_dataframe("peaks")
    assert peaks["residual_wavelength"].tolist() == fit.residuals_wavelength.tolist()
    ratios = coated_fit().to_dataframe("ratios")
    assert ratios.shape == (11, 8) and ratios["status"].iloc[0] == "index_reset"
    with pytest.raises(ValueError, match="one of 'parameters', 'peaks', 'ratios'"):
        fit.to_dataframe("modes")


# --------------------------------------------------------------------------------------
# unmatched peaks, polarizations

def test_an_unmatched_peak_is_nan_and_fit_frame_leaves_it_out_with_a_note():
    raw = np.loadtxt(SOURCE_TREE / "examples" / "assign_droplet" / "raw_peaks.txt")
    first = raw[raw[:, 0] == 1]
    stray = 0.5 * (first[3, 1] + first[4, 1])  # a spurious peak between two resonances
    wavelengths = np.append(first[:, 1], stray)
    polarization = np.append(first[:, 2].astype(int), 0)
    best = quolin.assign(wavelengths, polarization).best
    assert np.isnan(best.n[-1]) and np.isnan(best.l[-1]) and np.isnan(best.polarization[-1])
    assert not np.isnan(best.n[:-1]).any()
    # Its NaN polarization, given back to assign, is read as unknown.
    assert quolin.assign(wavelengths, best.polarization).best.text == best.text
    with pytest.warns(quolin.PeaksLeftOut, match="1 of 42 peaks have no mode .* left out: peak 41"):
        fit = quolin.fit_frame(wavelengths, best.n, best.l, best.polarization, ratios=[0.5], start_shell=1.45,
                               start_core=1.45, shell_terms=1, core_terms=1)
    without_stray = quolin.fit_frame(first[:, 1], best.n[:-1], best.l[:-1], best.polarization[:-1], ratios=[0.5],
                                     start_shell=1.45, start_core=1.45, shell_terms=1, core_terms=1)
    assert fit.modes == 41 and fit.outer_radius == without_stray.outer_radius
    assert abs(fit.outer_radius - 7.0) < 1e-6
    masked = np.ma.masked_invalid(best.n)
    with pytest.warns(quolin.PeaksLeftOut):
        again = quolin.fit_frame(wavelengths, masked, best.l, best.polarization, ratios=[0.5], start_shell=1.45,
                                 start_core=1.45, shell_terms=1, core_terms=1)
    assert again.outer_radius == fit.outer_radius


@pytest.mark.parametrize("polarization", [
    [0, 1] * 4, ["TE", "TM"] * 4, ["te", "Tm"] * 4, [False, True] * 4, np.array([0.0, 1.0] * 4)])
def test_every_form_of_polarization_gives_the_same_fit(polarization):
    modes = np.repeat(np.arange(50, 54), 2)
    x = quolin.resonance(modes, 1, [0, 1] * 4, index=1.40).size_parameter.real
    fit = quolin.fit_frame(2 * np.pi * 5.0 / x, modes, 1, polarization, ratios=[1.0], start_shell=1.40,
                           start_core=1.40, shell_terms=0, core_terms=0)
    assert fit.status == "ok" and abs(fit.outer_radius - 5.0) < 1e-8
    same = quolin.resonance(modes, 1, polarization, index=1.40).size_parameter
    assert same.tolist() == x.tolist() or np.array_equal(same.real, x)


def test_fit_frame_refuses_modes_not_one_per_wavelength():
    with pytest.raises(ValueError, match="n, l and polarization must be one per wavelength"):
        quolin.fit_frame(homogeneous_frame(), HOMOGENEOUS_MODES[:-1], 1, "TE", ratios=[1.0], start_shell=1.40,
                         start_core=1.40, shell_terms=0, core_terms=0)


def test_a_polarization_other_than_0_and_1_is_tm_with_a_warning():
    with pytest.warns(UserWarning, match="polarization 2 read as TM"):
        coded = quolin.resonance([50, 50], 1, [1, 2], index=1.40).size_parameter
    assert coded[0] == coded[1] == quolin.resonance(50, 1, "TM", index=1.40).size_parameter
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        quolin.resonance([50, 50], 1, [0, 1], index=1.40)


# --------------------------------------------------------------------------------------
# read_peak_list

def test_read_peak_list_reads_assigns_marks(tmp_path):
    path = tmp_path / "peaks.txt"
    path.write_text("1 0.635169 56 1 0\n\n1,0.628691,56,1,1\n2 0.6351 56 1 0 ambiguous\n2 0.6287 56 1 2 ambiguous\n"
                    "3.0 0.6352 57 2 1 some words\n")
    peaks = quolin.read_peak_list(path)
    assert peaks.frame.tolist() == [1, 1, 2, 2, 3]
    assert peaks.wavelength.tolist() == [0.635169, 0.628691, 0.6351, 0.6287, 0.6352]
    assert peaks.n.tolist() == [56, 56, 56, 56, 57] and peaks.l.tolist() == [1, 1, 1, 1, 2]
    assert peaks.polarization.tolist() == [0, 1, 0, 1, 1]  # any non-zero is TM, as the fit reads it
    assert peaks.ambiguous.tolist() == [False, False, True, True, False]
    assert peaks.frames().tolist() == [1, 2, 3] and peaks.of_frame(2).n.tolist() == [56, 56]


@pytest.mark.parametrize("line, message", [
    ("1 0.6 56 1", "line 2: 4 items; a peak needs a frame number"),
    ("1 0.6 56 1 TE", "line 2: the polarization 'TE' is a word; the peak list takes 0 for TE and 1 for TM"),
    ("1 0.6 56 1 x", "line 2: the polarization 'x' is not a number"),
    ("1 -0.6 56 1 0", "line 2: the wavelength -0.6 is not a positive number"),
    ("0 0.6 56 1 0", "line 2: frame 0; frame numbers start at 1 and ascend"),
    ("1 0.6 56.5 1 0", "line 2: the mode number '56.5' is not a whole number"),
])
def test_read_peak_list_refuses_what_the_fit_cannot_read(tmp_path, line, message):
    path = tmp_path / "peaks.txt"
    path.write_text("2 0.635169 56 1 0\n" + line + "\n" if line.startswith("0") else "1 0.635169 56 1 0\n" + line)
    with pytest.raises(ValueError, match=message):
        quolin.read_peak_list(path)


def test_the_peak_list_assign_writes_is_fitted_as_read(quolin_executable, tmp_path):
    folder = tmp_path / "assigned"
    folder.mkdir()
    (folder / "raw.txt").write_bytes((SOURCE_TREE / "examples" / "assign_droplet" / "raw_peaks.txt").read_bytes())
    done = subprocess.run([str(quolin_executable), "assign", "raw.txt", "peaks.txt"], cwd=folder,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    peaks = quolin.read_peak_list(folder / "peaks.txt")
    first = peaks.of_frame(1)
    fit = quolin.fit_frame(first.wavelength, first.n, first.l, first.polarization, ratios=[0.5],
                           start_shell=1.45, start_core=1.45, shell_terms=1, core_terms=1)
    assert fit.modes == 41 and abs(fit.outer_radius - 7.0) < 1e-6


# --------------------------------------------------------------------------------------
# progress

def test_run_reports_each_frame_and_writes_the_same_files(tmp_path):
    quiet = copy_example(SOURCE_TREE, tmp_path / "quiet")
    shown = copy_example(SOURCE_TREE, tmp_path / "shown")
    quolin.run(quiet)
    seen = []
    result = quolin.run(shown, progress=lambda frame, last: seen.append((frame, last)))
    assert seen == [(1, 4), (2, 4), (3, 4), (4, 4)]
    assert result_files(shown, "droplet") == result_files(quiet, "droplet")
    assert "Frame: 4 of 4 was completed" in result.console


def test_an_exception_in_the_progress_callable_is_raised_after_the_run(tmp_path):
    folder = copy_example(SOURCE_TREE, tmp_path / "example")
    seen = []

    def stop(frame, last):
        seen.append(frame)
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        quolin.run(folder, progress=stop)
    assert seen == [1]  # called once, then no more
    assert quolin.read_results(folder / "droplet", pandas=False)["table"]["Frame"].tolist() == [1, 2, 3, 4]


PROGRESS_SCRIPT = """
import sys, quolin
if sys.argv[2] == "no tqdm":
    sys.modules["tqdm"] = None
quolin.run(sys.argv[1], progress=True)
"""

LINES = "frames: 1 of 4\nframes: 2 of 4\nframes: 3 of 4\nframes: 4 of 4\n"


def progress_shown(folder, tqdm, terminal):
    """What run(progress=True) writes on standard error: a file, or a terminal (a pty)."""
    arguments = [sys.executable, "-c", PROGRESS_SCRIPT, str(folder), tqdm]
    environment = dict(os.environ, PYTHONPATH=str(PACKAGE_FOLDER))
    if not terminal:
        done = subprocess.run(arguments, capture_output=True, text=True, env=environment, timeout=120)
        assert done.returncode == 0, done.stderr
        return done.stderr
    import pty
    leader, follower = pty.openpty()
    started = subprocess.Popen(arguments, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=follower,
                               env=environment)
    os.close(follower)
    shown = b""
    while True:
        try:
            chunk = os.read(leader, 4096)
        except OSError:  # the terminal closed with the program
            break
        if not chunk:
            break
        shown += chunk
    os.close(leader)
    assert started.wait(timeout=120) == 0
    return shown.decode(errors="replace")


@pytest.mark.parametrize("tqdm, terminal", [("no tqdm", False), ("tqdm", False), ("no tqdm", True), ("tqdm", True)])
def test_run_with_a_progress_bar(tmp_path, tqdm, terminal):
    if tqdm == "tqdm":
        pytest.importorskip("tqdm")
    shown = progress_shown(copy_example(SOURCE_TREE, tmp_path / "example"), tqdm, terminal)
    if tqdm == "tqdm" and terminal:
        assert "4/4" in shown and "\r" in shown  # the bar, redrawn in place
    else:
        # One line per frame: what a log file keeps readable.
        assert shown.replace("\r\n", "\n") == LINES


def noisy_assign_example(noise=2e-7):
    """The frames of the assign example, {frame: wavelengths in µm}, with Gaussian noise
    of `noise` µm (seeded)."""
    raw = np.loadtxt(SOURCE_TREE / "examples" / "assign_droplet" / "raw_peaks.txt")
    noisy = raw[:, 1] + np.random.default_rng(1).normal(0.0, noise, len(raw))
    return {int(f): noisy[raw[:, 0] == f] for f in np.unique(raw[:, 0])}


# The frame's 0.2 pm of noise: a precision of 0.2 pm allows its residuals, one of 0.001 pm
# does not (the console's --wavelength-sd); more than 3 peaks is more than --max-peaks 3.
@pytest.mark.parametrize("options, ambiguous, doubt, problem", [
    (dict(), False, "", ""),
    (dict(wavelength_sd=2e-7), False, "", ""),
    (dict(wavelength_sd=1e-9), True, "its residuals are more than the wavelength precision allows", ""),
    (dict(max_peaks=3), False, "", "41 peaks, more than the 3 a frame may hold"),
])
def test_assign_takes_the_consoles_precision_and_peak_limit(options, ambiguous, doubt, problem):
    assignment = quolin.assign(noisy_assign_example()[1], **options)
    assert assignment.ambiguous == ambiguous and doubt in assignment.doubt and bool(assignment.doubt) == ambiguous
    assert problem in assignment.problem and bool(assignment.candidates) == (not problem)


def test_assign_reads_nanometres_given_or_told_from_the_values():
    micrometres = noisy_assign_example()[1]
    in_um = quolin.assign(micrometres, wavelength_sd=2e-7).best
    for unit in ("nm", "auto"):
        in_nm = quolin.assign(micrometres * 1000, wavelength_sd=2e-4, unit=unit)
        best = in_nm.best
        # The particle in micrometres, as in the candidates file; the residual in nm.
        assert best.text == in_um.text and not in_nm.ambiguous
        assert best.radius == pytest.approx(in_um.radius, rel=1e-12)
        assert best.index == pytest.approx(in_um.index, rel=1e-9)
        assert best.rms_residual_wavelength == pytest.approx(1000 * in_um.rms_residual_wavelength, rel=1e-6)
    # Without a unit, radius and wavelengths share one: nanometres against radii 1 to 50
    # find nothing, and the problem says what to give.
    unitless = quolin.assign(micrometres * 1000)
    assert not unitless.candidates
    assert 'the wavelengths look like nanometres while the radii searched are 1 to 50 in their unit: give unit="nm"' \
        in unitless.problem


def test_assign_frames_agrees_with_the_console_on_precision_and_unit(quolin_executable, tmp_path):
    # The console told the unit from a raw file in nm, and its ambiguity marks with a
    # precision that frame 2's residuals exceed (its noise is 50 times that of the others).
    frames = noisy_assign_example()
    frames[2] = noisy_assign_example(1e-5)[2]
    lines = ["%d %.12f" % (frame, 1000 * w) for frame, wavelengths in frames.items() for w in wavelengths]
    (tmp_path / "raw.txt").write_text("\n".join(lines) + "\n")
    done = subprocess.run([quolin_executable, "assign", "raw.txt", "peaks.txt", "--wavelength-sd", "0.0005",
                           "--max-peaks", "41"], cwd=tmp_path, capture_output=True, text=True, timeout=120,
                          env=dict(os.environ, OMP_NUM_THREADS="2"))
    assert done.returncode == 0, done.stderr
    console = {}
    with open(tmp_path / "peaks-candidates.csv", newline="") as table:
        for row in csv.DictReader(table):
            if row["rank"] == "1":
                console[int(row["frame"])] = (float(row["radius"]), row["ambiguous"])
    raw = np.loadtxt(tmp_path / "raw.txt")  # the wavelengths as the console read them
    in_nm = {frame: raw[raw[:, 0] == frame, 1] for frame in frames}
    assignments = quolin.assign_frames(in_nm, wavelength_sd=5e-4, max_peaks=41, unit="auto")
    assert [a.ambiguous for a in assignments.values()] == [False, True, False]
    for frame, assignment in assignments.items():
        radius, ambiguous = console[frame]
        assert assignment.best.radius == pytest.approx(radius, rel=1e-14)
        assert ambiguous == ("yes" if assignment.ambiguous else "no")


def test_assign_frames_reports_each_frame():
    raw = np.loadtxt(SOURCE_TREE / "examples" / "assign_droplet" / "raw_peaks.txt")
    frames = {int(f): raw[raw[:, 0] == f, 1] for f in np.unique(raw[:, 0])}
    seen = []
    assignments = quolin.assign_frames(frames, progress=lambda done, total: seen.append((done, total)))
    assert seen == [(1, 3), (2, 3), (3, 3)]
    assert list(assignments) == [1, 2, 3]
    assert assignments[2].best.text == quolin.assign(frames[2]).best.text
    with pytest.raises(ValueError, match="progress is 'yes'"):
        quolin.assign_frames(frames, progress="yes")
