// The per-frame fit: for every ratio of the grid, the outer radius and the dispersion
// coefficients of core and shell that bring the calculated resonance wavenumbers
// closest to the observed ones, by linearized least-squares updates.
#pragma once

#include <functional>
#include <iosfwd>

#include "arrays.hpp"
#include "shell_modes.hpp"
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

// A resonance solver with the arguments of shres: v1, p1 and q1 out; the mode n, l, ptype,
// the ratio f0 and the indices m1, m2, m3 in. It must be safe to call from several threads.
using ResonanceSolver = std::function<void(complex_t& v1, complex_t& p1, complex_t& q1, int_t n,
                                           int_t l, int_t ptype, real_t f0, real_t m1, real_t m2,
                                           real_t m3)>;

// Fits one frame over the ratio grid r(1..r_steps): fills rpar, s, v_calc and y, and
// prints one progress message per ratio on `console`, in grid order. The resonances come
// from `solver`. The ratios, and the modes within each pass, are shared among the OpenMP
// threads; the results and the messages do not depend on their number.
void find_pars(Matrix<real_t>& rpar, int_t k, const Vector<real_t>& v_exp, Matrix<real_t>& v_calc,
               int_t cmodes, const Vector<real_t>& r, Vector<real_t>& s, int_t r_steps,
               real_t guess_s, real_t guess_c, int_t k_s, int_t k_c, const Matrix<int_t>& modeset,
               Matrix<real_t>& y, std::ostream& console, const ResonanceSolver& solver = shres);

}  // namespace quolin
