// Closed-form resonance positions of a homogeneous sphere: the large-order asymptotic
// expansion of Lam, Leung and Young (J. Opt. Soc. Am. B 9, 1585 (1992)) in powers of
// nu^(-1/3), nu = n + 1/2, to the term in nu^(-2). Used to search mode assignments before
// any exact solve.
#pragma once

#include "model/mode.hpp"
#include "working_precision.hpp"

namespace quolin {

// m x at the resonance of `mode` (relative index m > 1): the expansion's value of the
// product of the index and the size parameter, real (the position, not the width).
real_t asymptotic_index_size(const Mode& mode, real_t m);

// d(m x)/dm of the expansion at fixed mode, by a central difference.
real_t asymptotic_index_size_slope(const Mode& mode, real_t m);

// The size parameter x itself and its slope dx/dm.
inline real_t asymptotic_size_parameter(const Mode& mode, real_t m) { return asymptotic_index_size(mode, m) / m; }
real_t asymptotic_size_parameter_slope(const Mode& mode, real_t m);

}  // namespace quolin
