"""Reading a run's result files into arrays: the report <prefix>.txt, the table
<prefix>-IndexAndRadius.txt, the summary <prefix>-Summary.csv, the ratio table
<prefix>-Ratios.csv, the run record <prefix>-Run.txt and the S-versus-r files
Svsr-<frame>-<name>.txt in the prefix's folder, in the layouts README.md describes.

Records end with CR LF (LF alone is accepted); the text files begin every record with a
blank and separate their fields by tabs; their numbers are list-directed (17 significant
digits, E exponents, NaN and Infinity), those of the CSV files the shortest round-trip
texts, nan and inf. Python's float reads every one of these forms exactly.
"""

import csv
import io
import math
import os
import re
import stat

import numpy as np

from . import _core

# The columns of a resonance row of the report; the file's heading names both errors
# "Error", so they are told apart here by their quantity.
REPORT_COLUMNS = ("Mode number", "Mode order", "Polarization", "Wavenumber (Obs.)", "Wavenumber (Calc.)",
                  "Error (wavenumber)", "Wavelength (Obs.)", "Wavelength (Calc.)", "Error (wavelength)", "Core RI",
                  "Shell RI", "Linewidth (wavenumber)", "Linewidth (wavelength)")
_WHOLE = {"Frame", "frame", "modes", "passes", "Mode number", "Mode order"}
_TEXT = {"status", "message", "Polarization"}


class IncompleteResults(ValueError):
    """The result files of a prefix are not one complete run's: the run was stopped, is
    still running, its files are being replaced (or their replacement was interrupted), or
    they were mixed with another run's."""


def prefix_problem(prefix):
    """Why `prefix` cannot name result files, as the program refuses it (a control
    character, a folder rather than files in one, a folder part too long for the cut
    names, two result files whose cut names are the same), or "" where it can. An existing
    folder is looked for relative to the working folder."""
    return _core.prefix_problem(os.fsencode(prefix)).decode("utf-8", "backslashreplace")


def result_file_names(prefix, frames=()):
    """The names the program gives the result files of `prefix`: a dict of "report",
    "table", "summary", "ratios", "covariance", "run_record", "journal" (the file that stands beside the
    report while a command replaces the result files together, and after it was killed
    doing so) and "svsr", a dict of the S-versus-r file of each of `frames`. The report's
    name is cut to 100 characters (bytes), every other name to 115, as the program cuts
    them; a prefix for which prefix_problem() is not "" has no usable names."""
    names = _core.result_file_names(os.fsencode(prefix), [int(frame) for frame in frames])
    svsr = names.pop("svsr")
    names = {key: os.fsdecode(name) for key, name in names.items()}
    names["svsr"] = {frame: os.fsdecode(name) for frame, name in svsr.items()}
    return names


def _text(path):
    """The file's text; a byte that is not UTF-8 means the file is no result file of the
    program (or is damaged), said with the byte's position. Anything but a file (a FIFO, a
    device) is refused without waiting on it."""
    descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    with open(descriptor, "rb") as file:
        if not stat.S_ISREG(os.fstat(descriptor).st_mode):
            raise ValueError("%s is not a file; it cannot be a result file of quolin" % path)
        data = file.read()
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise ValueError("%s: byte %d (0x%02x) is not UTF-8 text; the file is damaged or not a result file of "
                         "quolin" % (path, error.start + 1, data[error.start])) from None


def _records(path):
    text = _text(path)
    lines = re.split(r"\r\n|\n|\r", text)
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def _fields(record):
    """The tab-separated fields of a text-file record, without its leading blank and the
    blanks around each field."""
    return [field.strip() for field in record.split("\t")]


def _columns(names, rows, path):
    """A dict of one NumPy array per column: whole numbers, texts or floats by name."""
    for row in rows:
        if len(row) != len(names):
            raise ValueError("%s: a row has %d fields, the heading %d" % (path, len(row), len(names)))
    table = {}
    for position, name in enumerate(names):
        values = [row[position] for row in rows]
        try:
            if name in _TEXT:
                table[name] = np.array(values, dtype=str)
            elif name in _WHOLE:
                table[name] = np.array([int(v) for v in values], dtype=np.int64)
            else:
                # An empty cell: a deviation the peaks do not determine.
                table[name] = np.array([float(v) if v else np.nan for v in values], dtype=float)
        except ValueError as error:
            raise ValueError("%s, column '%s': %s" % (path, name, error)) from None
    return table


def read_table(path):
    """The index-and-radius table: a heading and one row per fitted frame."""
    records = _records(path)
    if not records:
        raise ValueError("%s is empty" % path)
    return _columns(_fields(records[0]), [_fields(r) for r in records[1:]], path)


def read_csv(path):
    """The summary or the ratio table (comma-separated, one heading)."""
    rows = list(csv.reader(io.StringIO(_text(path), newline="")))
    if not rows:
        raise ValueError("%s is empty" % path)
    return _columns(rows[0], rows[1:], path)


def read_report(path, blocks=None):
    """The report: its two index formulas and one row per resonance of every frame block,
    with the frame number in front. `blocks`, a list, receives the frame number of every
    block in file order."""
    records = _records(path)
    formulas = {"core": records[2].strip() if len(records) > 2 else "",
                "shell": records[3].strip() if len(records) > 3 else ""}
    rows, frame, in_modes = [], None, False
    for record in records[4:]:
        fields = _fields(record)
        if fields[0] == "Frame:":
            if len(fields) < 2:
                raise ValueError("%s: a frame heading without its frame number" % path)
            frame, in_modes = fields[1], False
            if blocks is not None:
                blocks.append(int(frame))
        elif fields[0] == "Mode number":
            in_modes = True
        elif in_modes and record.strip() == "":
            in_modes = False
        elif in_modes:
            if fields and fields[-1] == "":
                fields.pop()  # every resonance row ends with a tab
            rows.append([frame] + fields)
    return formulas, _columns(("Frame",) + REPORT_COLUMNS, rows, path)


def read_run_record(path):
    """The run record: key = value lines; `frames` as an array of frame numbers."""
    record = {}
    for line in _records(path):
        key, _, value = line.partition(" = ")
        record[key] = value
    if "frames" in record:
        record["frames"] = np.array([int(f) for f in record["frames"].split()], dtype=np.int64)
    return record


def read_svsr(prefix, frames):
    """The S-versus-r files of the prefix for the given frames (those the run fitted), as
    one table: frame, r and S/J, frames in ascending order. Files of other frames (left by
    an earlier run) are not read; a missing file or one without its heading is refused."""
    frames_read, ratios, values, heading = [], [], [], None
    paths = result_file_names(prefix, frames)["svsr"]
    for frame in sorted(frames):
        path = paths[frame]
        if not os.path.isfile(path):
            raise IncompleteResults("%s is missing: frame %d was fitted, so these are not the complete results "
                                    "of one run" % (path, frame))
        records = _records(path)
        if not records:
            raise IncompleteResults("%s is empty (not even its heading): the run that wrote it was stopped"
                                    % path)
        heading = _fields(records[0])
        for line, record in enumerate(records[1:], start=2):
            fields = _fields(record)
            try:
                r, s = float(fields[0]), float(fields[1])
            except (ValueError, IndexError):
                raise ValueError("%s, line %d: not a ratio and an S/J" % (path, line)) from None
            frames_read.append(frame)
            ratios.append(r)
            values.append(s)
    heading = heading or ["r", "S/J Wavenumber^2"]
    return {"Frame": np.array(frames_read, dtype=np.int64), heading[0]: np.array(ratios, dtype=float),
            heading[1]: np.array(values, dtype=float)}


def _pandas_wanted(pandas):
    if pandas is False:
        return None
    try:
        import pandas as module
    except ImportError:
        if pandas:
            raise
        return None
    return module


def read_results(prefix, *, pandas=None):
    """The result files of a run with the given prefix (a folder may lead it, as in
    parameters.in: "results/run1" reads results/run1.txt, results/Svsr-3-run1.txt, ...),
    under the names the program gives them (cut as result_file_names() says). A prefix
    the program refuses (prefix_problem()) raises ValueError.

    Returns a dict of tables, each a dict of column name -> NumPy array (or a pandas
    DataFrame when pandas is importable and `pandas` is not False; pandas=True insists):

        "table"    <prefix>-IndexAndRadius.txt, its heading's column names
        "report"   <prefix>.txt, one row per resonance: "Frame", then the report's
                   columns (the two errors as "Error (wavenumber)", "Error (wavelength)")
        "summary"  <prefix>-Summary.csv, its heading's names (None when absent)
        "ratios"   <prefix>-Ratios.csv (None when absent)
        "covariance" <prefix>-Covariance.csv: the joint fit's covariance per frame (None when absent)
        "svsr"     all Svsr-<frame>-<name>.txt: "Frame", "r", "S/J Wavenumber^2"

    and "formulas" (the report's "RICore = ..." and "RIShell = ..." lines) and "run", the
    run record as a dict of texts with "frames" as an array (None when absent). Numbers
    are floats read from the files' texts (whole numbers for frames, modes, orders and
    passes); status, message and polarization columns are texts.

    Only one complete run's files are read: the summary must hold every frame the run
    record lists, and the table, the report and the ratio table exactly the frames it
    fitted; the S-versus-r files are read for those frames alone (a file an earlier run
    left for another frame is not). Anything else (a run stopped or still running, files
    of two runs mixed) raises IncompleteResults (a ValueError) saying which files
    disagree; so does a set of files that a run, merge or assign is replacing, or was
    killed while replacing (run the command again to finish it). A byte that is not
    UTF-8 raises ValueError with its position.
    """
    prefix = os.fsdecode(prefix)
    problem = prefix_problem(prefix)
    if problem:
        raise ValueError("no results can be read: " + problem)
    names = result_file_names(prefix)
    if not os.path.isfile(names["table"]):
        raise FileNotFoundError("no results of the prefix '%s': %s is missing" % (prefix, names["table"]))

    def optional(path, reader):
        return reader(path) if os.path.isfile(path) else None

    _refuse_while_replaced(prefix, names["journal"])
    blocks = []
    formulas, report = read_report(names["report"], blocks)
    tables = {"table": read_table(names["table"]), "report": report,
              "summary": optional(names["summary"], read_csv), "ratios": optional(names["ratios"], read_csv),
              "covariance": optional(names["covariance"], read_csv)}
    run_record = optional(names["run_record"], read_run_record)
    fitted = _check_one_run(prefix, names, tables, blocks, run_record)
    tables["svsr"] = read_svsr(prefix, fitted)
    _refuse_while_replaced(prefix, names["journal"])  # a replacement begun while the files were read
    module = _pandas_wanted(pandas)
    if module is not None:
        tables = {key: None if value is None else module.DataFrame(value) for key, value in tables.items()}
    tables["formulas"] = formulas
    tables["run"] = run_record
    return tables


def _refuse_while_replaced(prefix, journal):
    """Refuses (IncompleteResults) the files of a prefix while the journal of a replacement
    stands beside the report: a command is replacing them together, or was killed doing so,
    and the set may be part old and part new."""
    if os.path.lexists(journal):
        raise IncompleteResults("the result files of the prefix '%s' are being replaced, or their replacement was "
                                "interrupted (%s stands beside the report), so they may be part old and part new: "
                                "wait for the command that writes them to end, or if it was stopped, run the "
                                "command again to finish it" % (prefix, journal))


def _check_one_run(prefix, names, tables, blocks, run_record):
    """Refuses (IncompleteResults) result files that are not one complete run's: the
    summary must hold a row for every frame the run record lists, in its order, and the
    table, the report and the ratio table exactly the frames fitted (all but those with
    too few modes), with the grid's best ratio of each frame the same in summary and table
    (the summary's answer is the joint fit's, the table's the grid's, so only the ratio of
    the grid is in both). Returns the frames fitted (those of the table where an older run
    wrote no summary)."""
    table, summary, ratios = tables["table"], tables["summary"], tables["ratios"]

    def refuse(what):
        raise IncompleteResults("the results of the prefix '%s' are not one complete run's: %s (the run was "
                                "stopped, is still running, or its files were mixed with another run's; run "
                                "it again)" % (prefix, what))

    def frames_text(frames):
        frames = list(frames)
        return ", ".join(map(str, frames[:5])) + (", ..." if len(frames) > 5 else "") if frames else "none"

    if summary is None:
        if run_record is not None:
            refuse("the run record %s is there but the summary %s is not" % (names["run_record"], names["summary"]))
        fitted = table["Frame"].tolist()
    else:
        frames = summary["frame"].tolist()
        if run_record is not None and "frames" in run_record and run_record["frames"].tolist() != frames:
            listed = run_record["frames"].tolist()
            refuse("the run record lists %d frames (%s), the summary holds %d (%s)"
                   % (len(listed), frames_text(listed), len(frames), frames_text(frames)))
        fitted = [f for f, status in zip(frames, summary["status"].tolist()) if status != "too_few_modes"]
        if table["Frame"].tolist() != fitted:
            refuse("the summary has fitted frames %s, the index-and-radius table holds %s"
                   % (frames_text(fitted), frames_text(table["Frame"].tolist())))
        grid_ratio = dict(zip(frames, summary["ratio"].tolist()))
        for frame, r in zip(table["Frame"].tolist(), table["r"].tolist()):
            if grid_ratio[frame] != r and not (math.isnan(r) and math.isnan(grid_ratio[frame])):
                refuse("the grid's best ratio of frame %d differs between the summary (%r) and the "
                       "index-and-radius table (%r)" % (frame, grid_ratio[frame], r))
    if blocks != fitted:
        refuse("the report holds frames %s, the index-and-radius table %s" % (frames_text(blocks),
                                                                             frames_text(fitted)))
    if ratios is not None and sorted(set(ratios["frame"].tolist())) != sorted(fitted):
        refuse("the ratio table holds frames %s, the fitted frames are %s"
               % (frames_text(sorted(set(ratios["frame"].tolist()))), frames_text(fitted)))
    return fitted
