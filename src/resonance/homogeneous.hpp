// Resonances of a homogeneous sphere on the Bessel library: Newton refinement of the
// asymptotic start value on the exact resonance condition. A reference for the tests and
// benchmarks; the program solves with the resonance engine.
#pragma once

#include "model/mode.hpp"
#include "resonance/asymptotic_start.hpp"
#include "working_precision.hpp"

namespace quolin {

// Newton refinement of x on the homogeneous-sphere condition; p is polarization_factor.
void refine_homogeneous_resonance(complex_t& x, int_t mode_number, real_t relative_index, real_t p);

// The resonance of the mode: the start value, refined.
complex_t homogeneous_resonance(const Mode& mode, real_t relative_index);

}  // namespace quolin
