// Mode assignment of one frame of a coated particle (a core inside a concentric shell): the
// homogeneous search seeds the labels of the low orders, which see mostly the shell, and
// each seed is refined with the coated resonance positions of the resonance engine (radius,
// ratio, core and shell index fitted) and matched again to the coated lines of every order.
#pragma once

#include <string>
#include <vector>

#include "assignment/assignment_search.hpp"
#include "io/settings.hpp"

namespace quolin {

// What the coated search may assume beyond the homogeneous search's radius range, orders,
// dispersion terms, peak limit and wavelength precision: the ratio core radius / outer
// radius (ratio_min == ratio_max: a known ratio) and the indices of core and shell at the
// frame's mean wavenumber.
struct CoatedSearch {
  real_t ratio_min = 0.0;
  real_t ratio_max = 0.0;
  real_t core_index_min = 0.0;
  real_t core_index_max = 0.0;
  real_t shell_index_min = 0.0;
  real_t shell_index_max = 0.0;
};

// Why the ranges cannot be searched (empty when they can): each inside the range the fit and
// the resonance engine are verified for (model/index_range.hpp), MIN <= MAX for the ratio and
// MIN < MAX for the indices, and some core and shell index of the ranges within the largest
// contrast.
std::string coated_search_problem(const CoatedSearch& search);

// A coated particle: outer radius, ratio, and the index coefficients of shell and core,
// n(v) = m0 + m1 v^2 + ... in the wavenumber v = 1 / wavelength. The core shares the shell's
// dispersion terms (m1, m2, ...): over one frame's window the two are not told apart.
struct CoatedParticle {
  real_t radius = 0.0;
  real_t ratio = 1.0;
  std::vector<real_t> shell_index;
  std::vector<real_t> core_index;
};

// The candidates of a coated frame. In `assignment` each candidate's `particle` is the
// outer radius with the shell's index; particles[k] is the whole particle of candidate k.
struct CoatedAssignmentResult {
  AssignmentResult assignment;
  std::vector<CoatedParticle> particles;
};

// Searches the assignments of one frame of a coated particle (arguments as assign_frame's).
// The candidates are judged as the homogeneous search judges its own: the next candidate
// against the clearly-better rule, the best one's residuals against the wavelength precision
// when it is given and against what its own lines allow. Deterministic.
CoatedAssignmentResult assign_coated_frame(const std::vector<real_t>& wavelengths,
                                           const std::vector<std::optional<Polarization>>& polarizations,
                                           const AssignmentSearch& settings, const CoatedSearch& coated,
                                           const SearchProgress& progress = {});

// The fit's ratio grid around the ratios the assigned frames were found at: their median
// +- 0.03 in steps of 0.01, inside the verified ratios.
RatioGrid ratio_grid_around(const std::vector<real_t>& ratios_found);

}  // namespace quolin
