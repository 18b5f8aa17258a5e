// The check of a frame's mode assignment: the neighbouring assignments users most often get
// wrong are refitted at the frame's best ratio, and a frame one of them fits clearly better
// (the rule of model/assignment_rule.hpp) is marked doubtful_assignment. Those that fit
// about as well are kept for the frame's judge, which tests them as it tests the frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "arrays.hpp"
#include "fit/frame_fit.hpp"
#include "fit/verdict.hpp"
#include "model/peak.hpp"
#include "resonance/resonance.hpp"

namespace quolin {

// A reassignment of a frame's peaks: every peak keeps its wavenumber, some get another mode.
struct NeighbouringAssignment {
  std::string name;         // what changed, as the summary's message names it: "mode numbers +1"
  std::vector<Peak> peaks;  // the frame's peaks in their order, with the changed modes
};

// The alternatives to the frame's assignment, in this order: all mode numbers shifted by
// +1, -1, +2, -2; when the frame has more than one mode order, the mode numbers of each
// order (lowest first) shifted by +1 and by -1 on their own; every polarization swapped;
// when the frame has a single order, every line relabeled to the order above and to the
// one below, its mode number moved to keep the large-order resonance at a sphere of
// `relative_index` nearest, and by up to three more either side. An alternative with a mode
// outside the verified range is left out.
std::vector<NeighbouringAssignment> neighbouring_assignments(std::span<const Peak> frame, real_t relative_index);

// An alternative whose screening predicts it might fit about as well as the given
// assignment (AssignmentCheck::check).
struct ComparableAssignment {
  const NeighbouringAssignment* alternative;
  // Its start at the best ratio: the screening's updated parameters and predicted S,
  // without resonances (a fit from it solves its own).
  RatioFit start;
};

// What the check of one frame did, for the benchmarks and tests.
struct AssignmentCheckWork {
  std::size_t alternatives = 0;    // alternatives in the verified range
  std::size_t refitted = 0;        // of these, refitted by the fitter
  std::int64_t screen_solves = 0;  // resonance solves of the screening
  std::int64_t refit_solves = 0;   // resonance solves of the refits (passes times peaks)
};

// Checks the assignment of frame after frame, with memory obtained once at construction
// for frames of up to max_modes peaks.
//
// Every alternative is first screened without a fit: its resonances at the frame's fitted
// parameters are interpolated in the mode number along the frame's own resonances of the
// same order and polarization (an exact solve where the frame has fewer than two of them),
// and the linearized update of the fit, with those resonances held fixed, predicts its S.
// An alternative whose predicted S, divided by screen_margin, would still not be clearly
// better than the given assignment's S is not refitted: the refit starts where the
// prediction ends and lowers S further only by the passes after the first. The others are
// refitted by the fit itself (the same passes and normal equations) at the best ratio,
// starting from the frame's fitted parameters. A material whose index the update would
// send beyond the verified range (one the lines hardly depend on) is held in the
// screening; an alternative whose update still leaves the range is not refitted.
class AssignmentCheck {
 public:
  AssignmentCheck(const FitSettings& settings, std::size_t max_modes, ResonanceSolver solver);

  // Checks the frame fitted as `fit` and judged as `verdict`; marks the verdict
  // doubtful_assignment, naming the best alternative in its message, when an alternative
  // whose refit ends ok fits clearly better at the best ratio. Frames whose fit has no
  // result to compare (solver_failed, unphysical, too_few_modes) are not checked and keep
  // their status; frames not_converged or index_reset are checked, since a wrong
  // assignment is a common cause of both, and keep their status unless an alternative fits
  // clearly better (the message then keeps what was found before).
  //
  // comparable_error: the largest S at the best ratio of an alternative that might pass
  // the caller's acceptance of the frame (not-a-number: none is asked for). Alternatives
  // whose predicted S is within screen_margin of it are listed by comparable(), with their
  // screened start, until the next check.
  AssignmentCheckWork check(std::span<const Peak> frame, const FrameFit& fit, FrameVerdict& verdict,
                            real_t comparable_error = std::numeric_limits<real_t>::quiet_NaN());

  // The alternatives of the last check that fit about as well, in the order of
  // neighbouring_assignments.
  std::span<const ComparableAssignment> comparable() const { return comparable_; }

  // An alternative is refitted when its predicted S divided by this would be clearly better.
  static constexpr real_t screen_margin = 2.0;

 private:
  real_t predicted_error(std::span<const Peak> frame, const RatioFit& given, const NeighbouringAssignment& alternative,
                         std::int64_t& solves, ParameterRow& screened);

  FitSettings settings_;
  ResonanceSolver solver_;
  FrameFitter refitter_;  // a fitter of one ratio, set to each frame's best ratio
  // Work space of the screening's linearized fit.
  Matrix<real_t> a_;
  Vector<real_t> d_;
  std::vector<LinearizedMode> modes_;
  std::vector<real_t> core_index_, shell_index_;
  // The screening's solves of the frame being checked: alternatives that give a peak the
  // same mode (all mode numbers +1 and one order's +1) share its solve.
  struct ScreenSolve {
    std::size_t peak;
    Mode mode;
    LinearizedMode linearized;
  };
  std::vector<ScreenSolve> screen_solves_;
  std::vector<NeighbouringAssignment> alternatives_;  // of the frame being checked
  std::vector<ComparableAssignment> comparable_;
};

}  // namespace quolin
