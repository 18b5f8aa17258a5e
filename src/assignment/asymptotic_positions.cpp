// The expansion of Lam, Leung and Young (J. Opt. Soc. Am. B 9, 1585 (1992)) is the start
// value of the homogeneous solver; here its product with the index, and slopes in m.
#include "assignment/asymptotic_positions.hpp"

#include "resonance/asymptotic_start.hpp"

namespace quolin {
namespace {

constexpr real_t slope_step = 1e-6;  // central-difference step in m

}  // namespace

real_t asymptotic_index_size(const Mode& mode, real_t m) { return m * homogeneous_start_value(mode, m).real(); }

real_t asymptotic_index_size_slope(const Mode& mode, real_t m) {
  return (asymptotic_index_size(mode, m + slope_step) - asymptotic_index_size(mode, m - slope_step)) /
         (2.0 * slope_step);
}

real_t asymptotic_size_parameter_slope(const Mode& mode, real_t m) {
  return (asymptotic_size_parameter(mode, m + slope_step) - asymptotic_size_parameter(mode, m - slope_step)) /
         (2.0 * slope_step);
}

}  // namespace quolin
