// One update step of the fit: the linear system in the outer radius and the dispersion
// coefficients built from the linearized resonances of the frame's modes, and its
// solution by Doolittle elimination.
#pragma once

#include <span>

#include "arrays.hpp"
#include "model/dispersion.hpp"
#include "model/parameter_row.hpp"
#include "working_precision.hpp"

namespace quolin {

// A mode's resonance linearized in the two indices at the current parameters:
// Re x ~ offset + d_core * n_core + d_shell * n_shell, to be matched by 2 pi a v.
struct LinearizedMode {
  real_t wavenumber = 0.0;  // the observed wavenumber v
  real_t d_core = 0.0;      // d Re x / d n_core
  real_t d_shell = 0.0;     // d Re x / d n_shell
  real_t offset = 0.0;      // Re x - d_core n_core - d_shell n_shell
};

// The system a x = d, x laid out as `layout` lays out its row: its first equation is the
// sum of the mode equations weighted by their offsets, the others by the index sensitivity
// times each component of the model's gradient at the coefficients `layout` holds (for a
// model linear in its coefficients, its basis functions; otherwise a Gauss-Newton step). a is size x size, d size long.
// An unknown no mode depends on gets the equation x = its value in `layout`.
void build_normal_equations(std::span<const LinearizedMode> modes, const ParameterRow& layout,
                            const DispersionModel& model, Matrix<real_t>& a, Vector<real_t>& d);

// Solves a x = d by Doolittle elimination without row exchanges into x (a's size long).
// a is overwritten; d is not changed.
void solve_doolittle(Matrix<real_t>& a, const Vector<real_t>& d, std::span<real_t> x);

}  // namespace quolin
