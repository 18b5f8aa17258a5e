// v^n for n >= 0 by square-and-multiply; v^0 is exactly 1.
#pragma once

#include "working_precision.hpp"

namespace quolin {

inline real_t integer_power(real_t v, int_t n) {
  real_t result = 1.0;
  real_t square = v;
  for (unsigned int u = static_cast<unsigned int>(n); u != 0;) {
    if (u & 1u) result *= square;
    u >>= 1;
    if (u != 0) square *= square;
  }
  return result;
}

}  // namespace quolin
