// One observed resonance of a frame: its wavenumber and the mode assigned to it. The peak
// list reads them; the fit, the verdict and the assignment check work on them.
#pragma once

#include "model/mode.hpp"
#include "working_precision.hpp"

namespace quolin {

// One observed resonance: its wavenumber 1 / wavelength and the mode assigned to it.
struct Peak {
  real_t wavenumber = 0.0;
  Mode mode;
};

}  // namespace quolin
