// The optics the resonance solver is verified for, against resonances computed
// independently from the Mie boundary conditions (tools/gen_engine_refs.py,
// tools/check_coated_scan.py): relative indices of core and shell from lowest_index to
// highest_index, a core-shell contrast of at most largest_contrast, and a coated particle's
// core-to-outer radius ratio from lowest_coated_ratio to highest_coated_ratio. The fit
// accepts these indices and no others: a fitted index outside them sets that material's
// model back to its start, and a starting index outside them is refused.
#pragma once

#include "working_precision.hpp"

namespace quolin {

inline constexpr real_t lowest_index = 1.2;
inline constexpr real_t highest_index = 2.5;
inline constexpr real_t largest_contrast = 0.5;
inline constexpr real_t lowest_coated_ratio = 0.3;
inline constexpr real_t highest_coated_ratio = 0.99;

}  // namespace quolin
