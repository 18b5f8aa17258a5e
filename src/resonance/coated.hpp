// Resonances of a core-shell sphere: the coated-sphere resonance equation with its
// closed-form derivatives, the index sensitivities, and the continuation in the shell
// index from the homogeneous sphere of core material.
#pragma once

#include "model/mode.hpp"
#include "resonance/resonance.hpp"
#include "working_precision.hpp"

namespace quolin {

// Which index derivatives a Newton step of the coated-sphere equation also gives.
enum class IndexDerivatives { none, shell_only, core_and_shell };

// One Newton step of the coated-sphere condition g(x) = 0 at the trial size parameter x:
// the correction g/g' and, as asked, the index derivatives -dg/dm / g' of the root.
struct CoatedStep {
  complex_t correction;
  complex_t d_core_index;
  complex_t d_shell_index;
};
CoatedStep coated_newton_step(Polarization polarization, int_t mode_number, complex_t x, const SphereOptics& optics,
                              IndexDerivatives derivatives);

// The index derivatives alone at x.
CoatedStep coated_index_derivatives(Polarization polarization, int_t mode_number, complex_t x,
                                    const SphereOptics& optics);

// Newton solve of the coated-sphere condition from the start x; the root with the index
// derivatives as asked.
CoatedStep solve_coated_condition(Polarization polarization, int_t mode_number, complex_t& x,
                                  const SphereOptics& optics, IndexDerivatives derivatives);

// Number of full shell-index steps of 0.01 from the core index to the shell index,
// |trunc((shell - core) / (0.01 medium))|.
int_t continuation_steps(const SphereOptics& optics);

// The resonance of the mode of the core-shell sphere, followed from the homogeneous sphere
// of core material by stepping the shell index. The previous root is not used.
Resonance coated_resonance(const Mode& mode, const SphereOptics& optics, const TrackedRoot* previous);

// Re-walk of the shell-index interval shell - step .. shell in ten sub-steps, from the
// accepted resonance x0 with shell-index derivative q0; returns the resonance at shell.
complex_t rewalk_index_interval(Polarization polarization, int_t mode_number, complex_t x0, complex_t q0,
                                const SphereOptics& optics, real_t step);

}  // namespace quolin
