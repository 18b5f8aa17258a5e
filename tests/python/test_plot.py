"""quolin plot: the plot script run as a program on hand-made results and on a run of the
bundled example. Every plot must be a valid PNG of its size and an SVG whose data series
(groups with the series' id) hold the expected number of points."""

import collections
import csv
import math
import os
import re
import runpy
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree
import zlib

import pytest

from conftest import RATIOS, RESONANCES, copy_example, residual_pm, run_program, write_results

SVG = "{http://www.w3.org/2000/svg}"

# Pixel sizes (width, height) of the plots at 100 dpi; the coefficients plot grows by 250
# pixels per coefficient.
SIZES = {"radius": (1000, 600), "evaporation": (1000, 600), "S-map": (1000, 700), "S-frames": (1000, 600),
         "residuals": (1000, 600)}


def coefficient_size(count):
    return (1000, 250 * count + 100)


def plot_script(source_tree):
    return source_tree / "tools" / "plot" / "quolin_plot.py"


def run_plot(source_tree, folder, *arguments):
    return subprocess.run([sys.executable, str(plot_script(source_tree)), *arguments], cwd=folder,
                          capture_output=True, text=True, timeout=300)


def png_size(path):
    """Width and height of a PNG, after checking its signature, its chunks' CRCs and its end."""
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    position, chunks = 8, []
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        (crc,) = struct.unpack(">I", data[position + 8 + length:position + 12 + length])
        assert zlib.crc32(kind + body) == crc, (path, kind)
        chunks.append((kind, body))
        position += 12 + length
    assert chunks[0][0] == b"IHDR" and chunks[-1][0] == b"IEND", path
    assert any(kind == b"IDAT" for kind, _ in chunks), path
    return struct.unpack(">II", chunks[0][1][:8])


def svg_points(path):
    """For every group with an id: the number of markers (<use>) in it, or of its paths when
    it has no marker (the heat map's cells, the shaded bands)."""
    points = {}
    for element in ElementTree.parse(path).iter(SVG + "g"):
        gid = element.get("id")
        if gid is None:
            continue
        uses = sum(1 for _ in element.iter(SVG + "use"))
        points[gid] = uses if uses else sum(1 for _ in element.iter(SVG + "path"))
    return points


SERIES_PREFIXES = ("radius-", "coefficient-", "evaporation-", "S-map-", "S-frame-", "residuals-")


def data_series(points):
    """The groups of the script's data series (matplotlib names its own figure_1, axes_1, ...)."""
    return {gid: count for gid, count in points.items() if gid.startswith(SERIES_PREFIXES)}


STATUSES = {1: "ok", 2: "ok", 3: "not_converged", 4: "ok", 5: "too_few_modes"}


def expected_fixture_points():
    """The points each series must show for STATUSES: frames 1, 2, 4 ok, frame 3 not ok
    (not_converged, an open marker of its own) but fitted, frame 5 not ok without values;
    the S-versus-r file of frame 2 lacks ratio 0.9. The squared radii of the three frames
    that are ok and the line fitted through them."""
    expected = {"radius": {}, "coefficients": {}, "evaporation": {}, "S-map": {}, "S-frames": {}, "residuals": {}}
    for series in ("radius-outer", "radius-inner"):
        expected["radius"].update({series: 3, series + "-not-ok-not_converged": 1, series + "-not-ok-frames": 2})
    for name in ("mc0", "mc1", "ms0"):
        series = "coefficient-" + name
        expected["coefficients"].update({series: 3, series + "-not-ok-not_converged": 1,
                                         series + "-not-ok-frames": 2})
    expected["evaporation"] = {"evaporation-squares": 3, "evaporation-fit": 1}
    expected["S-map"] = {"S-map-cells": 4 * len(RATIOS), "S-map-best": 4, "S-map-not-ok": 1}
    expected["S-frames"] = {"S-frame-1": 3, "S-frame-2": 2, "S-frame-3-not-ok": 3, "S-frame-4": 3}
    counts = collections.Counter()
    for frame in (1, 2, 3, 4):
        for _, order, polarization in RESONANCES:
            counts["residuals-l%d-%s%s" % (order, polarization, "-not-ok" if frame == 3 else "")] += 1
    expected["residuals"] = dict(counts)
    return expected


def written_plots(folder, name):
    return sorted(entry for entry in os.listdir(folder) if entry.endswith((".png", ".svg")) and
                  entry.startswith(name + "-"))


def test_plots_of_hand_made_results(source_tree, tmp_path):
    results = write_results(tmp_path / "results", "drop", STATUSES, svsr_left_out={(2, 0.9)})
    run = run_plot(source_tree, tmp_path, "results/drop")
    assert run.returncode == 0, run.stderr
    assert run.stderr == ""
    expected = expected_fixture_points()
    assert written_plots(results, "drop") == sorted("drop-%s.%s" % (stem, extension) for stem in expected
                                                     for extension in ("png", "svg"))
    for stem, series in expected.items():
        size = coefficient_size(3) if stem == "coefficients" else SIZES[stem]
        assert png_size(results / ("drop-%s.png" % stem)) == size, stem
        assert data_series(svg_points(results / ("drop-%s.svg" % stem))) == series, stem
    assert run.stdout.count("Wrote ") == 12
    assert not any(entry.endswith((".png", ".svg")) for entry in os.listdir(tmp_path))


def test_selected_frames_and_residuals_in_picometres(source_tree, tmp_path):
    results = write_results(tmp_path, "drop", STATUSES)
    run = run_plot(source_tree, tmp_path, "drop", "--frames", "4,1")
    assert run.returncode == 0, run.stderr
    assert data_series(svg_points(results / "drop-S-frames.svg")) == {"S-frame-4": 3, "S-frame-1": 3}

    # The residuals the script computes from the report, read through its own functions.
    script = runpy.run_path(str(plot_script(source_tree)), run_name="quolin_plot")
    notes = []
    fitted = script["read_run"](str(tmp_path / "drop"), notes)
    scale, label = script["residual_scale"](fitted, "auto")
    assert label.endswith("(pm)")
    residuals = [(frame, (obs - calc) * scale) for frame, _, _, _, obs, calc in fitted.resonances]
    wanted = [(frame, residual_pm(frame, index)) for frame in (1, 2, 3, 4) for index in range(len(RESONANCES))]
    assert [frame for frame, _ in residuals] == [frame for frame, _ in wanted]
    for (_, got), (_, want) in zip(residuals, wanted):
        assert got == pytest.approx(want, abs=1e-6)


def test_results_without_summary_or_report(source_tree, tmp_path):
    results = write_results(tmp_path, "old", STATUSES, with_summary=False, with_report=False)
    run = run_plot(source_tree, tmp_path, "old")
    assert run.returncode == 0, run.stderr
    assert "Note: no 'old-Summary.csv' (results of an older run)" in run.stderr
    assert "Note: no report 'old.txt': no residuals plot" in run.stderr
    assert "Note: the unit of the wavelengths is not known" in run.stderr
    # The hand-made table holds the same coefficients in every frame: from a table alone
    # they are taken for fixed ones, not plotted.
    assert "Note: no index coefficient was fitted: no coefficients plot" in run.stderr
    assert written_plots(results, "old") == sorted("old-%s.%s" % (stem, extension) for stem in
                                                    ("radius", "S-map", "S-frames")
                                                    for extension in ("png", "svg"))
    # Without statuses nothing is marked; the four fitted frames of the table are shown.
    radius = data_series(svg_points(results / "old-radius.svg"))
    assert radius == {"radius-outer": 4, "radius-inner": 4}


@pytest.mark.parametrize("arguments, message", [
    (["missing"], "Error in plot: no results for the prefix 'missing': neither 'missing-Summary.csv' nor "
                  "'missing-IndexAndRadius.txt' exists"),
    (["results/"], "Error in plot: the prefix 'results/' names a folder, not result files"),
    (["drop", "--frames", "9"], "Error in plot: --frames: no S-versus-r values for frame 9"),
    (["drop", "--frames", "one"], "Error in plot: argument --frames: not a comma-separated list"),
    ([], "Error in plot: the following arguments are required: prefix"),
])
def test_refusals(source_tree, tmp_path, arguments, message):
    write_results(tmp_path, "drop", STATUSES)
    before = sorted(os.listdir(tmp_path))
    run = run_plot(source_tree, tmp_path, *arguments)
    assert run.returncode == 2
    assert message in run.stderr
    assert run.stderr.strip().splitlines()[-1].startswith("Error in plot: ")
    assert sorted(os.listdir(tmp_path)) == before


def test_plots_of_the_bundled_example(source_tree, quolin_executable, tmp_path):
    folder = copy_example(source_tree, tmp_path / "example")
    run = run_program(quolin_executable, [], folder)
    assert run.returncode == 0, run.stderr
    # Through the program, as users call it: `quolin plot` runs the script beside it.
    plot = run_program(quolin_executable, ["plot", "droplet"], folder)
    assert plot.returncode == 0, plot.stderr

    # What the plots must show, read from the result files.
    table = (folder / "droplet-IndexAndRadius.txt").read_text().splitlines()[1:]
    fitted = [int(row.split("\t")[0]) for row in table]
    ratios = {frame: len((folder / ("Svsr-%d-droplet.txt" % frame)).read_text().splitlines()) - 1 for frame in fitted}
    resonances = sum(1 for line in (folder / "droplet.txt").read_text().splitlines() if line.endswith("\t"))
    with open(folder / "droplet-Summary.csv", newline="") as file:
        statuses = {int(row["frame"]): row["status"] for row in csv.DictReader(file)}
    not_ok = [frame for frame, status in statuses.items() if status != "ok"]

    assert png_size(folder / "droplet-radius.png") == SIZES["radius"]
    assert png_size(folder / "droplet-coefficients.png") == coefficient_size(3)
    assert png_size(folder / "droplet-S-map.png") == SIZES["S-map"]
    assert png_size(folder / "droplet-evaporation.png") == SIZES["evaporation"]
    radius = data_series(svg_points(folder / "droplet-radius.svg"))
    assert radius.get("radius-outer", 0) + radius.get("radius-outer-not-ok", 0) == len(fitted)
    assert radius.get("radius-outer-not-ok", 0) == len([frame for frame in not_ok if frame in fitted])
    # Ratios whose fit is not ok are open markers, in the heat map and the curves.
    with open(folder / "droplet-Ratios.csv", newline="") as file:
        failed = collections.Counter(int(row["frame"]) for row in csv.DictReader(file)
                                     if row["status"] != "ok" and float(row["S"]) < float("inf"))
    curves = data_series(svg_points(folder / "droplet-S-frames.svg"))
    for frame in fitted:
        assert curves.get("S-frame-%d-ratio-not-ok" % frame, 0) == failed[frame]
        assert curves["S-frame-%d" % frame] == ratios[frame] - failed[frame]
    heat_map = data_series(svg_points(folder / "droplet-S-map.svg"))
    assert heat_map["S-map-ratio-not-ok"] == sum(failed.values()) > 0
    assert heat_map["S-map-cells"] == len(fitted) * max(ratios.values())
    assert heat_map["S-map-best"] == len(fitted)
    residuals = data_series(svg_points(folder / "droplet-residuals.svg"))
    assert sum(residuals.values()) == resonances == 16 * len(fitted)
    assert set(residuals) <= {"residuals-l%d-%s%s" % (order, polarization, suffix) for order in (1, 2)
                              for polarization in ("TE", "TM") for suffix in ("", "-not-ok")}


# --------------------------------------------------------------------------------------
# Results that are not one complete run's: refused before any plot is written

RUN_RECORD = "version = 0.2.0\r\nframes = 1 2 3 4 5\r\n"


def with_run_record(folder):
    (folder / "drop-Run.txt").write_bytes(RUN_RECORD.encode())


def headings_only(folder):
    """What a run killed in its first frame leaves: the headings, the run record, no rows."""
    with_run_record(folder)
    for suffix in (".txt", "-IndexAndRadius.txt", "-Summary.csv", "-Covariance.csv"):
        path = folder / ("drop" + suffix)
        path.write_bytes(path.read_bytes().split(b"\r\n")[0] + b"\r\n")
    for svsr in folder.glob("Svsr-*"):
        svsr.unlink()


def headings_only_without_run_record(folder):
    """The same from an older run, which wrote no run record."""
    headings_only(folder)
    (folder / "drop-Run.txt").unlink()


def svsr_without_heading(folder):
    (folder / "Svsr-4-drop.txt").write_bytes(b"")


def svsr_missing(folder):
    (folder / "Svsr-4-drop.txt").unlink()


def summary_not_utf8(folder):
    path = folder / "drop-Summary.csv"
    path.write_bytes(path.read_bytes().replace(b"\r\n1,ok,", b"\r\n1,\xffok,"))


def table_of_another_run(folder):
    # Another grid's best ratio for frame 2 (the summary's radius is the joint fit's, the
    # table's the grid's: only the grid's ratio is in both).
    path = folder / "drop-IndexAndRadius.txt"
    row = re.compile(rb"(\r\n 2\t[^\t]*\t[^\t]*\t)0\.79999999999999993\t")
    path.write_bytes(row.sub(rb"\g<1>0.82000000000000006\t", path.read_bytes(), count=1))


def report_short_of_a_frame(folder):
    path = folder / "drop.txt"
    path.write_bytes(path.read_bytes().split(b"\r\n\r\n Frame:\t4")[0] + b"\r\n")


def covariance_of_another_run(folder):
    path = folder / "drop-Covariance.csv"
    path.write_bytes(path.read_bytes().split(b"\r\n5,")[0] + b"\r\n")


def all_too_few_modes(folder):
    for entry in list(folder.iterdir()):
        entry.unlink()
    write_results(folder, "drop", {1: "too_few_modes", 2: "too_few_modes"})


@pytest.mark.parametrize("damage, message", [
    (headings_only, "not one complete run's: the run record lists 5 frames \\(1, 2, 3, 4, 5\\), the summary holds 0"),
    (headings_only_without_run_record, "the results of 'drop' hold no frame"),
    (svsr_without_heading, "Svsr-4-drop.txt' is empty \\(not even its heading\\)"),
    (svsr_missing, "Svsr-4-drop.txt' is missing: frame 4 was fitted"),
    (summary_not_utf8, "drop-Summary.csv', byte .* \\(0xff\\) is not UTF-8 text"),
    (table_of_another_run, "the grid's best ratio of frame 2 differs between the summary \\(0.7999999999999999\\) "
                           "and the table \\(0.8200000000000001\\)"),
    (report_short_of_a_frame, "the report holds frames 1, 2, 3, the fitted frames are 1, 2, 3, 4"),
    (covariance_of_another_run, "the summary holds frames 1, 2, 3, 4, 5, the covariance file 1, 2, 3, 4"),
    (all_too_few_modes, "no frame of the results of 'drop' was fitted \\(2 frames, all with too few modes\\)"),
])
def test_results_that_are_not_one_complete_run_are_refused(source_tree, tmp_path, damage, message):
    write_results(tmp_path, "drop", STATUSES)
    damage(tmp_path)
    before = {entry.name: entry.read_bytes() for entry in tmp_path.iterdir()}
    run = run_plot(source_tree, tmp_path, "drop")
    assert run.returncode == 2, run.stderr
    assert "Traceback" not in run.stderr
    last = run.stderr.strip().splitlines()[-1]
    assert last.startswith("Error in plot: ") and re.search(message, last), last
    assert {entry.name: entry.read_bytes() for entry in tmp_path.iterdir()} == before


def test_an_s_versus_r_file_of_a_frame_outside_the_run_is_not_plotted(source_tree, tmp_path):
    write_results(tmp_path, "drop", STATUSES)
    with_run_record(tmp_path)
    # Frame 5 has too few modes in this run; an earlier run left its S-versus-r file.
    (tmp_path / "Svsr-5-drop.txt").write_bytes(b" r\tS/J Wavenumber^2\r\n 0.7\t1E-9\r\n 0.8\t1E-10\r\n")
    run = run_plot(source_tree, tmp_path, "drop")
    assert run.returncode == 0, run.stderr
    heat_map = data_series(svg_points(tmp_path / "drop-S-map.svg"))
    assert heat_map["S-map-cells"] == 4 * len(RATIOS) and heat_map["S-map-best"] == 4
    asked = run_plot(source_tree, tmp_path, "drop", "--frames", "5")
    assert asked.returncode == 2 and "no S-versus-r values for frame 5" in asked.stderr


# --------------------------------------------------------------------------------------
# A homogeneous droplet evaporating: one ratio, the core's coefficients the particle's

def homogeneous_series(folder, frames=8, scale=1.0):
    """A droplet at ratio 1 whose a² falls by 0.05 per frame, with sd(a) = 1e-3: the shell's
    coefficient is not determined (infinite deviation), as a fit at ratio 1 leaves it.
    Radii and their deviations times `scale` (1000: in nm)."""
    folder.mkdir(parents=True, exist_ok=True)
    summary = ["frame,status,modes,ratio,ratio_refined,ratio_sd,outer_radius,outer_radius_sd,inner_radius,mc0,"
               "mc0_sd,mc1,mc1_sd,ms0,ms0_sd,rms_residual_wavelength,max_residual_wavelength,message"]
    table = [" Frame\tOuter Radius\tInner Radius\tr\tmc0\tmc1\tms0\tS wavenumber^2\tS wavelength^2\t"
             "S wavenumber^2/J\tS wavelength^2/J"]
    for frame in range(1, frames + 1):
        a = scale * (math.sqrt(144.0 - 0.05 * (frame - 1)) + (1e-3 if frame % 2 else -1e-3))
        summary.append("%d,ok,30,1,1,nan,%r,%r,%r,1.333,1e-4,0.003,5e-6,1.33,inf,1e-6,3e-6,\"\"" % (
            frame, a, scale * 1e-3, a))
        table.append(" %d\t%r\t%r\t1\t1.333\t3E-003\t1.33\t1E-012\t1E-013\t1E-014\t1E-015" % (frame, a, a))
        (folder / ("Svsr-%d-water.txt" % frame)).write_bytes(b" r\tS/J Wavenumber^2\r\n 1\t1E-12\r\n")
    for suffix, lines in (("-Summary.csv", summary), ("-IndexAndRadius.txt", table)):
        (folder / ("water" + suffix)).write_bytes(("\r\n".join(lines) + "\r\n").encode())


def test_a_homogeneous_series_has_no_core_panels_no_s_map_and_an_evaporation_rate(source_tree, tmp_path):
    homogeneous_series(tmp_path)
    run = run_plot(source_tree, tmp_path, "water", "--unit", "um")
    assert run.returncode == 0, run.stderr
    assert written_plots(tmp_path, "water") == sorted("water-%s.%s" % (stem, extension) for stem in
                                                      ("radius", "coefficients", "evaporation")
                                                      for extension in ("png", "svg"))
    assert data_series(svg_points(tmp_path / "water-radius.svg")) == {"radius-outer": 8}
    # Only the fitted coefficients: the shell's ms0 (not determined at ratio 1) is left out.
    assert data_series(svg_points(tmp_path / "water-coefficients.svg")) == {"coefficient-mc0": 8,
                                                                           "coefficient-mc1": 8}
    assert png_size(tmp_path / "water-coefficients.png") == coefficient_size(2)
    assert data_series(svg_points(tmp_path / "water-evaporation.svg")) == {"evaporation-squares": 8,
                                                                          "evaporation-fit": 1}
    assert re.search(r"^Evaporation rate d\(a\^2\)/dt = -0\.05\d* \+- \d\.\d+ um\^2 per frame \(weighted fit of a\^2 "
                     r"against frame over 8 frames that are ok, chi2/dof = ", run.stdout, re.M), run.stdout


def test_the_evaporation_rate_is_the_weighted_least_squares_slope(source_tree, tmp_path):
    np = pytest.importorskip("numpy")
    homogeneous_series(tmp_path)
    script = runpy.run_path(str(plot_script(source_tree)), run_name="quolin_plot")
    fitted = script["read_run"](str(tmp_path / "water"), [])
    frames, squares, deviations, intercept, slope, slope_sd, reduced_chi2 = script["evaporation_rate"](fitted)
    # numpy's polynomial fit with weights 1/sd and the covariance scaled by chi2/dof.
    (k, c), covariance = np.polyfit(frames, squares, 1, w=1 / np.array(deviations), cov=True)
    assert slope == pytest.approx(k, rel=1e-9) and intercept == pytest.approx(c, rel=1e-12)
    assert slope_sd == pytest.approx(math.sqrt(covariance[0, 0]), rel=1e-6)
    assert slope == pytest.approx(-0.05, abs=3 * slope_sd)
    a = np.array([fitted.outer[f] for f in frames])
    residuals = (np.array(squares) - c - k * np.array(frames)) / (2 * a * 1e-3)
    assert reduced_chi2 == pytest.approx(np.sum(residuals ** 2) / (len(frames) - 2), rel=1e-9)


def test_a_fitted_frame_without_finite_s_is_left_out_of_the_s_plots(source_tree, tmp_path):
    # Every ratio of frame 4 failed: its S-versus-r file holds the heading alone.
    write_results(tmp_path, "drop", STATUSES, svsr_left_out={(4, r) for r in RATIOS})
    run = run_plot(source_tree, tmp_path, "drop")
    assert run.returncode == 0, run.stderr
    assert data_series(svg_points(tmp_path / "drop-S-map.svg"))["S-map-best"] == 3
    assert "S-frame-4" not in data_series(svg_points(tmp_path / "drop-S-frames.svg"))
    assert data_series(svg_points(tmp_path / "drop-radius.svg"))["radius-outer"] == 3


# --------------------------------------------------------------------------------------
# The inner radius's error bar: r a, propagated with the covariance of a and r

def test_the_inner_radius_deviation_includes_the_covariance_of_radius_and_ratio(source_tree, tmp_path):
    write_results(tmp_path, "drop", STATUSES)
    script = runpy.run_path(str(plot_script(source_tree)), run_name="quolin_plot")
    # By hand, var(r a) = r² var(a) + a² var(r) + 2 r a cov(a, r) with r = 0.801, sd(r) =
    # 1e-3, a = 4.5 - 0.004 frame, sd(a) = 1e-4 frame and the fixture's covariances; frame 1:
    # 6.41601e-9 + 2.0214016e-5 + 3.601296e-7 = 2.05805...e-5.
    expected = {1: 4.53658e-3, 2: 4.41408e-3, 3: 4.49443e-3, 4: 4.65248e-3}
    deviations = script["inner_radius_sd"](script["read_run"](str(tmp_path / "drop"), []))
    assert deviations == pytest.approx(expected, rel=1e-5)

    # Results without a covariance file (an older run): cov(a, r) taken as 0, with a note.
    (tmp_path / "drop-Covariance.csv").unlink()
    notes = []
    deviations = script["inner_radius_sd"](script["read_run"](str(tmp_path / "drop"), notes))
    assert deviations[1] == pytest.approx(4.49671e-3, rel=1e-5)
    assert notes == ["no '%s': the inner radius's error bars leave out the covariance of radius "
                     "and ratio" % (tmp_path / "drop-Covariance.csv")]
    run = run_plot(source_tree, tmp_path, "drop")
    assert run.returncode == 0 and "Note: no 'drop-Covariance.csv'" in run.stderr, run.stderr


# --------------------------------------------------------------------------------------
# Figures for a paper: units on every axis, plain tick labels, whole frame numbers

def drawn_figures(source_tree, arguments, monkeypatch):
    """The figures the script makes for `arguments`, drawn but not written."""
    figure_type = pytest.importorskip("matplotlib.figure").Figure
    figures = {}

    def keep(figure, target, **options):
        # The script writes to an open temporary file; the figures are told apart by their titles.
        figure.canvas.draw()
        title = "; ".join(axes.get_title() for axes in figure.axes)
        figures["%d %s (%s)" % (len(figures), options.get("format", ""), title)] = figure

    monkeypatch.setattr(figure_type, "savefig", keep)
    script = runpy.run_path(str(plot_script(source_tree)), run_name="quolin_plot")
    assert script["main"](arguments) == 0
    return figures


LENGTH_UNIT = re.compile(r"\((µm|nm|pm)[²⁴⁻]*\)|\(µm⁻²\)|S/J \(")


@pytest.mark.parametrize("make, arguments", [
    (lambda folder: write_results(folder, "drop", STATUSES), ["drop"]),
    (lambda folder: homogeneous_series(folder, scale=1000.0), ["water", "--unit", "nm"]),
], ids=["coated in µm", "homogeneous in nm"])
def test_every_axis_has_its_unit_plain_ticks_and_whole_frames(source_tree, tmp_path, monkeypatch, make, arguments):
    make(tmp_path)
    monkeypatch.chdir(tmp_path)
    figures = drawn_figures(source_tree, arguments, monkeypatch)
    assert figures
    for stem, figure in figures.items():
        for axes in figure.axes:
            for axis, label in ((axes.xaxis, axes.get_xlabel()), (axes.yaxis, axes.get_ylabel())):
                # No "+1.199e1" offset and no "1e8" multiplier beside the ticks.
                assert axis.get_offset_text().get_text() == "", (stem, label)
                if label == "frame" or label.startswith("mode number"):
                    low, high = axis.get_view_interval()
                    ticks = [t for t in axis.get_majorticklocs() if low <= t <= high]
                    assert ticks and all(t == round(t) for t in ticks), (stem, label, ticks)
            labels = [axes.get_ylabel()] + ([axes.get_xlabel()] if axes.get_xlabel() else [])
            for label in labels:
                dimensionless = label.startswith(("frame", "mode number", "ratio", "log₁₀")) or "n₀" in label
                assert dimensionless or LENGTH_UNIT.search(label), (stem, label)
