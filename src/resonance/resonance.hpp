// What a resonance solve takes and gives: the sphere's optics at the mode's wavenumber,
// the complex size parameter of the resonance with its index derivatives, and the
// signature every resonance solver has.
#pragma once

#include <functional>

#include "model/mode.hpp"
#include "working_precision.hpp"

namespace quolin {

// A core inside a concentric shell, at the wavenumber of one mode: ratio = core radius /
// outer radius in (0, 1]; absolute refractive indices of core, shell and the medium around
// the sphere. A homogeneous sphere is core_index == shell_index (or ratio 1).
struct SphereOptics {
  real_t ratio = 1.0;
  real_t core_index = 1.0;
  real_t shell_index = 1.0;
  real_t medium_index = 1.0;
};

enum class SolveStatus {
  converged,      // the root of the requested mode
  not_converged,  // the root-finder or the continuation did not settle
  wrong_mode,     // the root found belongs to another mode
  outside_range,  // the mode or the optics lie outside what the solver handles
};

// A resonance: the complex size parameter x = 2 pi a n_medium / lambda (a the outer
// radius) at which the mode's condition vanishes, with Re x the position and -2 Im x the
// full width in x (Im x < 0 for a decaying mode), and the derivatives of x by the relative
// core index core_index / medium_index and the relative shell index.
struct Resonance {
  complex_t size_parameter;
  complex_t d_core_index;
  complex_t d_shell_index;
  SolveStatus status = SolveStatus::converged;
};

// A solved resonance with the optics it was solved for: the start of the next solve of
// the same mode at nearby optics.
struct TrackedRoot {
  SphereOptics optics;
  Resonance resonance;
};

// A resonance solver: the mode, the optics and, when there is one, the same mode's root
// at nearby optics. It must be safe to call from several threads at once.
using ResonanceSolver = std::function<Resonance(const Mode&, const SphereOptics&, const TrackedRoot* previous)>;

}  // namespace quolin
