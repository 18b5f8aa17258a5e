"""quolin plot: the plot script run as a program on hand-made results and on a run of the
bundled example. Every plot must be a valid PNG of its size and an SVG whose data series
(groups with the series' id) hold the expected number of points."""

import collections
import csv
import os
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
SIZES = {"radius": (1000, 600), "S-map": (1000, 700), "S-frames": (1000, 600), "residuals": (1000, 600)}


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


SERIES_PREFIXES = ("radius-", "coefficient-", "S-map-", "S-frame-", "residuals-")


def data_series(points):
    """The groups of the script's data series (matplotlib names its own figure_1, axes_1, ...)."""
    return {gid: count for gid, count in points.items() if gid.startswith(SERIES_PREFIXES)}


STATUSES = {1: "ok", 2: "ok", 3: "not_converged", 4: "ok", 5: "too_few_modes"}


def expected_fixture_points():
    """The points each series must show for STATUSES: frames 1, 2, 4 ok, frame 3 not ok but
    fitted, frame 5 not ok without values; the S-versus-r file of frame 2 lacks ratio 0.9."""
    expected = {"radius": {}, "coefficients": {}, "S-map": {}, "S-frames": {}, "residuals": {}}
    for series in ("radius-outer", "radius-inner"):
        expected["radius"].update({series: 3, series + "-not-ok": 1, series + "-not-ok-frames": 2})
    for name in ("mc0", "mc1", "ms0"):
        series = "coefficient-" + name
        expected["coefficients"].update({series: 3, series + "-not-ok": 1, series + "-not-ok-frames": 2})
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
    assert run.stdout.count("Wrote ") == 10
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
    assert written_plots(results, "old") == sorted("old-%s.%s" % (stem, extension) for stem in
                                                    ("radius", "coefficients", "S-map", "S-frames")
                                                    for extension in ("png", "svg"))
    # Without statuses nothing is marked; the four fitted frames of the table are shown.
    radius = data_series(svg_points(results / "old-radius.svg"))
    assert radius == {"radius-outer": 4, "radius-inner": 4}


@pytest.mark.parametrize("arguments, message", [
    (["missing"], "Error in plot: no results for the prefix 'missing': neither 'missing-Summary.csv' nor "
                  "'missing-IndexAndRadius.txt' exists"),
    (["results/"], "Error in plot: the prefix 'results/' names a folder, not result files"),
    (["drop", "--frames", "9"], "Error in plot: --frames: no S-versus-r file for frame 9"),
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
    radius = data_series(svg_points(folder / "droplet-radius.svg"))
    assert radius.get("radius-outer", 0) + radius.get("radius-outer-not-ok", 0) == len(fitted)
    assert radius.get("radius-outer-not-ok", 0) == len([frame for frame in not_ok if frame in fitted])
    heat_map = data_series(svg_points(folder / "droplet-S-map.svg"))
    assert heat_map["S-map-cells"] == len(fitted) * max(ratios.values())
    assert heat_map["S-map-best"] == len(fitted)
    residuals = data_series(svg_points(folder / "droplet-residuals.svg"))
    assert sum(residuals.values()) == resonances == 16 * len(fitted)
    assert set(residuals) <= {"residuals-l%d-%s%s" % (order, polarization, suffix) for order in (1, 2)
                              for polarization in ("TE", "TM") for suffix in ("", "-not-ok")}
