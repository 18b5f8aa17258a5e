// The refractive indices the fit accepts: a fitted index outside this range sets that
// material's model back to its start, and a starting index outside it is refused.
#pragma once

#include "working_precision.hpp"

namespace quolin {

inline constexpr real_t lowest_index = 1.25;
inline constexpr real_t highest_index = 10.0;

}  // namespace quolin
