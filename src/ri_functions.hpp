// The refractive-index dispersion model of core and shell: an even polynomial in the
// wavenumber (Cauchy form), n = t(0) + t(1) v^2 + t(2) v^4 + ...
#pragma once

#include "working_precision.hpp"

namespace quolin {

// The refractive indices the fit accepts: a fitted index outside ri_lb .. ri_ub sets that
// material's model back to its start, and a start outside the range is refused.
inline constexpr real_t ri_lb = 1.25;
inline constexpr real_t ri_ub = 10.0;

// v^n for n >= 0 by square-and-multiply, the powers the model and the fit use; v^0 is
// exactly 1.
real_t integer_power(real_t v, int_t n);

// Index at wavenumber v from the coefficients t[0] .. t[nt] (constant term first).
// nt < 0 gives 0.
real_t cauchy_ri(int_t nt, const real_t* t, real_t v);

}  // namespace quolin
