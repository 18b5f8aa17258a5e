// The per-frame fit: linearized least-squares updates of radius and dispersion
// coefficients for every ratio of the grid, keeping the best of at most max_passes passes.
#include "fit/frame_fit.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "arrays.hpp"
#include "fit/normal_equations.hpp"
#include "model/index_range.hpp"

namespace quolin {

namespace {

constexpr int_t max_passes = 8;  // passes of one ratio: the start evaluation and up to 7 updates

// No more threads than resonance solves can run at once: a thread without work would
// only wait, and waiting threads take processor time from busy ones.
int team_size(std::int64_t solves) {
#ifdef _OPENMP
  return static_cast<int>(std::min<std::int64_t>(omp_get_max_threads(), std::max<std::int64_t>(solves, 1)));
#else
  (void)solves;
  return 1;
#endif
}

}  // namespace

const char* status_name(FitStatus status) {
  switch (status) {
    case FitStatus::ok:
      return "ok";
    case FitStatus::not_converged:
      return "not_converged";
    case FitStatus::index_reset:
      return "index_reset";
    case FitStatus::unphysical:
      return "unphysical";
    case FitStatus::solver_failed:
      return "solver_failed";
    case FitStatus::too_few_modes:
      return "too_few_modes";
    case FitStatus::doubtful_assignment:
      return "doubtful_assignment";
  }
  return "unknown";
}

std::size_t FrameFit::best() const {
  std::size_t best = 0;
  bool found = false;
  for (std::size_t i = 0; i < ratios.size(); ++i) {
    if (std::isnan(ratios[i].error)) continue;
    if (!found || ratios[i].error < ratios[best].error) {
      best = i;
      found = true;
    }
  }
  return best;
}

// The pass a ratio is making: its trial parameters, the indices and resonances they give,
// and how the indices moved from the pass before. The best pass so far is the RatioFit
// itself. The linearized modes hold the real parts of the index derivatives, the only
// parts the update uses.
struct FrameFitter::Work {
  Work(std::size_t max_modes, const ParameterRow& layout)
      : a(static_cast<std::int64_t>(layout.size()), static_cast<std::int64_t>(layout.size())),
        d(static_cast<std::int64_t>(layout.size())),
        parameters(layout) {
    for (auto* values : {&core_index, &shell_index, &previous_core_index, &previous_shell_index,
                         &calculated_wavenumbers, &imaginary_parts})
      values->reserve(max_modes);
    solve_status.reserve(max_modes);
    modes.reserve(max_modes);
    roots.reserve(max_modes);
  }
  Matrix<real_t> a;
  Vector<real_t> d;
  ParameterRow parameters;
  std::vector<real_t> core_index, shell_index;                    // per mode, at the pass's parameters
  std::vector<real_t> previous_core_index, previous_shell_index;  // the same at the pass before
  std::vector<real_t> calculated_wavenumbers, imaginary_parts;    // per mode, this pass
  std::vector<SolveStatus> solve_status;                          // per mode, this pass
  std::vector<LinearizedMode> modes;                              // per mode, this pass
  std::vector<TrackedRoot> roots;                                 // per mode, its root of the last pass
  bool reset = false;                                             // an index set back in this pass
  int_t pass = 0;                                                 // passes kept so far
  real_t best_error = largest_real;
};

FrameFitter::FrameFitter(FitSettings settings, std::size_t max_modes, ResonanceSolver solver)
    : settings_(std::move(settings)), solver_(std::move(solver)), layout_(settings_.core_terms, settings_.shell_terms) {
  result_.ratios.resize(settings_.ratios.size());
  for (std::size_t i = 0; i < result_.ratios.size(); ++i) {
    RatioFit& fit = result_.ratios[i];
    fit.ratio = settings_.ratios[i];
    fit.parameters = layout_;
    fit.calculated_wavenumbers.reserve(max_modes);
    fit.imaginary_parts.reserve(max_modes);
    fit.linearization.reserve(max_modes);
  }
  work_.reserve(settings_.ratios.size());
  for (std::size_t i = 0; i < settings_.ratios.size(); ++i) work_.emplace_back(max_modes, layout_);
}

FrameFitter::~FrameFitter() = default;

std::size_t FrameFitter::unknowns() const { return layout_.size(); }

namespace {

// Starting values: radius 1, the given constant terms, every dispersion term zero.
void start_parameters(const FitSettings& settings, ParameterRow& parameters) {
  std::fill(parameters.values().begin(), parameters.values().end(), 0.0);
  parameters.outer_radius() = 1.0;
  parameters.core()[0] = settings.start_core_index;
  parameters.shell()[0] = settings.start_shell_index;
}

// Sets a material's model back to its start: the constant term, no dispersion.
void reset_material(std::span<real_t> coefficients, real_t start) {
  coefficients[0] = start;
  std::fill(coefficients.begin() + 1, coefficients.end(), 0.0);
}

// Core and shell indices of every mode. A material whose index leaves the accepted range
// at a mode is set back to its start model, and its indices of the modes so far are
// evaluated again; the later modes use the start model too.
bool evaluate_indices(const FitSettings& settings, std::span<const Peak> frame, ParameterRow& parameters,
                      std::vector<real_t>& core_index, std::vector<real_t>& shell_index) {
  bool reset = false;
  const DispersionModel& model = *settings.dispersion;
  const auto outside = [](real_t index) { return index < lowest_index || index > highest_index; };
  for (std::size_t w = 0; w < frame.size(); ++w) {
    core_index[w] = refractive_index(model, parameters.core(), frame[w].wavenumber);
    shell_index[w] = refractive_index(model, parameters.shell(), frame[w].wavenumber);
    if (outside(core_index[w])) {
      reset = true;
      reset_material(parameters.core(), settings.start_core_index);
      for (std::size_t u = 0; u <= w; ++u)
        core_index[u] = refractive_index(model, parameters.core(), frame[u].wavenumber);
    }
    if (outside(shell_index[w])) {
      reset = true;
      reset_material(parameters.shell(), settings.start_shell_index);
      for (std::size_t u = 0; u <= w; ++u)
        shell_index[u] = refractive_index(model, parameters.shell(), frame[u].wavenumber);
    }
  }
  return reset;
}

// The largest move from the pass before: relative in the radius, absolute in the indices.
real_t move_of_update(real_t radius_before, real_t radius, std::span<const real_t> core_before,
                      std::span<const real_t> core, std::span<const real_t> shell_before,
                      std::span<const real_t> shell) {
  real_t move = std::abs(radius - radius_before) / std::abs(radius_before);
  for (std::size_t w = 0; w < core.size(); ++w)
    move = std::max({move, std::abs(core[w] - core_before[w]), std::abs(shell[w] - shell_before[w])});
  return move;
}

// The status of a finished ratio, the most serious first.
FitStatus ratio_status(const RatioFit& fit) {
  const bool finite = std::all_of(fit.calculated_wavenumbers.begin(), fit.calculated_wavenumbers.end(),
                                  [](real_t v) { return std::isfinite(v); });
  if (!finite || !std::isfinite(fit.error)) return FitStatus::solver_failed;
  if (!(fit.parameters.outer_radius() > 0.0)) return FitStatus::unphysical;
  if (fit.index_reset) return FitStatus::index_reset;
  if (!fit.solves_converged || !(fit.last_move <= converged_move)) return FitStatus::not_converged;
  return FitStatus::ok;
}

}  // namespace

// Makes the pass the best of its ratio so far.
void FrameFitter::keep_pass(const Work& work, RatioFit& fit) {
  fit.parameters = work.parameters;
  fit.calculated_wavenumbers = work.calculated_wavenumbers;
  fit.imaginary_parts = work.imaginary_parts;
  fit.linearization = work.modes;
  fit.index_reset = work.reset;
  fit.solves_converged = std::all_of(work.solve_status.begin(), work.solve_status.end(),
                                     [](SolveStatus s) { return s == SolveStatus::converged; });
}

const FrameFit& FrameFitter::fit(std::span<const Peak> frame, const ProgressReport& progress) {
  return fit_from(frame, progress, nullptr);
}

const RatioFit& FrameFitter::refit(std::span<const Peak> frame, real_t ratio, const ParameterRow& start) {
  if (result_.ratios.size() != 1) throw std::logic_error("FrameFitter::refit needs a fitter of one ratio");
  settings_.ratios.assign(1, ratio);
  result_.ratios.front().ratio = ratio;
  return fit_from(
             frame, [](const FitProgress&) {}, &start)
      .ratios.front();
}

const FrameFit& FrameFitter::fit_from(std::span<const Peak> frame, const ProgressReport& progress,
                                      const ParameterRow* start) {
  const std::size_t ratio_count = result_.ratios.size();
  const std::size_t mode_count = frame.size();
  for (std::size_t i = 0; i < ratio_count; ++i) {
    RatioFit& fit = result_.ratios[i];
    Work& work = work_[i];
    if (start == nullptr)
      start_parameters(settings_, work.parameters);
    else
      std::copy(start->values().begin(), start->values().end(), work.parameters.values().begin());
    fit.error = largest_real;
    fit.passes = 0;
    fit.last_move = 0.0;
    for (auto* values : {&work.core_index, &work.shell_index, &work.previous_core_index, &work.previous_shell_index,
                         &work.calculated_wavenumbers, &work.imaginary_parts})
      values->assign(mode_count, 0.0);
    work.modes.assign(mode_count, LinearizedMode{});
    work.roots.assign(mode_count, TrackedRoot{});
    work.solve_status.assign(mode_count, SolveStatus::converged);
    work.pass = 0;
    work.best_error = largest_real;
  }

  // The ratios make their passes side by side, but their progress reports come in grid
  // order: ratio i's once every ratio before it is done.
  std::vector<bool> done(ratio_count, false);
  std::size_t reported = 0;
  const real_t first_ratio = settings_.ratios.front();
  const real_t last_ratio = settings_.ratios.back();
  const auto report_ready = [&] {
    while (reported < ratio_count && (reported == 0 || done[reported - 1])) {
      const real_t ratio = settings_.ratios[reported];
      // A grid of one ratio has nothing left to do once that ratio is being fitted.
      const real_t percent = ratio_count == 1 ? 100.0 : 100.0 * (ratio - first_ratio) / (last_ratio - first_ratio);
      ++reported;
      progress(FitProgress{ratio, last_ratio, percent});
    }
  };

  std::vector<std::size_t> active(ratio_count);  // the ratios that still make passes, in grid order
  for (std::size_t i = 0; i < ratio_count; ++i) active[i] = i;
  report_ready();

  // One pass of every active ratio at a time. The resonance solves of all their modes are
  // independent, so they are shared out among the threads one solve at a time; the cheap
  // steps before and after them stay in order on one thread.
  while (!active.empty()) {
    for (std::size_t i : active) {
      RatioFit& fit = result_.ratios[i];
      Work& work = work_[i];
      // From the second pass on, the update from the pass before: the best pass, since a
      // ratio whose pass did not improve makes no further one.
      if (work.pass != 0) {
        build_normal_equations(fit.linearization, fit.parameters, *settings_.dispersion, work.a, work.d);
        solve_doolittle(work.a, work.d, work.parameters.values());
        std::swap(work.core_index, work.previous_core_index);
        std::swap(work.shell_index, work.previous_shell_index);
      }
      work.reset = evaluate_indices(settings_, frame, work.parameters, work.core_index, work.shell_index);
      if (work.pass != 0)
        fit.last_move =
            move_of_update(fit.parameters.outer_radius(), work.parameters.outer_radius(), work.previous_core_index,
                           work.core_index, work.previous_shell_index, work.shell_index);
      ++fit.passes;
    }

    const auto solves = static_cast<std::int64_t>(active.size() * mode_count);
#pragma omp parallel for schedule(dynamic, 1) num_threads(team_size(solves))
    for (std::int64_t t = 0; t < solves; ++t) {
      const std::size_t i = active[static_cast<std::size_t>(t) / mode_count];
      const std::size_t w = static_cast<std::size_t>(t) % mode_count;
      Work& work = work_[i];
      const SphereOptics optics{result_.ratios[i].ratio, work.core_index[w], work.shell_index[w],
                                settings_.medium_index};
      // From the second pass on, the mode starts from its root of the pass before.
      const TrackedRoot* previous = work.pass == 0 ? nullptr : &work.roots[w];
      const Resonance resonance = solver_(frame[w].mode, optics, previous);
      work.roots[w] = TrackedRoot{optics, resonance};
      work.solve_status[w] = resonance.status;
      const complex_t x = resonance.size_parameter;
      work.calculated_wavenumbers[w] = x.real() / (two_pi * work.parameters.outer_radius());
      work.imaginary_parts[w] = x.imag();
      LinearizedMode& mode = work.modes[w];
      mode.wavenumber = frame[w].wavenumber;
      mode.d_core = resonance.d_core_index.real();
      mode.d_shell = resonance.d_shell_index.real();
      mode.offset = x.real() - mode.d_core * work.core_index[w] - mode.d_shell * work.shell_index[w];
    }

    // Keeps each pass that lowers the error; a ratio whose pass did not, or that has made
    // its last pass, is done with its best pass.
    std::vector<std::size_t> still_active;
    for (std::size_t i : active) {
      RatioFit& fit = result_.ratios[i];
      Work& work = work_[i];
      // The start values stand as best even if their error turns out not finite.
      if (work.pass == 0) keep_pass(work, fit);
      real_t error = 0.0;
      for (std::size_t w = 0; w < mode_count; ++w) {
        const real_t difference = frame[w].wavenumber - work.calculated_wavenumbers[w];
        error += difference * difference;
      }
      if (error < work.best_error) {
        work.best_error = error;
        keep_pass(work, fit);
        ++work.pass;
      } else {
        work.pass = max_passes;
      }
      if (work.pass < max_passes) {
        still_active.push_back(i);
        continue;
      }
      fit.error = work.best_error;
      fit.status = ratio_status(fit);
      done[i] = true;
    }
    active.swap(still_active);
    report_ready();
  }
  return result_;
}

}  // namespace quolin
