// The large-order asymptotic expansion of the resonance of a homogeneous sphere, the start
// value of every solve, and the Airy-zero table it needs. Closed-form: no Bessel function.
#pragma once

#include <array>

#include "model/mode.hpp"
#include "working_precision.hpp"

namespace quolin {

inline constexpr int airy_zero_count = 100;
using AiryTable = std::array<real_t, airy_zero_count>;  // [l - 1] is the l-th zero of Ai(-x)

// The magnitudes of the first 100 zeros of the Airy function Ai.
const AiryTable& airy_zeros();

// The ratio TM modes carry in the boundary condition: 1 for TE, 1/m^2 for TM.
real_t polarization_factor(Polarization polarization, real_t relative_index);

// The large-order expansion of the resonance of a mode (number >= 2, order within the
// Airy table) of a sphere of relative index m > 1, without refinement.
complex_t homogeneous_start_value(const Mode& mode, real_t relative_index);

}  // namespace quolin
