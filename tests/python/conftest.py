"""Shared by the pytest tests: where the source tree and the built program are, what the
program can do, and result files written by hand in the documented layouts.

The program is found from the environment variable QUOLIN_EXECUTABLE (as `.ci/run` sets
it), else as build/quolin in the source tree. Tests that need it skip when it is absent.
"""

import os
import pathlib
import shutil
import subprocess

import pytest

SOURCE_TREE = pathlib.Path(__file__).resolve().parents[2]


def find_executable():
    given = os.environ.get("QUOLIN_EXECUTABLE")
    candidates = [pathlib.Path(given)] if given else [SOURCE_TREE / "build" / "quolin"]
    for candidate in candidates:
        if candidate.is_file() and os.access(candidate, os.X_OK):
            return candidate.resolve()
    return None


def run_program(executable, arguments, folder, environment=None, timeout=600):
    return subprocess.run([str(executable), *arguments], cwd=folder, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, env=environment, timeout=timeout)


@pytest.fixture(scope="session")
def source_tree():
    return SOURCE_TREE


@pytest.fixture(scope="session")
def quolin_executable():
    executable = find_executable()
    if executable is None:
        pytest.skip("no built quolin: set QUOLIN_EXECUTABLE to the program")
    return executable


def copy_example(source_tree, destination):
    shutil.copytree(source_tree / "examples" / "coated_droplet", destination)
    return destination


def result_files(folder, prefix_name):
    """The bytes of the result files of one prefix in a folder (report, table, summary,
    ratios, run record, S-versus-r files)."""
    names = [prefix_name + suffix for suffix in
             (".txt", "-IndexAndRadius.txt", "-Summary.csv", "-Ratios.csv", "-Covariance.csv", "-Run.txt")]
    files = {}
    for entry in sorted(os.listdir(folder)):
        if entry in names or (entry.startswith("Svsr-") and entry.endswith("-" + prefix_name + ".txt")):
            files[entry] = (pathlib.Path(folder) / entry).read_bytes()
    return files


# ---------------------------------------------------------------------------------------
# Result files written by hand: a coated particle (k_c = 1, k_s = 0) on a grid of three
# ratios, each frame's numbers depending only on its frame number.

RATIOS = (0.7, 0.8, 0.9)
RESONANCES = ((56, 1, "TE"), (56, 1, "TM"), (57, 1, "TE"), (52, 2, "TE"), (52, 2, "TM"))


def residual_pm(frame, index):
    """The observed - calculated wavelength of a fixture resonance, in pm."""
    return (-1) ** index * 0.1 * (index + 1) + 0.01 * frame


# cov(outer radius, ratio) of the hand-made results, frame by frame: correlations of +0.5
# and -0.5 with the summary's deviations (1e-4 frame and 1e-3), and 0.
RADIUS_RATIO_COVARIANCE = {1: 5e-8, 2: -1e-7, 3: 0.0, 4: 2e-7}


def write_results(folder, name, statuses, svsr_left_out=(), with_summary=True, with_report=True):
    """Writes the results of a run over the frames of `statuses` (frame -> status, in run
    order); frames with status too_few_modes get no report block, table row or S-versus-r
    file, and an empty covariance row. `svsr_left_out` holds (frame, ratio) pairs missing
    from the S-versus-r files, as ratios without a finite fit error are. Returns the folder."""
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    crlf = "\r\n"
    report = [" Note: to change the RI function into one of wavelength replace v with 1/wavelength.", "",
              " RICore = m0c + m1c*v^2", " RIShell = m0s"]
    table = [" Frame\tOuter Radius\tInner Radius\tr\tmc0\tmc1\tms0\tS wavenumber^2\tS wavelength^2\t"
             "S wavenumber^2/J\tS wavelength^2/J"]
    summary = ["frame,status,modes,ratio,ratio_refined,ratio_sd,outer_radius,outer_radius_sd,inner_radius,mc0,"
               "mc0_sd,mc1,mc1_sd,ms0,ms0_sd,rms_residual_wavelength,max_residual_wavelength,message"]
    covariance = ["frame,cov_outer_radius_outer_radius,cov_outer_radius_ratio,cov_ratio_ratio"]
    for frame, status in statuses.items():
        radius = 4.5 - 0.004 * frame
        if status == "too_few_modes":
            covariance.append("%d,,," % frame)
            summary.append("%d,too_few_modes,2,nan,nan,nan,nan,nan,nan,nan,nan,nan,nan,nan,nan,nan,nan,"
                           "\"2 modes, 5 needed\"" % frame)
            continue
        # The grid's best ratio as the program writes it in the summary (shortest round trip)
        # and in the table and the report (17 digits).
        covariance.append("%d,%r,%r,1e-06" % (frame, (1e-4 * frame) ** 2, RADIUS_RATIO_COVARIANCE.get(frame, 0.0)))
        summary.append("%d,%s,5,0.7999999999999999,0.801,1e-3,%r,%r,%r,1.46,1e-4,0.0036,1e-5,1.4,2e-5,2e-7,4e-7,"
                       "\"%s\"" % (
            frame, status, radius, 1e-4 * frame, 0.8 * radius, "" if status == "ok" else status + ", see ratios"))
        table.append(" %d\t%r\t%r\t0.79999999999999993\t1.46\t3.6E-003\t1.40\t3.5E-012\t5.0E-013\t2.2E-013\t3.1E-014"
                     % (frame, radius, 0.8 * radius))
        report += ["", " Frame:\t%d" % frame,
                   " Outer radius, inner radius, and ratio:\t%r\t%r\t0.79999999999999993" % (radius, 0.8 * radius),
                   " Core parameters:\t1.46\t3.6E-003", " Shell parameters:\t1.40", "", " Mode assignment",
                   " Mode number\tMode order\tPolarization\tWavenumber (Obs.)\tWavenumber (Calc.)\tError\t"
                   "Wavelength (Obs.)\tWavelength (Calc.)\tError\tCore RI\tShell RI\tLinewidth (wavenumber)\t"
                   "Linewidth (wavelength)"]
        for index, (mode, order, polarization) in enumerate(RESONANCES):
            observed = 0.6 + 0.001 * index
            calculated = observed - residual_pm(frame, index) * 1e-6
            report.append(" %d\t%d\t%s\t%r\t%r\t1E-007\t%r\t%r\t%r\t1.46\t1.40\t5E-007\t2E-007\t" % (
                mode, order, polarization, 1 / observed, 1 / calculated, observed, calculated,
                abs(observed - calculated)))
        report += ["", " S -- Wavenumber^2:\t3.5E-012\tWavelength^2:\t5.0E-013",
                   " S/J -- Wavenumber^2:\t2.2E-013\tWavelength^2:\t3.1E-014"]
        svsr = [" r\tS/J Wavenumber^2"]
        for i, ratio in enumerate(RATIOS):
            if (frame, ratio) not in svsr_left_out:
                svsr.append("  %r      \t   %.16E" % (ratio, 10.0 ** (-12 + 4 * abs(i - 1)) * frame))
        (folder / ("Svsr-%d-%s.txt" % (frame, name))).write_bytes((crlf.join(svsr) + crlf).encode())
    files = {"-IndexAndRadius.txt": table}
    if with_summary:
        files["-Summary.csv"] = summary
        files["-Covariance.csv"] = covariance
    if with_report:
        files[".txt"] = report
    for suffix, lines in files.items():
        (folder / (name + suffix)).write_bytes((crlf.join(lines) + crlf).encode())
    return folder


def import_built_package():
    """The package quolin of the build that holds the program under test (QUOLIN_EXECUTABLE's
    folder; CTest also puts it on PYTHONPATH), else of build/ in the source tree, never an
    installed copy; the calling test module is skipped where that build has none. Returns
    the module and the folder to put on PYTHONPATH for scripts the tests start."""
    program = os.environ.get("QUOLIN_EXECUTABLE")
    folder = (pathlib.Path(program).resolve().parent if program else SOURCE_TREE / "build") / "python"
    if not (folder / "quolin" / "__init__.py").is_file():
        pytest.skip("the Python package quolin was not built in " + str(folder.parent), allow_module_level=True)
    import sys
    sys.path.insert(0, str(folder))
    module = pytest.importorskip("quolin", reason="the Python package quolin cannot be imported")
    assert pathlib.Path(module.__file__).resolve().parent == (folder / "quolin").resolve()
    return module, folder
