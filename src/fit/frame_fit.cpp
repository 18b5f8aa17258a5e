// The per-frame fit: linearized least-squares updates of radius and dispersion
// coefficients for every ratio of the grid, keeping the best of at most max_passes passes.
#include "fit/frame_fit.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <iterator>
#include <mutex>
#include <numeric>
#include <stdexcept>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "arrays.hpp"
#include "fit/normal_equations.hpp"
#include "model/index_range.hpp"

namespace quolin {

namespace {

// Plain passes end a ratio at the first pass that does not lower the error; damped passes
// try that update again at half its step, up to 3 times in a row, if it moved the
// parameters more than converged_move (a smaller move is convergence).
constexpr PassControl plain_passes{8, 0};
constexpr PassControl damped_passes{16, 3};

// The starts of the wider search of a coated particle's ratio whose fit from the start
// values failed (see FrameFitter::fit): the core index moved by the shift and the shell
// index against it, so that the core-shell contrast moves in steps of 0.02 (about the
// width in contrast of the basin of damped passes, measured on a thin shell) out to 0.06,
// where either start index is 0.03 off the other way.
constexpr std::array<real_t, 7> contrast_shifts{0.0, 0.01, -0.01, 0.02, -0.02, 0.03, -0.03};

// How far from the starting indices (in either constant term) a fit of the wider search
// may end and be taken: the search looks for the particle near the start it was given, and
// a fit it converges to far away (the valley followed the other way, to indices of 3 or
// more) is not that particle.
constexpr real_t search_reach = 0.1;

// A material the resonances depend on less than this (the largest relative change of Re x
// per relative change of its index over the modes, |dx/dm| m / |x|) is not seen by the
// data: the evanescent tail of the modes hardly reaches a deep core.
constexpr real_t unseen_sensitivity = 1e-6;

// No more threads than tasks that can run at once: a thread without work would only wait.
[[maybe_unused]] int team_size(int threads, std::int64_t tasks) {
  return static_cast<int>(std::clamp<std::int64_t>(tasks, 1, std::max(threads, 1)));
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
    case FitStatus::duplicate_mode:
      return "duplicate_mode";
    case FitStatus::poor_fit:
      return "poor_fit";
    case FitStatus::ratio_at_edge:
      return "ratio_at_edge";
    case FitStatus::ambiguous_assignment:
      return "ambiguous_assignment";
  }
  return "unknown";
}

namespace {

// Whether error a is lower than b; an error that is not a number is never lower, and any
// other is lower than one that is not.
bool lower_error(real_t a, real_t b) { return !std::isnan(a) && (std::isnan(b) || a < b); }

// A solve from no root (a ratio's first pass) is a function of the mode and the optics
// alone. Every frame's first pass starts from the same values, so its solves repeat from
// frame to frame; each ratio keeps those of the last two fits and takes them again where
// mode and optics are the same to the last bit (the very result the solver would give).
struct ColdSolve {
  Mode mode;
  SphereOptics optics;
  Resonance resonance;
  std::int64_t last_used = 0;  // the fit that last took or made it
};

bool same_solve(const ColdSolve& kept, const Mode& mode, const SphereOptics& optics) {
  return kept.mode.number == mode.number && kept.mode.order == mode.order &&
         kept.mode.polarization == mode.polarization && kept.optics.ratio == optics.ratio &&
         kept.optics.core_index == optics.core_index && kept.optics.shell_index == optics.shell_index &&
         kept.optics.medium_index == optics.medium_index;
}

// Each fit makes at most this many first passes of a ratio in its own lane: the plain one
// and one from each side's neighbour; in a lane of the wider search, one.
constexpr std::size_t first_passes_per_fit = 3;
constexpr std::size_t first_passes_per_search_lane = 1;

}  // namespace

std::size_t FrameFit::best() const {
  std::size_t best = 0;
  for (std::size_t i = 1; i < ratios.size(); ++i)
    if (lower_error(ratios[i].error, ratios[best].error)) best = i;
  return best;
}

// The pass a ratio is making: its trial parameters, the indices and resonances they give,
// and how the indices moved from the pass before. The best pass so far is the RatioFit
// itself. The linearized modes hold the real parts of the index derivatives, the only
// parts the update uses.
struct FrameFitter::Work {
  // first_passes: a fit's first passes in this work's lane (first_passes_per_fit, or
  // first_passes_per_search_lane).
  Work(std::size_t max_modes, const ParameterRow& layout, std::size_t first_passes)
      : a(static_cast<std::int64_t>(layout.size()), static_cast<std::int64_t>(layout.size())),
        d(static_cast<std::int64_t>(layout.size())),
        parameters(layout),
        step(layout) {
    for (auto* values : {&core_index, &shell_index, &previous_core_index, &previous_shell_index,
                         &calculated_wavenumbers, &imaginary_parts})
      values->reserve(max_modes);
    solve_status.reserve(max_modes);
    modes.reserve(max_modes);
    roots.reserve(max_modes);
    solved_before.reserve(max_modes);
    cold_solves.reserve(2 * first_passes * max_modes);
  }
  Matrix<real_t> a;
  Vector<real_t> d;
  ParameterRow parameters;
  ParameterRow step;  // the pass's parameters before an index was set back: where a halved update aims
  std::vector<real_t> core_index, shell_index;                    // per mode, at the pass's parameters
  std::vector<real_t> previous_core_index, previous_shell_index;  // the same at the pass before
  std::vector<real_t> calculated_wavenumbers, imaginary_parts;    // per mode, this pass
  std::vector<SolveStatus> solve_status;                          // per mode, this pass
  std::vector<LinearizedMode> modes;                              // per mode, this pass
  std::vector<TrackedRoot> roots;                                 // per mode, its root of the last pass
  std::vector<char> solved_before;                                // per mode, in a first pass: root kept from before
  std::vector<ColdSolve> cold_solves;                             // first-pass solves of this fit and the one before
  // In a lane of the wider search, the ratio's work in its own lane, whose cold solves are
  // taken too (read only; a ratio's own lane does not run while its search lanes do):
  // contrast shift 0 starts from the start values, whose solves the plain pass kept.
  const Work* own_lane = nullptr;
  bool reset = false;  // an index set back in this pass
  int_t pass = 0;      // passes kept so far
  int_t halvings = 0;  // halvings of the rejected update since the last pass kept
  real_t best_error = largest_real;
};

FrameFitter::FrameFitter(FitSettings settings, std::size_t max_modes, ResonanceSolver solver)
    : settings_(std::move(settings)), solver_(std::move(solver)), layout_(settings_.core_terms, settings_.shell_terms) {
  // The wider search's lanes only where it can be made: a grid with a coated ratio.
  const bool coated = std::any_of(settings_.ratios.begin(), settings_.ratios.end(), [](real_t f) { return f < 1.0; });
  const std::size_t lanes = settings_.wider_search && coated ? contrast_shifts.size() : 0;
  search_fits_.resize(lanes);
  search_work_.resize(lanes);
  std::vector<FrameFit*> frame_fits{&result_, &kept_};
  for (FrameFit& lane : search_fits_) frame_fits.push_back(&lane);
  for (FrameFit* frame_fit : frame_fits) {
    frame_fit->ratios.resize(settings_.ratios.size());
    for (std::size_t i = 0; i < frame_fit->ratios.size(); ++i) {
      RatioFit& fit = frame_fit->ratios[i];
      fit.ratio = settings_.ratios[i];
      fit.parameters = layout_;
      fit.calculated_wavenumbers.reserve(max_modes);
      fit.imaginary_parts.reserve(max_modes);
      fit.linearization.reserve(max_modes);
    }
  }
  work_.reserve(settings_.ratios.size());
  for (std::size_t i = 0; i < settings_.ratios.size(); ++i)
    work_.emplace_back(max_modes, layout_, first_passes_per_fit);
  for (std::vector<Work>& lane : search_work_) {
    lane.reserve(settings_.ratios.size());
    for (std::size_t i = 0; i < settings_.ratios.size(); ++i) {
      lane.emplace_back(max_modes, layout_, first_passes_per_search_lane);
      lane.back().own_lane = &work_[i];
    }
  }
}

RatioFit& FrameFitter::fit_in(std::size_t lane, std::size_t i) {
  return lane == 0 ? result_.ratios[i] : search_fits_[lane - 1].ratios[i];
}

FrameFitter::Work& FrameFitter::work_in(std::size_t lane, std::size_t i) {
  return lane == 0 ? work_[i] : search_work_[lane - 1][i];
}

FrameFitter::~FrameFitter() = default;

std::size_t FrameFitter::unknowns() const { return layout_.size(); }

namespace {

// Starting values: radius 1, each material's start coefficients of the model for the
// given index (Cauchy: the constant term, every dispersion term zero).
ParameterRow start_parameters(const ParameterRow& layout, const DispersionModel& model, real_t core_index,
                              real_t shell_index) {
  ParameterRow parameters = layout;
  std::fill(parameters.values().begin(), parameters.values().end(), 0.0);
  parameters.outer_radius() = 1.0;
  model.start(core_index, parameters.core());
  model.start(shell_index, parameters.shell());
  return parameters;
}

// Core and shell indices of every mode. A material whose index leaves the accepted range
// at a mode is set back to its start model, and its indices of the modes so far are
// evaluated again; the later modes use the start model too. In a coated particle (ratio
// below 1) a mode whose core-shell contrast leaves the accepted range sets both materials
// back so.
bool evaluate_indices(const FitSettings& settings, std::span<const Peak> frame, bool coated, ParameterRow& parameters,
                      std::vector<real_t>& core_index, std::vector<real_t>& shell_index) {
  bool reset = false;
  const DispersionModel& model = *settings.dispersion;
  // Not a number (a Sellmeier index beside its pole) is outside too.
  const auto outside = [](real_t index) { return !(index >= lowest_index && index <= highest_index); };
  const auto reset_core = [&](std::size_t w) {
    model.start(settings.start_core_index, parameters.core());
    for (std::size_t u = 0; u <= w; ++u)
      core_index[u] = refractive_index(model, parameters.core(), frame[u].wavenumber);
  };
  const auto reset_shell = [&](std::size_t w) {
    model.start(settings.start_shell_index, parameters.shell());
    for (std::size_t u = 0; u <= w; ++u)
      shell_index[u] = refractive_index(model, parameters.shell(), frame[u].wavenumber);
  };
  for (std::size_t w = 0; w < frame.size(); ++w) {
    core_index[w] = refractive_index(model, parameters.core(), frame[w].wavenumber);
    shell_index[w] = refractive_index(model, parameters.shell(), frame[w].wavenumber);
    if (outside(core_index[w])) {
      reset = true;
      reset_core(w);
    }
    if (outside(shell_index[w])) {
      reset = true;
      reset_shell(w);
    }
    if (coated && std::abs(core_index[w] - shell_index[w]) > largest_contrast) {
      reset = true;
      reset_core(w);
      reset_shell(w);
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

namespace {

// Whether the resonances of a ratio's fit depend on the core's index (or the shell's) at
// all; see unseen_sensitivity. The index is the material's long-wavelength one (v = 0).
bool material_seen(const RatioFit& fit, const DispersionModel& model, bool core) {
  const real_t index = refractive_index(model, core ? fit.parameters.core() : fit.parameters.shell(), 0.0);
  real_t largest = 0.0;
  for (std::size_t w = 0; w < fit.linearization.size(); ++w) {
    const real_t x = two_pi * fit.parameters.outer_radius() * fit.calculated_wavenumbers[w];
    const real_t derivative = core ? fit.linearization[w].d_core : fit.linearization[w].d_shell;
    largest = std::max(largest, std::abs(derivative * index / x));  // a value that is not a number is passed over
  }
  return largest >= unseen_sensitivity;
}

// A ratio of a coated particle whose fit did not converge, set an index back or gave no
// positive radius, with both materials seen by the data. Where a material is not seen (a
// homogeneous droplet, a core too deep for the modes) a start of other indices cannot
// help.
bool needs_wider_search(const RatioFit& fit, const DispersionModel& model) {
  const bool failed = fit.status == FitStatus::not_converged || fit.status == FitStatus::index_reset ||
                      fit.status == FitStatus::unphysical;
  return failed && material_seen(fit, model, true) && material_seen(fit, model, false);
}

}  // namespace

// The fit from the start values. For a coated particle the radius and the mean index are
// found readily, the core-shell contrast is not: S has a valley (radius up, both indices
// down) that a start with the contrast some 0.02 off follows to the lower end of the
// index range. Unless the minimum of S is bracketed by fits that ended ok, every ratio
// whose fit fails so (needs_wider_search) is fitted again with damped passes from the
// fits of the nearest ratios on either side that ended ok (the particle's parameters
// change little from one ratio to the next) and from every start of contrast_shifts. Of
// the fits that end ok within search_reach of the starting indices it takes the one of the
// lowest S, if that is lower than the failed fit's. A search that ends nowhere so leaves
// the failed fit and its status, and ratios whose fit succeeds keep it as it is.
const FrameFit& FrameFitter::fit(std::span<const Peak> frame, const ProgressReport& progress) {
  begin_fit();
  const real_t core = settings_.start_core_index;
  const real_t shell = settings_.start_shell_index;
  std::vector<std::size_t> all(result_.ratios.size());
  std::iota(all.begin(), all.end(), std::size_t{0});
  std::vector<RatioStart> plain;
  for (std::size_t i : all) plain.push_back({i, 0, start_parameters(layout_, *settings_.dispersion, core, shell)});
  fit_from(frame, progress, plain_passes, plain);

  std::vector<std::size_t> failed;
  std::copy_if(all.begin(), all.end(), std::back_inserter(failed),
               [&](std::size_t i) { return needs_wider_search(result_.ratios[i], *settings_.dispersion); });
  // A best ratio that ended ok between neighbours that did too (or the grid's edge)
  // brackets the minimum of S with converged fits: the failed ratios elsewhere in the
  // grid cannot hide it, and the search would only cost.
  const std::size_t best = result_.best();
  const bool bracketed =
      std::none_of(failed.begin(), failed.end(), [&](std::size_t i) { return i + 1 >= best && i <= best + 1; });
  // The search lanes are there where the wider search is on and the grid has a coated ratio.
  if (search_fits_.empty() || failed.empty() || bracketed) return result_;
  kept_.ratios = result_.ratios;
  const auto within_reach = [&](const ParameterRow& found) {
    const DispersionModel& model = *settings_.dispersion;
    return std::abs(refractive_index(model, found.core(), 0.0) - core) <= search_reach &&
           std::abs(refractive_index(model, found.shell(), 0.0) - shell) <= search_reach;
  };
  // Fits the ratios from their starts and keeps each fit that ended ok within reach with a
  // lower S, in the order of the starts.
  const auto try_starts = [&](const std::vector<RatioStart>& starts) {
    if (starts.empty()) return;
    fit_from(
        frame, [](const FitProgress&) {}, damped_passes, starts);
    for (const RatioStart& start : starts) {
      const RatioFit& attempt = fit_in(start.lane, start.ratio);
      if (attempt.status == FitStatus::ok && within_reach(attempt.parameters) &&
          lower_error(attempt.error, kept_.ratios[start.ratio].error))
        kept_.ratios[start.ratio] = attempt;
    }
  };
  // The nearest ratio beyond i on one side whose fit ended ok, or null.
  const auto nearest_ok = [&](std::size_t i, std::ptrdiff_t side) -> const RatioFit* {
    for (auto j = static_cast<std::ptrdiff_t>(i) + side; j >= 0 && j < std::ssize(kept_.ratios); j += side)
      if (kept_.ratios[static_cast<std::size_t>(j)].status == FitStatus::ok)
        return &kept_.ratios[static_cast<std::size_t>(j)];
    return nullptr;
  };
  // The fits from the neighbours, one side after the other (a ratio the first side mends is
  // a neighbour of the second), then those from every contrast shift side by side.
  for (const std::ptrdiff_t side : {-1, 1}) {
    std::vector<RatioStart> starts;
    for (std::size_t i : failed)
      if (const RatioFit* neighbour = nearest_ok(i, side)) starts.push_back({i, 0, neighbour->parameters});
    try_starts(starts);
  }
  std::vector<RatioStart> starts;
  for (std::size_t k = 0; k < contrast_shifts.size(); ++k)
    for (std::size_t i : failed)
      starts.push_back(
          {i, 1 + k,
           start_parameters(layout_, *settings_.dispersion, core + contrast_shifts[k], shell - contrast_shifts[k])});
  try_starts(starts);
  std::swap(result_, kept_);
  return result_;
}

const RatioFit& FrameFitter::refit(std::span<const Peak> frame, real_t ratio, const ParameterRow& start) {
  if (result_.ratios.size() != 1) throw std::logic_error("FrameFitter::refit needs a fitter of one ratio");
  begin_fit();
  settings_.ratios.assign(1, ratio);
  result_.ratios.front().ratio = ratio;
  const RatioStart only{0, 0, start};
  fit_from(
      frame, [](const FitProgress&) {}, plain_passes, std::span(&only, 1));
  return result_.ratios.front();
}

void FrameFitter::begin_fit() {
  ++fits_;
  const auto forget_old = [&](std::vector<Work>& lane) {
    for (Work& work : lane)
      std::erase_if(work.cold_solves, [&](const ColdSolve& kept) { return kept.last_used < fits_ - 1; });
  };
  forget_old(work_);
  for (std::vector<Work>& lane : search_work_) forget_old(lane);
}

SphereOptics FrameFitter::optics_of(const RatioFit& fit, const Work& work, std::size_t w) const {
  return {fit.ratio, work.core_index[w], work.shell_index[w], settings_.medium_index};
}

void FrameFitter::take_cold_solves(const RatioFit& fit, Work& work, std::span<const Peak> frame) {
  work.solved_before.assign(frame.size(), 0);
  for (std::size_t w = 0; w < frame.size(); ++w) {
    const SphereOptics optics = optics_of(fit, work, w);
    for (ColdSolve& kept : work.cold_solves) {
      if (!same_solve(kept, frame[w].mode, optics)) continue;
      work.roots[w] = TrackedRoot{optics, kept.resonance};
      work.solved_before[w] = 1;
      kept.last_used = fits_;
      break;
    }
    if (work.solved_before[w] || work.own_lane == nullptr) continue;
    for (const ColdSolve& kept : work.own_lane->cold_solves) {
      if (!same_solve(kept, frame[w].mode, optics)) continue;
      work.roots[w] = TrackedRoot{optics, kept.resonance};
      work.solved_before[w] = 1;
      break;
    }
  }
}

void FrameFitter::keep_cold_solves(Work& work, std::span<const Peak> frame) const {
  for (std::size_t w = 0; w < frame.size(); ++w) {
    const SphereOptics& optics = work.roots[w].optics;
    const bool finite = std::isfinite(optics.ratio) && std::isfinite(optics.core_index) &&
                        std::isfinite(optics.shell_index) && std::isfinite(optics.medium_index);
    if (work.solved_before[w] || !finite || work.cold_solves.size() == work.cold_solves.capacity()) continue;
    work.cold_solves.push_back(ColdSolve{frame[w].mode, optics, work.roots[w].resonance, fits_});
  }
}

void FrameFitter::fit_from(std::span<const Peak> frame, const ProgressReport& progress, const PassControl& control,
                           std::span<const RatioStart> starts) {
  const std::size_t ratio_count = result_.ratios.size();
  const std::size_t mode_count = frame.size();
  for (const RatioStart& job : starts) {
    RatioFit& fit = fit_in(job.lane, job.ratio);
    Work& work = work_in(job.lane, job.ratio);
    const std::span<const real_t> start = job.start.values();
    std::copy(start.begin(), start.end(), work.parameters.values().begin());
    fit.ratio = settings_.ratios[job.ratio];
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
    work.halvings = 0;
    work.best_error = largest_real;
  }

  // The ratios make their passes side by side, but their progress reports come in grid
  // order: ratio i's once every ratio before it is done (the ratios not fitted count as
  // done), and a ratio is done once its fits in every lane are.
  std::vector<std::size_t> fits_left(ratio_count, 0);
  for (const RatioStart& job : starts) ++fits_left[job.ratio];
  std::size_t reported = 0;
  const real_t first_ratio = settings_.ratios.front();
  const real_t last_ratio = settings_.ratios.back();
  const auto report_ready = [&] {
    while (reported < ratio_count && (reported == 0 || fits_left[reported - 1] == 0)) {
      const real_t ratio = settings_.ratios[reported];
      // A grid of one ratio has nothing left to do once that ratio is being fitted.
      const real_t percent = ratio_count == 1 ? 100.0 : 100.0 * (ratio - first_ratio) / (last_ratio - first_ratio);
      ++reported;
      progress(FitProgress{ratio, last_ratio, percent});
    }
  };

  report_ready();

  // The ratios are independent: each makes all its passes as one task, so that no thread
  // waits for another between the passes of different ratios; with fewer ratios than
  // threads, each pass shares its modes' solves out as tasks too. Inside a parallel region
  // (a run fitting frames side by side) the threads are the region's, and those that have
  // finished their frames take the tasks (so the few ratios of a wider search at the end
  // of a run are shared by mode); otherwise the fitter's own threads do. A failure (out of
  // memory) is passed on once every ratio is done.
  const std::size_t count = starts.size();
#ifdef _OPENMP
  const int threads = omp_in_parallel() ? omp_get_num_threads() : settings_.threads;
#else
  const int threads = 1;
#endif
  const bool split_modes = static_cast<std::size_t>(std::max(threads, 1)) > count;
  std::mutex progress_lock;
  std::exception_ptr failure;
  // One task per ratio, waited for as a group (what a task loop of grain 1 is; written out,
  // as clang 14 fails to compile such a loop here).
  const auto fit_all = [&] {
#pragma omp taskgroup
    {
      for (std::size_t r = 0; r < count; ++r) {
#pragma omp task default(shared) firstprivate(r)
        {
          const RatioStart& job = starts[r];
          try {
            fit_ratio(frame, control, fit_in(job.lane, job.ratio), work_in(job.lane, job.ratio), split_modes);
          } catch (...) {
            const std::lock_guard<std::mutex> lock(progress_lock);
            if (!failure) failure = std::current_exception();
          }
          const std::lock_guard<std::mutex> lock(progress_lock);
          --fits_left[job.ratio];
          if (!failure) report_ready();
        }
      }
    }
  };
#ifdef _OPENMP
  if (omp_in_parallel()) {
    fit_all();
  } else {
    const auto solves = static_cast<std::int64_t>(split_modes ? count * mode_count : count);
#pragma omp parallel num_threads(team_size(settings_.threads, solves))
#pragma omp single
    fit_all();
  }
#else
  fit_all();
#endif
  if (failure) std::rethrow_exception(failure);
}

void FrameFitter::fit_ratio(std::span<const Peak> frame, const PassControl& control, RatioFit& fit, Work& work,
                            [[maybe_unused]] bool split_modes) {
  const std::size_t mode_count = frame.size();
  while (true) {
    // From the second pass on, the update from the best pass; after a pass that did not
    // lower the error (damped passes), the same update at half the step.
    if (work.pass != 0) {
      std::span<real_t> step = work.step.values();
      if (work.halvings == 0) {
        build_normal_equations(fit.linearization, fit.parameters, *settings_.dispersion, work.a, work.d);
        solve_doolittle(work.a, work.d, step);
        std::swap(work.core_index, work.previous_core_index);
        std::swap(work.shell_index, work.previous_shell_index);
      } else {
        const std::span<const real_t> best = fit.parameters.values();
        for (std::size_t k = 0; k < step.size(); ++k) step[k] = best[k] + 0.5 * (step[k] - best[k]);
      }
      std::copy(step.begin(), step.end(), work.parameters.values().begin());
    }
    work.reset =
        evaluate_indices(settings_, frame, fit.ratio < 1.0, work.parameters, work.core_index, work.shell_index);
    if (work.pass != 0)
      fit.last_move =
          move_of_update(fit.parameters.outer_radius(), work.parameters.outer_radius(), work.previous_core_index,
                         work.core_index, work.previous_shell_index, work.shell_index);
    ++fit.passes;

    if (work.pass == 0) take_cold_solves(fit, work, frame);
#pragma omp taskgroup
    {
      // One task per mode's solve where the modes are shared out, waited for as a group.
      for (std::size_t w = 0; w < mode_count; ++w) {
#pragma omp task default(shared) firstprivate(w) if (split_modes)
        {
          const SphereOptics optics = optics_of(fit, work, w);
          // From the second pass on, the mode starts from its root of the pass before.
          const TrackedRoot* previous = work.pass == 0 ? nullptr : &work.roots[w];
          const Resonance resonance = work.pass == 0 && work.solved_before[w]
                                          ? work.roots[w].resonance
                                          : solver_(frame[w].mode, optics, previous);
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
      }
    }
    if (work.pass == 0) keep_cold_solves(work, frame);

    // Keeps each pass that lowers the error; the ratio is done with its best pass after a
    // pass that did not, or after its last pass.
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
      work.halvings = 0;
    } else if (work.halvings < control.max_halvings && fit.last_move > converged_move) {
      ++work.halvings;
    } else {
      work.pass = control.max_passes;
    }
    if (work.pass >= control.max_passes) break;
  }
  fit.error = work.best_error;
  fit.status = ratio_status(fit);
}

}  // namespace quolin
