// Mode assignment of one frame: from the observed resonance wavelengths (and, where known,
// polarizations) to the mode number, order and polarization of each, for a homogeneous
// sphere of unknown radius and dispersive index.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "assignment/dispersion_fit.hpp"
#include "model/mode.hpp"
#include "working_precision.hpp"

namespace quolin {

// What the search may assume. Lengths are in the unit of the wavelengths (the defaults
// suppose micrometres).
struct AssignmentSearch {
  real_t radius_min = 1.0;
  real_t radius_max = 50.0;
  real_t index_min = 1.30;  // index at the frame's mean wavenumber
  real_t index_max = 1.70;
  int_t max_order = 3;         // mode orders 1 .. max_order
  int_t dispersion_terms = 1;  // K: n(v) = m0 + m1 v^2 + ... + mK v^(2K)
  int_t candidates_kept = 5;   // candidates reported per frame
};

// One assignment of a frame with its fit.
struct AssignmentCandidate {
  std::vector<std::optional<Mode>> modes;  // per peak, in input order; none: matches no mode
  HomogeneousParticle particle;
  real_t sum_squares_wavenumber = 0.0;   // S over the matched peaks
  real_t fit_error = 0.0;                // S plus the match tolerance squared per unmatched peak
  real_t rms_residual_wavelength = 0.0;  // over the matched peaks
  int_t matched = 0;
};

struct AssignmentResult {
  // Acceptable candidates, distinct in the set of modes they use, best (smallest fit
  // error) first; empty when the frame has none, and then `problem` says why.
  std::vector<AssignmentCandidate> candidates;
  bool ambiguous = false;  // the best is not clearly better than the second
  std::string problem;
};

// Searches the assignments of one frame. polarizations[i] is the known polarization of peak
// i or none (the vector may be empty: none known). Deterministic: the same input gives the
// same result on any thread.
AssignmentResult assign_frame(const std::vector<real_t>& wavelengths,
                              const std::vector<std::optional<Polarization>>& polarizations,
                              const AssignmentSearch& settings);

// The compact text of an assignment: one token per peak in input order, separated by
// blanks: mode number, "TE" or "TM", mode order (e.g. "56TE1"), or "-" for no mode.
std::string assignment_text(const std::vector<std::optional<Mode>>& modes);

}  // namespace quolin
