// The number kinds shared by every module of the program: 64-bit IEEE reals,
// 32-bit signed integers and complex numbers made of two reals.
#pragma once

#include <complex>
#include <cstdint>
#include <limits>

namespace quolin {

using real_t = double;
using int_t = std::int32_t;
using complex_t = std::complex<double>;

// 2*pi as the fit and the result files use it.
inline constexpr real_t two_pi = 6.283185307179586;

// Largest finite double: the fit error of a ratio before any error is known.
inline constexpr real_t largest_real = std::numeric_limits<real_t>::max();

}  // namespace quolin
