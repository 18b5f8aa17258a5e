// The distributions the tests of residuals need (the fit's verdict, the assignment's): the
// regularized incomplete gamma and beta functions, the chi-square quantiles and the
// two-sided quantile of Student's t.
#pragma once

#include "working_precision.hpp"

namespace quolin {

// P(a, x) = gamma(a, x) / Gamma(a), the regularized lower incomplete gamma function
// (DLMF 8.2.4), for a > 0 and x >= 0.
real_t regularized_gamma_p(real_t a, real_t x);

// Q(a, x) = 1 - P(a, x), the regularized upper incomplete gamma function (DLMF 8.2.4),
// computed without the cancellation of 1 - P where Q is small.
real_t regularized_gamma_q(real_t a, real_t x);

// I_x(a, b), the regularized incomplete beta function (DLMF 8.17.2), for a, b > 0 and
// 0 <= x <= 1.
real_t regularized_beta(real_t a, real_t b, real_t x);

// The value a chi-square variable of `degrees` degrees of freedom stays below with
// probability `probability` (0 < probability < 1, degrees >= 1).
real_t chi_square_quantile(real_t probability, real_t degrees);

// The value a chi-square variable of `degrees` degrees of freedom exceeds with probability
// `tail` (0 < tail < 1, degrees >= 1), accurate for small tails too.
real_t chi_square_upper_quantile(real_t tail, real_t degrees);

// The t > 0 that |T| exceeds with probability `tail` (0 < tail < 1) for Student's T of
// `degrees` degrees of freedom (>= 1).
real_t student_t_two_sided_quantile(real_t tail, real_t degrees);

}  // namespace quolin
