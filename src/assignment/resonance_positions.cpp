// Adapter onto the resonance engine: its solve for the modes it is verified for, and below
// them (mode numbers under 20, which only the tables of low-order corrections use) Newton's
// method on its condition from the large-order start value (beyond_verified_range.hpp).
#include "assignment/resonance_positions.hpp"

#include "resonance/asymptotic_start.hpp"
#include "resonance/beyond_verified_range.hpp"
#include "resonance/engine.hpp"
#include "resonance/verified_range.hpp"

namespace quolin {

int max_resonance_order() { return airy_zero_count; }

real_t airy_zero(int order) { return airy_zeros()[static_cast<std::size_t>(order - 1)]; }

complex_t exact_size_parameter(const Mode& mode, real_t relative_index) {
  if (!in_verified_range(mode)) return unverified_homogeneous_resonance(mode, relative_index);
  const SphereOptics sphere{1.0, relative_index, relative_index, 1.0};
  return engine::homogeneous_resonance(mode, sphere, nullptr).size_parameter;
}

}  // namespace quolin
