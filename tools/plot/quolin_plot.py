#!/usr/bin/python3
"""Plots of a Quolin run.

    quolin plot PREFIX [--frames LIST] [--unit {auto,um,nm,none}]
    python3 tools/plot/quolin_plot.py PREFIX ...      (the same, without the program)

Reads the result files of PREFIX (the report PREFIX.txt, PREFIX-IndexAndRadius.txt,
PREFIX-Summary.csv and the S-versus-r files Svsr-<frame>-<name>.txt in the prefix's folder)
and writes, next to them, a PNG and an SVG of each of

    PREFIX-radius       outer radius against frame, with error bars from outer_radius_sd,
                        and the inner radius when the particle is coated (a ratio below 1)
    PREFIX-coefficients each fitted index coefficient (mc0, mc1, ..., ms0, ...) against
                        frame, with error bars from its standard deviation
    PREFIX-S-map        S/J (wavenumber^2, log10) for every frame and ratio as one heat
                        map, the best ratio of each frame marked
    PREFIX-S-frames     S/J against ratio for selected frames (--frames, default: up to
                        six spread over the run)
    PREFIX-residuals    observed - calculated resonance wavelength against mode number,
                        marker by mode order, colour by polarization (pm when the
                        wavelengths are in um or nm; --unit says which they are)

Frames whose status in the summary is not "ok" are marked in every plot: a shaded band
and a cross on the plots against frame, a triangle beside the heat map, dashed lines among
the selected frames, and open markers among the residuals. Results of a run that wrote no
summary are plotted from the index-and-radius table, without error bars or statuses.

Exit status: 0 when the plots are written; 2 when the prefix has no results, a file
cannot be read or an argument is wrong (one line on standard error); 1 when matplotlib
is missing.

Every data series is an SVG group whose id names it (radius-outer, radius-inner,
coefficient-mc0, S-map-cells, S-map-best, S-frame-<frame>, residuals-l<order>-<TE|TM>,
... with "-not-ok" for frames not ok), so that the plotted points can be counted. Series
of more than 2000 frames (20000 cells or points in the heat map and the residuals) are
embedded in the SVG as images, to keep it small.
"""

import argparse
import csv
import math
import os
import re
import sys

EXIT_INPUT = 2
EXIT_ENVIRONMENT = 1

DPI = 100
RADIUS_SIZE = (10.0, 6.0)  # inches: 1000 x 600 pixels
COEFFICIENT_WIDTH, COEFFICIENT_ROW, COEFFICIENT_MARGIN = 10.0, 2.5, 1.0  # 1000 x (250 n + 100)
S_MAP_SIZE = (10.0, 7.0)
S_FRAMES_SIZE = (10.0, 6.0)
RESIDUALS_SIZE = (10.0, 6.0)
# Above this many cells or points an SVG series is embedded as an image, so the SVG of a
# run of many thousand frames stays small.
RASTER_ABOVE = 20000
RASTER_FRAMES_ABOVE = 2000  # the same for series of one point (and error bar) per frame
SELECTED_FRAMES = 6
NOT_OK_COLOUR = "#d62728"


class InputError(Exception):
    """A problem with the results; its text is the one line printed."""


def number(text):
    """A number of the result files: shortest round-trip text, 17-digit E form, NaN, Infinity;
    an empty cell (a deviation the peaks do not determine) is NaN."""
    return float(text.strip()) if text.strip() else math.nan


def prefix_paths(prefix):
    folder, name = os.path.split(prefix)
    if not name:
        raise InputError("the prefix '%s' names a folder, not result files" % prefix)
    return folder, name


def records(path):
    """The file's records without their CR LF (LF alone is accepted too)."""
    with open(path, "r", encoding="utf-8", errors="replace", newline="") as file:
        text = file.read()
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [line[:-1] if line.endswith("\r") else line for line in lines]


class Run:
    """What the plots need of one run's results, frame by frame in run order."""

    def __init__(self):
        self.frames = []  # in run order
        self.status = {}  # frame -> status; empty without a summary
        self.outer = {}
        self.outer_sd = {}
        self.inner = {}
        self.ratio = {}
        self.coefficients = []  # names, core first: mc0, mc1, ..., ms0, ...
        self.coefficient = {}  # name -> {frame: value}
        self.coefficient_sd = {}
        self.has_summary = False
        self.svsr = {}  # frame -> (ratios, S/J)
        self.resonances = []  # (frame, mode number, order, polarization, obs, calc)

    def not_ok(self):
        return [frame for frame in self.frames if self.status.get(frame, "ok") != "ok"]

    def coated(self):
        return any(r < 1.0 for r in self.ratio.values() if math.isfinite(r))


def read_summary(path, run):
    with open(path, "r", encoding="utf-8", newline="") as file:
        rows = list(csv.reader(file))
    if not rows:
        raise InputError("file '%s' is empty" % path)
    heading = rows[0]
    for needed in ("frame", "status", "outer_radius", "outer_radius_sd", "inner_radius", "ratio"):
        if needed not in heading:
            raise InputError("file '%s' has no column '%s'" % (path, needed))
    column = {name: i for i, name in enumerate(heading)}
    names = [name for name in heading if re.fullmatch(r"m[cs]\d+", name)]
    run.coefficients = sorted(names, key=lambda name: (name[1] != "c", int(name[2:])))
    for line, row in enumerate(rows[1:], start=2):
        if len(row) != len(heading):
            raise InputError("file '%s', record %d: %d fields, %d in the heading" % (path, line, len(row), len(heading)))
        try:
            frame = int(row[column["frame"]])
            run.frames.append(frame)
            run.status[frame] = row[column["status"]]
            run.outer[frame] = number(row[column["outer_radius"]])
            run.outer_sd[frame] = number(row[column["outer_radius_sd"]])
            run.inner[frame] = number(row[column["inner_radius"]])
            # The frame's answer: the fitted ratio where the summary has it, else the grid's.
            run.ratio[frame] = number(row[column["ratio_refined" if "ratio_refined" in column else "ratio"]])
            for name in run.coefficients:
                run.coefficient.setdefault(name, {})[frame] = number(row[column[name]])
                sd = name + "_sd"
                if sd in column:
                    run.coefficient_sd.setdefault(name, {})[frame] = number(row[column[sd]])
        except ValueError as error:
            raise InputError("file '%s', record %d: %s" % (path, line, error)) from None
    run.has_summary = True


def read_table(path, run):
    lines = records(path)
    if not lines:
        raise InputError("file '%s' is empty" % path)
    heading = [cell.strip() for cell in lines[0].split("\t")]
    if heading[:4] != ["Frame", "Outer Radius", "Inner Radius", "r"]:
        raise InputError("file '%s' is not an index-and-radius table" % path)
    run.coefficients = [name for name in heading if re.fullmatch(r"m[cs]\d+", name)]
    for line, text in enumerate(lines[1:], start=2):
        cells = text.split("\t")
        if len(cells) != len(heading):
            raise InputError("file '%s', record %d: %d columns, %d in the heading" % (path, line, len(cells), len(heading)))
        try:
            frame = int(cells[0])
            run.frames.append(frame)
            run.outer[frame] = number(cells[1])
            run.inner[frame] = number(cells[2])
            run.ratio[frame] = number(cells[3])
            for i, name in enumerate(heading):
                if name in run.coefficients:
                    run.coefficient.setdefault(name, {})[frame] = number(cells[i])
        except ValueError as error:
            raise InputError("file '%s', record %d: %s" % (path, line, error)) from None


def read_report(path, run):
    """The per-resonance rows of every frame's block: mode number, order, polarization and
    the observed and calculated wavelength (the 7th and 8th columns)."""
    frame = None
    in_modes = False
    for line, text in enumerate(records(path), start=1):
        if text.startswith(" Frame:\t"):
            frame = int(text.split("\t")[1])
            in_modes = False
        elif text.startswith(" Mode number\t"):
            in_modes = True
        elif in_modes and text.strip() == "":
            in_modes = False
        elif in_modes:
            cells = text.split("\t")
            try:
                run.resonances.append((frame, int(cells[0]), int(cells[1]), cells[2].strip(),
                                       number(cells[6]), number(cells[7])))
            except (ValueError, IndexError):
                raise InputError("file '%s', line %d: not a resonance row" % (path, line)) from None


def read_svsr(folder, name, run):
    pattern = re.compile(r"Svsr-(\d+)-" + re.escape(name) + r"\.txt")
    frames = set(run.frames)
    for entry in os.listdir(folder or "."):
        match = pattern.fullmatch(entry)
        if not match or int(match.group(1)) not in frames:
            continue
        path = os.path.join(folder, entry)
        ratios, values = [], []
        for line, text in enumerate(records(path)[1:], start=2):
            cells = text.split("\t")
            try:
                ratios.append(number(cells[0]))
                values.append(number(cells[1]))
            except (ValueError, IndexError):
                raise InputError("file '%s', line %d: not a ratio and an S/J" % (path, line)) from None
        run.svsr[int(match.group(1))] = (ratios, values)


def read_run(prefix, notes):
    folder, name = prefix_paths(prefix)
    report = os.path.join(folder, name + ".txt")
    table = os.path.join(folder, name + "-IndexAndRadius.txt")
    summary = os.path.join(folder, name + "-Summary.csv")
    if not any(os.path.isfile(path) for path in (summary, table)):
        raise InputError("no results for the prefix '%s': neither '%s' nor '%s' exists" % (prefix, summary, table))
    run = Run()
    try:
        if os.path.isfile(summary):
            read_summary(summary, run)
        else:
            notes.append("no '%s' (results of an older run): plotted from '%s' without error bars or frame "
                         "statuses" % (summary, table))
            read_table(table, run)
        if os.path.isfile(report):
            read_report(report, run)
        else:
            notes.append("no report '%s': no residuals plot" % report)
        read_svsr(folder, name, run)
        if not run.svsr:
            notes.append("no S-versus-r files Svsr-<frame>-%s.txt: no S plots" % name)
    except OSError as error:
        raise InputError("cannot read '%s': %s" % (error.filename, error.strerror)) from None
    return run


# ---------------------------------------------------------------------------------------
# Plots


def import_pyplot():
    try:
        import matplotlib
    except ImportError:
        print("Error in plot: matplotlib is missing (Debian: apt-get install python3-matplotlib)", file=sys.stderr)
        sys.exit(EXIT_ENVIRONMENT)
    matplotlib.use("Agg")
    matplotlib.rcParams["svg.hashsalt"] = "quolin"  # the same ids in every SVG of the same data
    import matplotlib.pyplot as pyplot
    return pyplot


def series(values, frames):
    return [values.get(frame, math.nan) for frame in frames]


def frame_band_width(frames):
    ordered = sorted(set(frames))
    gaps = [b - a for a, b in zip(ordered, ordered[1:])]
    return 0.8 * (min(gaps) if gaps else 1)


def mark_not_ok_frames(axes, run, gid):
    """A shaded band over each frame that is not ok (one collection for all of them), and
    frame limits that hold every frame of the run, values or not."""
    from matplotlib.collections import BrokenBarHCollection
    width = frame_band_width(run.frames)
    if run.frames:
        axes.set_xlim(min(run.frames) - 0.75 * width, max(run.frames) + 0.75 * width)
    bad = run.not_ok()
    if not bad:
        return
    # Added without widening the data limits: the bands span the axes' height, not values.
    bands = BrokenBarHCollection([(frame - width / 2, width) for frame in bad], (0, 1),
                                 transform=axes.get_xaxis_transform(), color=NOT_OK_COLOUR, alpha=0.15,
                                 label="status not ok")
    axes.add_collection(bands, autolim=False)
    bands.set_gid(gid + "-not-ok-frames")


def plot_with_errors(axes, run, values, errors, gid, label, **style):
    """Points (with error bars when given) of the frames that are ok, and crosses for the rest."""
    bad = set(run.not_ok())
    good_frames = [frame for frame in run.frames if frame not in bad]
    bad_frames = [frame for frame in run.frames if frame in bad]
    y = series(values, good_frames)
    yerr = None if errors is None else [abs(e) if math.isfinite(e) else 0.0 for e in series(errors, good_frames)]
    drawn = axes.errorbar(good_frames, y, yerr=yerr, fmt="o", markersize=4, capsize=2, label=label, **style)
    drawn.lines[0].set_gid(gid)
    if len(good_frames) > RASTER_FRAMES_ABOVE:
        for artist in drawn.get_children():
            artist.set_rasterized(True)
    if bad_frames:
        crosses, = axes.plot(bad_frames, series(values, bad_frames), "x", color=NOT_OK_COLOUR, markersize=7,
                             label=label + " (status not ok)")
        crosses.set_gid(gid + "-not-ok")


def save(pyplot, figure, prefix, stem, written):
    """Lays the figure out, writes it as PNG and SVG next to the results and closes it."""
    figure.tight_layout()
    folder, name = prefix_paths(prefix)
    for extension in ("png", "svg"):
        path = os.path.join(folder, "%s-%s.%s" % (name, stem, extension))
        figure.savefig(path, dpi=DPI, metadata={"Date": None} if extension == "svg" else None)
        written.append(path)
    pyplot.close(figure)


def integer_frames(axes):
    from matplotlib.ticker import MaxNLocator
    axes.xaxis.set_major_locator(MaxNLocator(integer=True))


def plot_radius(pyplot, run, prefix, written):
    """The outer radius; for a coated particle the inner radius below it, on its own scale."""
    coated = run.coated()
    figure, all_axes = pyplot.subplots(2 if coated else 1, 1, sharex=True, squeeze=False, figsize=RADIUS_SIZE)
    outer_axes = all_axes[0, 0]
    mark_not_ok_frames(outer_axes, run, "radius-outer")
    plot_with_errors(outer_axes, run, run.outer, run.outer_sd if run.has_summary else None, "radius-outer",
                     "outer radius", color="C0")
    outer_axes.set_ylabel("outer radius")
    outer_axes.set_title("Outer radius" + (" and inner radius" if coated else "") + ", in the unit of the wavelengths" +
                         (" (error bars: one standard deviation)" if run.has_summary else ""))
    outer_axes.legend(loc="best", fontsize="small")
    if coated:
        inner_axes = all_axes[1, 0]
        mark_not_ok_frames(inner_axes, run, "radius-inner")
        plot_with_errors(inner_axes, run, run.inner, None, "radius-inner", "inner radius (ratio x outer)", color="C1")
        inner_axes.set_ylabel("inner radius")
        inner_axes.legend(loc="best", fontsize="small")
    all_axes[-1, 0].set_xlabel("frame")
    integer_frames(all_axes[-1, 0])
    save(pyplot, figure, prefix, "radius", written)


def plot_coefficients(pyplot, run, prefix, written):
    count = max(1, len(run.coefficients))
    figure, all_axes = pyplot.subplots(count, 1, sharex=True, squeeze=False,
                                       figsize=(COEFFICIENT_WIDTH, COEFFICIENT_ROW * count + COEFFICIENT_MARGIN))
    for axes, name in zip(all_axes[:, 0], run.coefficients):
        mark_not_ok_frames(axes, run, "coefficient-" + name)
        errors = run.coefficient_sd.get(name) if run.has_summary else None
        plot_with_errors(axes, run, run.coefficient[name], errors, "coefficient-" + name, name, color="C2")
        axes.set_ylabel(name)
    all_axes[-1, 0].set_xlabel("frame")
    integer_frames(all_axes[-1, 0])
    all_axes[0, 0].set_title("Index coefficients (core mc, shell ms; constant term first)")
    save(pyplot, figure, prefix, "coefficients", written)


def cell_edges(centres):
    """Edges between neighbouring cell centres, the outer ones half a spacing out."""
    if len(centres) == 1:
        half = 0.01 if centres[0] < 10 else 0.5
        return [centres[0] - half, centres[0] + half]
    middles = [(a + b) / 2 for a, b in zip(centres, centres[1:])]
    return [2 * centres[0] - middles[0]] + middles + [2 * centres[-1] - middles[-1]]


def plot_s_map(pyplot, run, prefix, written):
    frames = [frame for frame in sorted(run.svsr)]
    ratios = sorted({r for ratio_list, _ in run.svsr.values() for r in ratio_list})
    column = {r: i for i, r in enumerate(ratios)}
    cells = [[math.nan] * len(ratios) for _ in frames]
    for row, frame in enumerate(frames):
        for r, s in zip(*run.svsr[frame]):
            cells[row][column[r]] = math.log10(s) if s > 0 and math.isfinite(s) else math.nan
    import numpy
    figure, axes = pyplot.subplots(figsize=S_MAP_SIZE)
    mesh = axes.pcolormesh(cell_edges(ratios), cell_edges(frames), numpy.ma.masked_invalid(numpy.array(cells)),
                           cmap="viridis", shading="flat", rasterized=len(frames) * len(ratios) > RASTER_ABOVE)
    mesh.set_gid("S-map-cells")
    figure.colorbar(mesh, ax=axes, label="log10 S/J (wavenumber^2)")
    best_frames, best_ratios = [], []
    for frame in frames:
        finite = [(s, r) for r, s in zip(*run.svsr[frame]) if math.isfinite(s)]
        if finite:
            best_frames.append(frame)
            best_ratios.append(min(finite)[1])
    best, = axes.plot(best_ratios, best_frames, "o", color="white", markeredgecolor="black", markersize=3,
                      label="smallest S/J of the frame", rasterized=len(best_frames) > RASTER_ABOVE)
    best.set_gid("S-map-best")
    bad = [frame for frame in run.not_ok() if frame in run.svsr]
    if bad:
        left = cell_edges(ratios)[0]
        marks, = axes.plot([left] * len(bad), bad, ">", color=NOT_OK_COLOUR, markersize=6, clip_on=False,
                           label="status not ok")
        marks.set_gid("S-map-not-ok")
    axes.set_xlabel("ratio of core radius to outer radius")
    axes.set_ylabel("frame")
    axes.set_title("Fit error S/J for every frame and ratio")
    axes.legend(loc="upper right", fontsize="small")
    save(pyplot, figure, prefix, "S-map", written)


def selected_frames(run, wanted):
    available = sorted(run.svsr)
    if wanted is not None:
        missing = [frame for frame in wanted if frame not in run.svsr]
        if missing:
            raise InputError("--frames: no S-versus-r file for frame %s" % ", ".join(map(str, missing)))
        return wanted
    if len(available) <= SELECTED_FRAMES:
        return available
    step = (len(available) - 1) / (SELECTED_FRAMES - 1)
    return sorted({available[round(i * step)] for i in range(SELECTED_FRAMES)})


def plot_s_frames(pyplot, run, prefix, selection, written):
    figure, axes = pyplot.subplots(figsize=S_FRAMES_SIZE)
    bad = set(run.not_ok())
    for frame in selection:
        ratios, values = run.svsr[frame]
        status = run.status.get(frame, "ok")
        label = "frame %d" % frame + ("" if status == "ok" else " (%s)" % status)
        line, = axes.plot(ratios, values, "o--" if frame in bad else "o-", markersize=4, label=label)
        line.set_gid("S-frame-%d" % frame + ("-not-ok" if frame in bad else ""))
    axes.set_yscale("log")
    axes.set_xlabel("ratio of core radius to outer radius")
    axes.set_ylabel("S/J (wavenumber^2)")
    axes.set_title("Fit error against ratio (dashed: status not ok)")
    axes.legend(loc="best", fontsize="small")
    save(pyplot, figure, prefix, "S-frames", written)


def residual_scale(run, unit):
    """Factor to picometres and the axis label; `unit` auto guesses from the wavelengths."""
    if unit == "auto":
        wavelengths = sorted(obs for *_, obs, _ in run.resonances)
        middle = wavelengths[len(wavelengths) // 2] if wavelengths else 1.0
        unit = "um" if 0.05 <= middle < 50 else "nm" if 50 <= middle < 50000 else "none"
    if unit == "um":
        return 1e6, "observed - calculated wavelength (pm)"
    if unit == "nm":
        return 1e3, "observed - calculated wavelength (pm)"
    return 1.0, "observed - calculated wavelength (unit of the peak list)"


MARKERS = "os^Dvp*hP<>X"


def plot_residuals(pyplot, run, prefix, unit, written):
    scale, label = residual_scale(run, unit)
    bad = set(run.not_ok())
    groups = {}
    for frame, mode, order, polarization, obs, calc in run.resonances:
        key = (order, polarization, frame in bad)
        groups.setdefault(key, ([], []))
        groups[key][0].append(mode)
        groups[key][1].append((obs - calc) * scale)
    figure, axes = pyplot.subplots(figsize=RESIDUALS_SIZE)
    axes.axhline(0.0, color="grey", linewidth=0.8)
    for (order, polarization, not_ok), (modes, residuals) in sorted(groups.items()):
        colour = "C0" if polarization == "TE" else "C3"
        marker = MARKERS[(order - 1) % len(MARKERS)]
        drawn, = axes.plot(modes, residuals, marker, linestyle="none", markersize=5, color=colour,
                           markerfacecolor="none" if not_ok else colour,
                           label="l = %d %s" % (order, polarization) + (" (frame not ok)" if not_ok else ""),
                           rasterized=len(modes) > RASTER_ABOVE)
        drawn.set_gid("residuals-l%d-%s" % (order, polarization) + ("-not-ok" if not_ok else ""))
    axes.set_xlabel("mode number")
    axes.set_ylabel(label)
    axes.set_title("Residuals of every frame at its best ratio (open markers: status not ok)")
    axes.legend(loc="best", fontsize="small", ncol=2)
    save(pyplot, figure, prefix, "residuals", written)


def frame_list(text):
    try:
        frames = [int(word) for word in text.split(",") if word.strip()]
    except ValueError:
        raise argparse.ArgumentTypeError("not a comma-separated list of frame numbers: '%s'" % text) from None
    if not frames:
        raise argparse.ArgumentTypeError("no frame given")
    return frames


class Arguments(argparse.ArgumentParser):
    def error(self, message):
        self.print_usage(sys.stderr)
        print("Error in plot: %s" % message, file=sys.stderr)
        sys.exit(EXIT_INPUT)


def main(argv):
    parser = Arguments(prog="quolin plot", description="Plots of the results of a Quolin run, written as PNG and "
                       "SVG next to them.")
    parser.add_argument("prefix", help="the prefix of the result files (may include a folder)")
    parser.add_argument("--frames", type=frame_list, help="frames for the S-against-ratio line plot, e.g. 1,5,9")
    parser.add_argument("--unit", choices=("auto", "um", "nm", "none"), default="auto",
                        help="length unit of the wavelengths, for residuals in pm (default: guessed)")
    arguments = parser.parse_args(argv)
    notes = []
    try:
        run = read_run(arguments.prefix, notes)
        # Every input is checked before the first plot is written.
        selection = selected_frames(run, arguments.frames)
        pyplot = import_pyplot()
        written = []
        plot_radius(pyplot, run, arguments.prefix, written)
        plot_coefficients(pyplot, run, arguments.prefix, written)
        if run.svsr:
            plot_s_map(pyplot, run, arguments.prefix, written)
            plot_s_frames(pyplot, run, arguments.prefix, selection, written)
        if run.resonances:
            plot_residuals(pyplot, run, arguments.prefix, arguments.unit, written)
    except InputError as error:
        print("Error in plot: %s" % error, file=sys.stderr)
        return EXIT_INPUT
    except OSError as error:
        print("Error in plot: cannot write '%s': %s" % (error.filename, error.strerror), file=sys.stderr)
        return EXIT_INPUT
    for note in notes:
        print("Note: %s" % note, file=sys.stderr)
    for path in written:
        print("Wrote %s" % path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
