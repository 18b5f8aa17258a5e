// The Cauchy dispersion model: n(v) = t(0) + t(1) v^2 + ... + t(nt) v^(2 nt).
#include "ri_functions.hpp"

namespace quolin {

real_t integer_power(real_t v, int_t n) {
  real_t result = 1.0;
  real_t square = v;
  for (unsigned int u = static_cast<unsigned int>(n); u != 0;) {
    if (u & 1u) result *= square;
    u >>= 1;
    if (u != 0) square *= square;
  }
  return result;
}

real_t cauchy_ri(int_t nt, const real_t* t, real_t v) {
  real_t sum = 0.0;
  for (int_t j = 0; j <= nt; ++j) sum += t[j] * integer_power(v, 2 * j);
  return sum;
}

}  // namespace quolin
