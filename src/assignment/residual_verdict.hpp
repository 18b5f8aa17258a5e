// Whether the residuals of a frame's best assignment are those of the right one: judged
// against the wavelength precision when it is known, and always against what the frame's
// own lines allow.
#pragma once

#include <string>

#include "model/assignment_rule.hpp"
#include "working_precision.hpp"

namespace quolin {

// The residuals of one assignment's fit, in wavelength (the unit of the precision).
struct AssignmentResiduals {
  int_t lines = 0;       // matched peaks
  int_t parameters = 0;  // radius and index coefficients fitted
  real_t sum_squares = 0.0;
  real_t largest = 0.0;                        // largest residual in magnitude
  real_t size_parameter_per_wavelength = 0.0;  // m x / lambda: a wavelength residual in comb spacings
};

// Upper-tail probability the precision test allows for the sum of squares and for the
// largest line (shared over the lines).
inline constexpr real_t precision_tail = 1e-4;

// Why the residuals are more than a wavelength standard deviation `sd` allows (empty when
// they are not): the sum of squares beyond its chi-square quantile, or one line beyond the
// normal quantile the line count allows.
std::string precision_doubt(const AssignmentResiduals& r, real_t sd);

// Why the residuals are more than the lines themselves allow (empty when they are not): one
// line far outside the spread of the others, or a spread a correct comb does not leave.
std::string self_consistency_doubt(const AssignmentResiduals& r);

}  // namespace quolin
