"""The fit report of one frame (print(fit)) and the fit's tables as pandas DataFrames.

The report follows the layout of the least-squares reports physicists read: the fit's
statistics, the fitted ratio, then each parameter with its standard deviation and
relative deviation, the parameters the data do not determine marked, then the
correlations of the unknowns (from the joint fit's covariance) that exceed a threshold,
largest first.
"""

import math

import numpy as np

# Correlations smaller than this are not listed.
CORRELATION_SHOWN = 0.1


def parameter_names(fit):
    """The names of the fit's parameters in their order: outer_radius, then the core's and
    the shell's coefficients (core, then shell, as in the summary file): for the Cauchy
    model the summary's names mc0, mc1, ..., ms0, ...; for another model its own, as the
    report's formulas write them (Sellmeier: B1c, B2c, ..., B1s, ...)."""
    if fit.dispersion == "cauchy":
        return (["outer_radius"] + ["mc%d" % k for k in range(len(fit.core))]
                + ["ms%d" % k for k in range(len(fit.shell))])
    return ["outer_radius"] + list(fit.core_names) + list(fit.shell_names)


def parameter_table(fit):
    """(name, value, sd) of every parameter, in the order of parameter_names."""
    values = [fit.outer_radius] + list(fit.core) + list(fit.shell)
    deviations = [fit.outer_radius_sd] + list(fit.core_sd) + list(fit.shell_sd)
    return list(zip(parameter_names(fit), values, deviations))


def _number(value):
    return "%.10g" % value if math.isfinite(value) else str(value)


def _covariance(fit):
    """The covariance matrix of the fit's unknowns and their names (covariance_names:
    outer_radius, ratio, mc0.., ms0..; a model other than Cauchy's names its coefficients,
    as parameter_names does)."""
    names = list(fit.covariance_names)
    if fit.dispersion != "cauchy":
        own = {"mc%d" % j: name for j, name in enumerate(fit.core_names)}
        own.update({"ms%d" % j: name for j, name in enumerate(fit.shell_names)})
        names = [own.get(name, name) for name in names]
    return np.asarray(fit.covariance, dtype=float), names


def joint(fit):
    """Whether the answer is the joint fit's (of radius, ratio and coefficients together):
    its covariance holds a variance. Where the joint fit could not be made (every ratio of
    the grid failed, or the frame was not fitted) the answer is that of the grid's best
    ratio, whose deviations are infinite where the peaks do not determine a parameter and
    not-a-number where no degree of freedom is spare."""
    covariance, _ = _covariance(fit)
    return bool(np.isfinite(np.diag(covariance)).any())


def ratio_free(fit):
    """Whether the joint fit fits the ratio: only on a grid of more than one ratio."""
    return len(fit.ratios) > 1


def _deviation(value, sd, from_joint_fit):
    """The standard deviation and its relative size, or why there is none."""
    if math.isnan(value):
        return "(not fitted)"
    if math.isinf(sd) or (math.isnan(sd) and from_joint_fit):
        return "(not determined by these peaks)"
    if math.isnan(sd):
        return "(no deviation: no spare degree of freedom)"
    relative = " (%.2g%%)" % (100.0 * abs(sd / value)) if value != 0 and math.isfinite(value) else ""
    return "+/- %.3g%s" % (sd, relative)


def held_unknowns(fit):
    """The names of the joint fit's unknowns the peaks do not determine, held at their
    start (a not-a-number variance); the ratio only where the grid lets it be fitted."""
    covariance, names = _covariance(fit)
    if not joint(fit):
        return []
    return [name for name, variance in zip(names, np.diag(covariance))
            if math.isnan(variance) and (name != "ratio" or ratio_free(fit))]


def correlations(fit):
    """(|r|, name, name, r) of every pair of unknowns (covariance_names) whose correlation
    exceeds CORRELATION_SHOWN, largest first. Unknowns not determined (not-a-number rows)
    have none."""
    covariance, names = _covariance(fit)
    sd = np.sqrt(np.diag(covariance))
    pairs = []
    for i in range(len(names)):
        for j in range(i + 1, len(names)):
            if sd[i] > 0 and sd[j] > 0 and np.isfinite(sd[i]) and np.isfinite(sd[j]):
                r = covariance[i, j] / (sd[i] * sd[j])
                if abs(r) > CORRELATION_SHOWN:
                    pairs.append((abs(r), names[i], names[j], r))
    return sorted(pairs, reverse=True)


def answer_ratio(fit):
    """The ratio at which the answer's radius and coefficients hold: the joint fit's ratio,
    else the grid's best."""
    return fit.ratio_refined if joint(fit) else fit.ratio


def _picometres(fit):
    """The factor from the wavelength unit to pm and the unit's name, guessed from the
    observed wavelengths as `quolin plot` guesses it (0.05 to 50: µm, 50 to 50000: nm);
    None where neither."""
    if not len(fit.observed_wavenumbers):
        return None
    middle = float(np.median(1.0 / np.asarray(fit.observed_wavenumbers)))
    if 0.05 <= middle < 50:
        return 1e6, "µm"
    if 50 <= middle < 50000:
        return 1e3, "nm"
    return None


def _residual(value, scale):
    text = "%.4g (wavelength unit)" % value
    if scale is not None and math.isfinite(value):
        text = "%.4g = %.3g pm (wavelengths taken as %s)" % (value, value * scale[0], scale[1])
    return text


def fit_report(fit):
    """The text of print(fit)."""
    from_joint_fit = joint(fit)
    if from_joint_fit:
        unknowns = len(fit.covariance_names) - (0 if ratio_free(fit) else 1)
    else:
        unknowns = 1 + len(fit.core) + len(fit.shell)
    held = held_unknowns(fit)
    lines = ["[[Fit of one frame]]",
             "    status             = %s" % fit.status + (" (%s)" % fit.message if fit.message else ""),
             "    peaks              = %d" % fit.modes,
             "    unknowns           = %d" % unknowns
             + (" (%s not determined: held at the start)" % ", ".join(held) if held else ""),
             "    degrees of freedom = %s" % ("%d" % fit.dof if math.isfinite(fit.dof) else _number(fit.dof))]
    if math.isfinite(fit.chi2):
        lines.append("    chi-square         = %s" % _number(fit.chi2))
    elif from_joint_fit:
        lines.append("    chi-square         = (none: no wavelength_sd given)")
    finite = np.isfinite(fit.S)
    if finite.any():
        best = fit.S[np.argmin(np.where(finite, fit.S, np.inf))]
        lines.append("    S (wavenumber^2)   = %.6g at the grid's best ratio" % best)
    scale = _picometres(fit)
    lines += ["    rms residual       = " + _residual(fit.rms_residual_wavelength, scale),
              "    largest residual   = " + _residual(fit.max_residual_wavelength, scale)]
    if not len(fit.ratios):
        lines.append("    ratio              = (not fitted)")
    elif not ratio_free(fit):
        lines.append("    ratio              = %s (the only one)" % _number(fit.ratio))
    elif from_joint_fit:
        lines.append("    ratio              = %s %s, fitted from the grid's best %s of %d"
                     % (_number(fit.ratio_refined), _deviation(fit.ratio_refined, fit.ratio_sd, True),
                        _number(fit.ratio), len(fit.ratios)))
    else:
        lines.append("    ratio              = %s of %d on the grid; refined %s %s"
                     % (_number(fit.ratio), len(fit.ratios), _number(fit.ratio_refined),
                        _deviation(fit.ratio_refined, fit.ratio_sd, False)))
    lines.append("[[Parameters]]")
    width = max(len(name) for name in parameter_names(fit) + ["inner_radius"])
    for name, value, sd in parameter_table(fit):
        lines.append("    %-*s  %s %s" % (width + 1, name + ":", _number(value), _deviation(value, sd, from_joint_fit)))
    lines.append("    %-*s  %s %s (ratio x outer_radius)" % (width + 1, "inner_radius:", _number(fit.inner_radius),
                                                          _deviation(fit.inner_radius, fit.inner_radius_sd,
                                                                     from_joint_fit)))
    pairs = correlations(fit)
    if pairs:
        lines.append("[[Correlations]] (|r| > %g)" % CORRELATION_SHOWN)
        lines += ["    C(%s, %s) = %+.3f" % (a, b, r) for _, a, b, r in pairs]
    return "\n".join(lines)


def _pandas():
    try:
        import pandas
    except ImportError:
        raise ImportError("to_dataframe needs pandas (Debian: apt-get install python3-pandas)") from None
    return pandas


def fit_dataframe(fit, table):
    """The table `table` of a fit as a DataFrame: "parameters" (value, sd, determined, one
    row per parameter), "peaks" (observed and calculated wavenumbers and the residuals,
    one row per peak) or "ratios" (every ratio of the grid: S, status, passes and the
    parameters)."""
    pandas = _pandas()
    if table == "parameters":
        rows = parameter_table(fit)
        return pandas.DataFrame({"value": [v for _, v, _ in rows], "sd": [s for _, _, s in rows],
                                 "determined": [math.isfinite(s) for _, _, s in rows]},
                                index=pandas.Index([n for n, _, _ in rows], name="parameter"))
    if table == "peaks":
        return pandas.DataFrame({"observed_wavenumber": fit.observed_wavenumbers,
                                 "calculated_wavenumber": fit.calculated_wavenumbers,
                                 "residual_wavenumber": fit.residuals_wavenumber,
                                 "residual_wavelength": fit.residuals_wavelength,
                                 "imaginary_part": fit.imaginary_parts})
    if table == "ratios":
        frame = pandas.DataFrame({"ratio": fit.ratios, "S": fit.S, "status": fit.ratio_status,
                                  "passes": fit.passes})
        for position, name in enumerate(parameter_names(fit)):
            frame[name] = fit.ratio_parameters[:, position] if len(fit.ratios) else []
        return frame
    raise ValueError("table is %r; it is one of 'parameters', 'peaks', 'ratios'" % (table,))
