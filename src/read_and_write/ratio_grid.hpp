// The size of the grid of inner-to-outer radius ratios, shared by the settings check
// and the run driver so that both count the same ratios.
#pragma once

#include "working_precision.hpp"

namespace quolin {

// (r_max - r_min) / r_i rounded to the nearest integer, halfway values away from zero,
// plus 1. A double, so that settings giving a count beyond the 32-bit range or no finite
// count at all can be recognised and refused.
real_t ratio_count(real_t r_min, real_t r_max, real_t r_i);

}  // namespace quolin
