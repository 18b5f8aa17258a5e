// Fixed-size complex arrays indexed lo..hi, as the solvers write their Bessel
// sequences (orders n-2..n+2 as -2..2, orders n-1/2 and n+1/2 as -1..0, the
// Bessel routines' output as 1..count). The index translation lives here only.
#pragma once

#include <array>
#include <cstddef>

#include "working_precision.hpp"

namespace quolin {

template <int lo, int hi>
class BesselArray {
 public:
  static constexpr int count = hi - lo + 1;

  complex_t& operator()(int k) { return values_[static_cast<std::size_t>(k - lo)]; }
  const complex_t& operator()(int k) const { return values_[static_cast<std::size_t>(k - lo)]; }

  // The storage as the Bessel routines fill it: member lo first.
  complex_t* data() { return values_.data(); }

 private:
  std::array<complex_t, count> values_{};
};

}  // namespace quolin
