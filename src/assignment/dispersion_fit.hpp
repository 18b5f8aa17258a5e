// The fit of one candidate assignment: the radius a and the index coefficients of a
// homogeneous sphere, n(v) = m0 + m1 v^2 + ... + mK v^(2K) in the wavenumber v = 1/lambda,
// that bring the resonance positions x_mode(n(v_i)) = 2 pi a v_i closest, in least squares
// over the wavenumbers, to the observed resonances.
#pragma once

#include <vector>

#include "model/mode.hpp"
#include "working_precision.hpp"

namespace quolin {

// An observed resonance with the mode assigned to it.
struct AssignedResonance {
  real_t wavenumber = 0.0;  // 1 / wavelength
  Mode mode;
};

// A homogeneous sphere: outer radius and index coefficients, constant term first.
struct HomogeneousParticle {
  real_t radius = 0.0;
  std::vector<real_t> index;  // m0, m1, ..., mK

  real_t index_at(real_t wavenumber) const;
};

struct HomogeneousFit {
  HomogeneousParticle particle;
  bool converged = false;                // finite, the last step negligible
  real_t sum_squares_wavenumber = 0.0;   // S = sum (v_obs - v_calc)^2
  real_t rms_residual_wavelength = 0.0;  // sqrt(mean (lambda_obs - lambda_calc)^2)
  std::vector<real_t> calculated_wavenumbers;
};

// Calculated wavenumbers of the modes of `particle` at the observed wavenumbers, from the
// closed-form expansion (exact == false) or the exact solver.
std::vector<real_t> calculated_wavenumbers(const std::vector<AssignedResonance>& resonances,
                                           const HomogeneousParticle& particle, bool exact);

// Gauss-Newton fit from `start` (its index has the K + 1 coefficients to fit). The exact
// positions enter as corrections to the closed-form ones, refreshed until they settle, so
// each exact solve serves a whole inner fit. Needs at least K + 2 resonances.
HomogeneousFit fit_homogeneous(const std::vector<AssignedResonance>& resonances, const HomogeneousParticle& start);

}  // namespace quolin
