// The joint fit of a frame after the ratio grid: outer radius, core-to-outer radius ratio
// and every dispersion coefficient together, by damped least squares, with the covariance
// of the unknowns the resonances determine.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "fit/frame_fit.hpp"
#include "model/peak.hpp"
#include "model/parameter_row.hpp"
#include "resonance/resonance.hpp"
#include "working_precision.hpp"

namespace quolin {

// The unknowns of the joint fit in the order of its covariance: the outer radius, the
// ratio, then the core and the shell coefficients as a ParameterRow lays them out.
inline constexpr std::size_t joint_radius_position = 0;
inline constexpr std::size_t joint_ratio_position = 1;
inline std::size_t joint_position(std::size_t row_position) { return row_position == 0 ? 0 : row_position + 1; }

// The names of the joint fit's unknowns: outer_radius, ratio, mc0 .. and ms0 ...
std::vector<std::string> joint_unknown_names(const ParameterRow& layout);

struct JointFit {
  FitStatus status = FitStatus::not_converged;  // ok once converged
  std::string problem;                          // why not ok
  real_t ratio = 0.0;
  ParameterRow parameters;
  std::vector<char> determined;                // per unknown; an unknown not determined is held at its start
  std::vector<real_t> covariance;              // unknowns x unknowns, row-major; not-a-number where not determined
  std::vector<real_t> calculated_wavenumbers;  // Re x / (2 pi a) per peak
  // The residuals (observed - calculated wavenumber) / (v^2 sigma), in wavelength units
  // divided by the wavelength sd sigma (1 when none is given), and their leverages, the
  // diagonal of the hat matrix J (J^T J)^-1 J^T.
  std::vector<real_t> residuals;
  std::vector<real_t> leverages;
  real_t sum_of_squares = 0.0;         // of the residuals
  std::size_t degrees_of_freedom = 0;  // peaks minus unknowns determined
  int_t iterations = 0;                // evaluations of the resonances
};

// Joint fits of frame after frame, with one resonance solver.
//
// The residual of a peak is its wavenumber's deviation scaled to wavelength, (v - Re x /
// (2 pi a)) / v^2 = lambda_calc - lambda_obs to first order, divided by the wavelength sd
// when one is given: the sum of their squares is chi-square, and the fit is the maximum
// likelihood fit of wavelengths of equal precision. Levenberg-Marquardt (Marquardt, J. Soc.
// Indust. Appl. Math. 11, 431 (1963)) in the unknowns scaled to unit diagonal of J^T J;
// the derivative of Re x by the ratio is -F_f / F_x of the resonance condition F at the
// root, F_f by a central difference of the condition (no root solved again). A ratio move
// reaches the solver's warm path through a root continued in x by Newton's method on the
// condition at the new optics.
//
// The starts are the best ratio of the grid and every other local minimum of S over the
// grid that is not clearly worse (assignment_rule.hpp); the fit of the lowest chi-square
// that converged is the answer. At each start the radius is set to the least-squares
// radius of the start's resonances. Unknowns the data do not determine (a standard
// deviation larger than undetermined_spread of their scale, a tenth of the index range
// of a material or of the ratio's range, and their start within 2 sd of their fit) are
// held at their start values (the starting indices of the settings without dispersion;
// the grid's ratio), one at a time, the least determined first: at the start for the
// given sd (else only those the resonances hardly depend on at all), and without a given
// sd again after the fit, for its residual variance. The ratio is an unknown only for a grid of more than one ratio.
class JointFitter {
 public:
  JointFitter(FitSettings settings, ResonanceSolver solver);

  // wavelength_sd: the wavelength precision in the unit of the peak list, not-a-number
  // when not given (the residual variance then stands in for it).
  JointFit fit(std::span<const Peak> frame, const FrameFit& grid, real_t wavelength_sd);

  // An unknown whose standard deviation exceeds this share of its scale is not determined.
  static constexpr real_t undetermined_spread = 0.1;

 private:
  struct Point;
  JointFit fit_from(std::span<const Peak> frame, const RatioFit& start, bool ratio_free, real_t wavelength_sd);
  bool evaluate(std::span<const Peak> frame, Point& point, const Point* previous, bool with_ratio_derivative,
                real_t sigma) const;

  FitSettings settings_;
  ResonanceSolver solver_;
};

}  // namespace quolin
