// The verdict on a fitted frame: its status, the standard deviations of the fitted
// parameters, the ratio refined between the grid points and the wavelength residuals.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "fit/frame_fit.hpp"
#include "model/peak.hpp"
#include "model/dispersion.hpp"

namespace quolin {

// The frame's answer: after the joint fit (FrameJudge) its parameters, ratio_refined, the
// deviations and the residuals are the joint fit's; judge_frame alone gives those of the
// grid's best ratio, with ratio_refined the parabola's vertex.
struct FrameVerdict {
  FitStatus status = FitStatus::ok;
  std::string message;           // why the status is not ok, and notes on unknowns not determined
  std::size_t modes = 0;         // peaks of the frame
  real_t ratio = 0.0;            // the best ratio of the grid
  real_t ratio_refined = 0.0;    // the fitted ratio
  real_t ratio_sd = 0.0;         // its standard deviation
  ParameterRow parameters;       // the fitted parameters (not-a-number when every ratio failed)
  ParameterRow grid_parameters;  // at the best ratio of the grid: what the report and the table show
  std::vector<real_t> sd;        // standard deviation of each parameter, laid out as parameters.values()
  // The covariance of the joint fit's unknowns (joint_fit.hpp: radius, ratio, core, shell),
  // row-major; not-a-number in the rows and columns of unknowns not determined.
  std::vector<real_t> covariance;
  std::vector<real_t> calculated_wavenumbers;  // per peak, at the fitted parameters
  real_t inner_radius = 0.0;                   // ratio * outer radius
  real_t rms_residual_wavelength = 0.0;        // root mean square of observed - calculated wavelength
  real_t max_residual_wavelength = 0.0;        // the largest |observed - calculated wavelength|
  real_t chi_square = 0.0;          // sum of (wavelength residual / given sd)^2; not-a-number without a given sd
  real_t degrees_of_freedom = 0.0;  // peaks minus unknowns determined; not-a-number when not fitted
};

// Whether judge_frame computes the deviations of the best ratio's parameters, or leaves
// them not-a-number for a caller that has its own (the joint fit's).
enum class GridDeviations { computed, left_out };

// The verdict on a fitted frame, from the fit of every ratio.
FrameVerdict judge_frame(std::span<const Peak> peaks, const FrameFit& fit, const DispersionModel& model,
                         GridDeviations deviations = GridDeviations::computed);

// The verdict on a frame with fewer peaks than unknowns: not fitted.
FrameVerdict skipped_frame(std::size_t modes, const ParameterRow& layout);

// The covariance s^2 (J^T J)^-1 of the parameters at a ratio's fit: the standard deviation
// of each parameter (infinite where the data do not determine it, not-a-number where the
// frame has no spare degree of freedom).
std::vector<real_t> parameter_deviations(std::span<const Peak> peaks, const RatioFit& fit,
                                         const DispersionModel& model);

}  // namespace quolin
