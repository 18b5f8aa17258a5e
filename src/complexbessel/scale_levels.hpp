// The three scaling levels of the recurrences near the ends of the exponent range.
#pragma once

#include "internal.hpp"

namespace complexbessel::detail {

// A value on level k (1, 2, 3) is carried times css(k) and brought back by csr(k); the
// level rises by one when a result's largest part exceeds bry(k).
class ScaleLevels {
 public:
  explicit ScaleLevels(const MachineConstants& mc)
      : css_values_{1.0 / mc.tol, 1.0, mc.tol},
        csr_values_{mc.tol, 1.0, 1.0 / mc.tol},
        bry_values_{mc.ascle, 1.0 / mc.ascle, mc.huge} {}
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

// The levels for the machine's precision, built once.
inline const ScaleLevels& scale_levels() {
  static const ScaleLevels levels(machine_constants());
  return levels;
}

}  // namespace complexbessel::detail
