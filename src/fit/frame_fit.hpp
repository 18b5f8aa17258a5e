// The fit of one frame: for every ratio of the grid, the outer radius and the dispersion
// coefficients of core and shell that bring the calculated resonance wavenumbers closest
// to the observed ones, by linearized least-squares updates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "fit/normal_equations.hpp"
#include "model/peak.hpp"
#include "model/dispersion.hpp"
#include "model/parameter_row.hpp"
#include "resonance/resonance.hpp"
#include "thread_count.hpp"
#include "working_precision.hpp"

namespace quolin {

// What the fit of every frame of a run shares.
struct FitSettings {
  std::vector<real_t> ratios;  // the grid of core-to-outer radius ratios
  int_t core_terms = 0;        // dispersion terms after the constant
  int_t shell_terms = 0;
  real_t start_core_index = 0.0;
  real_t start_shell_index = 0.0;
  std::shared_ptr<const DispersionModel> dispersion = default_dispersion_model();
  real_t medium_index = 1.0;  // the refractive index around the particle
  // A coated particle's ratio whose fit fails is fitted again from starts of other
  // core-shell contrast (FrameFitter::fit); off, every ratio makes its plain passes only.
  bool wider_search = true;
  // The threads a fit shares its ratios among.
  int threads = default_thread_count();
};

// How a ratio's fit, or a frame's, ended.
enum class FitStatus {
  ok,
  not_converged,         // the last update still moved the parameters, or a solve did not converge
  index_reset,           // an index was set back to its start in the pass kept
  unphysical,            // a radius that is not positive
  solver_failed,         // a mode had no finite resonance
  too_few_modes,         // fewer peaks than unknowns: not fitted
  doubtful_assignment,   // another assignment of the peaks fits clearly better
  poor_fit,              // a line the others contradict, or residuals beyond the given precision
  ratio_at_edge,         // the fitted ratio at or beyond the edge of the grid
  ambiguous_assignment,  // another assignment fits as well, or `quolin assign` marked the frame ambiguous
  duplicate_mode,        // the frame holds one mode twice: not fitted
};

// The name written to the summary files.
const char* status_name(FitStatus status);

// The largest move of the last update that still counts as converged: relative in the
// radius, absolute in the index of either material at any mode.
inline constexpr real_t converged_move = 1e-7;

// The fit of one ratio: the best pass's parameters, its error and its resonances.
struct RatioFit {
  real_t ratio = 0.0;
  ParameterRow parameters;
  // S: the sum over the modes of (observed - calculated wavenumber)^2; largest_real
  // before any pass gave an error.
  real_t error = largest_real;
  std::vector<real_t> calculated_wavenumbers;  // Re x / (2 pi a), per mode
  std::vector<real_t> imaginary_parts;         // Im x, per mode
  std::vector<LinearizedMode> linearization;   // the index sensitivities of the best pass
  int_t passes = 0;                            // passes made, the start evaluation included
  real_t last_move = 0.0;                      // the move of the last update (see converged_move)
  bool index_reset = false;                    // an index set back to its start in the best pass
  bool solves_converged = true;                // every resonance of the best pass converged
  FitStatus status = FitStatus::ok;
};

struct FrameFit {
  std::vector<RatioFit> ratios;  // in grid order
  // The position of the smallest error; of equal errors the first; errors that are not
  // numbers are passed over; 0 when every error is not a number.
  std::size_t best() const;
};

// Progress of the fit: the message of a ratio is reported once every ratio before it in
// the grid is done, as if the ratios were fitted one after another.
struct FitProgress {
  real_t ratio;
  real_t last_ratio;
  real_t percent;
};
using ProgressReport = std::function<void(const FitProgress&)>;

// How many passes a ratio's fit makes, and what it does after a pass that did not lower
// the error: with max_halvings 0 the ratio is done; otherwise the update is tried again at
// half its step, up to max_halvings times in a row.
struct PassControl {
  int_t max_passes;  // passes kept, the start evaluation included
  int_t max_halvings;
};

// Fits frames one after another with memory obtained once, at construction, for frames
// of up to max_modes peaks. Each ratio's passes are one OpenMP task (and, with fewer
// ratios than settings.threads, each pass's solves are tasks too), run by the threads of
// the parallel region the fit is called in, or else by settings.threads threads of its
// own; the results and the progress reports do not depend on their number.
class FrameFitter {
 public:
  FrameFitter(FitSettings settings, std::size_t max_modes, ResonanceSolver solver);
  ~FrameFitter();
  FrameFitter(const FrameFitter&) = delete;
  FrameFitter& operator=(const FrameFitter&) = delete;

  // The number of unknowns: a frame needs at least this many peaks.
  std::size_t unknowns() const;

  // Fits the frame (at most max_modes peaks) over the whole grid; a ratio of a coated
  // particle whose fit fails is fitted again from starts of other core-shell contrast.
  const FrameFit& fit(std::span<const Peak> frame, const ProgressReport& progress);

  // Fits the frame at the one ratio of a one-ratio fitter, set to `ratio`, starting from
  // `start` instead of the start values: a refit near a known fit, without progress reports.
  const RatioFit& refit(std::span<const Peak> frame, real_t ratio, const ParameterRow& start);

 private:
  struct Work;
  // A ratio's fit to make: its position in the grid, its start, and its lane: 0 for the
  // fit's own (result_), 1 + k for the wider search's start of contrast shift k, whose
  // fits run side by side in lanes of their own.
  struct RatioStart {
    std::size_t ratio;
    std::size_t lane;
    ParameterRow start;
  };
  static void keep_pass(const Work& work, RatioFit& fit);
  RatioFit& fit_in(std::size_t lane, std::size_t i);
  Work& work_in(std::size_t lane, std::size_t i);
  // The passes of one ratio's fit from the start set in its work; with split_modes each
  // pass's solves are tasks.
  void fit_ratio(std::span<const Peak> frame, const PassControl& control, RatioFit& fit, Work& work, bool split_modes);
  // The passes of fit() and refit(): the given fits (in grid order within a lane), each
  // from its start; the other fits stay as they are.
  void fit_from(std::span<const Peak> frame, const ProgressReport& progress, const PassControl& control,
                std::span<const RatioStart> starts);
  // The optics of mode w in the pass a fit is making.
  SphereOptics optics_of(const RatioFit& fit, const Work& work, std::size_t w) const;

  // The first passes' solves of the last two fits, kept per ratio and lane (Work): a solve
  // from no root depends on mode and optics alone, so where both repeat it is taken again.
  void begin_fit();
  void take_cold_solves(const RatioFit& fit, Work& work, std::span<const Peak> frame);
  void keep_cold_solves(Work& work, std::span<const Peak> frame) const;

  FitSettings settings_;
  ResonanceSolver solver_;
  ParameterRow layout_;
  FrameFit result_;
  FrameFit kept_;  // the wider search's lowest-S fit of every ratio so far
  std::vector<Work> work_;
  std::vector<FrameFit> search_fits_;           // per contrast shift of the wider search, its fits
  std::vector<std::vector<Work>> search_work_;  // and their work
  std::int64_t fits_ = 0;                       // fit() and refit() calls so far
};

}  // namespace quolin
