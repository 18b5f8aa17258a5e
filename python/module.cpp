// The extension module quolin._core: the program's resonance solver, frame fit and
// verdict, assignment search and whole run, for the Python package quolin (python/quolin/),
// which gives them their public signatures and docstrings. Inputs are checked here with
// the console program's wording; a RunFailure becomes quolin.Error with the lines the
// console program prints on standard error. The GIL is released while the program works.
#include <fcntl.h>
#ifdef _OPENMP
#include <omp.h>
#endif
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <streambuf>
#include <string>
#include <tuple>
#include <vector>

#include "arrays.hpp"
#include "assignment/assignment_search.hpp"
#include "assignment/wavelength_unit.hpp"
#include "driver/run.hpp"
#include "fit/frame_fit.hpp"
#include "fit/frame_judge.hpp"
#include "fit/joint_fit.hpp"
#include "fit/verdict.hpp"
#include "io/peak_list.hpp"
#include "io/record_files.hpp"
#include "io/result_files.hpp"
#include "io/settings.hpp"
#include "run_failure.hpp"
#include "textio/value_text.hpp"
#include "version.hpp"

namespace py = pybind11;

namespace {

using quolin::int_t;
using quolin::real_t;

// Accepts whatever NumPy can convert to T and hands it over as a contiguous row-major array,
// copying when the type or layout differs. Code that walks data() from 0 to size() relies on that;
// with a strided array it would read the wrong elements.
template <typename T>
using InputArray = py::array_t<T, py::array::c_style | py::array::forcecast>;

// quolin.Error, created with the module and kept for the life of the interpreter.
PyObject* error_type = nullptr;

// Raises quolin.Error with the failure's lines (joined by line ends, as the console
// program prints them) and its exit status as attributes.
void raise_run_failure(const std::vector<std::string>& lines, int exit_status) {
  // A line end goes before each line but the first, so two lines "a" and "b" give "a\nb" with
  // nothing trailing. The attribute lines keeps them apart for callers that want them singly.
  std::string message;
  for (std::size_t i = 0; i < lines.size(); ++i) message += (i == 0 ? "" : "\n") + lines[i];
  py::object error = py::reinterpret_borrow<py::object>(error_type)(message);
  error.attr("lines") = py::cast(lines);
  error.attr("exit_status") = exit_status;
  PyErr_SetObject(error_type, error.ptr());
}

// Flattens an array of any shape in row-major order into memory that C++ owns. Callers do this
// while they hold the GIL, so the values can be read after it is released without touching a
// Python object.
template <typename T>
std::vector<T> flat_values(const InputArray<T>& array) {
  return std::vector<T>(array.data(), array.data() + array.size());
}

// The peak list's check of one mode, in its words; `where` names the element.
void check_mode(const quolin::Mode& mode, const std::string& where) {
  // An empty text means the mode is accepted; anything else is the reason for refusal and becomes
  // a ValueError.
  const std::string problem = quolin::unverified_mode_problem(mode);
  if (!problem.empty()) throw py::value_error(where + ": " + problem);
}

// A starting or given index must lie in the range the fit accepts (the settings' check).
void check_index(const char* name, real_t value) {
  const std::string problem = quolin::unaccepted_index_problem(name, value);
  if (!problem.empty()) throw py::value_error(problem);
}

// The condition is written as a negated acceptance so that NaN, for which both comparisons are
// false, is refused too. The ratio 1 is accepted and 0 is not.
void check_ratio(real_t ratio) {
  if (!(ratio > 0.0 && ratio <= 1.0))
    throw py::value_error("the ratio " + quolin::value_text(ratio) +
                          " is outside (0, 1]; every ratio of core radius to outer radius must lie in (0, 1]");
}

// The reciprocal is tested as well because the fit works with wavenumbers: in double precision
// 1e-310 is positive and finite, yet 1 / 1e-310 overflows to infinity.
void check_wavelength(real_t wavelength, const std::string& where) {
  if (!(std::isfinite(wavelength) && wavelength > 0.0 && std::isfinite(1.0 / wavelength)))
    throw py::value_error(where + ": wavelength " + quolin::value_text(wavelength) +
                          " is not a finite positive number with a finite wavenumber");
}

quolin::Polarization polarization_of(int_t column) { return quolin::polarization_of_column(column); }

// Peaks are counted from 0 in messages, as the caller's arrays are, so "peak 0" is the first
// element.
std::string element(std::size_t i) { return "peak " + std::to_string(i); }

// ---------------------------------------------------------------------------------------
// Resonances

// The modes and optics of a vectorised resonance call: equal-length flat arrays.
struct ResonanceRequest {
  // Position i of all six vectors together describes one resonance, which is why their lengths
  // must agree before any of them is indexed.
  std::vector<int_t> numbers, orders, polarizations;
  std::vector<real_t> ratios, core_indices, shell_indices;
};

py::tuple resonances(const InputArray<int_t>& numbers, const InputArray<int_t>& orders,
                     const InputArray<int_t>& polarizations, const InputArray<real_t>& ratios,
                     const InputArray<real_t>& core_indices, const InputArray<real_t>& shell_indices) {
  const ResonanceRequest request{flat_values(numbers), flat_values(orders),       flat_values(polarizations),
                                 flat_values(ratios),  flat_values(core_indices), flat_values(shell_indices)};
  const std::size_t count = request.numbers.size();
  for (const std::size_t size : {request.orders.size(), request.polarizations.size(), request.ratios.size(),
                                 request.core_indices.size(), request.shell_indices.size()})
    if (size != count) throw py::value_error("the mode and optics arrays differ in length");
  for (std::size_t i = 0; i < count; ++i) {
    const std::string where = "resonance " + std::to_string(i);
    check_mode({request.numbers[i], request.orders[i], polarization_of(request.polarizations[i])}, where);
    check_ratio(request.ratios[i]);
    check_index("the index", request.shell_indices[i]);
    check_index("the core index", request.core_indices[i]);
    const std::string contrast = quolin::unaccepted_contrast_problem(
        "the core index", request.core_indices[i], "the index", request.shell_indices[i], request.ratios[i] < 1.0);
    if (!contrast.empty()) throw py::value_error(where + ": " + contrast);
  }

  py::array_t<std::complex<double>> x(static_cast<py::ssize_t>(count));
  py::array_t<std::complex<double>> d_core(static_cast<py::ssize_t>(count));
  py::array_t<std::complex<double>> d_shell(static_cast<py::ssize_t>(count));
  py::array_t<int> status(static_cast<py::ssize_t>(count));
  auto* x_out = x.mutable_data();
  auto* d_core_out = d_core.mutable_data();
  auto* d_shell_out = d_shell.mutable_data();
  auto* status_out = status.mutable_data();
  {
    py::gil_scoped_release release;
    // Every solve is independent and writes its own slot, so the results do not depend
    // on the number of threads.
    const auto n = static_cast<std::int64_t>(count);
#pragma omp parallel for schedule(dynamic, 1)
    for (std::int64_t k = 0; k < n; ++k) {
      const auto i = static_cast<std::size_t>(k);
      const quolin::Mode mode{request.numbers[i], request.orders[i], polarization_of(request.polarizations[i])};
      const quolin::SphereOptics optics{.ratio = request.ratios[i],
                                        .core_index = request.core_indices[i],
                                        .shell_index = request.shell_indices[i],
                                        .medium_index = 1.0};
      const quolin::Resonance r = quolin::default_resonance_solver(mode, optics, nullptr);
      x_out[i] = r.size_parameter;
      d_core_out[i] = r.d_core_index;
      d_shell_out[i] = r.d_shell_index;
      status_out[i] = static_cast<int>(r.status);
    }
  }
  return py::make_tuple(x, d_core, d_shell, status);
}

// ---------------------------------------------------------------------------------------
// The fit of one frame

std::vector<quolin::Peak> frame_peaks(const InputArray<real_t>& wavelengths, const InputArray<int_t>& numbers,
                                      const InputArray<int_t>& orders, const InputArray<int_t>& polarizations) {
  // The wavelengths set the expected length; the other three arrays are compared with it before
  // any element is read, since data() does no bounds check.
  const std::size_t count = static_cast<std::size_t>(wavelengths.size());
  for (const py::ssize_t size : {numbers.size(), orders.size(), polarizations.size()})
    if (static_cast<std::size_t>(size) != count)
      throw py::value_error("wavelengths, n, l and polarization differ in length");
  std::vector<quolin::Peak> peaks(count);
  for (std::size_t i = 0; i < count; ++i) {
    const real_t wavelength = wavelengths.data()[i];
    // The wavelength is checked before its reciprocal is stored, so no peak can carry an infinite,
    // zero or NaN wavenumber.
    check_wavelength(wavelength, element(i));
    peaks[i].mode = {numbers.data()[i], orders.data()[i], polarization_of(polarizations.data()[i])};
    check_mode(peaks[i].mode, element(i));
    peaks[i].wavenumber = 1.0 / wavelength;  // as the peak list holds it
  }
  return peaks;
}

void check_fit_settings(const quolin::FitSettings& settings) {
  const int_t limit = settings.dispersion->max_terms();
  for (const auto& [name, terms] :
       {std::pair{"shell_terms", settings.shell_terms}, {"core_terms", settings.core_terms}})
    if (terms < 0 || terms > limit)
      throw py::value_error(std::string(name) + " is " + std::to_string(terms) +
                            "; the number of dispersion terms after the constant must be 0 to " +
                            std::to_string(limit));
  check_index("the starting shell index", settings.start_shell_index);
  check_index("the starting core index", settings.start_core_index);
  if (settings.ratios.empty()) throw py::value_error("the grid of ratios is empty");
  for (const real_t ratio : settings.ratios) check_ratio(ratio);
  const bool coated = std::any_of(settings.ratios.begin(), settings.ratios.end(), [](real_t r) { return r < 1.0; });
  const std::string contrast =
      quolin::unaccepted_contrast_problem("the starting core index", settings.start_core_index,
                                          "the starting shell index", settings.start_shell_index, coated);
  if (!contrast.empty()) throw py::value_error(contrast);
}

// The values are copied into a new NumPy array, so the result stays valid after the vector, often
// a temporary here, is gone.
py::array_t<real_t> array_of(const std::vector<real_t>& values) {
  py::array_t<real_t> array(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}

std::vector<real_t> values_of(std::span<const real_t> values) { return {values.begin(), values.end()}; }

// The verdict and every ratio's fit as a dictionary of numbers and arrays; the package
// turns it into a FrameFitResult.
py::dict fit_result(std::span<const quolin::Peak> peaks, const quolin::FrameFit* fit,
                    const quolin::FrameVerdict& verdict, const quolin::DispersionModel& model) {
  const quolin::ParameterRow& p = verdict.parameters;
  const auto sd_of = [&](std::size_t first, std::size_t count) {
    return std::vector<real_t>(verdict.sd.begin() + static_cast<std::ptrdiff_t>(first),
                               verdict.sd.begin() + static_cast<std::ptrdiff_t>(first + count));
  };
  py::dict d;
  d["status"] = quolin::status_name(verdict.status);
  d["message"] = verdict.message;
  d["modes"] = verdict.modes;
  d["ratio"] = verdict.ratio;
  d["ratio_refined"] = verdict.ratio_refined;
  d["ratio_sd"] = verdict.ratio_sd;
  d["outer_radius"] = p.outer_radius();
  d["outer_radius_sd"] = verdict.sd[quolin::ParameterRow::radius_position];
  d["inner_radius"] = verdict.inner_radius;
  d["core"] = array_of(values_of(p.core()));
  d["core_sd"] = array_of(sd_of(p.core_position(0), p.core().size()));
  d["shell"] = array_of(values_of(p.shell()));
  d["shell_sd"] = array_of(sd_of(p.shell_position(0), p.shell().size()));
  // The model and its coefficients' names, core and shell, as the report's formulas name them.
  d["dispersion"] = model.choice_text();
  std::vector<std::string> core_names, shell_names;
  for (int_t j = 0; j <= p.core_terms(); ++j) core_names.push_back(model.coefficient_name('c', j));
  for (int_t j = 0; j <= p.shell_terms(); ++j) shell_names.push_back(model.coefficient_name('s', j));
  d["core_names"] = core_names;
  d["shell_names"] = shell_names;
  d["rms_residual_wavelength"] = verdict.rms_residual_wavelength;
  d["max_residual_wavelength"] = verdict.max_residual_wavelength;
  const std::size_t unknowns = p.size() + 1;
  py::array_t<real_t> covariance(
      std::vector<py::ssize_t>{static_cast<py::ssize_t>(unknowns), static_cast<py::ssize_t>(unknowns)});
  std::copy(verdict.covariance.begin(), verdict.covariance.end(), covariance.mutable_data());
  d["covariance"] = covariance;
  d["covariance_names"] = quolin::joint_unknown_names(p);
  d["chi2"] = verdict.chi_square;
  d["dof"] = verdict.degrees_of_freedom;

  std::vector<real_t> observed, calculated, imaginary, ratios, errors, passes;
  std::vector<std::string> statuses;
  std::vector<real_t> rows;  // every ratio's parameters, row after row
  for (const quolin::Peak& peak : peaks) observed.push_back(peak.wavenumber);
  if (fit != nullptr) {
    const quolin::RatioFit& best = fit->ratios[fit->best()];
    calculated = verdict.calculated_wavenumbers;
    imaginary = best.imaginary_parts;
    for (const quolin::RatioFit& r : fit->ratios) {
      ratios.push_back(r.ratio);
      errors.push_back(r.error < quolin::largest_real ? r.error : real_t(NAN));
      statuses.push_back(quolin::status_name(r.status));
      passes.push_back(r.passes);
      for (const real_t value : r.parameters.values()) rows.push_back(value);
    }
  } else {
    calculated.assign(peaks.size(), NAN);
    imaginary.assign(peaks.size(), NAN);
  }
  d["observed_wavenumbers"] = array_of(observed);
  d["calculated_wavenumbers"] = array_of(calculated);
  d["imaginary_parts"] = array_of(imaginary);
  d["ratios"] = array_of(ratios);
  d["S"] = array_of(errors);
  d["ratio_status"] = statuses;
  d["passes"] = array_of(passes);
  py::array_t<real_t> parameters(
      std::vector<py::ssize_t>{static_cast<py::ssize_t>(ratios.size()), static_cast<py::ssize_t>(p.size())});
  std::copy(rows.begin(), rows.end(), parameters.mutable_data());
  d["ratio_parameters"] = parameters;
  return d;
}

// The first mode the peaks hold twice, with both wavelengths, or an empty text.
std::string duplicate_mode_problem(const std::vector<quolin::Peak>& peaks, const std::vector<real_t>& wavelengths) {
  std::vector<std::size_t> order(peaks.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto key = [&](std::size_t i) {
    const quolin::Mode& m = peaks[i].mode;
    return std::tuple(m.number, m.order, m.polarization, i);
  };
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  for (std::size_t k = 1; k < order.size(); ++k) {
    const std::size_t i = order[k - 1], j = order[k];
    const quolin::Peak &a = peaks[i], &b = peaks[j];
    if (a.mode.number == b.mode.number && a.mode.order == b.mode.order && a.mode.polarization == b.mode.polarization)
      return "mode " + std::to_string(a.mode.number) + " order " + std::to_string(a.mode.order) +
             (a.mode.polarization == quolin::Polarization::te ? " TE" : " TM") + " is given twice (wavelengths " +
             quolin::value_text(wavelengths[i]) + " and " + quolin::value_text(wavelengths[j]) +
             "); remove one of them";
  }
  return "";
}

py::dict fit_frame(const InputArray<real_t>& wavelengths, const InputArray<int_t>& numbers,
                   const InputArray<int_t>& orders, const InputArray<int_t>& polarizations,
                   const quolin::FitSettings& settings, real_t wavelength_sd) {
  check_fit_settings(settings);
  const std::vector<quolin::Peak> peaks = frame_peaks(wavelengths, numbers, orders, polarizations);
  const quolin::ParameterRow layout(settings.core_terms, settings.shell_terms);
  if (peaks.size() < layout.size())
    return fit_result(peaks, nullptr, quolin::skipped_frame(peaks.size(), layout), *settings.dispersion);
  // As the run: a frame holding one mode twice is not fitted (no radius puts one resonance
  // at two wavelengths).
  if (const std::string duplicate = duplicate_mode_problem(peaks, flat_values(wavelengths)); !duplicate.empty()) {
    quolin::FrameVerdict verdict = quolin::skipped_frame(peaks.size(), layout);
    verdict.status = quolin::FitStatus::duplicate_mode;
    verdict.message = duplicate;
    return fit_result(peaks, nullptr, verdict, *settings.dispersion);
  }
  std::optional<quolin::FrameFitter> fitter;
  const quolin::FrameFit* fit = nullptr;
  quolin::FrameVerdict verdict;
  {
    py::gil_scoped_release release;
    fitter.emplace(settings, peaks.size(), quolin::default_resonance_solver);
    fit = &fitter->fit(peaks, [](const quolin::FitProgress&) {});
    // The status is the summary's: the joint fit and every test of the run.
    verdict = quolin::FrameJudge(settings, peaks.size(), quolin::default_resonance_solver, wavelength_sd)
                  .judge(peaks, *fit, false);
  }
  return fit_result(peaks, fit, verdict, *settings.dispersion);
}

// The dispersion model of fit settings, by the text of the settings' dispersion line.
std::string dispersion_choice(const quolin::FitSettings& settings) { return settings.dispersion->choice_text(); }

std::shared_ptr<const quolin::DispersionModel> dispersion_model(const std::string& choice) {
  std::string problem;
  std::shared_ptr<const quolin::DispersionModel> model = quolin::make_dispersion_model(choice, problem);
  if (!model) throw py::value_error("dispersion '" + choice + "': " + problem);
  return model;
}

void choose_dispersion(quolin::FitSettings& settings, const std::string& choice) {
  settings.dispersion = dispersion_model(choice);
}

// The index of the model `choice` with these coefficients at each wavenumber, and its
// gradient in the coefficients (a row per wavenumber).
py::tuple dispersion_index(const std::string& choice, const std::vector<real_t>& coefficients,
                           const std::vector<real_t>& wavenumbers) {
  const std::shared_ptr<const quolin::DispersionModel> model = dispersion_model(choice);
  if (coefficients.empty() || static_cast<int_t>(coefficients.size()) > model->max_terms() + 1)
    throw py::value_error("the model " + model->choice_text() + " takes 1 to " +
                          std::to_string(model->max_terms() + 1) + " coefficients");
  const auto k = static_cast<py::ssize_t>(coefficients.size());
  py::array_t<real_t> index(static_cast<py::ssize_t>(wavenumbers.size()));
  py::array_t<real_t> gradient(std::vector<py::ssize_t>{static_cast<py::ssize_t>(wavenumbers.size()), k});
  for (std::size_t i = 0; i < wavenumbers.size(); ++i) {
    index.mutable_data()[i] = model->index(coefficients, wavenumbers[i]);
    model->gradient(
        coefficients, wavenumbers[i],
        std::span<real_t>(gradient.mutable_data() + static_cast<py::ssize_t>(i) * k, static_cast<std::size_t>(k)));
  }
  return py::make_tuple(index, gradient);
}

// The grid of ratios of parameters.in: first + j * step, j = 0 .. round((last - first) / step).
std::vector<real_t> ratio_grid(real_t first, real_t last, real_t step) {
  const quolin::RatioGrid grid{first, last, step};
  // A zero step is refused before count() divides by it. A negative step is allowed and gives a
  // descending grid when last lies below first.
  if (!(std::isfinite(first) && std::isfinite(last) && std::isfinite(step)) || step == 0.0)
    throw py::value_error("the ratio grid needs finite first, last and step, the step not 0");
  // The count is kept as a real so that a huge grid can be measured before anything is allocated.
  // By the formula above, 0.5 to 0.9 in steps of 0.1 gives j = 0 to 4, five ratios; 0.9 to 0.5
  // with the same step gives none.
  const real_t count = grid.count();
  if (!(count >= 1.0))
    throw py::value_error("first ratio " + quolin::value_text(first) + ", last ratio " + quolin::value_text(last) +
                          " and ratio step " + quolin::value_text(step) + " give no ratio");
  if (count > 1e7) throw py::value_error("the ratio grid would hold " + quolin::value_text(count) + " ratios");
  std::vector<real_t> ratios = grid.ratios();
  // The ratios run steadily from one end to the other, so checking the two ends covers those
  // between. The last is taken from the grid and not from the argument, because rounding can pass
  // it: 0.5 to 1.0 by 0.3 has j up to 2 and ends at 1.1, which is refused.
  for (const real_t ratio : {ratios.front(), ratios.back()}) check_ratio(ratio);
  return ratios;
}

// ---------------------------------------------------------------------------------------
// Assignment

py::dict assign(const InputArray<real_t>& wavelengths, const InputArray<int_t>& polarizations,
                const quolin::AssignmentSearch& search) {
  const std::vector<real_t> lambda = flat_values(wavelengths);
  const std::vector<int_t> columns = flat_values(polarizations);
  if (!columns.empty() && columns.size() != lambda.size())
    throw py::value_error("wavelengths and polarization differ in length");
  if (lambda.empty()) throw py::value_error("no wavelengths to assign");
  std::vector<std::optional<quolin::Polarization>> known(columns.size());
  for (std::size_t i = 0; i < lambda.size(); ++i) check_wavelength(lambda[i], element(i));
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i] >= 0) known[i] = polarization_of(columns[i]);
  quolin::AssignmentResult result;
  bool interrupted = false;
  {
    py::gil_scoped_release release;
    // Between steps of the search, a pending signal (Ctrl-C) stops it.
    const quolin::SearchProgress check_signals = [&interrupted](double) {
      py::gil_scoped_acquire acquire;
      interrupted = PyErr_CheckSignals() != 0;
      return !interrupted;
    };
    result = quolin::assign_frame(lambda, known, search, check_signals);
  }
  if (interrupted) throw py::error_already_set();
  py::list candidates;
  for (const quolin::AssignmentCandidate& c : result.candidates) {
    const auto count = static_cast<py::ssize_t>(c.modes.size());
    py::array_t<int_t> n(count), l(count), polarization(count);
    for (std::size_t i = 0; i < c.modes.size(); ++i) {
      const auto& mode = c.modes[i];
      n.mutable_data()[i] = mode ? mode->number : -1;
      l.mutable_data()[i] = mode ? mode->order : -1;
      polarization.mutable_data()[i] = mode ? (mode->polarization == quolin::Polarization::te ? 0 : 1) : -1;
    }
    py::dict d;
    d["n"] = n;
    d["l"] = l;
    d["polarization"] = polarization;
    d["radius"] = c.particle.radius;
    d["index"] = array_of(c.particle.index);
    d["sum_squares_wavenumber"] = c.sum_squares_wavenumber;
    d["fit_error"] = c.fit_error;
    d["rms_residual_wavelength"] = c.rms_residual_wavelength;
    d["matched"] = c.matched;
    d["text"] = quolin::assignment_text(c.modes);
    candidates.append(d);
  }
  py::dict d;
  d["candidates"] = candidates;
  d["ambiguous"] = result.ambiguous;
  d["doubt"] = result.doubt;
  d["problem"] = result.problem;
  return d;
}

// The unit of a frame's wavelengths by the assign command's rule: "nm" or "um" (given:
// checked against its range), or None and why.
py::tuple wavelength_unit(const InputArray<real_t>& wavelengths, const std::optional<std::string>& given) {
  std::optional<quolin::WavelengthUnit> unit;
  if (given) {
    unit = quolin::wavelength_unit_named(*given);
    if (!unit) throw py::value_error("unit is '" + *given + "'; it needs 'nm', 'um' or 'auto'");
  }
  const quolin::UnitChoice choice = quolin::wavelength_unit_of(flat_values(wavelengths), unit);
  if (!choice.unit) return py::make_tuple(py::none(), choice.problem);
  return py::make_tuple(quolin::unit_symbol(*choice.unit), quolin::micrometres_per(*choice.unit));
}

// ---------------------------------------------------------------------------------------
// The whole run

// The working folder is the process's: runs take turns, and each restores the folder it
// found (by descriptor, so a renamed folder is found again).
std::mutex run_mutex;

// Changes the process's folder for the life of the object and goes back on destruction, also when
// the run throws. Since the folder is shared by all threads, an object may exist only while
// run_mutex is held.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& folder) {
    // The descriptor is the way back and is taken before the change of folder. O_CLOEXEC keeps it
    // from passing to programs the process may execute.
    saved_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (saved_ < 0) fail("cannot open the working folder", ".");
    if (::chdir(folder.c_str()) != 0) {
      // A constructor that throws gets no destructor call, so the descriptor is closed here. errno
      // is set aside first because close may overwrite it and fail() still has to report why chdir
      // failed.
      const int error = errno;
      ::close(saved_);
      errno = error;
      fail("cannot change to the folder", folder);
    }
  }
  ~WorkingFolder() {
    // A destructor must not throw, perhaps during another exception, so a failed return is only
    // reported on standard error.
    if (::fchdir(saved_) != 0) std::perror("quolin: cannot return to the working folder");
    ::close(saved_);
  }
  // A copy would own the same descriptor, and the second destructor would close it again.
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  // Reads errno for the message, so it has to hold the failing call's value on entry. The
  // RunFailure reaches Python as quolin.Error through the translator below.
  [[noreturn]] static void fail(const std::string& what, const std::string& folder) {
    throw quolin::RunFailure({"quolin: " + what + " '" + folder + "': " + std::strerror(errno)});
  }
  int saved_ = -1;
};

// The console text of a run, kept whole and handed line by line (each ended by its LF,
// progress messages ended by CR included) to a Python callable as it is written. The
// callable runs with the GIL taken; the first exception it raises stops the calls and is
// raised again when the run has ended.
class ConsoleLines : public std::streambuf {
 public:
  explicit ConsoleLines(py::object on_line) : on_line_(std::move(on_line)) {}

  const std::string& text() const { return text_; }

  void raise_if_failed() {
    if (failure_) throw *failure_;
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    text_.push_back(traits_type::to_char_type(c));
    if (c == '\n') forward_line();
    return c;
  }

  std::streamsize xsputn(const char* s, std::streamsize count) override {
    for (std::streamsize i = 0; i < count; ++i) overflow(traits_type::to_int_type(s[i]));
    return count;
  }

 private:
  void forward_line() {
    const std::string line = text_.substr(line_start_);
    line_start_ = text_.size();
    if (on_line_.is_none() || failure_) return;
    const py::gil_scoped_acquire gil;
    try {
      on_line_(line);
    } catch (py::error_already_set& error) {
      failure_.emplace(std::move(error));
    }
  }

  py::object on_line_;
  std::string text_;
  std::size_t line_start_ = 0;
  std::optional<py::error_already_set> failure_;
};

py::tuple run(const std::string& folder, const std::optional<quolin::FrameSelection>& frames,
              const std::optional<std::string>& prefix, const std::optional<real_t>& wavelength_sd,
              py::object on_line) {
  if (frames && frames->step == 0) throw py::value_error("frames: the frame step must not be 0");
  const quolin::RunOverrides overrides{frames, prefix, wavelength_sd};
  ConsoleLines lines(std::move(on_line));
  std::ostream console(&lines);
  int status = 0;
  {
    py::gil_scoped_release release;
    const std::lock_guard<std::mutex> lock(run_mutex);
    const WorkingFolder in_folder(folder);
    status = quolin::run(console, overrides);
  }
  lines.raise_if_failed();
  return py::make_tuple(status, lines.text());
}

// ---------------------------------------------------------------------------------------
// Result file names

// The names of the result files of a prefix, the program's own: the run-wide files, the
// journal that stands beside the report while they are replaced, and the S-versus-r file of
// each of `frames`. Bytes, as the names are on disk: a cut may end inside a UTF-8 character.
py::dict result_file_names(const std::string& prefix, const std::vector<int_t>& frames) {
  const quolin::ResultFileNames names(prefix);
  py::dict svsr;
  for (const int_t frame : frames) svsr[py::int_(frame)] = py::bytes(names.svsr(frame));
  py::dict d;
  d["report"] = py::bytes(names.report);
  d["table"] = py::bytes(names.table);
  d["summary"] = py::bytes(names.summary);
  d["ratios"] = py::bytes(names.ratios);
  d["covariance"] = py::bytes(names.covariance);
  d["run_record"] = py::bytes(names.run_record);
  d["journal"] = py::bytes(quolin::replacement_journal(names.report));
  d["svsr"] = svsr;
  return d;
}

// Why the prefix cannot name result files (relative to the working folder), or empty bytes.
py::bytes prefix_problem(const std::string& prefix) { return py::bytes(quolin::prefix_problem(prefix)); }

// ---------------------------------------------------------------------------------------
// fork

// A child made by fork() holds only the forking thread: the OpenMP runtime's thread pool is
// gone, and its next parallel region would wait for those threads forever. The child
// therefore works on one thread (its results are the same at any thread count).
void after_fork_in_child() {
#ifdef _OPENMP
  omp_set_num_threads(1);
#endif
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled part of the quolin package; use the package quolin.";
  m.attr("__version__") = quolin::quolin_version;

  error_type = PyErr_NewExceptionWithDoc(
      "quolin.Error",
      "A failure of the program, with the message the console program prints on standard error.\n\n"
      "lines: those lines; exit_status: the console program's exit status (2 input or output,\n"
      "1 memory).",
      PyExc_RuntimeError, nullptr);
  m.attr("Error") = py::handle(error_type);
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const quolin::RunFailure& failure) {
      raise_run_failure(failure.lines(), failure.exit_status());
    } catch (const quolin::ArraySizeError& error) {
      raise_run_failure({std::string("Array size error: ") + error.what()}, 2);
    }
  });

  py::class_<quolin::FitSettings>(m, "FitSettings")
      .def(py::init<>())
      .def_readwrite("ratios", &quolin::FitSettings::ratios)
      .def_readwrite("core_terms", &quolin::FitSettings::core_terms)
      .def_readwrite("shell_terms", &quolin::FitSettings::shell_terms)
      .def_readwrite("start_core_index", &quolin::FitSettings::start_core_index)
      .def_readwrite("start_shell_index", &quolin::FitSettings::start_shell_index)
      .def_property("dispersion", &dispersion_choice, &choose_dispersion);

  py::class_<quolin::AssignmentSearch>(m, "AssignmentSearch")
      .def(py::init<>())
      .def_readwrite("radius_min", &quolin::AssignmentSearch::radius_min)
      .def_readwrite("radius_max", &quolin::AssignmentSearch::radius_max)
      .def_readwrite("index_min", &quolin::AssignmentSearch::index_min)
      .def_readwrite("index_max", &quolin::AssignmentSearch::index_max)
      .def_readwrite("max_order", &quolin::AssignmentSearch::max_order)
      .def_readwrite("dispersion_terms", &quolin::AssignmentSearch::dispersion_terms)
      .def_readwrite("candidates_kept", &quolin::AssignmentSearch::candidates_kept)
      .def_readwrite("max_peaks", &quolin::AssignmentSearch::max_peaks)
      .def_readwrite("wavelength_sd", &quolin::AssignmentSearch::wavelength_sd);

  py::class_<quolin::FrameSelection>(m, "FrameSelection")
      .def(py::init([](int_t first, int_t last, int_t step) {
        return quolin::FrameSelection{first, last, step};
      }))
      .def_readonly("first", &quolin::FrameSelection::first)
      .def_readonly("last", &quolin::FrameSelection::last)
      .def_readonly("step", &quolin::FrameSelection::step);

  m.def("resonances", &resonances, "Solves flat arrays of modes and optics (see quolin.resonance).");
  m.def("fit_frame", &fit_frame, "Fits one frame (see quolin.fit_frame).");
  m.def("dispersion_index", &dispersion_index,
        "The index of a dispersion model and its gradient in the coefficients at the wavenumbers.");
  m.def("ratio_grid", &ratio_grid, "The ratio grid of parameters.in (see quolin.ratio_grid).");
  m.def("assign", &assign, "Assigns one frame (see quolin.assign).");
  m.def("wavelength_unit", &wavelength_unit,
        "(unit, micrometres per unit) of wavelengths, or (None, why) (see quolin.assign).");
  m.def("run", &run, "The whole run in a folder (see quolin.run).", py::arg("folder"), py::arg("frames"),
        py::arg("prefix"), py::arg("wavelength_sd") = py::none(), py::arg("on_line") = py::none());
  m.def("result_file_names", &result_file_names, "The result file names of a prefix (see quolin.result_file_names).",
        py::arg("prefix"), py::arg("frames"));
  m.def("prefix_problem", &prefix_problem, "Why a prefix cannot name result files (see quolin.prefix_problem).");
  m.def("after_fork_in_child", &after_fork_in_child, "Makes a forked child use one OpenMP thread.");
}
