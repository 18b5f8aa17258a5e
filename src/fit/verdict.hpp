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

struct FrameVerdict {
  FitStatus status = FitStatus::ok;
  std::string message;                   // why the status is not ok (empty when it is)
  std::size_t modes = 0;                 // peaks of the frame
  real_t ratio = 0.0;                    // the best ratio of the grid
  real_t ratio_refined = 0.0;            // the vertex of the parabola through S at the best ratio and its neighbours
  real_t ratio_sd = 0.0;                 // its standard deviation from the parabola's curvature
  ParameterRow parameters;               // at the best ratio (not-a-number when every ratio failed)
  std::vector<real_t> sd;                // standard deviation of each parameter, laid out as parameters.values()
  real_t inner_radius = 0.0;             // ratio * outer radius
  real_t rms_residual_wavelength = 0.0;  // root mean square of observed - calculated wavelength
  real_t max_residual_wavelength = 0.0;  // the largest |observed - calculated wavelength|
};

// The verdict on a fitted frame, from the fit of every ratio.
FrameVerdict judge_frame(std::span<const Peak> peaks, const FrameFit& fit, const DispersionModel& model);

// The verdict on a frame with fewer peaks than unknowns: not fitted.
FrameVerdict skipped_frame(std::size_t modes, const ParameterRow& layout);

// The covariance s^2 (J^T J)^-1 of the parameters at a ratio's fit: the standard deviation
// of each parameter (infinite where the data do not determine it, not-a-number where the
// frame has no spare degree of freedom).
std::vector<real_t> parameter_deviations(std::span<const Peak> peaks, const RatioFit& fit,
                                         const DispersionModel& model);

}  // namespace quolin
