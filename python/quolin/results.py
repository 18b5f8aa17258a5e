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
import os
import re

import numpy as np

# The columns of a resonance row of the report; the file's heading names both errors
# "Error", so they are told apart here by their quantity.
REPORT_COLUMNS = ("Mode number", "Mode order", "Polarization", "Wavenumber (Obs.)", "Wavenumber (Calc.)",
                  "Error (wavenumber)", "Wavelength (Obs.)", "Wavelength (Calc.)", "Error (wavelength)", "Core RI",
                  "Shell RI", "Linewidth (wavenumber)", "Linewidth (wavelength)")
_WHOLE = {"Frame", "frame", "modes", "passes", "Mode number", "Mode order"}
_TEXT = {"status", "message", "Polarization"}


def _records(path):
    with open(path, "rb") as file:
        text = file.read().decode()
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
        if name in _TEXT:
            table[name] = np.array(values, dtype=str)
        elif name in _WHOLE:
            table[name] = np.array([int(v) for v in values], dtype=np.int64)
        else:
            # An empty cell: a deviation the peaks do not determine.
            table[name] = np.array([float(v) if v else np.nan for v in values], dtype=float)
    return table


def read_table(path):
    """The index-and-radius table: a heading and one row per fitted frame."""
    records = _records(path)
    if not records:
        raise ValueError("%s is empty" % path)
    return _columns(_fields(records[0]), [_fields(r) for r in records[1:]], path)


def read_csv(path):
    """The summary or the ratio table (comma-separated, one heading)."""
    with open(path, newline="", encoding="utf-8") as file:
        rows = list(csv.reader(io.StringIO(file.read())))
    if not rows:
        raise ValueError("%s is empty" % path)
    return _columns(rows[0], rows[1:], path)


def read_report(path):
    """The report: its two index formulas and one row per resonance of every frame block,
    with the frame number in front."""
    records = _records(path)
    formulas = {"core": records[2].strip() if len(records) > 2 else "",
                "shell": records[3].strip() if len(records) > 3 else ""}
    rows, frame, in_modes = [], None, False
    for record in records[4:]:
        fields = _fields(record)
        if fields[0] == "Frame:":
            frame, in_modes = fields[1], False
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


def read_svsr(folder, name):
    """Every S-versus-r file of the prefix, as one table: frame, r and S/J, frames in
    ascending order."""
    pattern = re.compile(r"Svsr-(\d+)-" + re.escape(name) + r"\.txt$")
    found = sorted((int(m.group(1)), entry) for entry in os.listdir(folder or ".")
                   if (m := pattern.match(entry)))
    frames, ratios, values, heading = [], [], [], None
    for frame, entry in found:
        records = _records(os.path.join(folder, entry))
        heading = _fields(records[0])
        for record in records[1:]:
            r, s = _fields(record)[:2]
            frames.append(frame)
            ratios.append(float(r))
            values.append(float(s))
    heading = heading or ["r", "S/J Wavenumber^2"]
    return {"Frame": np.array(frames, dtype=np.int64), heading[0]: np.array(ratios, dtype=float),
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
    parameters.in: "results/run1" reads results/run1.txt, results/Svsr-3-run1.txt, ...).

    Returns a dict of tables, each a dict of column name -> NumPy array (or a pandas
    DataFrame when pandas is importable and `pandas` is not False; pandas=True insists):

        "table"    <prefix>-IndexAndRadius.txt, its heading's column names
        "report"   <prefix>.txt, one row per resonance: "Frame", then the report's
                   columns (the two errors as "Error (wavenumber)", "Error (wavelength)")
        "summary"  <prefix>-Summary.csv, its heading's names (None when absent)
        "ratios"   <prefix>-Ratios.csv (None when absent)
        "svsr"     all Svsr-<frame>-<name>.txt: "Frame", "r", "S/J Wavenumber^2"

    and "formulas" (the report's "RICore = ..." and "RIShell = ..." lines) and "run", the
    run record as a dict of texts with "frames" as an array (None when absent). Numbers
    are floats read from the files' texts (whole numbers for frames, modes, orders and
    passes); status, message and polarization columns are texts.
    """
    prefix = os.fspath(prefix)
    folder, name = os.path.split(prefix)
    if not name:
        raise ValueError("the prefix '%s' names a folder, not result files" % prefix)
    table_path = prefix + "-IndexAndRadius.txt"
    if not os.path.isfile(table_path):
        raise FileNotFoundError("no results of the prefix '%s': %s is missing" % (prefix, table_path))

    def optional(path, reader):
        return reader(path) if os.path.isfile(path) else None

    formulas, report = read_report(prefix + ".txt")
    tables = {"table": read_table(table_path), "report": report,
              "summary": optional(prefix + "-Summary.csv", read_csv),
              "ratios": optional(prefix + "-Ratios.csv", read_csv), "svsr": read_svsr(folder, name)}
    module = _pandas_wanted(pandas)
    if module is not None:
        tables = {key: None if value is None else module.DataFrame(value) for key, value in tables.items()}
    tables["formulas"] = formulas
    tables["run"] = optional(prefix + "-Run.txt", read_run_record)
    return tables
