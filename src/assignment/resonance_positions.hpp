// The one door from mode assignment to the program's homogeneous-sphere resonance solver:
// the Airy zeros of the mode orders and the exact resonance position of a mode. Everything
// else in src/assignment/ calls these, so a change of solver touches only this file pair.
#pragma once

#include "model/mode.hpp"
#include "working_precision.hpp"

namespace quolin {

// Highest mode order the solver has an Airy zero for.
int max_resonance_order();

// Magnitude of the order-th zero of the Airy function Ai (order 1 .. max_resonance_order()).
real_t airy_zero(int order);

// Complex size parameter 2 pi a / lambda of the resonance of `mode` in a homogeneous sphere
// of relative refractive index `relative_index` (> 1), from the exact resonance condition.
// Safe to call from several threads at once.
complex_t exact_size_parameter(const Mode& mode, real_t relative_index);

}  // namespace quolin
