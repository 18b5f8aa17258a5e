// One whole run in the working folder: read the settings and the peak list, replace the
// result files' headings, fit the selected frames one after another and write each
// frame's results and status line.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "io/settings.hpp"
#include "resonance/resonance.hpp"

namespace quolin {

// The solver the program uses: the resonance engine (homogeneous or coated sphere, continued
// from the same mode's previous root).
Resonance default_resonance_solver(const Mode& mode, const SphereOptics& optics, const TrackedRoot* previous);

// Settings of parameters.in that the command line replaces for one run.
struct RunOverrides {
  std::optional<FrameSelection> frames;
  std::optional<std::string> prefix;
  // The precision of the peak list's wavelengths (their sd, in their unit): the verdict's
  // chi-square test and the deviations use it.
  std::optional<real_t> wavelength_sd;
};

// Returns the exit status of a normal run; a failure is a RunFailure.
int run(std::ostream& console, const RunOverrides& overrides = {});

}  // namespace quolin
