"""Reading a peak list as the fit reads it, with the mark `quolin assign` writes.

A data line holds a frame number, a wavelength, a mode number, a mode order and a
polarization (0 TE; any other whole number is read as TM, as the fit reads it), separated
by blanks or commas; the fit reads these five and ignores the rest of the line, where
`quolin assign` writes the word `ambiguous` for a frame whose next assignment fits almost
as well. Blank lines are skipped. Frames ascend.
"""

import dataclasses

import numpy as np


@dataclasses.dataclass(frozen=True)
class PeakList:
    """The peaks of a peak list, one array element per line: frame, wavelength, n
    (mode number), l (mode order), polarization (0 TE, 1 TM) and ambiguous (the line
    carries the mark of an ambiguous assignment)."""
    frame: np.ndarray
    wavelength: np.ndarray
    n: np.ndarray
    l: np.ndarray
    polarization: np.ndarray
    ambiguous: np.ndarray

    def frames(self):
        """The frame numbers that have peaks, ascending."""
        return np.unique(self.frame)

    def of_frame(self, frame):
        """The peaks of one frame, as a PeakList."""
        chosen = self.frame == frame
        return PeakList(*(getattr(self, f.name)[chosen] for f in dataclasses.fields(self)))

    def to_dataframe(self):
        """The peaks as a pandas DataFrame (needs pandas)."""
        import pandas
        return pandas.DataFrame({f.name: getattr(self, f.name) for f in dataclasses.fields(self)})


def _whole(text, what, where):
    try:
        value = float(text)
    except ValueError:
        raise ValueError("%s: the %s '%s' is not a number" % (where, what, text)) from None
    if not (np.isfinite(value) and value == int(value)):
        raise ValueError("%s: the %s '%s' is not a whole number" % (where, what, text))
    return int(value)


def read_peak_list(path):
    """Reads the peak list at `path` (e.g. the OUT of `quolin assign`) into a PeakList;
    a line the fit could not read is refused with ValueError naming the file and line."""
    frames, wavelengths, numbers, orders, polarizations, ambiguous = [], [], [], [], [], []
    with open(path, encoding="utf-8", errors="strict") as file:
        try:
            lines = file.read().splitlines()
        except UnicodeDecodeError as error:
            raise ValueError("%s: byte %d is not UTF-8 text; not a peak list" % (path, error.start + 1)) from None
    for number, line in enumerate(lines, start=1):
        fields = line.replace(",", " ").split()
        if not fields:
            continue
        where = "%s, line %d" % (path, number)
        if len(fields) < 5:
            raise ValueError("%s: %d items; a peak needs a frame number, a wavelength, a mode number, a mode order "
                             "and a polarization (0 TE, 1 TM)" % (where, len(fields)))
        try:
            frame = float(fields[0])
        except ValueError:
            raise ValueError("%s: the frame number '%s' is not a number" % (where, fields[0])) from None
        if not np.isfinite(frame):
            raise ValueError("%s: the frame number %s is not finite" % (where, fields[0]))
        frame = int(frame)  # the whole part, as the fit reads it
        if frame < 1 or (frames and frame < frames[-1]):
            raise ValueError("%s: frame %d; frame numbers start at 1 and ascend" % (where, frame))
        try:
            wavelength = float(fields[1])
        except ValueError:
            raise ValueError("%s: the wavelength '%s' is not a number" % (where, fields[1])) from None
        if not (np.isfinite(wavelength) and wavelength > 0):
            raise ValueError("%s: the wavelength %s is not a positive number" % (where, fields[1]))
        frames.append(frame)
        wavelengths.append(wavelength)
        numbers.append(_whole(fields[2], "mode number", where))
        orders.append(_whole(fields[3], "mode order", where))
        if fields[4].upper() in ("TE", "TM"):
            raise ValueError("%s: the polarization '%s' is a word; the peak list takes 0 for TE and 1 for TM"
                             % (where, fields[4]))
        polarizations.append(0 if _whole(fields[4], "polarization", where) == 0 else 1)
        ambiguous.append("ambiguous" in fields[5:])
    return PeakList(np.array(frames, dtype=np.int64), np.array(wavelengths, dtype=float),
                    np.array(numbers, dtype=np.int64), np.array(orders, dtype=np.int64),
                    np.array(polarizations, dtype=np.int64), np.array(ambiguous, dtype=bool))
