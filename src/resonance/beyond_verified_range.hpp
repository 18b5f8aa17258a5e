// The resonance of a homogeneous sphere for a mode outside the verified range, which the
// engine's solves refuse: only the tables of low-order corrections of mode assignment need
// such modes (mode numbers below 20, or orders above a quarter of the mode number).
#pragma once

#include "model/mode.hpp"
#include "working_precision.hpp"

namespace quolin {

// Newton's method on the engine's homogeneous condition from the large-order start value,
// stopped when a step is below 1e-9, without the engine's zero-count check of the mode
// order: the result may be a root of another mode, or NaN where the iterate is not finite
// or runs away (beyond 4 |start| + 100 from the start). Its callers drop values that are not
// the mode's.
complex_t unverified_homogeneous_resonance(const Mode& mode, real_t relative_index);

}  // namespace quolin
