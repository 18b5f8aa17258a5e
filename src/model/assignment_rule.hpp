// When one mode assignment of a frame fits clearly better than another (the rule behind the
// `ambiguous` mark of `quolin assign` and behind the assignment check of the fit), and when
// an assignment's residuals are more than a right one leaves (the spread of its comb).
//
// The errors compared are least-squares fit errors S = sum of squared residuals over the
// frame's resonances (any unit, the same for both). The better assignment must leave the
// other's error above its own by more than `clearly_better_margin` times its own mean
// squared residual per resonance:
//
//     next_error - best_error > clearly_better_margin * best_error / resonances
//
// With residuals at the noise level sigma, best_error / resonances estimates sigma^2, so
// the rule asks for an excess of more than 25 sigma^2: a single resonance moved by five
// standard deviations, or a whole assignment whose S is larger by the factor
// 1 + 25 / resonances (2.6 for 16 resonances). A plain ratio of the two errors would call
// a frame of many resonances ambiguous whenever one resonance has a second mode within a
// few noise widths, however clearly the others decide.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace quolin {

// Excess of the next error over the best one, in mean squared residuals of the best.
inline constexpr double clearly_better_margin = 25.0;

// True when an assignment of fit error best_error, on `resonances` resonances (counted as at
// least one), is clearly better than one of fit error next_error. False whenever either
// error is NaN or best_error is infinite; true for a finite best_error against an infinite
// next_error. Two exact fits (both errors 0) are not told apart.
inline bool clearly_better(double best_error, double next_error, int resonances) {
  const double per_resonance = best_error / static_cast<double>(std::max(resonances, 1));
  return next_error - best_error > clearly_better_margin * per_resonance;
}

// The rms residual per degree of freedom in mode spacings (sum of squares in wavelength
// squared; size_parameter_per_wavelength m x / lambda, the reciprocal of the spacing of
// neighbouring mode numbers, lambda^2 / (2 pi a m)), and the most of it a right assignment
// leaves: a correct comb with noise well inside the match tolerance (0.04 of a spacing)
// stays below it. Not-a-number without a spare degree of freedom.
inline constexpr double comb_spread_limit = 0.015;
inline double comb_spread(double sum_squares, int degrees_of_freedom, double size_parameter_per_wavelength) {
  if (degrees_of_freedom < 1) return std::numeric_limits<double>::quiet_NaN();
  return std::sqrt(sum_squares / static_cast<double>(degrees_of_freedom)) * size_parameter_per_wavelength;
}

}  // namespace quolin
