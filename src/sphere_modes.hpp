// Resonances of a homogeneous sphere: the asymptotic start value of a mode and its
// Newton refinement on the exact resonance condition, and the Airy-zero table.
#pragma once

#include <array>

#include "working_precision.hpp"

namespace quolin {

inline constexpr int airy_zero_count = 100;
using AiryTable = std::array<real_t, airy_zero_count>;  // airy[l - 1] is the l-th zero of Ai(-x)

// Fills the table with the magnitudes of the first 100 zeros of the Airy function Ai.
void airyroots(AiryTable& airy);

// Complex size parameter of mode number n (>= 2) of a sphere of relative index m (> 1),
// with ar the Airy zero of the mode order and t the polarization (0 TE, otherwise TM).
complex_t mieres(int_t n, real_t ar, real_t m, int_t t);

// Newton refinement of z on the homogeneous-sphere condition; p is 1 (TE) or 1/m^2 (TM).
void newton(complex_t& z, int_t n, real_t m, real_t p);

}  // namespace quolin
