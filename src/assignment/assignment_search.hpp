// Mode assignment of one frame: from the observed resonance wavelengths (and, where known,
// polarizations) to the mode number, order and polarization of each, for a homogeneous
// sphere of unknown radius and dispersive index.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assignment/dispersion_fit.hpp"
#include "model/mode.hpp"
#include "working_precision.hpp"

namespace quolin {

// What the search may assume. Lengths share one unit (wavelengths, radii and the wavelength
// precision alike; the assign command works in micrometres). The tables' limits depend on
// radius over wavelength only.
struct AssignmentSearch {
  real_t radius_min = 1.0;
  real_t radius_max = 50.0;
  real_t index_min = 1.30;  // index at the frame's mean wavenumber
  real_t index_max = 1.70;
  int_t max_order = 3;         // mode orders 1 .. max_order
  int_t dispersion_terms = 1;  // K: n(v) = m0 + m1 v^2 + ... + mK v^(2K)
  int_t candidates_kept = 5;   // candidates reported per frame
  int_t max_peaks = 1000;      // peaks of one frame the search takes
  real_t wavelength_sd = 0.0;  // standard deviation of a wavelength; 0: not known
};

// The limits of the option values: orders, dispersion terms, the index range (above the
// lowest index the fit accepts) and the peaks of a frame.
inline constexpr int_t max_search_order = 10;
inline constexpr int_t max_search_dispersion_terms = 5;
inline constexpr int_t max_search_peaks = 100000;
// Highest mode number the search tables hold.
inline constexpr int_t max_table_mode_number = 4096;
// Share of the radius range added below and above it: a candidate there is kept and flagged.
inline constexpr real_t radius_edge_margin = 0.02;

// Why the settings cannot be searched (empty when they can): a value outside its limits,
// or a radius range whose modes at the shortest wavelength lie beyond the tables.
std::string search_settings_problem(const AssignmentSearch& settings, real_t shortest_wavelength);

// Told how far a frame's search has come (share of its work limit used, 0 to 1); returns
// false to stop the search, which then gives the frame up as interrupted.
using SearchProgress = std::function<bool(double share_of_work_limit)>;

// One assignment of a frame with its fit.
struct AssignmentCandidate {
  std::vector<std::optional<Mode>> modes;  // per peak, in input order; none: matches no mode
  HomogeneousParticle particle;
  real_t sum_squares_wavenumber = 0.0;       // S over the matched peaks
  real_t fit_error = 0.0;                    // S plus the match tolerance squared per unmatched peak
  real_t rms_residual_wavelength = 0.0;      // over the matched peaks
  real_t largest_residual_wavelength = 0.0;  // the largest in magnitude
  int_t matched = 0;
  bool radius_outside_range = false;  // within the margin searched beyond the range
};

struct AssignmentResult {
  // Acceptable candidates, distinct in the set of modes they use, best (smallest fit
  // error) first; empty when the frame has none, and then `problem` says why.
  std::vector<AssignmentCandidate> candidates;
  // The best is not to be trusted: another fits almost as well, or its residuals are more
  // than the wavelength precision or its own lines allow; `doubt` says which.
  bool ambiguous = false;
  std::string doubt;
  // Candidates whose residuals the wavelength precision allows (when it is given).
  int_t candidates_within_precision = 0;
  std::string problem;
};

// Searches the assignments of one frame. polarizations[i] is the known polarization of peak
// i or none (the vector may be empty: none known). Deterministic: the same input gives the
// same result on any thread. The work of the search is bounded: a frame that reaches the
// limit is given up with the reason in `problem`. `progress`, when given, is told the share
// of the limit used as the search goes.
AssignmentResult assign_frame(const std::vector<real_t>& wavelengths,
                              const std::vector<std::optional<Polarization>>& polarizations,
                              const AssignmentSearch& settings, const SearchProgress& progress = {});

// The verdict on a search's best candidate (result.candidates[0], of a fit of `parameters`
// unknowns): ambiguous, with the reason in `doubt`, when the next fits almost as well, when
// its residuals are more than its own lines allow, or, with the wavelength precision known
// (wavelength_sd > 0), when they are more than the precision allows or another candidate's
// residuals are within it too (the lines are then too few to pin the modes).
void judge_best(AssignmentResult& result, real_t wavelength_sd, int parameters, real_t v_mean);

// The compact text of an assignment: one token per peak in input order, separated by
// blanks: mode number, "TE" or "TM", mode order (e.g. "56TE1"), or "-" for no mode.
std::string assignment_text(const std::vector<std::optional<Mode>>& modes);

}  // namespace quolin
