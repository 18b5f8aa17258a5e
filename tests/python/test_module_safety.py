"""The Python package where a user's process or files are at stake: a forked child
(multiprocessing's default start method) fits instead of hanging; run() refuses a prefix
with a control character or one naming a folder before anything is written; read_results
reads only one complete run's files and refuses the rest with a message."""

import os
import subprocess
import sys

import pytest

from conftest import SOURCE_TREE, copy_example, import_built_package, write_results

np = pytest.importorskip("numpy")
quolin, PACKAGE_FOLDER = import_built_package()

FORKED_POOL = """
import multiprocessing, numpy as np, quolin
n = np.arange(50, 58)
x = quolin.resonance(n, 1, "TE", index=1.40).size_parameter.real
def radius(truth):
    return quolin.fit_frame(2 * np.pi * truth / x, n, 1, "TE", ratios=[1.0], start_shell=1.40, start_core=1.40,
                            shell_terms=0, core_terms=0).outer_radius
parent = radius(5.0)  # the OpenMP threads exist before the fork
with multiprocessing.get_context("fork").Pool(2) as pool:
    children = pool.map(radius, [5.0, 5.1])
print(parent == children[0], abs(children[1] - 5.1) < 1e-6)
"""


def test_a_forked_pool_fits_after_the_parent_has_fitted():
    environment = dict(os.environ, PYTHONPATH=str(PACKAGE_FOLDER), OMP_NUM_THREADS="4")
    done = subprocess.run([sys.executable, "-c", FORKED_POOL], env=environment, capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["True", "True"]  # the same radius on one thread as on four


@pytest.mark.parametrize("prefix, refusal", [
    ("a\x00b", "control character"),
    ("run\n1", "control character"),
    ("results/", "names a folder"),
    ("results", "is an existing folder"),
    ("results/..", "names a folder"),
])
def test_run_refuses_a_bad_prefix_before_writing(tmp_path, prefix, refusal):
    folder = copy_example(SOURCE_TREE, tmp_path / "example")
    (folder / "results").mkdir()
    before = {path: path.read_bytes() for path in folder.rglob("*") if path.is_file()}
    with pytest.raises(quolin.Error, match=refusal) as refused:
        quolin.run(folder, prefix=prefix)
    assert refused.value.exit_status == 2
    after = {path: path.read_bytes() for path in folder.rglob("*") if path.is_file()}
    assert after == before and sorted(p.name for p in folder.rglob("*")) == sorted(p.name for p in before) + [
        "results"]


# --------------------------------------------------------------------------------------
# read_results: one complete run's files or a refusal

STATUSES = {1: "ok", 2: "too_few_modes", 3: "ok"}
RUN_RECORD = "version = 0.2.0\r\nk_c = 1\r\nframes = 1 2 3\r\n"


def written_run(folder):
    write_results(folder, "droplet", STATUSES)
    (folder / "droplet-Run.txt").write_bytes(RUN_RECORD.encode())
    return folder / "droplet"


def test_read_results_reads_only_the_frames_of_the_run(tmp_path):
    prefix = written_run(tmp_path)
    # An S-versus-r file of frame 2 from an earlier run: frame 2 had too few modes this time.
    (tmp_path / "Svsr-2-droplet.txt").write_bytes(b" r\tS/J Wavenumber^2\r\n 0.8\t1E-9\r\n")
    results = quolin.read_results(prefix, pandas=False)
    assert sorted(set(results["svsr"]["Frame"].tolist())) == [1, 3]
    assert results["summary"]["frame"].tolist() == [1, 2, 3]


def stopped_in_its_first_frame(folder):
    """The headings only, as a run killed in its first frame leaves them."""
    written_run(folder)
    for suffix in (".txt", "-IndexAndRadius.txt", "-Summary.csv"):
        path = folder / ("droplet" + suffix)
        path.write_bytes(path.read_bytes().split(b"\r\n\r\n")[0].split(b"\r\n")[0] + b"\r\n")
    for svsr in folder.glob("Svsr-*"):
        svsr.unlink()


def summary_without_its_last_row(folder):
    path = folder / "droplet-Summary.csv"
    path.write_bytes(b"\r\n".join(path.read_bytes().split(b"\r\n")[:-2]) + b"\r\n")


def svsr_file_missing(folder):
    (folder / "Svsr-3-droplet.txt").unlink()


def svsr_file_empty(folder):
    (folder / "Svsr-3-droplet.txt").write_bytes(b"")


def svsr_row_broken(folder):
    (folder / "Svsr-3-droplet.txt").write_bytes(b" r\tS/J Wavenumber^2\r\n 0.8\r\n")


def summary_of_another_run(folder):
    # Another grid's best ratio for frame 1 (the summary's radius is the joint fit's, the
    # table's the grid's: only the grid's ratio is in both).
    path = folder / "droplet-Summary.csv"
    path.write_bytes(path.read_bytes().replace(b"\r\n1,ok,5,0.7999999999999999,", b"\r\n1,ok,5,0.82,"))


def not_utf8(folder):
    path = folder / "droplet-Summary.csv"
    path.write_bytes(path.read_bytes().replace(b"\r\n1,ok,", b"\r\n1,\xe9k,", 1))


def table_with_a_word(folder):
    path = folder / "droplet-IndexAndRadius.txt"
    path.write_bytes(path.read_bytes().replace(b"\r\n 3\t", b"\r\n three\t"))


def report_frame_heading_cut(folder):
    path = folder / "droplet.txt"
    path.write_bytes(path.read_bytes().replace(b" Frame:\t3\r\n", b" Frame:\r\n"))


@pytest.mark.parametrize("damage, message", [
    (table_with_a_word, "droplet-IndexAndRadius.txt, column 'Frame': invalid literal"),
    (report_frame_heading_cut, "droplet.txt: a frame heading without its frame number"),
    (stopped_in_its_first_frame, "run record lists 3 frames .1, 2, 3., the summary holds 0"),
    (summary_without_its_last_row, "run record lists 3 frames .1, 2, 3., the summary holds 2"),
    (svsr_file_missing, "Svsr-3-droplet.txt is missing"),
    (svsr_file_empty, "Svsr-3-droplet.txt is empty"),
    (svsr_row_broken, "Svsr-3-droplet.txt, line 2: not a ratio and an S/J"),
    (summary_of_another_run, "the grid's best ratio of frame 1 differs between the summary \\(0.82\\) and the "
                             "index-and-radius table \\(0.7999999999999999\\)"),
    (not_utf8, "byte .* is not UTF-8"),
])
def test_read_results_refuses_what_is_not_one_complete_run(tmp_path, damage, message):
    prefix = written_run(tmp_path)
    damage(tmp_path)
    with pytest.raises(ValueError, match=message):
        quolin.read_results(prefix, pandas=False)


def test_import_without_numpy_says_what_to_install():
    script = "import sys; sys.modules['numpy'] = None; import quolin"
    done = subprocess.run([sys.executable, "-c", script], env=dict(os.environ, PYTHONPATH=str(PACKAGE_FOLDER)),
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 1
    last = done.stderr.strip().splitlines()[-1]
    assert last.startswith("ImportError: quolin needs NumPy") and "python3-numpy" in last
