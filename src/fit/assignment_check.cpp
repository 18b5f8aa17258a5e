// The assignment check: neighbouring assignments of a frame's peaks, a screening of each by
// interpolated resonances and one linearized update, and a refit of those that pass it.
#include "fit/assignment_check.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "model/assignment_rule.hpp"
#include "model/index_range.hpp"
#include "fit/normal_equations.hpp"
#include "resonance/asymptotic_start.hpp"
#include "resonance/verified_range.hpp"

namespace quolin {

namespace {

std::string signed_text(int_t shift) {
  char text[16];
  std::snprintf(text, sizeof text, "%+d", static_cast<int>(shift));
  return text;
}

// The value at n of the polynomial through the points (numbers[i], values[i]), by Neville's
// scheme (e.g. Press et al., Numerical Recipes, 3rd ed., section 3.2).
real_t neville(std::span<const real_t> numbers, std::vector<real_t> values, real_t n) {
  const std::size_t count = numbers.size();
  for (std::size_t step = 1; step < count; ++step)
    for (std::size_t i = 0; i + step < count; ++i)
      values[i] =
          ((n - numbers[i + step]) * values[i] + (numbers[i] - n) * values[i + 1]) / (numbers[i] - numbers[i + step]);
  return values[0];
}

// The mode numbers tried either side of an order relabeling's nearest one: on a few lines of
// one order, radius and index trade for several mode numbers.
constexpr int_t order_relabel_reach = 3;

// Points of the interpolation in the mode number: at most four, the nearest first.
constexpr std::size_t interpolation_points = 4;

// The peaks of the frame of the mode's order and polarization, each mode number once, as
// (distance in mode number, peak), the nearest first, at most interpolation_points.
std::vector<std::pair<int_t, std::size_t>> nearest_of_series(std::span<const Peak> frame, const Mode& mode) {
  std::vector<std::pair<int_t, std::size_t>> series;
  for (std::size_t u = 0; u < frame.size(); ++u) {
    const Mode& known = frame[u].mode;
    if (known.order != mode.order || known.polarization != mode.polarization) continue;
    const bool seen = std::any_of(series.begin(), series.end(),
                                  [&](const auto& s) { return frame[s.second].mode.number == known.number; });
    if (!seen) series.emplace_back(std::abs(known.number - mode.number), u);
  }
  std::stable_sort(series.begin(), series.end(), [](const auto& p, const auto& q) { return p.first < q.first; });
  if (series.size() > interpolation_points) series.resize(interpolation_points);
  return series;
}

}  // namespace

std::vector<NeighbouringAssignment> neighbouring_assignments(std::span<const Peak> frame, real_t relative_index) {
  std::vector<NeighbouringAssignment> alternatives;
  const auto add = [&](std::string name, auto change) {
    NeighbouringAssignment alternative{std::move(name), std::vector<Peak>(frame.begin(), frame.end())};
    for (Peak& peak : alternative.peaks) change(peak.mode);
    if (std::all_of(alternative.peaks.begin(), alternative.peaks.end(),
                    [](const Peak& peak) { return in_verified_range(peak.mode); }))
      alternatives.push_back(std::move(alternative));
  };
  for (const int_t shift : {1, -1, 2, -2})
    add("mode numbers " + signed_text(shift), [shift](Mode& mode) { mode.number += shift; });
  std::vector<int_t> orders;
  for (const Peak& peak : frame) orders.push_back(peak.mode.order);
  std::sort(orders.begin(), orders.end());
  orders.erase(std::unique(orders.begin(), orders.end()), orders.end());
  if (orders.size() > 1)
    for (const int_t order : orders)
      for (const int_t shift : {1, -1})
        add("order " + std::to_string(order) + " mode numbers " + signed_text(shift), [order, shift](Mode& mode) {
          if (mode.order == order) mode.number += shift;
        });
  // A frame of one order: the same lines as the next order up or down, their mode numbers
  // moved so that the middle line's large-order resonance stays nearest where it was, and
  // up to order_relabel_reach either side of that (radius and index absorb the rest).
  if (orders.size() == 1 && !frame.empty())
    for (const int_t order_shift : {1, -1}) {
      const Mode middle = frame[frame.size() / 2].mode;
      if (middle.order + order_shift < 1 || middle.order + order_shift > airy_zero_count) continue;
      const real_t here = homogeneous_start_value(middle, relative_index).real();
      const auto distance = [&](int_t number_shift) {
        const Mode moved{middle.number + number_shift, middle.order + order_shift, middle.polarization};
        return moved.number < 2 ? largest_real : std::abs(homogeneous_start_value(moved, relative_index).real() - here);
      };
      // The distance falls monotonically towards the nearest number: walk down to it.
      int_t nearest = 0;
      const int_t step = order_shift > 0 ? -1 : 1;
      while (distance(nearest + step) < distance(nearest)) nearest += step;
      for (int_t number_shift = nearest - order_relabel_reach; number_shift <= nearest + order_relabel_reach;
           ++number_shift)
        add("orders " + signed_text(order_shift) + " mode numbers " + signed_text(number_shift),
            [order_shift, number_shift](Mode& mode) {
              mode.order += order_shift;
              mode.number += number_shift;
            });
    }
  add("polarizations swapped", [](Mode& mode) {
    mode.polarization = mode.polarization == Polarization::te ? Polarization::tm : Polarization::te;
  });
  return alternatives;
}

AssignmentCheck::AssignmentCheck(const FitSettings& settings, std::size_t max_modes, ResonanceSolver solver)
    : settings_(settings),
      solver_(solver),
      refitter_(
          [&] {
            FitSettings one_ratio = settings;
            one_ratio.ratios.assign(1, settings.ratios.empty() ? 0.0 : settings.ratios.front());
            return one_ratio;
          }(),
          max_modes, solver),
      a_(static_cast<std::int64_t>(refitter_.unknowns()), static_cast<std::int64_t>(refitter_.unknowns())),
      d_(static_cast<std::int64_t>(refitter_.unknowns())) {
  modes_.reserve(max_modes);
  core_index_.reserve(max_modes);
  shell_index_.reserve(max_modes);
}

// The S the alternative would reach by the fit's update from the given fit's parameters,
// with its resonances linearized there. The resonance of a changed peak's mode, at that
// peak's indices, comes from the given fit's own resonances: the linearization of a peak u,
// Re x = offset + d_core n_core + d_shell n_shell, moves u's resonance to another peak's
// indices; those of the peaks of the mode's order and polarization are interpolated in the
// mode number, a single such peak is moved by the large-order expansion's difference, and
// where the frame has no peak of the order and polarization the resonance is solved.
// A material whose index the update sends beyond the verified range is one the lines
// hardly depend on (the core of a droplet fitted at a ratio below 1): it is held at the
// given fit's index, its sensitivity folded into the offsets, and the update is solved
// again. Not a number when a solve fails; infinite when an index still leaves the range
// (the update predicts nothing). `screened` receives the updated parameters.
real_t AssignmentCheck::predicted_error(std::span<const Peak> frame, const RatioFit& given,
                                        const NeighbouringAssignment& alternative, std::int64_t& solves,
                                        ParameterRow& screened) {
  const DispersionModel& model = *settings_.dispersion;
  const std::size_t count = frame.size();
  ParameterRow& parameters = screened;
  parameters = given.parameters;
  core_index_.resize(count);
  shell_index_.resize(count);
  for (std::size_t w = 0; w < count; ++w) {
    core_index_[w] = refractive_index(model, parameters.core(), frame[w].wavenumber);
    shell_index_[w] = refractive_index(model, parameters.shell(), frame[w].wavenumber);
  }
  modes_.assign(count, LinearizedMode{});
  std::vector<real_t> numbers, x, d_core, d_shell;
  for (std::size_t w = 0; w < count; ++w) {
    const Mode& mode = alternative.peaks[w].mode;
    LinearizedMode& linearized = modes_[w];
    linearized.wavenumber = frame[w].wavenumber;
    const std::vector<std::pair<int_t, std::size_t>> series = nearest_of_series(frame, mode);
    if (series.size() >= 2 || (series.size() == 1 && series.front().first == 0)) {
      numbers.clear();
      x.clear();
      d_core.clear();
      d_shell.clear();
      for (const auto& [distance, u] : series) {
        const LinearizedMode& known = given.linearization[u];
        numbers.push_back(static_cast<real_t>(frame[u].mode.number));
        x.push_back(known.offset + known.d_core * core_index_[w] + known.d_shell * shell_index_[w]);
        d_core.push_back(known.d_core);
        d_shell.push_back(known.d_shell);
      }
      const auto n = static_cast<real_t>(mode.number);
      linearized.d_core = neville(numbers, d_core, n);
      linearized.d_shell = neville(numbers, d_shell, n);
      linearized.offset =
          neville(numbers, x, n) - linearized.d_core * core_index_[w] - linearized.d_shell * shell_index_[w];
    } else if (series.size() == 1) {
      // One mode number of the series: its resonance moved by the difference of the
      // large-order expansion (the homogeneous start value) between the two mode numbers,
      // at the shell's relative index, where whispering-gallery modes live.
      const std::size_t u = series.front().second;
      const LinearizedMode& known = given.linearization[u];
      const real_t m = shell_index_[w] / settings_.medium_index;
      const real_t shift = homogeneous_start_value(mode, m).real() - homogeneous_start_value(frame[u].mode, m).real();
      linearized.d_core = known.d_core;
      linearized.d_shell = known.d_shell;
      linearized.offset = known.offset + shift;
    } else {
      const auto same = [&](const ScreenSolve& s) {
        return s.peak == w && s.mode.number == mode.number && s.mode.order == mode.order &&
               s.mode.polarization == mode.polarization;
      };
      const auto known = std::find_if(screen_solves_.begin(), screen_solves_.end(), same);
      if (known != screen_solves_.end()) {
        linearized = known->linearized;
      } else {
        const SphereOptics optics{given.ratio, core_index_[w], shell_index_[w], settings_.medium_index};
        const Resonance resonance = solver_(mode, optics, nullptr);
        ++solves;
        const real_t re_x = resonance.size_parameter.real();
        linearized.d_core = resonance.d_core_index.real();
        linearized.d_shell = resonance.d_shell_index.real();
        linearized.offset = re_x - linearized.d_core * core_index_[w] - linearized.d_shell * shell_index_[w];
        screen_solves_.push_back(ScreenSolve{w, mode, linearized});
      }
      if (!std::isfinite(linearized.offset)) return std::numeric_limits<real_t>::quiet_NaN();
    }
  }

  // S at the given parameters and after one update; with the resonances held linear, a
  // second update would repeat the first.
  const auto error_at = [&](const ParameterRow& row) {
    real_t error = 0.0;
    for (std::size_t w = 0; w < count; ++w) {
      const LinearizedMode& m = modes_[w];
      const real_t core = refractive_index(model, row.core(), m.wavenumber);
      const real_t shell = refractive_index(model, row.shell(), m.wavenumber);
      const real_t calculated = (m.offset + m.d_core * core + m.d_shell * shell) / (two_pi * row.outer_radius());
      error += (m.wavenumber - calculated) * (m.wavenumber - calculated);
    }
    return error;
  };
  const auto out_of_range = [&](std::span<const real_t> coefficients) {
    return std::any_of(modes_.begin(), modes_.end(), [&](const LinearizedMode& m) {
      const real_t index = refractive_index(model, coefficients, m.wavenumber) / settings_.medium_index;
      return !(index >= lowest_index && index <= highest_index);
    });
  };
  const real_t before = error_at(parameters);
  build_normal_equations(modes_, parameters, model, a_, d_);
  solve_doolittle(a_, d_, parameters.values());
  const bool hold_core = out_of_range(parameters.core()), hold_shell = out_of_range(parameters.shell());
  if (hold_core || hold_shell) {
    for (std::size_t w = 0; w < count; ++w) {
      LinearizedMode& m = modes_[w];
      if (hold_core) m.offset += std::exchange(m.d_core, 0.0) * core_index_[w];
      if (hold_shell) m.offset += std::exchange(m.d_shell, 0.0) * shell_index_[w];
    }
    parameters = given.parameters;
    build_normal_equations(modes_, parameters, model, a_, d_);
    solve_doolittle(a_, d_, parameters.values());
    if (out_of_range(parameters.core()) || out_of_range(parameters.shell())) return largest_real;
  }
  const real_t after = error_at(parameters);
  return after < before ? after : before;
}

AssignmentCheckWork AssignmentCheck::check(std::span<const Peak> frame, const FrameFit& fit, FrameVerdict& verdict,
                                           real_t comparable_error) {
  AssignmentCheckWork work;
  comparable_.clear();
  // Without a fit of the given assignment there is nothing to compare with: the frame keeps
  // its status.
  if (verdict.status == FitStatus::solver_failed || verdict.status == FitStatus::unphysical ||
      verdict.status == FitStatus::too_few_modes)
    return work;
  const RatioFit& given = fit.ratios[fit.best()];
  if (!std::isfinite(given.error)) return work;
  const auto peaks = static_cast<int>(frame.size());

  // The relative index the modes see, for the order relabelings: the shell's at the middle line.
  const Peak& middle = frame[frame.size() / 2];
  const real_t relative_index =
      refractive_index(*settings_.dispersion, given.parameters.shell(), middle.wavenumber) / settings_.medium_index;
  alternatives_ = neighbouring_assignments(frame, relative_index);
  screen_solves_.clear();
  work.alternatives = alternatives_.size();
  const NeighbouringAssignment* best = nullptr;
  real_t best_error = largest_real;
  for (const NeighbouringAssignment& alternative : alternatives_) {
    ParameterRow screened;
    const real_t predicted = predicted_error(frame, given, alternative, work.screen_solves, screened);
    if (predicted / screen_margin <= comparable_error) {
      RatioFit start;
      start.ratio = given.ratio;
      start.parameters = screened;
      start.error = predicted;
      comparable_.push_back(ComparableAssignment{&alternative, std::move(start)});
    }
    // A failed solve (NaN) is refitted.
    if (!std::isnan(predicted) && !clearly_better(predicted / screen_margin, given.error, peaks)) continue;
    const RatioFit& refit = refitter_.refit(alternative.peaks, given.ratio, given.parameters);
    ++work.refitted;
    work.refit_solves += static_cast<std::int64_t>(refit.passes) * peaks;
    // Only a refit that ends ok counts: one that fails to solve, or whose index or radius
    // left its range, is no better assignment. Of equal errors the first counts.
    if (refit.status != FitStatus::ok || !(refit.error < best_error)) continue;
    best = &alternative;
    best_error = refit.error;
  }
  if (best == nullptr || !clearly_better(best_error, given.error, peaks)) return work;

  // The ratio of the errors to two significant digits: "40", "2.6", "6300000".
  char ratio[32];
  std::snprintf(ratio, sizeof ratio, "%.2g", given.error / best_error);
  const real_t rounded = std::strtod(ratio, nullptr);
  if (rounded >= 100.0 && rounded < 1e15) std::snprintf(ratio, sizeof ratio, "%.0f", rounded);
  std::string message = best->name + " fits with S " + ratio + " times smaller";
  if (best_error == 0.0) message = best->name + " fits exactly";
  if (verdict.status != FitStatus::ok)
    message += "; the given assignment was " + std::string(status_name(verdict.status)) +
               (verdict.message.empty() ? "" : " (" + verdict.message + ")");
  verdict.status = FitStatus::doubtful_assignment;
  verdict.message = message;
  return work;
}

}  // namespace quolin
