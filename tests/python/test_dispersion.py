"""The dispersion model from Python: fit_frame's `dispersion` argument, the fit report's
names of the model's coefficients and index_at through the model, on the Sellmeier
droplet of tests/data/sellmeier (peaks from the Mie conditions, tools/gen_sellmeier_peaks.py)."""

import pytest

from conftest import SOURCE_TREE, import_built_package

np = pytest.importorskip("numpy")
quolin, PACKAGE_FOLDER = import_built_package()

DATA = SOURCE_TREE / "tests" / "data" / "sellmeier"


def droplet_frame(frame):
    rows = np.loadtxt(DATA / "two_terms_peaks.txt")
    rows = rows[rows[:, 0] == frame]
    return rows[:, 1], rows[:, 2].astype(int), rows[:, 3].astype(int), rows[:, 4].astype(int)


def truth():
    entries = {}
    for line in (DATA / "two_terms_truth.txt").read_text().splitlines():
        if not line.startswith("#"):
            key, *values = line.split()
            entries.setdefault(key, []).append(values)
    return entries


def test_a_sellmeier_fit_names_its_strengths_and_finds_them_within_their_deviations():
    known = truth()
    fit = quolin.fit_frame(*droplet_frame(2), ratios=[1.0], start_shell=1.33, start_core=1.33, shell_terms=0,
                           core_terms=1, wavelength_sd=float(known["noise_sd"][0][0]),
                           dispersion="sellmeier " + " ".join(known["poles"][0]))
    assert fit.status == "ok"
    assert fit.dispersion == "sellmeier 0.1 3"
    assert quolin.report.parameter_names(fit) == ["outer_radius", "B1c", "B2c", "B1s"]
    text = str(fit)
    assert "B1c:" in text and "B2c:" in text and "C(outer_radius, B1c)" in text and "mc0" not in text
    assert "B1s not determined" in text
    for value, sd, true in zip(fit.core, fit.core_sd, map(float, known["B"][0])):
        assert abs(value - true) <= 3 * sd
    assert abs(fit.outer_radius - float(known["outer_radius"][0][0])) <= 3 * fit.outer_radius_sd
    # The index at 0.59 um through the model, within its propagated deviation of mpmath's.
    wavelength, index, _ = (float(v) for v in next(v for v in known["index_at"] if v[0] == "0.59"))
    n_core, n_core_sd, _, _ = fit.index_at([wavelength])
    assert abs(n_core[0] - index) <= 3 * n_core_sd[0]


def test_a_cauchy_fit_keeps_the_summary_names():
    fit = quolin.fit_frame(*droplet_frame(1), ratios=[1.0], start_shell=1.33, start_core=1.33, shell_terms=0,
                           core_terms=1)
    assert fit.dispersion == "cauchy"
    assert quolin.report.parameter_names(fit) == ["outer_radius", "mc0", "mc1", "ms0"]


@pytest.mark.parametrize("choice, message", [
    ("drude", "there is no dispersion model 'drude'"),
    ("sellmeier", "takes one or two resonance wavelengths"),
    ("sellmeier 0.1 0.1", "are the same"),
])
def test_a_choice_the_table_cannot_serve_is_a_value_error(choice, message):
    with pytest.raises(ValueError, match=message):
        quolin.fit_frame(*droplet_frame(1), ratios=[1.0], start_shell=1.33, start_core=1.33, shell_terms=0,
                         core_terms=0, dispersion=choice)
