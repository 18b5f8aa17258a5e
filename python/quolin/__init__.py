"""Quolin from Python: whispering-gallery resonances of spherical particles, the fit of
one frame, the mode assignment of raw peaks, the console program's whole run and its
result files, with NumPy arrays in and out.

    import quolin
    r = quolin.resonance([56, 57], 1, "TE", index=1.40, ratio=0.8, core_index=1.46)
    fit = quolin.fit_frame(wavelengths, n, l, polarization, ratios=quolin.ratio_grid(0.7, 0.9, 0.02),
                           start_shell=1.38, start_core=1.47, shell_terms=0, core_terms=1)
    print(fit)                                  # the fit report; fit.to_dataframe() with pandas
    peaks = quolin.read_peak_list("peaks.txt")  # also the lists `quolin assign` writes
    quolin.run("folder/with/parameters.in", progress=True)
    results = quolin.read_results("folder/with/parameters.in/droplet")

Lengths are in one unit throughout (that of the wavelengths, e.g. micrometres); the
particle sits in a medium of index 1, so its indices are relative ones. Polarizations
are "TE"/"TM" or 0 (TE) / 1 (TM) everywhere, as in the peak list (which reads every
number but 0 as TM; here a number other than 0 and 1 warns). Peaks assign matches to no
mode have NaN mode numbers, which fit_frame leaves out with a PeaksLeftOut warning.

A process forked from one that has fitted (multiprocessing's default start method on
Linux) fits on one thread: OpenMP's threads do not survive fork. With the "spawn" or
"forkserver" start method every worker uses all OpenMP threads (set OMP_NUM_THREADS to
share the cores among the workers). The computations are those of the
console program (the same C++ code); failures raise quolin.Error (a RuntimeError) with
the message the console program prints, and unusable arguments raise ValueError.
"""

import dataclasses
import os
import re
import warnings

try:
    import numpy as np
except ImportError:
    raise ImportError("quolin needs NumPy, which this interpreter cannot import (Debian: apt-get install "
                      "python3-numpy, and make a virtual environment with --system-site-packages; elsewhere: "
                      "pip install numpy)") from None

from . import _core
from ._core import Error
from . import report as _report
from .peaks import PeakList, read_peak_list
from .progress import reporter as progress_reporter
from .results import IncompleteResults, prefix_problem, read_results, result_file_names

__version__ = _core.__version__

# A process forked from this one (multiprocessing's default start method on Linux) fits
# on one thread: the OpenMP threads do not survive fork.
os.register_at_fork(after_in_child=_core.after_fork_in_child)

__all__ = ["Error", "IncompleteResults", "PeaksLeftOut", "FrameFitResult", "Assignment", "AssignmentCandidate",
           "PeakList", "Resonances", "RunResult", "resonance", "fit_frame", "ratio_grid", "assign", "assign_frames",
           "run", "read_results", "result_file_names", "prefix_problem", "read_peak_list", "__version__"]

_SOLVE_STATUS = np.array(["converged", "not_converged", "wrong_mode", "outside_range"])


class PeaksLeftOut(UserWarning):
    """fit_frame left out peaks without a mode (NaN or masked, as assign marks the peaks it
    matches to no mode)."""


def _polarization_columns(polarization):
    """0 (TE) / 1 (TM) from "TE"/"TM" (any case) or numbers (0 TE, any other TM, as the
    peak list reads them; a number other than 0 and 1 is read so with a warning, since
    some instruments write 1 and 2)."""
    values = np.asarray(polarization)
    if values.dtype.kind in "USO":
        text = np.char.upper(values.astype(str))
        bad = ~np.isin(text, ("TE", "TM"))
        if bad.any():
            raise ValueError("polarization %r is neither TE nor TM (nor 0 or 1)" % values[bad].flat[0])
        return np.where(text == "TE", 0, 1).astype(np.int32)
    if values.dtype.kind == "b":
        return values.astype(np.int32)
    if values.dtype.kind == "f" and not np.array_equal(values, np.trunc(values)):
        raise ValueError("polarization must be TE/TM or a whole number (0 TE, 1 TM)")
    other = values[(values != 0) & (values != 1)]
    if other.size:
        warnings.warn("polarization %s read as TM: 0 is TE and every other number TM, as in the peak list; "
                      "give 0/1 or \"TE\"/\"TM\"" % other.flat[0], stacklevel=3)
    return (values != 0).astype(np.int32)


def _whole_numbers(values, name):
    array = np.asarray(values)
    if array.dtype.kind == "f":
        if not np.array_equal(array, np.trunc(array)):
            raise ValueError("%s must hold whole numbers" % name)
    elif array.dtype.kind not in "iub":
        raise ValueError("%s must hold whole numbers" % name)
    if array.size and (array.max() > np.iinfo(np.int32).max or array.min() < np.iinfo(np.int32).min):
        raise ValueError("%s holds a number beyond the 32-bit range" % name)
    return array.astype(np.int32)


@dataclasses.dataclass(frozen=True)
class Resonances:
    """Resonances of modes, as arrays of the broadcast shape of the arguments.

    size_parameter: complex x = 2 pi a / lambda at the resonance (a the outer radius);
        Re x the position, -2 Im x the full width in x.
    d_core_index, d_shell_index: dx/d(core index) and dx/d(shell index).
    status: "converged", "not_converged", "wrong_mode" (the root found belongs to
        another mode) or "outside_range", per mode.
    """
    size_parameter: np.ndarray
    d_core_index: np.ndarray
    d_shell_index: np.ndarray
    status: np.ndarray


def resonance(n, l, polarization, *, index, ratio=1.0, core_index=None):
    """The resonance of mode number n, order l and polarization of a sphere of refractive
    index `index` in a medium of index 1; with a core of index `core_index` and radius
    ratio x outer radius inside a shell of index `index` when core_index is given.

    Every argument may be an array: they are broadcast together (n an array and the rest
    scalars gives one resonance per mode number). Mode numbers 20 to 1500 and orders 1 to
    10 (at most a quarter of the mode number) are accepted, as in the peak list; indices
    1.2 to 2.5 (core and shell within 0.5 of each other below ratio 1), ratios in (0, 1]. Solved by the program's own resonance engine, as the fit
    uses it, each mode on its own from a cold start; the GIL is released while they are
    solved. A mode without a root of its order has status other than "converged" and NaN
    values, never the root of another order.

    Returns Resonances (size_parameter, d_core_index, d_shell_index, status).
    """
    core = index if core_index is None else core_index
    arrays = np.broadcast_arrays(_whole_numbers(n, "n"), _whole_numbers(l, "l"), _polarization_columns(polarization),
                                 np.asarray(ratio, dtype=float), np.asarray(core, dtype=float),
                                 np.asarray(index, dtype=float))
    shape = arrays[0].shape
    x, d_core, d_shell, status = _core.resonances(*(np.ascontiguousarray(a).ravel() for a in arrays))
    return Resonances(x.reshape(shape), d_core.reshape(shape), d_shell.reshape(shape),
                      _SOLVE_STATUS[status].reshape(shape))


def ratio_grid(first, last, step):
    """The grid of core-to-outer radius ratios exactly as parameters.in makes it:
    round((last - first) / step) + 1 ratios (j - 1) * step + first, so the last may lie
    up to half a step beyond or short of `last`. Every ratio must lie in (0, 1]."""
    return np.array(_core.ratio_grid(float(first), float(last), float(step)))


@dataclasses.dataclass(frozen=True)
class FrameFitResult:
    """The fit of one frame over the grid of ratios and its verdict.

    status: ok, not_converged, index_reset, unphysical, solver_failed, too_few_modes
        (not fitted: fewer peaks than unknowns), doubtful_assignment (another
        assignment of the peaks fits clearly better), poor_fit (a line the others
        contradict, or residuals beyond wavelength_sd), ratio_at_edge (the fitted ratio at
        or beyond the grid's edge), duplicate_mode (not fitted: a mode given twice), as in
        the summary file; message: why it is not ok,
        and the unknowns the peaks do not determine.
    ratio: the best ratio of the grid (smallest S); ratio_refined, ratio_sd: the ratio of
        the joint fit and its deviation (held at the grid's ratio, sd nan, on a grid of
        one ratio or where the peaks do not determine it). Where the joint fit could not
        be made (every ratio failed), the vertex of the parabola through S at the best
        ratio and its two neighbours, and the parameters and deviations of the best ratio
        (infinite where not determined, nan without a spare degree of freedom).
    outer_radius, outer_radius_sd, inner_radius (the answer's ratio x outer radius) and
        inner_radius_sd (from the covariance of radius and ratio).
    core, core_sd, shell, shell_sd: index coefficients (constant term first) and their
        standard deviations, the square roots of the covariance's diagonal.
    dispersion: the model, as fit_frame's `dispersion` names it ("cauchy", "sellmeier 0.1
        3"); core_names, shell_names: the model's names of the coefficients (m0c, m1c, ...
        for Cauchy, B1c, B2c, ... for Sellmeier), as the report's formulas write them.
    rms_residual_wavelength, max_residual_wavelength.
    observed_wavenumbers, calculated_wavenumbers (1/wavelength, per peak at the best
        ratio), imaginary_parts (Im x per peak); residuals_wavelength and
        residuals_wavenumber: observed - calculated.
    ratios, S, ratio_status, passes, ratio_parameters: every ratio of the grid with its
        S = sum of (observed - calculated wavenumber)^2 (nan without a fit), status,
        passes made and parameters (a row per ratio: outer radius, core, shell).
    The answer (ratio_refined, outer_radius, core, shell, their sds, calculated_wavenumbers)
    is the joint fit's, of radius, ratio and coefficients together; covariance: its
    covariance matrix, rows and columns named by covariance_names (outer_radius, ratio,
    mc0.., ms0..), nan for unknowns the peaks do not determine (held at their start);
    chi2: sum of (wavelength residual / wavelength_sd)^2 (nan without wavelength_sd), dof:
    peaks minus unknowns determined.
    """
    status: str
    message: str
    modes: int
    ratio: float
    ratio_refined: float
    ratio_sd: float
    outer_radius: float
    outer_radius_sd: float
    inner_radius: float
    core: np.ndarray
    core_sd: np.ndarray
    shell: np.ndarray
    shell_sd: np.ndarray
    rms_residual_wavelength: float
    max_residual_wavelength: float
    observed_wavenumbers: np.ndarray
    calculated_wavenumbers: np.ndarray
    imaginary_parts: np.ndarray
    ratios: np.ndarray
    S: np.ndarray
    ratio_status: list
    passes: np.ndarray
    ratio_parameters: np.ndarray
    covariance: np.ndarray
    covariance_names: list
    chi2: float
    dof: float
    dispersion: str
    core_names: list
    shell_names: list

    def index_at(self, wavelengths):
        """n_core, n_core_sd, n_shell, n_shell_sd at the wavelengths (arrays of their shape):
        the fitted dispersion of each material (the model `dispersion`, e.g. Cauchy's
        n = c0 + c1 v^2 + ..., v = 1 / wavelength), its sd propagated from the covariance
        by the model's gradient in the coefficients (nan where a coefficient is not
        determined)."""
        wavelengths = np.asarray(wavelengths, dtype=float)
        v = (1.0 / wavelengths).ravel()
        result = []
        for material, values in (("mc", self.core), ("ms", self.shell)):
            index, gradient = _core.dispersion_index(self.dispersion, [float(c) for c in values], v.tolist())
            rows = [self.covariance_names.index("%s%d" % (material, j)) for j in range(len(values))]
            block = self.covariance[np.ix_(rows, rows)]
            result.append(index.reshape(wavelengths.shape))
            result.append(np.sqrt(np.einsum("...i,ij,...j->...", gradient, block, gradient)).reshape(wavelengths.shape))
        return tuple(result)

    def __str__(self):
        """The fit report: status, statistics, each parameter with its deviation."""
        return _report.fit_report(self)

    def __repr__(self):
        return "<FrameFitResult %s: outer radius %.10g +/- %.3g at ratio %.6g, %d peaks>" % (
            self.status, self.outer_radius, self.outer_radius_sd, _report.answer_ratio(self), self.modes)

    def to_dataframe(self, table="parameters"):
        """A pandas DataFrame (needs pandas) of the parameters (value, sd, determined), of
        the peaks (table="peaks": observed and calculated wavenumbers, residuals) or of
        every ratio of the grid (table="ratios")."""
        return _report.fit_dataframe(self, table)

    @property
    def inner_radius_sd(self):
        """The deviation of inner_radius = r a to first order, with the covariance of a and r
        (Bevington and Robinson, Data Reduction and Error Analysis, 3rd ed., eq. 3.13):
        var(r a) = r^2 var(a) + a^2 var(r) + 2 r a cov(a, r). A ratio the joint fit held
        (one ratio, or not determined) adds nothing. Where no joint fit was made, r times
        outer_radius_sd (the grid's conventions: inf not determined, nan no spare degree of
        freedom)."""
        outer, ratio = (self.covariance_names.index(name) for name in ("outer_radius", "ratio"))
        c = self.covariance
        a, r = self.outer_radius, _report.answer_ratio(self)
        if not np.isfinite(c[outer, outer]):
            return abs(r) * self.outer_radius_sd
        variance = r * r * c[outer, outer]
        if np.isfinite(c[ratio, ratio]):
            variance += a * a * c[ratio, ratio] + 2 * r * a * c[outer, ratio]
        return float(np.sqrt(variance))

    @property
    def residuals_wavenumber(self):
        return self.observed_wavenumbers - self.calculated_wavenumbers

    @property
    def residuals_wavelength(self):
        return 1.0 / self.observed_wavenumbers - 1.0 / self.calculated_wavenumbers

    def s_versus_ratio(self):
        """The S-versus-r curve as the Svsr file holds it: the ratios with a finite S and
        S / (number of peaks) there."""
        finite = np.isfinite(self.S)
        return self.ratios[finite], self.S[finite] / self.modes


def fit_frame(wavelengths, n, l, polarization, *, ratios, start_shell, start_core, shell_terms, core_terms,
              wavelength_sd=None, dispersion="cauchy"):
    """Fits one frame as the console program fits each frame: for every ratio of the grid,
    the outer radius and the dispersion coefficients of core and shell,

        n_core(v) = mc0 + mc1 v^2 + ...   (core_terms terms after the constant)
        n_shell(v) = ms0 + ...            (shell_terms)

    in the wavenumber v = 1 / wavelength, that bring the calculated resonance wavenumbers
    closest to the observed ones (linearized least squares from radius 1 and the starting
    indices; for a coated particle whose minimum of S is not bracketed by converged fits,
    the failed ratios fitted again from other starts, as the console program does), then
    the verdict on the frame.

    wavelengths, n, l, polarization: the frame's peaks (arrays of one length; the peak
    list's columns; polarization 0/1 or "TE"/"TM"). Peaks whose n, l or polarization is
    missing (NaN or masked, as assign marks the peaks it matches to no mode) are left out
    with a PeaksLeftOut warning that names them; the result's per-peak arrays hold the
    peaks fitted. ratios: the grid of core-to-outer radius ratios (ratio_grid makes the
    grid of parameters.in). start_shell, start_core: starting indices (1.2 to 2.5);
    shell_terms, core_terms: 0 to 5 (the model's limit). dispersion: the model, as the
    dispersion line of parameters.in chooses it: "cauchy" (the default) or, e.g.,
    "sellmeier 0.1 3" (its resonance wavelengths, in the wavelengths' unit; the fitted
    coefficients are then the strengths B1, B2, named in core_names and shell_names).
    wavelength_sd: the wavelengths' precision (sd, in
    their unit) as `quolin --wavelength-sd`, or None. The GIL is released during the fit,
    which uses the OpenMP threads with results independent of their number.

    Returns a FrameFitResult; a frame with fewer peaks than unknowns is not fitted and
    has status too_few_modes.
    """
    settings = _core.FitSettings()
    grid = np.atleast_1d(np.asarray(ratios, dtype=float))
    if grid.ndim != 1:
        raise ValueError("ratios must be one ratio or a one-dimensional grid")
    settings.ratios = grid.tolist()
    settings.start_shell_index = float(start_shell)
    settings.start_core_index = float(start_core)
    settings.shell_terms = int(_whole_numbers(shell_terms, "shell_terms"))
    settings.core_terms = int(_whole_numbers(core_terms, "core_terms"))
    settings.dispersion = str(dispersion)
    wavelengths = np.asarray(wavelengths, dtype=float)
    if wavelengths.ndim != 1:
        raise ValueError("wavelengths must be a one-dimensional array")
    n, l, polarization = np.broadcast_arrays(*(_with_missing(v) for v in (n, l, polarization)))
    if n.shape != wavelengths.shape:
        raise ValueError("n, l and polarization must be one per wavelength")
    missing = _missing(n) | _missing(l) | _missing(polarization)
    if missing.any():
        left_out = np.flatnonzero(missing)
        warnings.warn("fit_frame: %d of %d peaks have no mode (NaN, as assign marks unmatched peaks) and are left "
                      "out: peak %s" % (left_out.size, missing.size, ", ".join(map(str, left_out[:10]))
                                        + (", ..." if left_out.size > 10 else "")), PeaksLeftOut, stacklevel=2)
        wavelengths, n, l, polarization = (v[~missing] for v in (wavelengths, n, l, polarization))
    # Object arrays (None among the values) take the type of the values left.
    n, l, polarization = (np.array(v.tolist()) if v.dtype.kind == "O" else v for v in (n, l, polarization))
    numbers, orders, columns = _whole_numbers(n, "n"), _whole_numbers(l, "l"), _polarization_columns(polarization)
    fields = _core.fit_frame(wavelengths, np.ascontiguousarray(numbers), np.ascontiguousarray(orders),
                             np.ascontiguousarray(columns), settings,
                             float("nan") if wavelength_sd is None else _positive(wavelength_sd, "wavelength_sd"))
    return FrameFitResult(**fields)


def _with_missing(values):
    """An array of `values` in which masked elements are NaN (None stays None)."""
    if np.ma.isMaskedArray(values):
        if values.dtype.kind in "iufb":
            return values.astype(float).filled(np.nan)
        return values.astype(object).filled(None)
    return np.asarray(values)


def _missing(values):
    """Where an array of mode numbers, orders or polarizations holds no value (NaN, None)."""
    if values.dtype.kind == "f":
        return np.isnan(values)
    if values.dtype.kind == "O":
        return np.array([v is None or (isinstance(v, float) and np.isnan(v)) for v in values.ravel()],
                        dtype=bool).reshape(values.shape)
    return np.zeros(values.shape, dtype=bool)


def _unmatched_as_nan(values):
    """A float array with NaN where the search marks a peak matched to no mode (-1)."""
    values = np.asarray(values, dtype=float)
    values[values < 0] = np.nan
    return values


@dataclasses.dataclass(frozen=True)
class AssignmentCandidate:
    """One assignment of a frame's peaks and its homogeneous-sphere fit.

    n, l, polarization: per peak in input order (polarization 0 TE, 1 TM), as floats;
    NaN where the peak matches no mode (fit_frame leaves such peaks out). text: the compact form ("56TE1 57TM1 - ..."). radius, index:
    the fitted sphere (index coefficients m0, m1, ... of n(v) = m0 + m1 v^2 + ...).
    sum_squares_wavenumber: S over the matched peaks; fit_error: S plus the match
    tolerance squared per unmatched peak (the ranking); rms_residual_wavelength; matched.
    """
    n: np.ndarray
    l: np.ndarray
    polarization: np.ndarray
    text: str
    radius: float
    index: np.ndarray
    sum_squares_wavenumber: float
    fit_error: float
    rms_residual_wavelength: float
    matched: int


@dataclasses.dataclass(frozen=True)
class Assignment:
    """The assignment of one frame: the acceptable candidates, best first (empty when
    none is, and then `problem` says why), and whether the best is not to be trusted
    (`ambiguous`: another fits almost as well, or its residuals are more than
    wavelength_sd or its own lines allow; `doubt` says which)."""
    candidates: list
    ambiguous: bool
    problem: str
    doubt: str = ""

    @property
    def best(self):
        """The best candidate, or None."""
        return self.candidates[0] if self.candidates else None

    def to_dataframe(self):
        """The candidates as a pandas DataFrame (needs pandas), best first: rank, radius,
        index coefficients m0, m1, ..., the sums of squares, matched peaks and the text."""
        pandas = _report._pandas()
        rows = []
        for rank, c in enumerate(self.candidates, start=1):
            row = {"rank": rank, "radius": c.radius}
            row.update({"m%d" % k: value for k, value in enumerate(c.index)})
            row.update({"sum_squares_wavenumber": c.sum_squares_wavenumber, "fit_error": c.fit_error,
                        "rms_residual_wavelength": c.rms_residual_wavelength, "matched": c.matched, "text": c.text})
            rows.append(row)
        return pandas.DataFrame(rows)


def _range(value, name, lowest):
    try:
        low, high = (float(v) for v in value)
    except (TypeError, ValueError):
        raise ValueError("%s is %r; it needs (MIN, MAX)" % (name, value)) from None
    if not (np.isfinite(low) and np.isfinite(high) and low > lowest and high > low):
        raise ValueError("%s is %r; it needs (MIN, MAX) with %g < MIN < MAX" % (name, value, lowest))
    return low, high


def assign(wavelengths, polarization=None, *, radius=(1, 50), index=(1.30, 1.70), orders=3, dispersion=1,
           candidates=5, wavelength_sd=None, max_peaks=1000, unit=None):
    """Assigns mode number, order and polarization to the peaks of one frame, as
    `quolin assign` does for each frame of a raw peak file: the search for the homogeneous
    sphere (outer radius in `radius`, index at the frame's mean wavenumber in `index`,
    n(v) = m0 + ... + mK v^(2K) with K = `dispersion`, orders 1 to `orders`) whose
    resonances match the peaks best.

    wavelengths: the frame's peak wavelengths (any order). polarization: per peak
    "TE"/"TM" or 0/1 where known, None (or -1 or NaN in a number array) where not; None for
    all unknown. candidates: how many to keep. wavelength_sd: the standard deviation of a
    wavelength, in their unit, as `quolin assign --wavelength-sd`: a frame whose residuals
    it does not allow, or with several assignments within it, is marked ambiguous.
    max_peaks: a frame with more peaks is not searched (1 to 100000), as `--max-peaks`.
    unit: None (the default) for wavelengths, wavelength_sd and `radius` in one unit, by
    default micrometres; "nm" or "um" for the wavelengths' unit, or "auto" to tell it from
    the values as `quolin assign` does (0.2 to 20 is micrometres, 200 to 20000
    nanometres): then `radius`, the candidates' radius and index coefficients are in
    micrometres, as in the candidates file, and rms_residual_wavelength in the
    wavelengths' unit. The GIL is released during the search.

    Returns an Assignment (candidates best first, ambiguous, problem, doubt).
    """
    wavelengths = np.ascontiguousarray(np.asarray(wavelengths, dtype=float).ravel())
    micrometres = 1.0  # per unit of the wavelengths
    if unit is not None and np.isfinite(wavelengths).all():  # (the search refuses a wavelength that is not)
        found, micrometres = _core.wavelength_unit(wavelengths, None if unit == "auto" else str(unit))
        if found is None:
            raise ValueError("unit=%r: %s" % (unit, micrometres.replace("--unit ", "unit=")))
    search = _core.AssignmentSearch()
    search.radius_min, search.radius_max = _range(radius, "radius", 0.0)
    search.index_min, search.index_max = _range(index, "index", 1.0)
    orders = int(_whole_numbers(orders, "orders"))
    if not 1 <= orders <= 10:
        raise ValueError("orders is %d; it needs a whole number from 1 to 10" % orders)
    dispersion = int(_whole_numbers(dispersion, "dispersion"))
    if not 0 <= dispersion <= 5:
        raise ValueError("dispersion is %d; it needs a whole number from 0 to 5" % dispersion)
    candidates = int(_whole_numbers(candidates, "candidates"))
    if candidates < 1:
        raise ValueError("candidates is %d; at least one must be kept" % candidates)
    search.max_order, search.dispersion_terms, search.candidates_kept = orders, dispersion, candidates
    max_peaks = int(_whole_numbers(max_peaks, "max_peaks"))
    if not 1 <= max_peaks <= 100000:
        raise ValueError("max_peaks is %d; it needs a whole number from 1 to 100000" % max_peaks)
    search.max_peaks = max_peaks
    if wavelength_sd is not None:
        search.wavelength_sd = _positive(wavelength_sd, "wavelength_sd") * micrometres
    if polarization is None:
        columns = np.zeros(0, dtype=np.int32)
    else:
        values = np.asarray(polarization, dtype=object).ravel()
        unknown = np.array([v is None or (not isinstance(v, str) and (v == -1 or v != v)) for v in values],
                           dtype=bool)  # None, -1 or NaN
        columns = np.full(values.shape, -1, dtype=np.int32)
        if (~unknown).any():
            columns[~unknown] = _polarization_columns(np.array(values[~unknown].tolist()))
        if columns.size != wavelengths.size:
            raise ValueError("polarization must be one per wavelength")
    fields = _core.assign(wavelengths * micrometres, columns, search)
    candidates = []
    for c in fields["candidates"]:
        c.update({name: _unmatched_as_nan(c[name]) for name in ("n", "l", "polarization")})
        c["rms_residual_wavelength"] /= micrometres
        candidates.append(AssignmentCandidate(**c))
    problem = fields["problem"]
    if not candidates and unit is None and _core.wavelength_unit(wavelengths, None)[0] == "nm":
        problem += ("; the wavelengths look like nanometres while the radii searched are %g to %g in their unit: "
                    "give unit=\"nm\" (radius in micrometres) or the radius range in nanometres"
                    % (search.radius_min, search.radius_max))
    return Assignment(candidates, fields["ambiguous"], problem, fields["doubt"])


def assign_frames(frames, polarization=None, *, progress=False, **search):
    """assign() for every frame of `frames`, a mapping of frame number to the frame's peak
    wavelengths; polarization: None, or a mapping of frame number to the frame's
    polarizations (as for assign). The search settings (radius, index, orders,
    dispersion, candidates, wavelength_sd, max_peaks, unit) are assign's. progress: True for a bar (as for run), or a
    callable called as progress(done, total) after each frame.

    Returns a dict of frame number to Assignment, in the order of `frames`. With
    unit="auto" the unit is told from the wavelengths of all frames together, as
    `quolin assign` tells it from the whole raw peak file."""
    if search.get("unit") == "auto" and frames:
        every = np.concatenate([np.asarray(w, dtype=float).ravel() for w in frames.values()])
        if np.isfinite(every).all():
            found, why = _core.wavelength_unit(every, None)
            if found is None:
                raise ValueError("unit='auto': %s" % why.replace("--unit ", "unit="))
            search = dict(search, unit=found)
    shown = progress_reporter(progress, "frames")
    assignments = {}
    try:
        for done, (frame, wavelengths) in enumerate(frames.items(), start=1):
            known = None if polarization is None else polarization.get(frame)
            assignments[frame] = assign(wavelengths, known, **search)
            shown.update(done, len(frames))
    finally:
        shown.close()
    return assignments


@dataclasses.dataclass(frozen=True)
class RunResult:
    """A whole run: its exit status (0) and the console output it wrote (the same lines
    as the console program's, CR LF ended, progress messages ended by CR)."""
    status: int
    console: str


_FRAME_LINE = re.compile(r"Frame: (\d+) of (\d+) ")



def _positive(value, name):
    value = float(value)
    if not (np.isfinite(value) and value > 0):
        raise ValueError("%s must be a finite positive number, not %r" % (name, value))
    return value


def run(folder, *, frames=None, prefix=None, wavelength_sd=None, progress=False):
    """The console program's whole job in `folder`: reads its parameters.in and the peak
    list it names, fits the selected frames and writes the result files there, byte for
    byte those the program `quolin` writes. The console lines it would print are
    returned (they hold the frames' wall-clock seconds).

    frames: (first, last, step) replacing those settings of parameters.in, as
    `quolin --frames FIRST:LAST:STEP` (last -1: the last frame of the peak list);
    prefix: replaces the prefix, as `quolin --prefix`; refused (quolin.Error, exit status
    2, nothing written) where prefix_problem() names a problem in `folder` (a control
    character, a folder such as "results/", a folder part too long for the cut names, two
    result files of one name).
    wavelength_sd: as `quolin --wavelength-sd`.
    progress: True for a bar (tqdm's when installed and standard error is a terminal or a
    notebook; else a line per frame on standard error, which a log file keeps readable),
    or a callable called as progress(frame, last_frame) as each frame ends (the
    console line "Frame: N of M"; an exception it raises stops the calls and is raised
    when the run has ended); False (the default) for none.

    The program works in the process's working folder, so the run changes to `folder`
    for its duration and back afterwards (also when it fails); runs of several threads
    take turns. While it runs the GIL is released: other Python threads keep running but
    see `folder` as their working folder until it ends, so they should not use relative
    paths meanwhile.

    Returns a RunResult; raises quolin.Error with the console program's message (and its
    exit status in .exit_status) when the run is refused or fails.
    """
    selection = None
    if frames is not None:
        try:
            first, last, step = (int(_whole_numbers(v, "frames")) for v in frames)
        except TypeError:
            raise ValueError("frames is %r; it needs (first, last, step)" % (frames,)) from None
        selection = _core.FrameSelection(first, last, step)
    if prefix is not None:
        prefix = os.fsencode(prefix)  # as the name's bytes: the run checks it in `folder`
    shown = progress_reporter(progress, "frames")

    def on_line(line):
        frame = _FRAME_LINE.match(line.rstrip("\r\n").split("\r")[-1])
        if frame:
            shown.update(int(frame.group(1)), int(frame.group(2)))

    try:
        status, console = _core.run(os.fspath(folder), selection, prefix,
                                    None if wavelength_sd is None else _positive(wavelength_sd, "wavelength_sd"),
                                    on_line if progress else None)
    finally:
        shown.close()
    return RunResult(status, console)
