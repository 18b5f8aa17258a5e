// Adapter onto the homogeneous-sphere solver of src/sphere_modes: its start value from the
// large-order expansion followed by Newton's method on the exact condition.
#include "assignment/resonance_positions.hpp"

#include "sphere_modes.hpp"

namespace quolin {
namespace {

const AiryTable& airy_table() {
  static const AiryTable table = [] {
    AiryTable t{};
    airyroots(t);
    return t;
  }();
  return table;
}

}  // namespace

int max_resonance_order() { return airy_zero_count; }

real_t airy_zero(int order) { return airy_table()[static_cast<std::size_t>(order - 1)]; }

complex_t exact_size_parameter(const Mode& mode, real_t relative_index) {
  return mieres(mode.number, airy_zero(mode.order), relative_index,
                mode.polarization == Polarization::te ? 0 : 1);
}

}  // namespace quolin
