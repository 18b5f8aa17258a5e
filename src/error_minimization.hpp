// The per-frame fit: for every ratio of the grid, the outer radius and the dispersion
// coefficients of core and shell that bring the calculated resonance wavenumbers
// closest to the observed ones, by linearized least-squares updates.
#pragma once

#include <iosfwd>

#include "arrays.hpp"
#include "working_precision.hpp"

namespace quolin {

// Builds the linear system a x = d of one update step from the sensitivities p, q and
// offsets b of the frame's modes (all 1-based, cmodes long). a is k x k, d is k long.
void calc_ad(Matrix<real_t>& a, Vector<real_t>& d, int_t k, const Vector<real_t>& p,
             const Vector<real_t>& q, const Vector<real_t>& b, const Vector<real_t>& v_exp,
             int_t cmodes, int_t k_s, int_t k_c);

// Solves a x = d by Doolittle elimination without row exchanges. The solution goes to
// p[0] .. p[k-1] (a parameter row). a is overwritten; d is not changed.
void lu_decomposition(Matrix<real_t>& a, const Vector<real_t>& d, real_t* p, int_t k);

// Fits one frame over the ratio grid r(1..r_steps): fills rpar, s, v_calc and y, and
// prints one progress message per ratio on `console`.
void find_pars(Matrix<real_t>& rpar, int_t k, const Vector<real_t>& v_exp, Matrix<real_t>& v_calc,
               int_t cmodes, const Vector<real_t>& r, Vector<real_t>& s, int_t r_steps,
               real_t guess_s, real_t guess_c, int_t k_s, int_t k_c, const Matrix<int_t>& modeset,
               Matrix<real_t>& y, std::ostream& console);

}  // namespace quolin
