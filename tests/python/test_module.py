"""The Python package quolin against independent references and against the console
program: resonances against the mpmath Mie roots of tests/data/mie/ (tools/gen_mie_refs.py),
fit_frame against the summary, ratio table and S-versus-r file the program writes, run()
byte for byte against the program's files, read_results on a run, the errors' messages
against the program's, assign against the true modes of examples/assign_droplet, and the
example script examples/python/example.py.

The package is imported from the python/ folder of the build that holds the program under
test (QUOLIN_EXECUTABLE's folder; CTest also puts it on PYTHONPATH), else from build/python
in the source tree, never from an installed copy; where that build has no package (it was
not built, as in the sanitizer build) every test here is skipped.
"""

import csv
import os
import pathlib
import re
import subprocess
import sys
import threading

import pytest

from conftest import SOURCE_TREE, copy_example, result_files, run_program

np = pytest.importorskip("numpy")
_program = os.environ.get("QUOLIN_EXECUTABLE")
PACKAGE_FOLDER = (pathlib.Path(_program).resolve().parent if _program else SOURCE_TREE / "build") / "python"
if not (PACKAGE_FOLDER / "quolin" / "__init__.py").is_file():
    pytest.skip("the Python package quolin was not built in " + str(PACKAGE_FOLDER.parent), allow_module_level=True)
sys.path.insert(0, str(PACKAGE_FOLDER))
quolin = pytest.importorskip("quolin", reason="the Python package quolin cannot be imported")
assert pathlib.Path(quolin.__file__).resolve().parent == (PACKAGE_FOLDER / "quolin").resolve()
# For the scripts started by the tests.
SCRIPT_ENVIRONMENT = dict(os.environ, PYTHONPATH=str(PACKAGE_FOLDER), MPLBACKEND="Agg")

MIE = SOURCE_TREE / "tests" / "data" / "mie"
EXAMPLE = SOURCE_TREE / "examples" / "coated_droplet"
ASSIGN_EXAMPLE = SOURCE_TREE / "examples" / "assign_droplet"

# The settings of examples/coated_droplet/parameters.in.
EXAMPLE_SETTINGS = dict(start_shell=1.38, start_core=1.47, shell_terms=0, core_terms=1)


def mie_rows(name):
    """The reference rows whose mode the program accepts (order at most a quarter of the
    mode number; the files hold a few beyond, which the C++ tests solve)."""
    rows = np.array([[float(v) for v in line.split()] for line in (MIE / name).read_text().splitlines()
                     if line.strip() and not line.startswith("#")])
    return rows[4 * rows[:, 1] <= rows[:, 0]]


def read_peaks(path):
    """The example's peak list as arrays: frame, wavelength, n, l, polarization."""
    rows = [line.split() for line in pathlib.Path(path).read_text().splitlines() if line.strip()]
    return (np.array([int(float(r[0])) for r in rows]), np.array([float(r[1]) for r in rows]),
            np.array([int(r[2]) for r in rows]), np.array([int(r[3]) for r in rows]),
            np.array([int(r[4]) for r in rows]))


@pytest.fixture(scope="module")
def program_run(quolin_executable, tmp_path_factory):
    """The bundled example run by the program: (folder, its files' bytes, stdout)."""
    folder = copy_example(SOURCE_TREE, tmp_path_factory.mktemp("program") / "example")
    done = run_program(quolin_executable, [], folder)
    assert done.returncode == 0, done.stderr
    return folder, result_files(folder, "droplet"), done.stdout


@pytest.fixture(scope="module")
def module_run(tmp_path_factory):
    """The bundled example run through quolin.run: (folder, the RunResult)."""
    folder = copy_example(SOURCE_TREE, tmp_path_factory.mktemp("module") / "example")
    return folder, quolin.run(folder)


def test_version_is_the_programs():
    text = (SOURCE_TREE / "src" / "version.hpp").read_text()
    assert 'quolin_version = "%s"' % quolin.__version__ in text


# --------------------------------------------------------------------------------------
# resonance


def verified_rows(rows):
    """The reference rows of modes in the solver's verified range (mode number 20 and more)."""
    return rows[rows[:, 0] >= 20]


def test_homogeneous_resonances_agree_with_mie_theory():
    rows = verified_rows(mie_rows("homogeneous.txt"))  # n l ptype m re im
    r = quolin.resonance(rows[:, 0].astype(int), rows[:, 1].astype(int), rows[:, 2].astype(int), index=rows[:, 3])
    expected = rows[:, 4] + 1j * rows[:, 5]
    assert r.size_parameter.shape == expected.shape
    assert (r.status == "converged").all()
    np.testing.assert_array_less(np.abs(r.size_parameter - expected), 1e-10)


def test_coated_resonances_agree_with_mie_theory():
    rows = verified_rows(mie_rows("coated.txt"))  # n l ptype f0 m1 m2 re im
    # A core-shell contrast above 0.5 is beyond the solver's verified range: refused.
    beyond = np.abs(rows[:, 4] - rows[:, 5]) > 0.5
    assert beyond.any() and not beyond.all()
    for n, l, polarization, ratio, core, shell in rows[beyond, :6]:
        with pytest.raises(ValueError, match="differ by more than 0.5, the core-shell contrast"):
            quolin.resonance(int(n), int(l), int(polarization), index=shell, ratio=ratio, core_index=core)
    rows = rows[~beyond]
    r = quolin.resonance(rows[:, 0].astype(int), rows[:, 1].astype(int), np.where(rows[:, 2] == 0, "TE", "TM"),
                         index=rows[:, 5], ratio=rows[:, 3], core_index=rows[:, 4])
    np.testing.assert_array_less(np.abs(r.size_parameter - (rows[:, 6] + 1j * rows[:, 7])), 1e-10)


def test_index_derivatives_agree_with_differences_of_the_mie_roots():
    # Central differences of the reference roots; a mode held in the shell has an
    # exponentially small core derivative, fixed only to about 1e-16 absolute.
    rows = verified_rows(mie_rows("derivatives.txt"))  # n l ptype f0 m1 m2 v p q (complex pairs)
    r = quolin.resonance(rows[:, 0].astype(int), rows[:, 1].astype(int), rows[:, 2].astype(int), index=rows[:, 5],
                         ratio=rows[:, 3], core_index=rows[:, 4])
    for got, column in ((r.size_parameter, 6), (r.d_core_index, 8), (r.d_shell_index, 10)):
        expected = rows[:, column] + 1j * rows[:, column + 1]
        tolerance = 1e-10 if column == 6 else 1e-7 * np.abs(expected) + 1e-14
        np.testing.assert_array_less(np.abs(got - expected), tolerance)


def test_resonance_broadcasts_its_arguments():
    rows = verified_rows(mie_rows("homogeneous.txt"))
    te_l1_m14 = rows[(rows[:, 1] == 1) & (rows[:, 2] == 0) & (rows[:, 3] == 1.4)]
    numbers = te_l1_m14[:, 0].astype(int)
    one_by_one = [quolin.resonance(int(n), 1, "te", index=1.4).size_parameter for n in numbers]
    together = quolin.resonance(numbers.reshape(1, -1), [[1], [1]], 0, index=1.4)
    assert together.size_parameter.shape == (2, len(numbers))
    assert np.array_equal(together.size_parameter[1], np.array(one_by_one))
    assert one_by_one[0].shape == ()


@pytest.mark.parametrize("arguments, message", [
    (dict(n=19, l=1, polarization="TE", index=1.4), "mode number 19 is below 20, the smallest the resonance solver is verified for"),
    (dict(n=1501, l=1, polarization="TE", index=1.4), "mode number 1501 is beyond 1500"),
    (dict(n=40, l=11, polarization="TE", index=1.4), "mode order 11 is outside 1 to 10"),
    (dict(n=20, l=6, polarization="TE", index=1.4), "mode order 6 is not small against mode number 20"),
    (dict(n=40, l=1, polarization="TX", index=1.4), "polarization 'TX' is neither TE nor TM"),
    (dict(n=40, l=1, polarization="TE", index=1.19), "the index is 1.19; it must lie between 1.2 and 2.5"),
    (dict(n=40, l=1, polarization="TE", index=2.6), "the index is 2.6; it must lie between 1.2 and 2.5"),
    (dict(n=40, l=1, polarization="TE", index=1.4, ratio=0.0), "the ratio 0 is outside (0, 1]"),
    (dict(n=40.5, l=1, polarization="TE", index=1.4), "n must hold whole numbers"),
])
def test_resonance_refuses_what_the_solver_is_not_verified_for(arguments, message):
    with pytest.raises(ValueError) as refused:
        quolin.resonance(arguments.pop("n"), arguments.pop("l"), arguments.pop("polarization"), **arguments)
    assert message in str(refused.value)


# --------------------------------------------------------------------------------------
# fit_frame


def csv_rows(path):
    with open(path, newline="") as file:
        return list(csv.DictReader(file))


def example_frame(frame):
    frames, wavelengths, n, l, polarization = read_peaks(EXAMPLE / "peaks.txt")
    chosen = frames == frame
    return wavelengths[chosen], n[chosen], l[chosen], polarization[chosen]


def test_ratio_grid_is_that_of_the_settings(program_run):
    folder, _, _ = program_run
    grid = quolin.ratio_grid(0.70, 0.90, 0.02)
    ratios = [float(row["ratio"]) for row in csv_rows(folder / "droplet-Ratios.csv") if row["frame"] == "1"]
    assert grid.tolist() == ratios


def test_fit_frame_gives_the_programs_numbers(program_run):
    folder, _, _ = program_run
    fit = quolin.fit_frame(*example_frame(1), ratios=quolin.ratio_grid(0.70, 0.90, 0.02), **EXAMPLE_SETTINGS)
    summary = csv_rows(folder / "droplet-Summary.csv")[0]
    assert summary["frame"] == "1"
    assert (fit.status, fit.message, fit.modes) == (summary["status"], summary["message"], int(summary["modes"]))
    got = {"ratio": fit.ratio, "ratio_refined": fit.ratio_refined, "ratio_sd": fit.ratio_sd,
           "outer_radius": fit.outer_radius, "outer_radius_sd": fit.outer_radius_sd,
           "inner_radius": fit.inner_radius, "mc0": fit.core[0], "mc0_sd": fit.core_sd[0], "mc1": fit.core[1],
           "mc1_sd": fit.core_sd[1], "ms0": fit.shell[0], "ms0_sd": fit.shell_sd[0],
           "rms_residual_wavelength": fit.rms_residual_wavelength,
           "max_residual_wavelength": fit.max_residual_wavelength}
    assert got == {name: float(summary[name]) for name in got}

    ratio_rows = [row for row in csv_rows(folder / "droplet-Ratios.csv") if row["frame"] == "1"]
    assert fit.ratio_status == [row["status"] for row in ratio_rows]
    assert fit.S.tolist() == [float(row["S"]) for row in ratio_rows]
    assert fit.passes.tolist() == [int(row["passes"]) for row in ratio_rows]
    assert fit.ratio_parameters.tolist() == [[float(row[c]) for c in ("outer_radius", "mc0", "mc1", "ms0")]
                                             for row in ratio_rows]

    svsr = [line.split("\t") for line in (folder / "Svsr-1-droplet.txt").read_text().splitlines()[1:]]
    ratios, s_per_mode = fit.s_versus_ratio()
    assert ratios.tolist() == [float(r) for r, _ in svsr]
    assert s_per_mode.tolist() == [float(s) for _, s in svsr]


def test_fit_frame_answer_is_that_of_the_summary(program_run):
    # The answer is the joint fit's, as the summary holds it (the report holds the grid's).
    folder, _, _ = program_run
    fit = quolin.fit_frame(*example_frame(1), ratios=quolin.ratio_grid(0.70, 0.90, 0.02), **EXAMPLE_SETTINGS)
    summary = quolin.read_results(folder / "droplet", pandas=False)["summary"]
    for name in ("ratio_refined", "ratio_sd", "outer_radius", "outer_radius_sd", "rms_residual_wavelength",
                 "max_residual_wavelength", "dof"):
        assert getattr(fit, name) == summary[name][0], name
    assert fit.core.tolist() == [summary["mc0"][0], summary["mc1"][0]]
    assert np.sqrt(np.mean(fit.residuals_wavelength ** 2)) == pytest.approx(fit.rms_residual_wavelength, rel=1e-12)


def test_fit_frame_covariance_and_index_at():
    wavelengths = example_frame(1)[0]
    fit = quolin.fit_frame(*example_frame(1), ratios=quolin.ratio_grid(0.70, 0.90, 0.02), **EXAMPLE_SETTINGS)
    assert fit.covariance_names == ["outer_radius", "ratio", "mc0", "mc1", "ms0"]
    assert np.sqrt(np.diag(fit.covariance)).tolist() == [fit.outer_radius_sd, fit.ratio_sd, *fit.core_sd,
                                                         *fit.shell_sd]
    assert np.isnan(fit.chi2) and fit.dof == 11
    n_core, n_core_sd, n_shell, n_shell_sd = fit.index_at(wavelengths)
    v2 = 1 / wavelengths ** 2
    assert n_core == pytest.approx(fit.core[0] + fit.core[1] * v2, rel=1e-15)
    block = fit.covariance[2:4, 2:4]
    expected = np.sqrt(block[0, 0] + 2 * block[0, 1] * v2 + block[1, 1] * v2 ** 2)
    assert n_core_sd == pytest.approx(expected, rel=1e-12)
    assert n_shell.tolist() == [fit.shell[0]] * len(wavelengths)
    assert n_shell_sd == pytest.approx(fit.shell_sd[0], rel=1e-12)
    # With the precision of the peaks' rounding given, chi-square is that of the wavelength residuals.
    given = quolin.fit_frame(*example_frame(1), ratios=quolin.ratio_grid(0.70, 0.90, 0.02), wavelength_sd=3e-7,
                             **EXAMPLE_SETTINGS)
    assert given.chi2 == pytest.approx(np.sum((given.residuals_wavelength / 3e-7) ** 2), rel=1e-6)
    with pytest.raises(ValueError, match="wavelength_sd"):
        quolin.fit_frame(*example_frame(1), ratios=[0.8], wavelength_sd=0, **EXAMPLE_SETTINGS)


def test_fit_frame_with_too_few_peaks_is_not_fitted():
    wavelengths, n, l, polarization = example_frame(1)
    fit = quolin.fit_frame(wavelengths[:3], n[:3], l[:3], polarization[:3], ratios=0.8, **EXAMPLE_SETTINGS)
    assert fit.status == "too_few_modes"
    assert fit.message and np.isnan(fit.outer_radius) and fit.ratios.size == 0


def test_fit_frame_refuses_a_mode_in_the_words_of_the_peak_list(quolin_executable, tmp_path):
    folder = copy_example(SOURCE_TREE, tmp_path / "example")
    lines = (folder / "peaks.txt").read_text().splitlines()
    lines[0] = "1 0.635169 56 15 0"
    (folder / "peaks.txt").write_text("\n".join(lines) + "\n")
    done = run_program(quolin_executable, [], folder)
    assert done.returncode == 2
    console_problem = done.stderr.strip().split(": ", 1)[1]  # after "Error in file 'peaks.txt', line 1"
    wavelengths, n, l, polarization = example_frame(1)
    l[0] = 15
    with pytest.raises(ValueError) as refused:
        quolin.fit_frame(wavelengths, n, l, polarization, ratios=0.8, **EXAMPLE_SETTINGS)
    assert str(refused.value) == "peak 0: " + console_problem


@pytest.mark.parametrize("change, message", [
    (dict(core_terms=6), "core_terms is 6; the number of dispersion terms after the constant must be 0 to 5"),
    (dict(start_shell=1.19), "the starting shell index is 1.19; it must lie between 1.2 and 2.5"),
    (dict(start_core=2.0, start_shell=1.4), "the starting core index 2 and the starting shell index 1.4 differ by "
                                            "more than 0.5, the core-shell contrast the resonance solver is verified for"),
    (dict(ratios=[0.8, 1.2]), "the ratio 1.2 is outside (0, 1]"),
    (dict(ratios=[]), "the grid of ratios is empty"),
    (dict(wavelengths=-1.0), "peak 0: wavelength -1 is not a finite positive number"),
])
def test_fit_frame_refuses_unusable_settings(change, message):
    wavelengths, n, l, polarization = example_frame(1)
    if "wavelengths" in change:
        wavelengths[0] = change.pop("wavelengths")
    arguments = dict(EXAMPLE_SETTINGS, ratios=0.8)
    arguments.update(change)
    with pytest.raises(ValueError) as refused:
        quolin.fit_frame(wavelengths, n, l, polarization, **arguments)
    assert message in str(refused.value)


def test_fit_frame_releases_the_gil():
    # A thread that holds the GIL through the fit lets this one run at most at the few
    # switch points before and after the call; one that releases it lets it spin all along.
    # The fine grid (101 ratios) makes the fit long enough (about 0.4 s on this machine) that
    # this thread gets the processor during it even on a heavily loaded machine.
    frame = example_frame(1)
    inside = threading.Event()
    done = threading.Event()

    def fit():
        inside.set()
        quolin.fit_frame(*frame, ratios=quolin.ratio_grid(0.70, 0.90, 0.002), **EXAMPLE_SETTINGS)
        done.set()

    worker = threading.Thread(target=fit)
    worker.start()
    inside.wait()
    spins = 0
    while not done.is_set():
        spins += 1
    worker.join()
    assert spins > 1000


# --------------------------------------------------------------------------------------
# run and read_results


def test_run_writes_the_programs_files_byte_for_byte(program_run, module_run):
    _, program_files, program_console = program_run
    folder, result = module_run
    assert result.status == 0
    assert result_files(folder, "droplet") == program_files
    assert len(program_files) == 10  # report, table, summary, ratios, covariance, run record, 4 S-versus-r files
    # The console lines are the program's but for the frames' seconds and the time left.
    # (The program's output is read as text, which turns its CR LF into LF.)
    strip_seconds = lambda text: [line.split(" was completed")[0].split(", about ")[0]
                                  for line in re.split(r"\r\n|\n|\r", text)]
    assert "\r\n" in result.console
    assert strip_seconds(result.console) == strip_seconds(program_console)


def test_run_on_one_thread_writes_the_same_files(program_run, tmp_path):
    _, program_files, _ = program_run
    folder = copy_example(SOURCE_TREE, tmp_path / "example")
    environment = dict(SCRIPT_ENVIRONMENT, OMP_NUM_THREADS="1")
    done = subprocess.run([sys.executable, "-c", "import sys, quolin; quolin.run(sys.argv[1])", str(folder)],
                          env=environment, capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    assert result_files(folder, "droplet") == program_files


def test_run_with_overrides_matches_the_programs_options(quolin_executable, tmp_path):
    by_program = copy_example(SOURCE_TREE, tmp_path / "program")
    by_module = copy_example(SOURCE_TREE, tmp_path / "module")
    done = run_program(quolin_executable, ["--frames", "3:1:-2", "--prefix", "part"], by_program)
    assert done.returncode == 0, done.stderr
    quolin.run(by_module, frames=(3, 1, -2), prefix="part")
    files = result_files(by_module, "part")
    assert files == result_files(by_program, "part")
    assert sorted(name for name in files if name.startswith("Svsr")) == ["Svsr-1-part.txt", "Svsr-3-part.txt"]


def test_run_changes_the_working_folder_only_while_it_runs(tmp_path):
    folder = copy_example(SOURCE_TREE, tmp_path / "example")
    before = os.getcwd()
    seen = set()
    worker = threading.Thread(target=quolin.run, args=(folder,))
    worker.start()
    while worker.is_alive():
        seen.add(os.getcwd())
    worker.join()
    assert os.getcwd() == before
    assert str(folder) in seen  # the GIL is released during the run


def test_read_results_shapes(module_run):
    folder, _ = module_run
    results = quolin.read_results(folder / "droplet", pandas=False)
    table, report, summary, ratios, svsr = (results[k] for k in ("table", "report", "summary", "ratios", "svsr"))
    assert list(table) == ["Frame", "Outer Radius", "Inner Radius", "r", "mc0", "mc1", "ms0", "S wavenumber^2",
                           "S wavelength^2", "S wavenumber^2/J", "S wavelength^2/J"]
    assert all(column.shape == (4,) for column in table.values())
    assert table["Frame"].tolist() == [1, 2, 3, 4]
    assert len(report) == 14 and all(column.shape == (64,) for column in report.values())
    frames, wavelengths, n, l, polarization = read_peaks(folder / "peaks.txt")
    assert report["Frame"].tolist() == frames.tolist()
    assert report["Wavelength (Obs.)"].tolist() == wavelengths.tolist()
    assert report["Mode number"].tolist() == n.tolist()
    assert report["Polarization"].tolist() == np.where(polarization == 0, "TE", "TM").tolist()
    assert summary["status"].tolist() == ["ok"] * 4 and summary["outer_radius"].shape == (4,)
    assert ratios["ratio"].shape == (44,) and ratios["passes"].dtype.kind == "i"
    assert results["run"]["frames"].tolist() == [1, 2, 3, 4] and results["run"]["k_c"] == "1"
    assert results["formulas"] == {"core": "RICore = m0c + m1c*v^2", "shell": "RIShell = m0s"}
    # Every S-versus-r file, one row per ratio with a finite S.
    finite = np.isfinite(ratios["S"])
    assert svsr["Frame"].tolist() == ratios["frame"][finite].tolist()
    assert svsr["r"].tolist() == ratios["ratio"][finite].tolist()
    # The table holds the grid's best ratio, the summary the joint fit beside it.
    assert table["r"].tolist() == summary["ratio"].tolist()


def test_read_results_of_a_prefix_with_a_folder(tmp_path):
    folder = copy_example(SOURCE_TREE, tmp_path / "example")
    (folder / "results").mkdir()
    quolin.run(folder, frames=(2, 2, 1), prefix="results/run1")
    results = quolin.read_results(folder / "results" / "run1", pandas=False)
    assert results["table"]["Frame"].tolist() == [2]
    assert results["svsr"]["Frame"].size == np.isfinite(results["ratios"]["S"]).sum() > 0


def test_read_results_as_dataframes(module_run):
    pandas = pytest.importorskip("pandas")
    folder, _ = module_run
    results = quolin.read_results(folder / "droplet")
    assert isinstance(results["summary"], pandas.DataFrame) and results["summary"].shape == (4, 20)


def test_read_results_without_results(tmp_path):
    with pytest.raises(FileNotFoundError, match="no results of the prefix"):
        quolin.read_results(tmp_path / "droplet")


# --------------------------------------------------------------------------------------
# errors of run: the program's message and status, the files left as they were


def set_line(folder, name, number, text):
    lines = (folder / name).read_text().splitlines()
    lines[number - 1] = text
    (folder / name).write_text("\n".join(lines) + "\n")


BAD_FOLDERS = {
    "no parameters.in": lambda folder: (folder / "parameters.in").unlink(),
    "frame step 0": lambda folder: set_line(folder, "parameters.in", 6, "1 -1 0"),
    "unreadable item": lambda folder: set_line(folder, "parameters.in", 6, "1 x 1"),
    "peaks out of order": lambda folder: set_line(folder, "peaks.txt", 1, "3 0.635169 56 1 0"),
    "no peak list": lambda folder: (folder / "peaks.txt").unlink(),
}


@pytest.mark.parametrize("case", sorted(BAD_FOLDERS))
def test_run_fails_with_the_programs_message(quolin_executable, tmp_path, case):
    by_program = copy_example(SOURCE_TREE, tmp_path / "program")
    by_module = copy_example(SOURCE_TREE, tmp_path / "module")
    for folder in (by_program, by_module):
        BAD_FOLDERS[case](folder)
        # Results of an earlier run stay as they were.
        (folder / "droplet.txt").write_bytes(b" earlier report\r\n")
    before = {p.name: p.read_bytes() for p in by_module.iterdir()}
    done = run_program(quolin_executable, [], by_program)
    working_folder = os.getcwd()
    with pytest.raises(quolin.Error) as failed:
        quolin.run(by_module)
    assert isinstance(failed.value, RuntimeError)
    assert str(failed.value) + "\n" == done.stderr
    assert failed.value.lines == done.stderr.splitlines()
    assert failed.value.exit_status == done.returncode == 2
    assert os.getcwd() == working_folder
    assert {p.name: p.read_bytes() for p in by_module.iterdir()} == before


def test_run_in_a_missing_folder(tmp_path):
    with pytest.raises(quolin.Error, match="cannot change to the folder .*: No such file or directory"):
        quolin.run(tmp_path / "missing")


def test_run_refuses_frame_step_zero(tmp_path):
    with pytest.raises(ValueError, match="frame step must not be 0"):
        quolin.run(tmp_path, frames=(1, 4, 0))


# --------------------------------------------------------------------------------------
# assign


def read_truth():
    rows = [line.split() for line in (ASSIGN_EXAMPLE / "truth.txt").read_text().splitlines()
            if line.strip() and not line.startswith("#")]
    return {key: np.array([conv(r[i]) for r in rows]) for i, (key, conv) in
            enumerate((("frame", int), ("wavelength", float), ("n", int), ("l", int), ("polarization", int)))}


@pytest.mark.parametrize("polarization_known", [True, False], ids=["polarization known", "polarization unknown"])
def test_assign_finds_the_true_modes(polarization_known):
    raw = np.array([[float(v) for v in line.split()] for line in
                    (ASSIGN_EXAMPLE / "raw_peaks.txt").read_text().splitlines() if line.strip()])
    truth = read_truth()
    for frame in (1, 2, 3):
        chosen = raw[:, 0] == frame
        wavelengths = raw[chosen, 1]
        polarization = np.where(raw[chosen, 2] == 0, "TE", "TM") if polarization_known else None
        assignment = quolin.assign(wavelengths, polarization)
        true = truth["frame"] == frame
        assert truth["wavelength"][true].tolist() == wavelengths.tolist()
        best = assignment.best
        assert not assignment.ambiguous and assignment.problem == ""
        assert best.n.tolist() == truth["n"][true].tolist(), frame
        assert best.l.tolist() == truth["l"][true].tolist(), frame
        assert best.polarization.tolist() == truth["polarization"][true].tolist(), frame
        assert best.matched == wavelengths.size and best.index.shape == (2,)
        assert best.radius == pytest.approx(7.0 - 0.002 * (frame - 1), rel=1e-6)
        assert [c.fit_error for c in assignment.candidates] == sorted(c.fit_error for c in assignment.candidates)


def test_assign_polarizations_may_be_partly_known():
    raw = np.array([[float(v) for v in line.split()] for line in
                    (ASSIGN_EXAMPLE / "raw_peaks.txt").read_text().splitlines() if line.strip()])
    first = raw[raw[:, 0] == 1]
    known = [None if i % 2 else int(p) for i, p in enumerate(first[:, 2])]
    with_all = quolin.assign(first[:, 1], first[:, 2].astype(int))
    assert quolin.assign(first[:, 1], known).best.text == with_all.best.text


@pytest.mark.parametrize("arguments, message", [
    (dict(radius=(0, 50)), "radius is (0, 50); it needs (MIN, MAX) with 0 < MIN < MAX"),
    (dict(index=(1.7, 1.3)), "index is (1.7, 1.3)"),
    (dict(orders=11), "orders is 11; it needs a whole number from 1 to 10"),
    (dict(dispersion=6), "dispersion is 6; it needs a whole number from 0 to 5"),
    (dict(polarization=["TE"]), "polarization must be one per wavelength"),
    (dict(max_peaks=0), "max_peaks is 0; it needs a whole number from 1 to 100000"),
    (dict(wavelength_sd=-1e-6), "wavelength_sd must be a finite positive number, not -1e-06"),
    (dict(unit="mm"), "unit is 'mm'; it needs 'nm', 'um' or 'auto'"),
    (dict(unit="nm"), "unit='nm': the wavelength 0.6 lies outside 200 to 20000 nm"),
])
def test_assign_refuses_unusable_settings(arguments, message):
    with pytest.raises(ValueError) as refused:
        quolin.assign([0.60, 0.61, 0.62], **arguments)
    assert message in str(refused.value)


# --------------------------------------------------------------------------------------
# the example script


def test_example_script_runs_and_plots(tmp_path):
    script = SOURCE_TREE / "examples" / "python" / "example.py"
    done = subprocess.run([sys.executable, str(script), str(tmp_path)], capture_output=True, text=True,
                          timeout=300, env=SCRIPT_ENVIRONMENT)
    assert done.returncode == 0, done.stderr
    pngs = sorted(p.name for p in tmp_path.iterdir() if p.suffix == ".png")
    assert pngs == ["fit-frame-1.png", "radius.png", "residuals.png", "s-versus-ratio.png"]
    for name in pngs:
        assert (tmp_path / name).read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert "outer radius" in done.stdout
    # The fitted particle's resonances, solved again at its ratio and indices, are the fit's.
    largest = re.search(r"^largest \|v_calc\(resonance\) - v_calc\(fit\)\|: (\S+) per um$", done.stdout, re.M)
    assert largest and float(largest.group(1)) < 1e-9, done.stdout
    answer = re.search(r"^frame 1 by fit_frame: ratio \S+, outer radius (\S+) \(the run's summary: (\S+);",
                       done.stdout, re.M)
    assert answer and answer.group(1) == answer.group(2), done.stdout
