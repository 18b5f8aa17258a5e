// Small helpers shared by the large-order I and K sequences.
#pragma once

#include <algorithm>
#include <cmath>

#include "internal.hpp"

namespace complexbessel::detail {

// The size the scaling levels are tested on: max(|Re v|, |Im v|).
inline double max_part(cdouble v) { return std::max(std::abs(v.real()), std::abs(v.imag())); }

// exp(Re s) * scale * (cos Im s + i sin Im s)
inline cdouble scaled_exp(cdouble s, double scale) {
  return std::exp(s.real()) * scale * cdouble(std::cos(s.imag()), std::sin(s.imag()));
}

}  // namespace complexbessel::detail
