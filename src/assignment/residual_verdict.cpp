#include "assignment/residual_verdict.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "statistics/distributions.hpp"
#include "textio/value_text.hpp"

namespace quolin {
namespace {

// A line of a correct comb lies within this many rms residuals of the others; and a
// residual below this share of the comb spacing (in m x) is below any assignment's concern.
constexpr real_t contradiction_ratio = 8.0;
constexpr real_t contradiction_floor = 0.002;

// Upper quantile z of the standard normal, P(Z > z) = p: Acklam's rational approximation
// (P. J. Acklam, "An algorithm for computing the inverse normal cumulative distribution
// function", 2003) of the lower quantile at 1 - p, then one Halley step on
// erfc(z / sqrt 2) / 2 - p.
real_t normal_upper_quantile(real_t p) {
  static constexpr real_t a[] = {-3.969683028665376e+01, 2.209460984245205e+02,  -2.759285104469687e+02,
                                 1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
  static constexpr real_t b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                 6.680131188771972e+01, -1.328068155288572e+01};
  static constexpr real_t c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                 -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
  static constexpr real_t d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                 3.754408661907416e+00};
  constexpr real_t low = 0.02425;
  // Lower quantile x at q = 1 - p; the tails are taken from the smaller probability.
  const real_t q = 1.0 - p;
  real_t x;
  if (p < low) {
    const real_t t = std::sqrt(-2.0 * std::log(p));
    x = -(((((c[0] * t + c[1]) * t + c[2]) * t + c[3]) * t + c[4]) * t + c[5]) /
        ((((d[0] * t + d[1]) * t + d[2]) * t + d[3]) * t + 1.0);
  } else if (q < low) {
    const real_t t = std::sqrt(-2.0 * std::log(q));
    x = (((((c[0] * t + c[1]) * t + c[2]) * t + c[3]) * t + c[4]) * t + c[5]) /
        ((((d[0] * t + d[1]) * t + d[2]) * t + d[3]) * t + 1.0);
  } else {
    const real_t u = q - 0.5, r = u * u;
    x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * u /
        (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
  }
  // x is the lower quantile of q, so z = x is the upper quantile of p. Halley's step on
  // f(z) = erfc(z / sqrt 2) / 2 - p, whose derivative is minus the normal density.
  const real_t e = 0.5 * std::erfc(x / std::numbers::sqrt2) - p;
  const real_t u = -e * std::sqrt(2.0 * std::numbers::pi) * std::exp(0.5 * x * x);
  return x - u / (1.0 + 0.5 * x * u);
}

}  // namespace

std::string precision_doubt(const AssignmentResiduals& r, real_t sd) {
  const int_t dof = r.lines - r.parameters;
  if (dof >= 1) {
    const real_t chi2 = r.sum_squares / (sd * sd);
    const real_t limit = chi_square_upper_quantile(precision_tail, static_cast<real_t>(dof));
    if (chi2 > limit)
      return "its residuals are more than the wavelength precision allows (chi-square " + value_text(chi2) + " on " +
             std::to_string(dof) + " degrees of freedom, above " + value_text(limit) + ")";
  }
  // The largest of `lines` normal residuals passes z with probability about lines * 2 P(Z > z).
  const real_t z = normal_upper_quantile(precision_tail / (2.0 * static_cast<real_t>(std::max<int_t>(r.lines, 1))));
  if (r.largest > z * sd)
    return "one line lies " + value_text(r.largest / sd) + " wavelength standard deviations from its mode";
  return "";
}

std::string self_consistency_doubt(const AssignmentResiduals& r) {
  const int_t dof = r.lines - r.parameters;
  if (dof < 1) return "";
  const real_t spread = comb_spread(r.sum_squares, dof, r.size_parameter_per_wavelength);
  if (spread > comb_spread_limit)
    return "its rms residual is " + value_text(spread) + " of the mode spacing, more than a right assignment leaves";
  if (dof >= 3) {
    const real_t others = std::max(r.sum_squares - r.largest * r.largest, 0.0) / static_cast<real_t>(dof - 1);
    if (r.largest * r.size_parameter_per_wavelength > contradiction_floor &&
        r.largest * r.largest > contradiction_ratio * contradiction_ratio * others)
      return "one line lies " + value_text(r.largest / std::sqrt(others)) +
             " rms residuals of the others from its mode: the other lines contradict it";
  }
  return "";
}

}  // namespace quolin
