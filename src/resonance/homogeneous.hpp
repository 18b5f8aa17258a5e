// Resonances of a homogeneous sphere: the asymptotic start value of a mode and its Newton
// refinement on the exact resonance condition, and the Airy-zero table.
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

// Newton refinement of x on the homogeneous-sphere condition; p is polarization_factor.
void refine_homogeneous_resonance(complex_t& x, int_t mode_number, real_t relative_index, real_t p);

// The resonance of the mode: the start value, refined.
complex_t homogeneous_resonance(const Mode& mode, real_t relative_index);

}  // namespace quolin
