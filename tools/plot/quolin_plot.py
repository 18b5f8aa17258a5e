#!/usr/bin/python3
"""Plots of a Quolin run.

    quolin plot PREFIX [--frames LIST] [--unit {auto,um,nm,none}]
    python3 tools/plot/quolin_plot.py PREFIX ...      (the same, without the program)

Reads the result files of PREFIX (the report PREFIX.txt, PREFIX-IndexAndRadius.txt,
PREFIX-Summary.csv, PREFIX-Ratios.csv, PREFIX-Covariance.csv, the run record PREFIX-Run.txt
and the S-versus-r files Svsr-<frame>-<name>.txt of the frames the run fitted) and writes,
next to them, a
PNG and an SVG of each of

    PREFIX-radius       outer radius against frame, and the inner radius below it when the
                        particle is coated (a ratio below 1, core and shell not the same),
                        its error bar from the covariance of radius and ratio
    PREFIX-coefficients each fitted index coefficient of n(v) = n0 + n1 v^2 + n2 v^4 + ...
                        (v = 1/wavelength; n_k in length^2k) against frame; coefficients
                        the fit did not determine (fixed) are left out, and a homogeneous
                        particle shows one index, not core and shell
    PREFIX-evaporation  a^2 against frame with the straight line of the d^2-law fitted by
                        weighted least squares and its slope d(a^2)/dt per frame with its
                        standard deviation (three or more frames that are ok)
    PREFIX-S-map        S/J (log10) for every frame and ratio as one heat map, the best
                        ratio of each frame marked (grids of more than one ratio)
    PREFIX-S-frames     S/J against ratio for selected frames (--frames, default: up to
                        six spread over the run; grids of more than one ratio)
    PREFIX-residuals    observed - calculated resonance wavelength against mode number,
                        marker by mode order, colour by polarization (pm when the
                        wavelengths are in um or nm; --unit says which they are)

Axes carry the length unit (guessed from the wavelengths, or --unit). Every point has its
error bar (one standard deviation); frames that are ok are filled circles, the others
open markers, one shape per status, on a shaded band; ratios whose own fit is not ok are
open markers in the S plots. Results of a run that wrote no summary are plotted from the
index-and-radius table, without error bars or statuses.

Only one complete run's results are plotted: the summary and the covariance file must
hold every frame the run record lists, and the table, report, ratio table and S-versus-r files exactly the frames
fitted; otherwise (a run stopped or still running, files mixed from two runs, a byte that
is not UTF-8, files that a run, merge or assign is replacing or was killed while replacing)
nothing is written and the reason is printed. The files have the program's names (the
report's cut to 100 bytes, the others' to 115), and a prefix the program refuses (a
control character, a folder, a folder part too long for the cut names, two files of one
name) is refused here too.

Exit status: 0 when the plots are written; 2 when the prefix has no complete results, a
file cannot be read or an argument is wrong (one line on standard error); 1 when
matplotlib is missing.

Every data series is an SVG group whose id names it (radius-outer, radius-inner,
coefficient-mc0, evaporation-squares, evaporation-fit, S-map-cells, S-map-best,
S-map-ratio-not-ok, S-frame-<frame>, S-frame-<frame>-ratio-not-ok,
residuals-l<order>-<TE|TM>, ... with "-not-ok-<status>" for frames not ok), so that the
plotted points can be counted. Series of more than 2000 frames (20000 cells or points in
the heat map and the residuals) are embedded in the SVG as images, to keep it small.
"""

import argparse
import csv
import io
import math
import os
import re
import stat
import sys
import tempfile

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


# ---------------------------------------------------------------------------------------
# Result file names: the program's rule, from the package quolin where it can be imported,
# else this script's copy of it (the script also runs under a Python without the package).

REPORT_NAME_LENGTH = 100  # the report's name is cut to this many bytes,
OTHER_NAME_LENGTH = 115  # every other result file's to this many
RUN_FILES = ("report", "table", "summary", "ratios", "covariance", "run_record")  # the program's order


def cut_name(name, length):
    """The name (bytes) cut to `length` bytes, without the trailing blanks a cut may leave."""
    return name[:length].rstrip(b" ")


def own_result_file_names(prefix, frames=()):
    """The names of the result files of `prefix` as quolin.result_file_names gives them."""
    raw = os.fsencode(prefix)
    report = cut_name(raw + b".txt", REPORT_NAME_LENGTH)
    start = report.rfind(b"/") + 1  # the report's own name after its folder
    names = {"report": report, "table": cut_name(raw + b"-IndexAndRadius.txt", OTHER_NAME_LENGTH),
             "summary": cut_name(raw + b"-Summary.csv", OTHER_NAME_LENGTH),
             "ratios": cut_name(raw + b"-Ratios.csv", OTHER_NAME_LENGTH),
             "covariance": cut_name(raw + b"-Covariance.csv", OTHER_NAME_LENGTH),
             "run_record": cut_name(raw + b"-Run.txt", OTHER_NAME_LENGTH),
             "journal": report[:start] + b"." + report[start:] + b".commit"}
    names = {key: os.fsdecode(name) for key, name in names.items()}
    names["svsr"] = {frame: os.fsdecode(cut_name(report[:start] + b"Svsr-%d-" % frame + report[start:],
                                                 OTHER_NAME_LENGTH)) for frame in frames}
    return names


def own_prefix_problem(prefix):
    """Why `prefix` cannot name result files, as quolin.prefix_problem says it, or ""."""
    raw = os.fsencode(prefix)
    shown = raw.decode("utf-8", "backslashreplace")
    if not raw:
        return "the prefix is empty"
    for position, byte in enumerate(raw, start=1):
        if byte < 0x20 or byte == 0x7f:
            return ("the prefix holds a control character (byte %d at position %d); result file names must not"
                    % (byte, position))
    start = raw.rfind(b"/") + 1
    name = raw[start:]
    if name in (b"", b".", b".."):
        return ("the prefix '%s' names a folder, not result files; give a name in it, such as '%s%srun1'"
                % (shown, shown, "/" if name else ""))
    if os.path.isdir(raw):
        return ("the prefix '%s' is an existing folder, not result files; give a name in it, such as '%s/run1'"
                % (shown, shown))
    # A cut name keeps the folder whole and an S-versus-r file its frame number (up to 10
    # digits), the '-' after it and a character of the report's name.
    frame_part = len("Svsr-0123456789-") + 1
    if start + frame_part > OTHER_NAME_LENGTH:
        return ("the folder part of the prefix '%s' is %d characters long; result file names are cut to %d (the "
                "report) and %d characters, so at most %d may stand before the last '/'"
                % (shown, start, REPORT_NAME_LENGTH, OTHER_NAME_LENGTH, OTHER_NAME_LENGTH - frame_part))
    names = own_result_file_names(raw)
    files = [os.fsencode(names[key]) for key in RUN_FILES]
    for i, first in enumerate(files):
        if first in files[i + 1:]:
            return ("the prefix '%s' is so long that two of its result files, cut to %d characters, are both named "
                    "'%s'; choose a shorter prefix" % (shown, OTHER_NAME_LENGTH, first.decode("utf-8",
                                                                                               "backslashreplace")))
    return ""


def program_naming():
    """(prefix_problem, result_file_names): the package quolin's, else this script's copy."""
    try:
        from quolin import prefix_problem, result_file_names
    except ImportError:
        return own_prefix_problem, own_result_file_names
    return prefix_problem, result_file_names


def refuse_while_replaced(prefix, journal):
    """Refuses the results while the journal of a replacement stands beside the report: a
    command is replacing the files together, or was killed doing so."""
    if os.path.lexists(journal):
        raise InputError("the result files of the prefix '%s' are being replaced, or their replacement was "
                         "interrupted ('%s' stands beside the report), so they may be part old and part new: wait "
                         "for the command that writes them to end, or if it was stopped, run the command again to "
                         "finish it" % (prefix, journal))


class Run:
    """What the plots need of one run's results, frame by frame in run order."""

    def __init__(self):
        self.frames = []  # every frame of the run, in run order
        self.fitted = []  # the frames fitted (with values), in run order
        self.status = {}  # frame -> status; empty without a summary
        self.outer = {}
        self.outer_sd = {}
        self.inner = {}
        self.ratio = {}  # the frame's answer: the joint fit's ratio (the grid's without a summary)
        self.ratio_sd = {}
        self.grid_ratio = {}  # the best ratio of the grid, from the summary
        self.radius_ratio_covariance = {}  # frame -> cov(outer radius, ratio) of the joint fit
        self.coefficients = []  # names, core first: mc0, mc1, ..., ms0, ...
        self.dispersion = "cauchy"  # the model, as the run record's dispersion line names it
        self.coefficient_names = {}  # mc0 -> the model's name of the coefficient (none for Cauchy)
        self.coefficient = {}  # name -> {frame: value}
        self.coefficient_sd = {}
        self.has_summary = False
        self.svsr = {}  # frame -> (ratios, S/J)
        self.ratio_status = {}  # (frame, ratio) -> status of that ratio's fit, from the ratio table
        self.resonances = []  # (frame, mode number, order, polarization, obs, calc)

    def not_ok(self):
        return [frame for frame in self.fitted if self.status.get(frame, "ok") != "ok"]

    def coated(self):
        """A core inside a shell: some frame's ratio below 1 and its core and shell
        coefficients not the same."""
        if not any(r < 1.0 for r in self.ratio.values() if math.isfinite(r)):
            return False
        core = [name for name in self.coefficients if name.startswith("mc")]
        shell = [name for name in self.coefficients if name.startswith("ms")]
        if [n[2:] for n in core] != [n[2:] for n in shell]:
            return True
        return any(self.coefficient[c].get(f) != self.coefficient[s].get(f) for c, s in zip(core, shell)
                   for f in self.fitted)

    def grid_ratios(self):
        """The ratios of the grid seen in the S-versus-r files."""
        return sorted({r for ratio_list, _ in self.svsr.values() for r in ratio_list})


def text_of(path):
    """The file's text, refused where a byte is not UTF-8 (a damaged or foreign file).
    Anything but a file (a FIFO, a device) is refused without waiting on it."""
    descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    with open(descriptor, "rb") as file:
        if not stat.S_ISREG(os.fstat(descriptor).st_mode):
            raise InputError("file '%s' is not a file; it cannot be a result file of quolin" % path)
        data = file.read()
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise InputError("file '%s', byte %d (0x%02x) is not UTF-8 text: the file is damaged or not a result file "
                         "of quolin" % (path, error.start + 1, data[error.start])) from None


def records(path):
    """The file's records without their CR LF (LF alone is accepted too)."""
    lines = text_of(path).split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [line[:-1] if line.endswith("\r") else line for line in lines]


def csv_rows(path):
    rows = list(csv.reader(io.StringIO(text_of(path), newline="")))
    if not rows:
        raise InputError("file '%s' is empty" % path)
    return rows


def read_summary(path, run):
    rows = csv_rows(path)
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
            if run.status[frame] != "too_few_modes":
                run.fitted.append(frame)
            run.outer[frame] = number(row[column["outer_radius"]])
            run.outer_sd[frame] = number(row[column["outer_radius_sd"]])
            run.inner[frame] = number(row[column["inner_radius"]])
            # The frame's answer: the fitted ratio where the summary has it, else the grid's.
            run.grid_ratio[frame] = number(row[column["ratio"]])
            run.ratio[frame] = number(row[column["ratio_refined" if "ratio_refined" in column else "ratio"]])
            if "ratio_sd" in column:
                run.ratio_sd[frame] = number(row[column["ratio_sd"]])
            for name in run.coefficients:
                run.coefficient.setdefault(name, {})[frame] = number(row[column[name]])
                sd = name + "_sd"
                if sd in column:
                    run.coefficient_sd.setdefault(name, {})[frame] = number(row[column[sd]])
        except ValueError as error:
            raise InputError("file '%s', record %d: %s" % (path, line, error)) from None
    run.has_summary = True


def read_table(path):
    """The index-and-radius table: its coefficient names and one row per fitted frame:
    frame -> (outer radius, inner radius, ratio, {coefficient: value})."""
    lines = records(path)
    if not lines:
        raise InputError("file '%s' is empty" % path)
    heading = [cell.strip() for cell in lines[0].split("\t")]
    if heading[:4] != ["Frame", "Outer Radius", "Inner Radius", "r"]:
        raise InputError("file '%s' is not an index-and-radius table" % path)
    names = [name for name in heading if re.fullmatch(r"m[cs]\d+", name)]
    rows = []
    for line, text in enumerate(lines[1:], start=2):
        cells = text.split("\t")
        if len(cells) != len(heading):
            raise InputError("file '%s', record %d: %d columns, %d in the heading" % (path, line, len(cells), len(heading)))
        try:
            rows.append((int(cells[0]), number(cells[1]), number(cells[2]), number(cells[3]),
                         {name: number(cells[i]) for i, name in enumerate(heading) if name in names}))
        except ValueError as error:
            raise InputError("file '%s', record %d: %s" % (path, line, error)) from None
    return names, rows


def take_table(names, rows, run):
    """The run's frames from the table alone (results of a run that wrote no summary)."""
    run.coefficients = names
    for frame, outer, inner, ratio, coefficients in rows:
        run.frames.append(frame)
        run.fitted.append(frame)
        run.outer[frame], run.inner[frame], run.ratio[frame] = outer, inner, ratio
        for name, value in coefficients.items():
            run.coefficient.setdefault(name, {})[frame] = value


def read_report(path, run):
    """The per-resonance rows of every frame's block: mode number, order, polarization and
    the observed and calculated wavelength (the 7th and 8th columns). Returns the frames
    of the blocks in file order."""
    frame = None
    in_modes = False
    blocks = []
    for line, text in enumerate(records(path), start=1):
        if text.startswith(" Frame:\t"):
            try:
                frame = int(text.split("\t")[1])
            except (ValueError, IndexError):
                raise InputError("file '%s', line %d: not a frame heading" % (path, line)) from None
            blocks.append(frame)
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
    return blocks


def read_ratios(path, run):
    """Each ratio's status, per frame, from the ratio table. Returns the frames it holds."""
    rows = csv_rows(path)
    heading = rows[0]
    if "frame" not in heading or "ratio" not in heading or "status" not in heading:
        raise InputError("file '%s' is not a ratio table" % path)
    column = {name: i for i, name in enumerate(heading)}
    frames = set()
    for line, row in enumerate(rows[1:], start=2):
        try:
            frame = int(row[column["frame"]])
            run.ratio_status[(frame, number(row[column["ratio"]]))] = row[column["status"]]
        except (ValueError, IndexError):
            raise InputError("file '%s', record %d: not a ratio row" % (path, line)) from None
        frames.add(frame)
    return frames


def read_covariance(path, run):
    """cov(outer radius, ratio) of each frame from the covariance file (an empty cell, a
    value not determined, is NaN). Returns the frames it holds, in file order."""
    rows = csv_rows(path)
    heading = rows[0]
    if "frame" not in heading or "cov_outer_radius_ratio" not in heading:
        raise InputError("file '%s' is not a covariance file (no column frame or cov_outer_radius_ratio)" % path)
    column = {name: i for i, name in enumerate(heading)}
    frames = []
    for line, row in enumerate(rows[1:], start=2):
        if len(row) != len(heading):
            raise InputError("file '%s', record %d: %d fields, %d in the heading" % (path, line, len(row), len(heading)))
        try:
            frame = int(row[column["frame"]])
            run.radius_ratio_covariance[frame] = number(row[column["cov_outer_radius_ratio"]])
        except ValueError as error:
            raise InputError("file '%s', record %d: %s" % (path, line, error)) from None
        frames.append(frame)
    return frames


def read_run_record(path):
    """The frames the run record lists (None where it lists none)."""
    for line in records(path):
        key, _, value = line.partition(" = ")
        if key == "frames":
            try:
                return [int(word) for word in value.split()]
            except ValueError:
                raise InputError("file '%s': the frames '%s' are not frame numbers" % (path, value)) from None
    return None


def read_dispersion(path, run):
    """The dispersion model of the run record and its coefficients' names, by the summary's
    names (mc0 -> B1c); none for Cauchy's, which the record does not name."""
    entries = dict(line.partition(" = ")[::2] for line in records(path))
    if "dispersion" in entries:
        run.dispersion = entries["dispersion"]
        names = entries.get("coefficient_names", "").split()
        core = [name for name in run.coefficients if name.startswith("mc")]
        run.coefficient_names = dict(zip(core + [n for n in run.coefficients if n.startswith("ms")], names))


def read_svsr(paths, run):
    """The S-versus-r files of the frames the run fitted, `paths` by frame (files of other
    frames, left by an earlier run, are not read)."""
    for frame in run.fitted:
        path = paths[frame]
        if not os.path.isfile(path):
            raise InputError("'%s' is missing: frame %d was fitted, so these are not the complete results of one "
                             "run" % (path, frame))
        lines = records(path)
        if not lines:
            raise InputError("'%s' is empty (not even its heading): the run that wrote it was stopped" % path)
        ratios, values = [], []
        for line, text in enumerate(lines[1:], start=2):
            cells = text.split("\t")
            try:
                ratios.append(number(cells[0]))
                values.append(number(cells[1]))
            except (ValueError, IndexError):
                raise InputError("file '%s', line %d: not a ratio and an S/J" % (path, line)) from None
        run.svsr[frame] = (ratios, values)


def frames_text(frames):
    frames = list(frames)
    return (", ".join(map(str, frames[:5])) + (", ..." if len(frames) > 5 else "")) if frames else "none"


def check_one_run(prefix, run, listed, table_rows, blocks, ratio_frames, covariance_frames):
    """Refuses results that are not one complete run's: the summary and the covariance file
    must hold every frame the run record lists, in its order, and the table, the report and
    the ratio table exactly the frames fitted, with the grid's best ratio of each frame the same in table and
    summary (the summary's answer is the joint fit's, the table's the grid's: only the
    grid's ratio is in both)."""
    def refuse(what):
        raise InputError("the results of '%s' are not one complete run's: %s (the run was stopped, is still running, "
                         "or its files were mixed with another run's; run it again)" % (prefix, what))

    if listed is not None and listed != run.frames:
        refuse("the run record lists %d frames (%s), the summary holds %d (%s)"
               % (len(listed), frames_text(listed), len(run.frames), frames_text(run.frames)))
    if table_rows is not None:
        table_frames = [row[0] for row in table_rows]
        if table_frames != run.fitted:
            refuse("the summary has fitted frames %s, the index-and-radius table holds %s"
                   % (frames_text(run.fitted), frames_text(table_frames)))
        for frame, _, _, ratio, _ in table_rows:
            summary_ratio = run.grid_ratio[frame]
            if ratio != summary_ratio and not (math.isnan(ratio) and math.isnan(summary_ratio)):
                refuse("the grid's best ratio of frame %d differs between the summary (%r) and the table (%r)"
                       % (frame, summary_ratio, ratio))
    if covariance_frames is not None and covariance_frames != run.frames:
        refuse("the summary holds frames %s, the covariance file %s"
               % (frames_text(run.frames), frames_text(covariance_frames)))
    if blocks is not None and blocks != run.fitted:
        refuse("the report holds frames %s, the fitted frames are %s" % (frames_text(blocks), frames_text(run.fitted)))
    if ratio_frames is not None and sorted(ratio_frames) != sorted(run.fitted):
        refuse("the ratio table holds frames %s, the fitted frames are %s"
               % (frames_text(sorted(ratio_frames)), frames_text(run.fitted)))


def read_run(prefix, notes):
    prefix_problem, result_file_names = program_naming()
    problem = prefix_problem(prefix)
    if problem:
        raise InputError(problem)
    names = result_file_names(prefix)
    report, table, summary, ratios, record = (names[key] for key in ("report", "table", "summary", "ratios",
                                                                    "run_record"))
    refuse_while_replaced(prefix, names["journal"])
    # A result file's name held by something that is not a file (a FIFO, a folder, a broken
    # link) is refused, never read as missing nor waited on.
    for path in (report, table, summary, ratios, record, names["covariance"]):
        if os.path.lexists(path) and not os.path.isfile(path):
            raise InputError("file '%s' is not a file; it cannot be a result file of quolin" % path)
    if not any(os.path.isfile(path) for path in (summary, table)):
        raise InputError("no results for the prefix '%s': neither '%s' nor '%s' exists" % (prefix, summary, table))
    run = Run()
    try:
        table_rows = None
        if os.path.isfile(summary):
            read_summary(summary, run)
            if os.path.isfile(table):
                table_rows = read_table(table)[1]
        else:
            if os.path.isfile(record):
                raise InputError("the results of '%s' are not one complete run's: the run record '%s' is there but "
                                 "the summary '%s' is not" % (prefix, record, summary))
            notes.append("no '%s' (results of an older run): plotted from '%s' without error bars or frame "
                         "statuses" % (summary, table))
            take_table(*read_table(table), run)
        listed = read_run_record(record) if os.path.isfile(record) else None
        if os.path.isfile(record):
            read_dispersion(record, run)
        blocks = None
        if os.path.isfile(report):
            blocks = read_report(report, run)
        else:
            notes.append("no report '%s': no residuals plot" % report)
        ratio_frames = read_ratios(ratios, run) if os.path.isfile(ratios) else None
        covariance_frames = None
        if run.has_summary and os.path.isfile(names["covariance"]):
            covariance_frames = read_covariance(names["covariance"], run)
        elif run.has_summary and any(math.isfinite(sd) for sd in run.ratio_sd.values()):
            notes.append("no '%s': the inner radius's error bars leave out the covariance of radius and ratio"
                         % names["covariance"])
        check_one_run(prefix, run, listed, table_rows, blocks, ratio_frames, covariance_frames)
        if not run.frames:
            raise InputError("the results of '%s' hold no frame (a run stopped in its first frame writes none): "
                             "nothing to plot" % prefix)
        if not run.fitted:
            raise InputError("no frame of the results of '%s' was fitted (%d frames, all with too few modes): "
                             "nothing to plot" % (prefix, len(run.frames)))
        read_svsr(result_file_names(prefix, run.fitted)["svsr"], run)
        if not any(ratios for ratios, _ in run.svsr.values()):
            notes.append("no S-versus-r values of the prefix '%s': no S plots" % prefix)
    except OSError as error:
        raise InputError("cannot read '%s': %s" % (error.filename, error.strerror)) from None
    refuse_while_replaced(prefix, names["journal"])  # a replacement begun while the files were read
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
    # Tick labels as plain numbers: no offset such as "+1.199e1" above the axis ...
    matplotlib.rcParams["axes.formatter.useoffset"] = False
    # ... and no "1e8" multiplier either, unless the values are far out (a² of a droplet in
    # nm² is about 1e8; coefficients of the higher powers may be below 1e-5).
    matplotlib.rcParams["axes.formatter.limits"] = (-6, 10)
    import matplotlib.pyplot as pyplot
    return pyplot


# ---------------------------------------------------------------------------------------
# Units

SUPERSCRIPTS = str.maketrans("0123456789", "⁰¹²³⁴⁵⁶⁷⁸⁹")
UNIT_NAMES = {"um": "µm", "nm": "nm"}


def length_unit(run, unit):
    """The length unit of the wavelengths (and so of the radii): the one given, or for
    "auto" the one the report's wavelengths suggest (0.05 to 50: µm; 50 to 50000: nm);
    None where unknown."""
    if unit == "auto":
        wavelengths = sorted(obs for *_, obs, _ in run.resonances)
        if not wavelengths:
            return None
        middle = wavelengths[len(wavelengths) // 2]
        unit = "um" if 0.05 <= middle < 50 else "nm" if 50 <= middle < 50000 else "none"
    return UNIT_NAMES.get(unit)


def length_label(quantity, unit):
    return "%s (%s)" % (quantity, unit if unit else "unit of the wavelengths")


def power_of(unit, power):
    """unit^power as text (µm², nm⁴), for the coefficients of v^power."""
    return (unit if unit else "length unit") + str(power).translate(SUPERSCRIPTS)


def coefficient_label(name, unit, homogeneous):
    """The axis label of a coefficient of n(v) = n0 + n1 v² + n2 v⁴ + ..., v = 1/wavelength:
    n_k multiplies v^(2k), so it has the unit of a length to the power 2k."""
    k = int(name[2:])
    part = "" if homogeneous else ("core " if name[1] == "c" else "shell ")
    text = "%sn%s" % (part, str(k).translate(str.maketrans("0123456789", "₀₁₂₃₄₅₆₇₈₉")))
    return text + ("" if k == 0 else " (%s)" % power_of(unit, 2 * k)) + "  [%s]" % name


# ---------------------------------------------------------------------------------------
# Frames and their statuses

# A marker per status: ok filled, the others open.
STATUS_MARKERS = {"ok": "o", "not_converged": "^", "index_reset": "s", "unphysical": "D", "solver_failed": "v",
                  "doubtful_assignment": "P"}
OTHER_STATUS_MARKER = "X"


def status_marker(status):
    return STATUS_MARKERS.get(status, OTHER_STATUS_MARKER)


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
    bad = [frame for frame in run.frames if run.status.get(frame, "ok") != "ok"]
    if not bad:
        return
    # Added without widening the data limits: the bands span the axes' height, not values.
    bands = BrokenBarHCollection([(frame - width / 2, width) for frame in bad], (0, 1),
                                 transform=axes.get_xaxis_transform(), color=NOT_OK_COLOUR, alpha=0.12,
                                 label="frame not ok")
    axes.add_collection(bands, autolim=False)
    bands.set_gid(gid + "-not-ok-frames")


def finite_errors(errors, frames):
    """Error bars for the frames: the deviations where finite, none (0) where not."""
    if errors is None:
        return None
    return [abs(e) if math.isfinite(e) else 0.0 for e in series(errors, frames)]


def plot_with_errors(axes, run, values, errors, gid, label, colour):
    """The fitted frames' points, each with its error bar: frames that are ok as filled
    circles, the others as open markers, one per status."""
    by_status = {}
    for frame in run.fitted:
        by_status.setdefault(run.status.get(frame, "ok"), []).append(frame)
    for status in sorted(by_status, key=lambda s: (s != "ok", s)):
        frames = by_status[status]
        ok = status == "ok"
        drawn = axes.errorbar(frames, series(values, frames), yerr=finite_errors(errors, frames), fmt=status_marker(status),
                              markersize=5 if ok else 7, capsize=2, color=colour if ok else NOT_OK_COLOUR,
                              markerfacecolor=colour if ok else "none", ecolor=colour if ok else NOT_OK_COLOUR,
                              elinewidth=1, label=label if ok else "%s (%s)" % (label, status))
        drawn.lines[0].set_gid(gid if ok else "%s-not-ok-%s" % (gid, status))
        if len(frames) > RASTER_FRAMES_ABOVE:
            for artist in drawn.get_children():
                artist.set_rasterized(True)


def save(pyplot, figure, prefix, stem, written):
    """Lays the figure out, writes it as PNG and SVG next to the results and closes it."""
    figure.tight_layout()
    mask = os.umask(0)
    os.umask(mask)
    for extension in ("png", "svg"):
        path = "%s-%s.%s" % (prefix, stem, extension)
        # Written under a new name beside it and renamed over it: a link planted under the
        # plot's name is replaced, never followed to overwrite the file it points at.
        descriptor, temporary = tempfile.mkstemp(dir=os.path.dirname(path) or ".",
                                                 prefix="." + os.path.basename(path) + ".new-")
        try:
            with os.fdopen(descriptor, "wb") as file:
                figure.savefig(file, format=extension, dpi=DPI, metadata={"Date": None} if extension == "svg" else None)
            os.chmod(temporary, 0o666 & ~mask)
            os.replace(temporary, path)
        except BaseException:
            os.unlink(temporary)
            raise
        written.append(path)
    pyplot.close(figure)


def integer_ticks(axis):
    from matplotlib.ticker import MaxNLocator
    axis.set_major_locator(MaxNLocator(integer=True))


def inner_radius_sd(run):
    """The deviation of the inner radius r a to first order, with the covariance of a and r
    (Bevington and Robinson, Data Reduction and Error Analysis, 3rd ed., eq. 3.13):

        var(r a) = r² var(a) + a² var(r) + 2 r a cov(a, r).

    The ratio's terms count where the joint fit determined the ratio (a finite sd); a ratio
    held at the grid's (one ratio) adds nothing. Without a covariance file (results of an
    older run) cov(a, r) is taken as 0."""
    deviations = {}
    for frame in run.fitted:
        r, a = run.ratio.get(frame, math.nan), run.outer.get(frame, math.nan)
        sd_a, sd_r = run.outer_sd.get(frame, math.nan), run.ratio_sd.get(frame, math.nan)
        variance = (r * sd_a) ** 2
        if math.isfinite(sd_r):
            covariance = run.radius_ratio_covariance.get(frame, 0.0)
            variance += (a * sd_r) ** 2 + 2 * r * a * (covariance if math.isfinite(covariance) else 0.0)
        deviations[frame] = math.sqrt(variance) if variance >= 0 else math.nan
    return deviations


def plot_radius(pyplot, run, prefix, unit, written):
    """The outer radius; for a coated particle the inner radius below it, on its own scale."""
    coated = run.coated()
    figure, all_axes = pyplot.subplots(2 if coated else 1, 1, sharex=True, squeeze=False, figsize=RADIUS_SIZE)
    outer_axes = all_axes[0, 0]
    mark_not_ok_frames(outer_axes, run, "radius-outer")
    plot_with_errors(outer_axes, run, run.outer, run.outer_sd if run.has_summary else None, "radius-outer",
                     "outer radius", "C0")
    outer_axes.set_ylabel(length_label("outer radius a", unit))
    outer_axes.set_title(("Outer and inner radius" if coated else "Radius") +
                         (" (error bars: one standard deviation)" if run.has_summary else ""))
    outer_axes.legend(loc="best", fontsize="small")
    if coated:
        inner_axes = all_axes[1, 0]
        mark_not_ok_frames(inner_axes, run, "radius-inner")
        plot_with_errors(inner_axes, run, run.inner, inner_radius_sd(run) if run.has_summary else None,
                         "radius-inner", "inner radius (ratio × outer)", "C1")
        inner_axes.set_ylabel(length_label("inner radius", unit))
        inner_axes.legend(loc="best", fontsize="small")
    all_axes[-1, 0].set_xlabel("frame")
    integer_ticks(all_axes[-1, 0].xaxis)
    save(pyplot, figure, prefix, "radius", written)


def fitted_coefficients(run):
    """The coefficients the fit determined: those with a finite deviation in some frame (a
    summary), or, from a table alone, those that are not the same in every frame."""
    fitted = []
    for name in run.coefficients:
        if run.has_summary and name in run.coefficient_sd:
            if any(math.isfinite(run.coefficient_sd[name].get(frame, math.nan)) for frame in run.fitted):
                fitted.append(name)
        elif len({run.coefficient[name].get(frame) for frame in run.fitted}) > 1:
            fitted.append(name)
    return fitted


def plot_coefficients(pyplot, run, prefix, unit, written):
    names = fitted_coefficients(run)
    if not names:
        return False
    homogeneous = not run.coated()
    if homogeneous:
        # One index for the whole particle: the fitted set (the core's at ratio 1).
        kinds = {name[1] for name in names}
        names = [name for name in names if name[1] == ("c" if "c" in kinds else "s")]
    count = len(names)
    figure, all_axes = pyplot.subplots(count, 1, sharex=True, squeeze=False,
                                       figsize=(COEFFICIENT_WIDTH, COEFFICIENT_ROW * count + COEFFICIENT_MARGIN))
    for axes, name in zip(all_axes[:, 0], names):
        mark_not_ok_frames(axes, run, "coefficient-" + name)
        errors = run.coefficient_sd.get(name) if run.has_summary else None
        plot_with_errors(axes, run, run.coefficient[name], errors, "coefficient-" + name, name, "C2")
        if name in run.coefficient_names:
            axes.set_ylabel("%s  [%s]" % (run.coefficient_names[name], name), fontsize="small")
        else:
            axes.set_ylabel(coefficient_label(name, unit, homogeneous), fontsize="small")
    if any(run.status.get(frame, "ok") != "ok" for frame in run.frames):
        all_axes[0, 0].legend(loc="best", fontsize="small")  # what the open markers and bands mean
    all_axes[-1, 0].set_xlabel("frame")
    integer_ticks(all_axes[-1, 0].xaxis)
    wavenumber = "v = 1/λ" + (" in %s⁻¹" % unit if unit else "")
    if run.dispersion != "cauchy":
        all_axes[0, 0].set_title(("Index" if homogeneous else "Core and shell index") +
                                 ": the model %s, %s (fitted coefficients)" % (run.dispersion, wavenumber))
    else:
        all_axes[0, 0].set_title(("Index" if homogeneous else "Core and shell index") +
                                 " n(v) = n₀ + n₁v² + n₂v⁴ + …, %s (fitted coefficients)" % wavenumber)
    save(pyplot, figure, prefix, "coefficients", written)
    return True


def evaporation_rate(run):
    """The d²-law fit: a² = c + k t by weighted least squares over the frames that are ok,
    t the frame number and the weights 1/sd(a²)², sd(a²) = 2 a sd(a). Returns (frames, a²,
    sd(a²), c, k, sd(k), chi²/dof) or None with fewer than three such frames. The slope's
    deviation is the one of the weights scaled by sqrt(chi²/dof), the usual default of
    weighted least squares (Bevington and Robinson, Data Reduction and Error Analysis,
    3rd ed., eqs. 6.12 and 6.21)."""
    points = []
    for frame in run.fitted:
        a, sd = run.outer.get(frame, math.nan), run.outer_sd.get(frame, math.nan)
        if run.status.get(frame, "ok") == "ok" and math.isfinite(a) and math.isfinite(sd) and sd > 0:
            points.append((frame, a * a, 2 * a * sd))
    if len({frame for frame, *_ in points}) < 3:
        return None
    w = [1 / (sd * sd) for _, _, sd in points]
    t = [frame for frame, *_ in points]
    y = [a2 for _, a2, _ in points]
    s, sx, sy = sum(w), sum(wi * ti for wi, ti in zip(w, t)), sum(wi * yi for wi, yi in zip(w, y))
    sxx = sum(wi * ti * ti for wi, ti in zip(w, t))
    sxy = sum(wi * ti * yi for wi, ti, yi in zip(w, t, y))
    delta = s * sxx - sx * sx
    slope = (s * sxy - sx * sy) / delta
    intercept = (sxx * sy - sx * sxy) / delta
    dof = len(points) - 2
    chi2 = sum(wi * (yi - intercept - slope * ti) ** 2 for wi, ti, yi in zip(w, t, y))
    slope_sd = math.sqrt(s / delta) * math.sqrt(chi2 / dof) if dof > 0 else math.nan
    return t, y, [sd for *_, sd in points], intercept, slope, slope_sd, chi2 / dof if dof > 0 else math.nan


def plot_evaporation(pyplot, run, prefix, unit, written):
    """a² against frame with the fitted straight line of the d²-law and its slope. Returns
    the line that states the rate, or None where there are too few frames."""
    fit = evaporation_rate(run)
    if fit is None:
        return None
    frames, squares, deviations, intercept, slope, slope_sd, reduced_chi2 = fit
    area = power_of(unit, 2) if unit else "length unit²"
    figure, axes = pyplot.subplots(figsize=RADIUS_SIZE)
    drawn = axes.errorbar(frames, squares, yerr=deviations, fmt="o", markersize=5, capsize=2, color="C0",
                          label="a², frames ok")
    drawn.lines[0].set_gid("evaporation-squares")
    ends = [min(frames), max(frames)]
    line, = axes.plot(ends, [intercept + slope * t for t in ends], "-", color="C3",
                      label="d(a²)/dt = %s ± %s %s per frame (χ²/dof = %.3g)"
                      % (significant(slope, slope_sd), significant(slope_sd, slope_sd), area, reduced_chi2))
    line.set_gid("evaporation-fit")
    axes.set_xlabel("frame")
    axes.set_ylabel("a² (%s)" % area)
    integer_ticks(axes.xaxis)
    axes.set_title("Squared radius against frame: the evaporation rate (weighted linear fit, d²-law)")
    axes.legend(loc="best", fontsize="small")
    save(pyplot, figure, prefix, "evaporation", written)
    # In ASCII: the console's encoding may not hold the figure's symbols.
    return ("Evaporation rate d(a^2)/dt = %s +- %s %s^2 per frame (weighted fit of a^2 against frame over %d "
            "frames that are ok, chi2/dof = %.3g)" % (significant(slope, slope_sd), significant(slope_sd, slope_sd),
                                                     {"µm": "um"}.get(unit, unit or "length unit"), len(frames),
                                                     reduced_chi2))


def significant(value, deviation):
    """The value to the second significant digit of its deviation."""
    if not (math.isfinite(deviation) and deviation > 0):
        return "%.6g" % value
    digits = max(0, 1 - int(math.floor(math.log10(deviation))))
    return "%.*f" % (digits, value)


def cell_edges(centres):
    """Edges between neighbouring cell centres, the outer ones half a spacing out."""
    if len(centres) == 1:
        half = 0.01 if centres[0] < 10 else 0.5
        return [centres[0] - half, centres[0] + half]
    middles = [(a + b) / 2 for a, b in zip(centres, centres[1:])]
    return [2 * centres[0] - middles[0]] + middles + [2 * centres[-1] - middles[-1]]


def failed_ratios(run, frame, ratios):
    """Which ratios of a frame's S-versus-r file the ratio table marks as not ok."""
    return [run.ratio_status.get((frame, r), "ok") != "ok" for r in ratios]


def s_label(unit):
    """S/J is a sum of squared wavenumbers per peak: its unit is the inverse length squared."""
    return "S/J (%s)" % ((unit + "⁻²") if unit else "wavenumber²")


def plot_s_map(pyplot, run, prefix, unit, written):
    frames = [frame for frame in run.fitted if run.svsr.get(frame, ([], []))[0]]
    ratios = run.grid_ratios()
    column = {r: i for i, r in enumerate(ratios)}
    row_of = {frame: i for i, frame in enumerate(sorted(frames))}
    cells = [[math.nan] * len(ratios) for _ in frames]
    for frame in frames:
        for r, s in zip(*run.svsr[frame]):
            cells[row_of[frame]][column[r]] = math.log10(s) if s > 0 and math.isfinite(s) else math.nan
    import numpy
    figure, axes = pyplot.subplots(figsize=S_MAP_SIZE)
    mesh = axes.pcolormesh(cell_edges(ratios), cell_edges(sorted(frames)), numpy.ma.masked_invalid(numpy.array(cells)),
                           cmap="viridis", shading="flat", rasterized=len(frames) * len(ratios) > RASTER_ABOVE)
    mesh.set_gid("S-map-cells")
    figure.colorbar(mesh, ax=axes, label="log₁₀ of " + s_label(unit))
    failed_r, failed_f = [], []
    for frame in frames:
        for r, failed in zip(run.svsr[frame][0], failed_ratios(run, frame, run.svsr[frame][0])):
            if failed:
                failed_r.append(r)
                failed_f.append(frame)
    if failed_r:
        hollow, = axes.plot(failed_r, failed_f, "o", markerfacecolor="none", markeredgecolor=NOT_OK_COLOUR, markersize=6,
                            linestyle="none", label="ratio fit not ok", rasterized=len(failed_r) > RASTER_ABOVE)
        hollow.set_gid("S-map-ratio-not-ok")
    best_frames, best_ratios = [], []
    for frame in frames:
        finite = [(s, r) for r, s in zip(*run.svsr[frame]) if math.isfinite(s)]
        if finite:
            best_frames.append(frame)
            best_ratios.append(min(finite)[1])
    best, = axes.plot(best_ratios, best_frames, "o", color="white", markeredgecolor="black", markersize=4,
                      linestyle="none", label="smallest S/J of the frame", rasterized=len(best_frames) > RASTER_ABOVE)
    best.set_gid("S-map-best")
    bad = [frame for frame in run.not_ok() if frame in row_of]
    if bad:
        left = cell_edges(ratios)[0]
        marks, = axes.plot([left] * len(bad), bad, ">", color=NOT_OK_COLOUR, markersize=6, clip_on=False,
                           linestyle="none", label="frame not ok")
        marks.set_gid("S-map-not-ok")
    axes.set_xlabel("ratio of core radius to outer radius")
    axes.set_ylabel("frame")
    integer_ticks(axes.yaxis)
    axes.set_title("Fit error S/J for every frame and ratio")
    axes.legend(loc="upper right", fontsize="small", framealpha=0.8)
    save(pyplot, figure, prefix, "S-map", written)


def selected_frames(run, wanted):
    available = [frame for frame in sorted(run.svsr) if run.svsr[frame][0]]
    if wanted is not None:
        missing = [frame for frame in wanted if frame not in available]
        if missing:
            raise InputError("--frames: no S-versus-r values for frame %s" % ", ".join(map(str, missing)))
        return wanted
    if len(available) <= SELECTED_FRAMES:
        return available
    step = (len(available) - 1) / (SELECTED_FRAMES - 1)
    return sorted({available[round(i * step)] for i in range(SELECTED_FRAMES)})


def plot_s_frames(pyplot, run, prefix, selection, unit, written):
    figure, axes = pyplot.subplots(figsize=S_FRAMES_SIZE)
    bad = set(run.not_ok())
    any_failed = False
    for index, frame in enumerate(selection):
        ratios, values = run.svsr[frame]
        colour = "C%d" % (index % 10)
        status = run.status.get(frame, "ok")
        label = "frame %d" % frame + ("" if status == "ok" else " (frame %s)" % status)
        axes.plot(ratios, values, "--" if frame in bad else "-", color=colour, linewidth=1)
        failed = failed_ratios(run, frame, ratios)
        ok_points = [(r, v) for r, v, f in zip(ratios, values, failed) if not f]
        failed_points = [(r, v) for r, v, f in zip(ratios, values, failed) if f]
        line, = axes.plot([r for r, _ in ok_points], [v for _, v in ok_points], "o", color=colour, markersize=5,
                          linestyle="none", label=label)
        line.set_gid("S-frame-%d" % frame + ("-not-ok" if frame in bad else ""))
        if failed_points:
            any_failed = True
            hollow, = axes.plot([r for r, _ in failed_points], [v for _, v in failed_points], "o", color=colour,
                                markerfacecolor="none", markersize=6, linestyle="none")
            hollow.set_gid("S-frame-%d-ratio-not-ok" % frame)
    if any_failed:
        axes.plot([], [], "o", color="grey", markerfacecolor="none", linestyle="none", label="ratio fit not ok")
    axes.set_yscale("log")
    axes.set_xlabel("ratio of core radius to outer radius")
    axes.set_ylabel(s_label(unit))
    keys = (["open: that ratio's fit not ok"] if any_failed else []) + \
        (["dashed: frame not ok"] if bad.intersection(selection) else [])
    axes.set_title("Fit error against ratio" + (" (%s)" % "; ".join(keys) if keys else ""))
    axes.legend(loc="best", fontsize="small")
    save(pyplot, figure, prefix, "S-frames", written)


def residual_scale(run, unit):
    """Factor to picometres and the axis label; `unit` auto guesses from the wavelengths."""
    name = length_unit(run, unit)
    if name == "µm":
        return 1e6, "observed − calculated wavelength (pm)"
    if name == "nm":
        return 1e3, "observed − calculated wavelength (pm)"
    return 1.0, "observed − calculated wavelength (unit of the peak list)"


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
    axes.set_xlabel("mode number n")
    integer_ticks(axes.xaxis)
    axes.set_ylabel(label)
    axes.set_title("Residuals of every frame at its best ratio" + (" (open markers: frame not ok)" if bad else ""))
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
        unit = length_unit(run, arguments.unit)
        if unit is None and arguments.unit == "auto":
            notes.append("the unit of the wavelengths is not known (no report, or wavelengths outside 0.05 to 50000):"
                         " axes say \"unit of the wavelengths\"; --unit um or --unit nm names it")
        written = []
        plot_radius(pyplot, run, arguments.prefix, unit, written)
        if not plot_coefficients(pyplot, run, arguments.prefix, unit, written):
            notes.append("no index coefficient was fitted: no coefficients plot")
        rate = plot_evaporation(pyplot, run, arguments.prefix, unit, written)
        if len(run.grid_ratios()) > 1:
            plot_s_map(pyplot, run, arguments.prefix, unit, written)
        if selection and (len(run.grid_ratios()) > 1 or arguments.frames):
            plot_s_frames(pyplot, run, arguments.prefix, selection, unit, written)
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
    if rate:
        print(rate)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
