// The three scaling levels of the recurrences near the ends of the exponent range, and the
// small helpers that go with them.
#pragma once

#include <algorithm>
#include <cmath>

#include "internal.hpp"

namespace complexbessel::detail {

// A value on level k (1, 2, 3) is carried times css(k) and brought back by csr(k); the
// level rises by one when a result's largest part exceeds bry(k).
class ScaleLevels {
 public:
  explicit ScaleLevels(double tol)
      : css_values_{1.0 / tol, 1.0, tol},
        csr_values_{tol, 1.0, 1.0 / tol},
        bry_values_{machine_constants().ascle, 1.0 / machine_constants().ascle, machine_constants().huge} {}
  ScaleLevels(const ScaleLevels&) = delete;  // the views below point into this object
  ScaleLevels& operator=(const ScaleLevels&) = delete;

 private:
  double css_values_[3];
  double csr_values_[3];
  double bry_values_[3];

 public:
  const OneBased<const double> css{css_values_};
  const OneBased<const double> csr{csr_values_};
  const OneBased<const double> bry{bry_values_};
};

// The size the levels are tested on: max(|Re v|, |Im v|).
inline double max_part(cdouble v) { return std::max(std::abs(v.real()), std::abs(v.imag())); }

// exp(Re s) * scale * (cos Im s + i sin Im s)
inline cdouble scaled_exp(cdouble s, double scale) {
  return std::exp(s.real()) * scale * cdouble(std::cos(s.imag()), std::sin(s.imag()));
}

}  // namespace complexbessel::detail
