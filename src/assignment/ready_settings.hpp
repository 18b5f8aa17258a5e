// The parameters.in that `quolin assign` writes beside its peak list, so that `quolin` run
// in that folder fits the assigned frames without the user editing a file.
#pragma once

#include <span>
#include <string>

#include "assignment/dispersion_fit.hpp"
#include "assignment/raw_peaks.hpp"
#include "io/settings.hpp"
#include "working_precision.hpp"

namespace quolin {

// What the user chose for the fit, on the assign command line.
struct FitChoice {
  RatioGrid ratios{1.0, 1.0, 0.01};  // a single ratio 1: a homogeneous droplet
  int_t dispersion_terms = 1;        // K, as for the assignment
};

// Reads the --ratios value FIRST:LAST:STEP into `grid`; returns why it cannot be the fit's
// grid (empty when it can).
std::string parse_ratio_grid(const std::string& text, RatioGrid& grid);

// The index of the particle (its coefficients per micrometre) at the mean wavenumber of the
// frame's peaks, whose wavelengths are `micrometres` micrometres per unit.
real_t index_seen(const HomogeneousParticle& particle, std::span<const RawPeak> frame, real_t micrometres);

// The settings for fitting the peak list `peak_list_file` (OUT of assign): the peak list by
// its name within its folder, the prefix <OUT's stem>-fit, every frame, the start index
// (core and shell alike) the median of `indices_seen` rounded to 4 decimals, the chosen
// ratio grid, K dispersion terms for the core and, unless every ratio is 1 (where the
// shell has no thickness and its dispersion is not seen), for the shell. For a coated
// particle `indices_seen` are the shell's and `core_indices_seen` the core's.
Settings ready_settings(const std::string& peak_list_file, std::span<const real_t> indices_seen,
                        const FitChoice& choice, std::span<const real_t> core_indices_seen = {});

// The settings file for the peak list, to be written beside it, or why there is none.
struct ReadySettingsFile {
  std::string file;  // empty: no settings file
  std::string text;
  std::string message;  // the console line: which file is written, or why none is
};

// The settings for the peak list beside it: as parameters.in when the folder has none,
// otherwise (an existing parameters.in is never replaced) as <OUT's stem>-parameters.in,
// which assign replaces like its other outputs. `indices_seen` are the indices at the mean
// wavenumber of each frame's best assignment that went into the peak list. Assign writes
// the file in the set it replaces together with the peak list and its candidates.
ReadySettingsFile ready_settings_file(const std::string& peak_list_file, std::span<const real_t> indices_seen,
                                      const FitChoice& choice, std::span<const real_t> core_indices_seen = {});

}  // namespace quolin
