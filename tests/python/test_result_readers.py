"""read_results and `quolin plot` on what the program itself leaves: the names it gives the
result files of long prefixes, a rerun that leaves a frame unfitted, a run killed at any
rename while it replaces its files (a replacement journal beside the report), and the
prefixes it refuses. The readers either read one run's files whole or refuse them with one
message and write nothing; never a traceback, never a frame of an earlier run."""

import importlib.util
import os
import re
import shutil
import subprocess
import sys

import pytest

from conftest import SOURCE_TREE, copy_example, import_built_package, run_program
from test_plot import svg_points

pytest.importorskip("numpy")
quolin, PACKAGE_FOLDER = import_built_package()

PLOT_SCRIPT = SOURCE_TREE / "tools" / "plot" / "quolin_plot.py"
ONE_THREAD = dict(os.environ, OMP_NUM_THREADS="1")
NO_PACKAGE = "import runpy, sys; sys.modules['quolin'] = None; sys.argv = sys.argv[1:]; " \
             "runpy.run_path(sys.argv[0], run_name='__main__')"


def plot_script():
    found = importlib.util.spec_from_file_location("quolin_plot", PLOT_SCRIPT)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


# --------------------------------------------------------------------------------------
# The plot script's copy of the naming rule, for a Python without the package


@pytest.mark.parametrize("prefix", [
    "droplet", "results/run1", "results", "results/", "results/..", ".", "", "a\x00b", "run\n1", "del\x7f",
    "p" * 90, "p" * 96, "p" * 97, "p" * 100, "p" * 101, "p" * 112, "p" * 113, "p" * 127,
    "p" * 95 + "   " + "q" * 10,  # the report's cut ends in blanks, which are dropped
    "é" * 45, "é" * 60,  # cuts inside a two-byte character
    "d" * 81 + "/" + "q" * 30, "d" * 97 + "/q", "d" * 98 + "/q", "/" + "d" * 96 + "/q",
])
def test_the_plot_script_names_and_refuses_as_the_program(tmp_path, monkeypatch, prefix):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "results").mkdir()
    plot = plot_script()
    frames = [1, 7, 2147483647]
    assert plot.own_prefix_problem(prefix) == quolin.prefix_problem(prefix)
    assert plot.own_result_file_names(prefix, frames) == quolin.result_file_names(prefix, frames)


def test_the_plot_script_takes_the_package_s_rule_where_it_can():
    assert plot_script().program_naming() == (quolin.prefix_problem, quolin.result_file_names)
    check = "import sys; sys.modules['quolin'] = None; sys.path.insert(0, sys.argv[1]); import quolin_plot as p; " \
            "print(p.program_naming() == (p.own_prefix_problem, p.own_result_file_names))"
    done = subprocess.run([sys.executable, "-c", check, str(PLOT_SCRIPT.parent)], capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["True"]


# --------------------------------------------------------------------------------------
# End to end with the program


def snapshot(folder):
    """Every file under the folder (hidden ones too), by relative path, with its bytes."""
    return {str(path.relative_to(folder)): path.read_bytes() for path in sorted(folder.rglob("*")) if path.is_file()}


def plotted(executable, folder, prefix, with_package=True, root=None):
    """`quolin plot PREFIX` in the folder (the script without the package where not
    `with_package`), checked for what every outcome must show: exit 0 with the files it
    names, or exit 2 with one line and no file written under `root` (the folder when
    None). Returns the finished process."""
    root = folder if root is None else root
    before = snapshot(root)
    if with_package:
        done = run_program(executable, ["plot", prefix], folder)
    else:
        done = subprocess.run([sys.executable, "-c", NO_PACKAGE, str(PLOT_SCRIPT), prefix], cwd=folder,
                              capture_output=True, text=True, timeout=300)
    assert "Traceback" not in done.stderr
    if done.returncode == 2:
        assert len(done.stderr.splitlines()) == 1 and done.stderr.startswith("Error in plot: "), done.stderr
        assert snapshot(root) == before
    else:
        assert done.returncode == 0, done.stderr
        written = [line[len("Wrote "):] for line in done.stdout.splitlines() if line.startswith("Wrote ")]
        assert written and all((folder / path).is_file() for path in written)
    return done


def content(results):
    """The tables read_results returned, as comparable text (NaN equals NaN)."""
    return repr({key: value if not isinstance(value, dict) else
                 {column: getattr(cells, "tolist", lambda: cells)() for column, cells in value.items()}
                 for key, value in results.items()})


def read(folder, prefix):
    """read_results of the prefix in the folder: its tables, or the exception it raised."""
    here = os.getcwd()
    os.chdir(folder)
    try:
        return quolin.read_results(prefix, pandas=False)
    except ValueError as error:
        return error
    finally:
        os.chdir(here)


def with_frame_3_unfitted(folder):
    """The peak list with two of frame 3's sixteen peaks: too few modes for its fit."""
    peaks = (folder / "peaks.txt").read_text().splitlines(keepends=True)
    kept, seen = [], 0
    for line in peaks:
        if line.split()[0] == "3":
            seen += 1
            if seen > 2:
                continue
        kept.append(line)
    (folder / "peaks.txt").write_text("".join(kept))


def svsr_frames(results):
    return sorted(set(results["svsr"]["Frame"].tolist()))


def test_a_rerun_that_leaves_a_frame_unfitted_shows_none_of_its_old_curve(quolin_executable, tmp_path):
    folder = copy_example(SOURCE_TREE, tmp_path / "example")
    assert run_program(quolin_executable, [], folder, ONE_THREAD).returncode == 0
    assert svsr_frames(read(folder, "droplet")) == [1, 2, 3, 4]
    with_frame_3_unfitted(folder)
    assert run_program(quolin_executable, [], folder, ONE_THREAD).returncode == 0
    assert not (folder / "Svsr-3-droplet.txt").exists()

    results = read(folder, "droplet")
    assert not isinstance(results, Exception), results
    assert results["summary"]["frame"].tolist() == [1, 2, 3, 4]
    assert results["summary"]["status"].tolist()[2] == "too_few_modes"
    assert results["table"]["Frame"].tolist() == [1, 2, 4] and svsr_frames(results) == [1, 2, 4]
    assert sorted(set(results["report"]["Frame"].tolist())) == [1, 2, 4]

    assert plotted(quolin_executable, folder, "droplet").returncode == 0
    assert svg_points(folder / "droplet-S-map.svg")["S-map-best"] == 3
    assert [gid for gid in svg_points(folder / "droplet-S-frames.svg") if re.fullmatch(r"S-frame-\d+", gid)] == [
        "S-frame-1", "S-frame-2", "S-frame-4"]


def test_a_run_killed_at_any_rename_is_read_whole_or_refused(quolin_executable, tmp_path):
    """A rerun (frame 3 now unfitted) killed at its n-th rename, n = 1, 2, ... until it runs
    through: the readers see the old results whole, the new ones whole, or refuse (a
    journal beside the report: "run the command again"); after the next run, the new."""
    if shutil.which("strace") is None:
        pytest.skip("strace is needed to inject the kills")
    old = copy_example(SOURCE_TREE, tmp_path / "old")
    assert run_program(quolin_executable, [], old, ONE_THREAD).returncode == 0
    new = tmp_path / "new"
    shutil.copytree(old, new)
    with_frame_3_unfitted(new)
    assert run_program(quolin_executable, [], new, ONE_THREAD).returncode == 0
    expected = {"old": content(read(old, "droplet")), "new": content(read(new, "droplet"))}

    seen = set()
    for n in range(1, 100):
        folder = tmp_path / ("killed-%d" % n)
        shutil.copytree(old, folder)
        shutil.copy(new / "peaks.txt", folder / "peaks.txt")
        killed = run_program("strace", ["-f", "-qq", "-o", "/dev/null", "-e", "inject=rename:signal=KILL:when=%d" % n,
                                        str(quolin_executable)], folder, ONE_THREAD)
        if killed.returncode == 0:
            break  # fewer than n renames
        assert killed.returncode == -9 or killed.returncode == 128 + 9, killed.stderr

        results = read(folder, "droplet")
        plot = plotted(quolin_executable, folder, "droplet")
        if (folder / ".droplet.txt.commit").exists():
            seen.add("journal")
            assert isinstance(results, quolin.IncompleteResults)
            for message in (str(results), plot.stderr):
                assert "being replaced, or their replacement was interrupted" in message
                assert "run the command again to finish it" in message
        elif isinstance(results, Exception):
            seen.add("refused")
            assert isinstance(results, quolin.IncompleteResults), results
            assert plot.returncode == 2
        else:
            found = [name for name, text in expected.items() if content(results) == text]
            assert found, "a set of files read that is neither the old nor the new run's"
            seen.add(found[0])
            assert plot.returncode == 0

        assert run_program(quolin_executable, [], folder, ONE_THREAD).returncode == 0
        assert content(read(folder, "droplet")) == expected["new"]
        assert not (folder / "Svsr-3-droplet.txt").exists()
        shutil.rmtree(folder)
    else:
        pytest.fail("the run never ran through")
    # The kills reached a replacement under way, a run stopped before its frames, and the old set.
    assert {"journal", "refused", "old"} <= seen


def long_absolute_prefix(tmp_path, length):
    """An absolute prefix of `length` characters: a folder under tmp_path, then part-1."""
    base = str(tmp_path / "e") + "/"
    pad = length - len(base) - len("/part-1")
    if pad < 1:
        pytest.skip("the temporary folder's path is too long for a prefix of %d characters" % length)
    (tmp_path / "e" / ("d" * pad)).mkdir(parents=True)
    return base + "d" * pad + "/part-1"


@pytest.mark.parametrize("prefix", [
    "p" * 90, "p" * 100, "p" * 112,
    "p" * 113,  # the ratio table's and the run record's cut names are the same
    "p" * 127, "results/run1", "results/", "results",
    90, 104,  # absolute prefixes of this length
    105,  # a folder part too long for the cut names
    127,
])
def test_a_prefix_is_read_under_the_names_the_program_gives_it(quolin_executable, tmp_path, prefix):
    folder = copy_example(SOURCE_TREE, tmp_path / "e" / "example")
    (folder / "results").mkdir()
    if isinstance(prefix, int):
        length = prefix
        prefix = long_absolute_prefix(tmp_path, length)
        assert len(prefix) == length
    here = os.getcwd()
    os.chdir(folder)
    try:
        problem = quolin.prefix_problem(prefix)
        names = quolin.result_file_names(prefix, [1, 2, 3, 4])
    finally:
        os.chdir(here)
    before = snapshot(tmp_path)
    ran = run_program(quolin_executable, ["--prefix", prefix], folder, ONE_THREAD)
    results = read(folder, prefix)
    if problem:
        assert ran.returncode == 2 and problem in ran.stderr, ran.stderr
        assert snapshot(tmp_path) == before
        assert type(results) is ValueError and problem in str(results)
        plot = plotted(quolin_executable, folder, prefix, root=tmp_path)
        assert plot.returncode == 2 and problem in plot.stderr
        return
    assert ran.returncode == 0, ran.stderr
    written = set(snapshot(tmp_path)) - set(before)
    expected = [names[key] for key in ("report", "table", "summary", "ratios", "covariance", "run_record")]
    expected += names["svsr"].values()
    assert written == {os.path.relpath(os.path.join(folder, name), tmp_path) for name in expected}
    assert not isinstance(results, Exception), results
    assert svsr_frames(results) == [1, 2, 3, 4] and results["summary"]["frame"].tolist() == [1, 2, 3, 4]
    with_package = plotted(quolin_executable, folder, prefix)
    without = plotted(quolin_executable, folder, prefix, with_package=False)
    assert with_package.returncode == without.returncode == 0
    assert with_package.stdout == without.stdout


def frames_reversed(folder):
    """The peak list with its frames numbered the other way round (frame 1 holds the peaks
    of frame 4, ...): a run of it differs from the example's in every row."""
    lines = (folder / "peaks.txt").read_text().splitlines(keepends=True)
    last = max(int(line.split()[0]) for line in lines)
    renumbered = [(last + 1 - int(line.split()[0]), line.split(None, 1)[1]) for line in lines]
    (folder / "peaks.txt").write_text("".join("%d %s" % pair for pair in sorted(renumbered, key=lambda p: p[0])))


def write_steps(executable, folder):
    """The write calls of a run in the folder, numbered from 1, grouped by kind: the new files
    of its start ("start"), the S-versus-r files and the appends to each run-wide file of its
    frames, the console. Returns {kind: [n, ...]}."""
    trace = folder.parent / (folder.name + ".trace")
    done = subprocess.run(["strace", "-f", "-qq", "-y", "-e", "trace=write", "-o", str(trace), str(executable)],
                          cwd=folder, capture_output=True, text=True, env=ONE_THREAD, timeout=300)
    assert done.returncode == 0, done.stderr
    steps, appended = {}, False
    for n, line in enumerate(trace.read_text().splitlines(), start=1):
        target = os.path.basename(re.search(r"write\(\d+<([^>]*)>", line).group(1))
        if target.startswith(".droplet.txt.new-"):
            kind = "svsr" if appended else "start"
        elif target.startswith("droplet"):
            kind, appended = target, True
        else:
            kind = "console"
        steps.setdefault(kind, []).append(n)
    return steps


def test_a_run_killed_at_any_write_of_its_frames_leaves_no_other_run_s_rows(quolin_executable, tmp_path):
    """A run over the results of another run of the prefix, killed at a write of each kind
    (its start's new files, each frame's S-versus-r file and appends to every run-wide file,
    the console), the first and the last of each: every run-wide file is the other run's
    whole or a start of this run's ending at a frame (the table's last, or the one being
    appended), each S-versus-r file one run's; read_results reads one run whole or refuses with IncompleteResults, and `quolin
    plot` (at a few of the kills) plots one run or refuses with one line; the next run writes
    this run's files whole and leaves nothing hidden."""
    if shutil.which("strace") is None:
        pytest.skip("strace is needed to inject the kills")
    other = copy_example(SOURCE_TREE, tmp_path / "other")
    frames_reversed(other)
    assert run_program(quolin_executable, [], other, ONE_THREAD).returncode == 0
    new = copy_example(SOURCE_TREE, tmp_path / "new")
    shutil.copy(other / "peaks.txt", tmp_path / "other-peaks.txt")
    shutil.copytree(new, tmp_path / "traced")
    steps = write_steps(quolin_executable, tmp_path / "traced")
    assert {"start", "svsr", "console", "droplet.txt", "droplet-Summary.csv", "droplet-Ratios.csv",
            "droplet-Covariance.csv", "droplet-IndexAndRadius.txt"} <= set(steps)
    assert run_program(quolin_executable, [], new, ONE_THREAD).returncode == 0
    expected = {"other": content(read(other, "droplet")), "new": content(read(new, "droplet"))}
    names = quolin.result_file_names("droplet")
    run_wide = [names[key] for key in ("report", "table", "summary", "ratios", "covariance")]
    assert len((new / names["table"]).read_text().splitlines()) == 1 + 4

    kills = sorted({n for ns in steps.values() for n in (ns[0], ns[-1])})
    plotted_at = {kills[0], kills[len(kills) // 2], kills[-1]}
    seen = set()
    for n in kills:
        folder = tmp_path / ("killed-%d" % n)
        shutil.copytree(other, folder)
        shutil.copy(new / "peaks.txt", folder / "peaks.txt")
        killed = run_program("strace", ["-f", "-qq", "-o", "/dev/null", "-e", "inject=write:signal=KILL:when=%d" % n,
                                        str(quolin_executable)], folder, ONE_THREAD)
        assert killed.returncode in (-9, 128 + 9), (n, killed.stderr)

        files = {name: (folder / name).read_bytes() for name in run_wide}
        whole_other = all(files[name] == (other / name).read_bytes() for name in run_wide)
        if not whole_other and not (folder / names["journal"]).exists():
            assert all((new / name).read_bytes().startswith(files[name]) for name in run_wide), n
            # A frame's records are appended file by file, the table's row last: the others
            # hold the frames of the table, or one more.
            complete = len(files[names["table"]].splitlines()) - 1
            frames_in = {len(files[names["summary"]].splitlines()) - 1,
                         len(files[names["covariance"]].splitlines()) - 1,
                         files[names["report"]].count(b" Frame:\t")}
            assert frames_in <= {complete, complete + 1}, (n, complete, frames_in)
        for path in folder.glob("Svsr-*"):
            assert path.read_bytes() in ((other / path.name).read_bytes() if (other / path.name).exists() else None,
                                         (new / path.name).read_bytes()), (n, path.name)

        results = read(folder, "droplet")
        if isinstance(results, Exception):
            assert isinstance(results, quolin.IncompleteResults), (n, results)
            seen.add("refused")
        else:
            found = [name for name, text in expected.items() if content(results) == text]
            assert found, "a set of files read that is neither run's (kill at write %d)" % n
            seen.add(found[0])
        if n in plotted_at:
            plot = plotted(quolin_executable, folder, "droplet")
            assert plot.returncode == (2 if isinstance(results, Exception) else 0), plot.stderr

        assert run_program(quolin_executable, [], folder, ONE_THREAD).returncode == 0
        assert content(read(folder, "droplet")) == expected["new"]
        assert not [path.name for path in folder.iterdir() if path.name.startswith(".")]
        shutil.rmtree(folder)
    assert {"other", "refused", "new"} <= seen, seen


def test_a_result_file_that_is_a_fifo_is_refused_without_waiting(quolin_executable, tmp_path):
    """The report replaced by a FIFO (a careless or hostile folder): read_results raises
    ValueError naming it at once, where reading would wait for a writer forever."""
    folder = copy_example(SOURCE_TREE, tmp_path / "example")
    assert run_program(quolin_executable, [], folder, ONE_THREAD).returncode == 0
    (folder / "droplet.txt").unlink()
    os.mkfifo(folder / "droplet.txt")
    check = "import quolin\ntry:\n    quolin.read_results('droplet')\nexcept ValueError as error:\n" \
            "    print(error)\n"
    environment = dict(ONE_THREAD, PYTHONPATH=os.pathsep.join(filter(None, [str(PACKAGE_FOLDER),
                                                                             os.environ.get("PYTHONPATH")])))
    done = subprocess.run([sys.executable, "-c", check], cwd=folder, capture_output=True, text=True, timeout=60,
                          env=environment)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "droplet.txt is not a file; it cannot be a result file of quolin\n"


@pytest.mark.parametrize("name", ["droplet.txt", "droplet-IndexAndRadius.txt", "droplet-Summary.csv"])
def test_plot_refuses_a_result_file_that_is_a_fifo_without_waiting(quolin_executable, tmp_path, name):
    """A result file replaced by a FIFO: `quolin plot` exits 2 at once with a message naming
    it and writes no plot, where reading would wait for a writer forever."""
    folder = copy_example(SOURCE_TREE, tmp_path / "example")
    assert run_program(quolin_executable, [], folder, ONE_THREAD).returncode == 0
    (folder / name).unlink()
    os.mkfifo(folder / name)
    before = sorted(path.name for path in folder.iterdir())
    done = run_program(quolin_executable, ["plot", "droplet"], folder, ONE_THREAD)
    assert done.returncode == 2, done.stderr
    assert "file '%s' is not a file; it cannot be a result file of quolin" % name in done.stderr, done.stderr
    assert sorted(path.name for path in folder.iterdir()) == before


def test_plot_replaces_a_link_planted_under_a_plot_s_name_never_its_target(quolin_executable, tmp_path):
    """A link to parameters.in planted under the name of a plot: `quolin plot` writes the plot
    in its place, parameters.in keeps its bytes, and no temporary file is left."""
    folder = copy_example(SOURCE_TREE, tmp_path / "example")
    assert run_program(quolin_executable, [], folder, ONE_THREAD).returncode == 0
    settings = (folder / "parameters.in").read_bytes()
    (folder / "droplet-radius.png").symlink_to("parameters.in")
    (folder / "droplet-radius.svg").symlink_to("parameters.in")
    assert plotted(quolin_executable, folder, "droplet").returncode == 0
    assert (folder / "parameters.in").read_bytes() == settings
    for name in ("droplet-radius.png", "droplet-radius.svg"):
        assert not (folder / name).is_symlink() and (folder / name).stat().st_size > 0
    assert (folder / "droplet-radius.png").read_bytes().startswith(b"\x89PNG")
    assert not [path.name for path in folder.iterdir() if path.name.startswith(".")]
