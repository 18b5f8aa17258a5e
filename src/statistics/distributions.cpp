// The incomplete gamma function by its power series and continued fraction, the incomplete
// beta function by its continued fraction, and the quantiles the tests of residuals compare
// with: chi-square by Newton's method from the Wilson-Hilferty approximation, Student's t
// by bisection.
#include "statistics/distributions.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quolin {
namespace {

constexpr real_t epsilon = std::numeric_limits<real_t>::epsilon();
constexpr real_t tiny = 1e-300;  // keeps the modified Lentz recurrences off zero
constexpr int max_terms = 10000;

// P(a, x) by the series gamma*(a, x) = e^-x sum_k x^k / Gamma(a + k + 1) (DLMF 8.7.1),
// for x < a + 1 where it converges fast.
real_t gamma_p_series(real_t a, real_t x) {
  real_t term = 1.0 / a;
  real_t sum = term;
  for (int k = 1; k < max_terms; ++k) {
    term *= x / (a + k);
    sum += term;
    if (std::abs(term) < std::abs(sum) * epsilon) break;
  }
  return sum * std::exp(-x + a * std::log(x) - std::lgamma(a));
}

// Q(a, x) = 1 - P(a, x) by its continued fraction (DLMF 8.9.2) in the even form, evaluated
// by the modified Lentz method, for x >= a + 1.
real_t gamma_q_fraction(real_t a, real_t x) {
  real_t b = x + 1.0 - a;
  real_t c = 1.0 / tiny;
  real_t d = 1.0 / b;
  real_t h = d;
  for (int i = 1; i < max_terms; ++i) {
    const real_t an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    if (std::abs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::abs(c) < tiny) c = tiny;
    d = 1.0 / d;
    const real_t delta = d * c;
    h *= delta;
    if (std::abs(delta - 1.0) < epsilon) break;
  }
  return std::exp(-x + a * std::log(x) - std::lgamma(a)) * h;
}

// The continued fraction of I_x(a, b) (DLMF 8.17.22), by the modified Lentz method; it
// converges fast for x < (a + 1) / (a + b + 2).
real_t beta_fraction(real_t a, real_t b, real_t x) {
  real_t c = 1.0;
  real_t d = 1.0 - (a + b) * x / (a + 1.0);
  if (std::abs(d) < tiny) d = tiny;
  d = 1.0 / d;
  real_t h = d;
  for (int m = 1; m < max_terms; ++m) {
    // d_2m, then d_2m+1 of DLMF 8.17.23.
    const real_t even = m * (b - m) * x / ((a + 2.0 * m - 1.0) * (a + 2.0 * m));
    d = 1.0 + even * d;
    if (std::abs(d) < tiny) d = tiny;
    c = 1.0 + even / c;
    if (std::abs(c) < tiny) c = tiny;
    d = 1.0 / d;
    h *= d * c;
    const real_t odd = -(a + m) * (a + b + m) * x / ((a + 2.0 * m) * (a + 2.0 * m + 1.0));
    d = 1.0 + odd * d;
    if (std::abs(d) < tiny) d = tiny;
    c = 1.0 + odd / c;
    if (std::abs(c) < tiny) c = tiny;
    d = 1.0 / d;
    const real_t delta = d * c;
    h *= delta;
    if (std::abs(delta - 1.0) < epsilon) break;
  }
  return h;
}

// The standard normal quantile by the rational approximation of Abramowitz and Stegun
// 26.2.23 (absolute error below 4.5e-4): only the start of Newton's method below.
real_t rough_normal_quantile(real_t probability) {
  const real_t p = probability < 0.5 ? probability : 1.0 - probability;
  const real_t t = std::sqrt(-2.0 * std::log(p));
  const real_t z =
      t - (2.515517 + 0.802853 * t + 0.010328 * t * t) / (1.0 + 1.432788 * t + 0.189269 * t * t + 0.001308 * t * t * t);
  return probability < 0.5 ? -z : z;
}

}  // namespace

real_t regularized_gamma_p(real_t a, real_t x) {
  if (x <= 0.0) return 0.0;
  return x < a + 1.0 ? gamma_p_series(a, x) : 1.0 - gamma_q_fraction(a, x);
}

real_t regularized_gamma_q(real_t a, real_t x) {
  if (x <= 0.0) return 1.0;
  return x < a + 1.0 ? 1.0 - gamma_p_series(a, x) : gamma_q_fraction(a, x);
}

real_t regularized_beta(real_t a, real_t b, real_t x) {
  if (x <= 0.0) return 0.0;
  if (x >= 1.0) return 1.0;
  const real_t front =
      std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x));
  // The symmetry I_x(a, b) = 1 - I_(1-x)(b, a) (DLMF 8.17.4) keeps the fraction where it
  // converges fast.
  if (x < (a + 1.0) / (a + b + 2.0)) return front * beta_fraction(a, b, x) / a;
  return 1.0 - front * beta_fraction(b, a, 1.0 - x) / b;
}

namespace {

// The chi-square quantile of the lower tail `probability` (upper: of the upper tail), by
// Newton's method on P(k/2, x/2) = probability (upper: on Q(k/2, x/2) = probability).
real_t chi_square_tail_quantile(real_t probability, real_t degrees, bool upper) {
  // Wilson and Hilferty: (X / k)^(1/3) is nearly normal with mean 1 - 2 / (9k) and
  // variance 2 / (9k) (Abramowitz and Stegun 26.4.17).
  const real_t spread = 2.0 / (9.0 * degrees);
  const real_t normal = rough_normal_quantile(upper ? 1.0 - probability : probability);
  const real_t cube = 1.0 - spread + normal * std::sqrt(spread);
  real_t x = degrees * std::max(cube * cube * cube, 1e-3);
  // The derivative of P in x is the chi-square density x^(k/2 - 1) e^(-x/2) / (2^(k/2)
  // Gamma(k/2)), that of -Q the same. A step that leaves the bracket the values so far give
  // is replaced by bisection.
  const real_t a = 0.5 * degrees;
  real_t low = 0.0, high = std::numeric_limits<real_t>::infinity();
  for (int iteration = 0; iteration < 200; ++iteration) {
    const real_t f =
        upper ? probability - regularized_gamma_q(a, 0.5 * x) : regularized_gamma_p(a, 0.5 * x) - probability;
    if (f < 0.0)
      low = x;
    else
      high = x;
    const real_t density = std::exp((a - 1.0) * std::log(x) - 0.5 * x - a * std::log(2.0) - std::lgamma(a));
    real_t next = x - f / density;
    if (!(next > low && next < high)) next = std::isfinite(high) ? 0.5 * (low + high) : 2.0 * x;
    if (std::abs(next - x) <= 4.0 * epsilon * x) return next;
    x = next;
  }
  return x;
}

}  // namespace

real_t chi_square_quantile(real_t probability, real_t degrees) {
  return chi_square_tail_quantile(probability, degrees, false);
}

real_t chi_square_upper_quantile(real_t tail, real_t degrees) { return chi_square_tail_quantile(tail, degrees, true); }

real_t student_t_two_sided_quantile(real_t tail, real_t degrees) {
  // P(|T| > t) = I_(nu / (nu + t^2))(nu / 2, 1 / 2) (DLMF 8.17.1 with the t distribution's
  // relation to the beta distribution), falling in t: bracketed, then bisected.
  const auto tail_at = [&](real_t t) { return regularized_beta(0.5 * degrees, 0.5, degrees / (degrees + t * t)); };
  real_t low = 0.0, high = 1.0;
  while (tail_at(high) > tail && high < 1e300) {
    low = high;
    high *= 2.0;
  }
  for (int iteration = 0; iteration < 2000 && high - low > 2.0 * epsilon * high; ++iteration) {
    const real_t middle = 0.5 * (low + high);
    (tail_at(middle) > tail ? low : high) = middle;
  }
  return 0.5 * (low + high);
}

}  // namespace quolin
