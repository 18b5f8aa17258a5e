// Newton's method on the homogeneous-sphere condition of the resonance engine, for modes
// outside its verified range. The engine's condition xi'/xi(x) - p m psi'/psi(m x) is half
// the form written with spherical Bessel and Hankel functions of orders n - 1, n, n + 1
// (DLMF 10.51.2), so the Newton steps are those of that form.
#include "resonance/beyond_verified_range.hpp"

#include <cmath>
#include <limits>

#include "resonance/asymptotic_start.hpp"
#include "resonance/engine.hpp"

namespace quolin {

namespace {

constexpr real_t step_tolerance = 1e-9;  // Newton stops at a step below this in x
constexpr int_t max_cycle = 1000;        // Newton corrections stay below this

bool finite(complex_t z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }

}  // namespace

complex_t unverified_homogeneous_resonance(const Mode& mode, real_t relative_index) {
  const real_t nan = std::numeric_limits<real_t>::quiet_NaN();
  const complex_t start = homogeneous_start_value(mode, relative_index);
  // The condition's continued fractions take ever longer as |x| grows: an iterate this far
  // from the start is not the mode's root.
  const real_t reach = 4.0 * std::abs(start) + 100.0;
  complex_t z = start;
  complex_t z_last = 0.0;
  int_t cycle = 1;
  while (std::abs(z - z_last) > step_tolerance && cycle < max_cycle) {
    if (!finite(z) || std::abs(z - start) > reach) return {nan, nan};
    z_last = z;
    const engine::ConditionValue g = engine::homogeneous_condition(mode, relative_index, z);
    z -= g.value / g.d_size;
    ++cycle;
  }
  return z;
}

}  // namespace quolin
