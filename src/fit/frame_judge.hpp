// The frame's answer and its verdict after the ratio grid: the joint fit, the tests of its
// residuals, the edge of the grid, the assignment check and the mark of `quolin assign`.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "fit/assignment_check.hpp"
#include "fit/frame_fit.hpp"
#include "fit/joint_fit.hpp"
#include "fit/verdict.hpp"
#include "model/peak.hpp"
#include "resonance/resonance.hpp"

namespace quolin {

// The tests of a joint fit's residuals. A frame is poor_fit when
// - one line is an outlier: its leave-one-out studentized residual (the residual over the
//   deviation the other lines leave, Cook and Weisberg, Residuals and Influence in
//   Regression, 1982, section 2.2) exceeds the quantile of Student's t (of the normal
//   distribution when the wavelength sd is given) at outlier_false_alarm / peaks on each
//   side, a false-alarm rate of at most outlier_false_alarm per frame (Bonferroni);
// - the wavelength sd is given and chi-square exceeds its chi_square_confidence quantile.
struct ResidualTests {
  static constexpr real_t outlier_false_alarm = 0.002;
  static constexpr real_t chi_square_confidence = 0.999;
};

// The position of the line the outlier test rejects in `fit`, or peaks.size() when none;
// `statistic` receives the largest |studentized residual| and `threshold` the quantile.
std::size_t outlier_line(const JointFit& fit, bool sigma_given, real_t& statistic, real_t& threshold);

// Judges frame after frame (with memory for frames of up to max_modes peaks).
class FrameJudge {
 public:
  // wavelength_sd: the wavelength precision in the unit of the peak list; not-a-number
  // when not given.
  FrameJudge(const FitSettings& settings, std::size_t max_modes, ResonanceSolver solver, real_t wavelength_sd);

  // The answer for a frame the grid has fitted. Its status, the most serious first:
  // solver_failed and unphysical from the grid; not_converged or index_reset from the
  // joint fit; doubtful_assignment from the assignment check; poor_fit; ratio_at_edge
  // (the ratio determined and the grid's best ratio at its first or last point, or the
  // fitted ratio beyond them); ambiguous_assignment where an alternative of the assignment
  // check fits about as well (its joint fit converges and it is not clearly worse, or, with
  // a given precision, its residuals pass the same tests), or where
  // `marked_ambiguous`; else ok.
  FrameVerdict judge(std::span<const Peak> peaks, const FrameFit& grid, bool marked_ambiguous);

  // The same without the assignment check and the mark: the joint fit and the tests of its
  // residuals and of the grid's edge alone.
  FrameVerdict answer(std::span<const Peak> peaks, const FrameFit& grid);

 private:
  FrameVerdict answer(std::span<const Peak> peaks, const FrameFit& grid, real_t& sum_of_squares);
  real_t comparable_error(std::span<const Peak> peaks, const FrameFit& grid, const FrameVerdict& verdict,
                          real_t sum_of_squares) const;
  std::string also_fits(std::span<const Peak> peaks, const FrameFit& grid, const ComparableAssignment& comparable,
                        real_t sum_of_squares);

  FitSettings settings_;
  real_t wavelength_sd_;
  JointFitter joint_;
  AssignmentCheck assignment_check_;
};

}  // namespace quolin
