// Adapter onto the homogeneous-sphere solver of src/resonance/homogeneous: its start value
// from the large-order expansion followed by Newton's method on the exact condition.
#include "assignment/resonance_positions.hpp"

#include "resonance/homogeneous.hpp"

namespace quolin {

int max_resonance_order() { return airy_zero_count; }

real_t airy_zero(int order) { return airy_zeros()[static_cast<std::size_t>(order - 1)]; }

complex_t exact_size_parameter(const Mode& mode, real_t relative_index) {
  return homogeneous_resonance(mode, relative_index);
}

}  // namespace quolin
