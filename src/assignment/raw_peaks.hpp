// The raw peak file of `quolin assign`: one line per observed peak, the frame number and the
// wavelength, optionally the polarization (0 TE, 1 TM; any other third value is refused).
// Lines end at LF, CR LF or CR; blank lines are skipped; values after the third are ignored.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/mode.hpp"
#include "working_precision.hpp"

namespace quolin {

struct RawPeak {
  int_t frame = 0;          // integer part of the frame number
  real_t wavelength = 0.0;  // as read
  std::optional<Polarization> polarization;
};

// Reads the file with the list-directed reader and the refusals of the peak list (a regular
// file, frame numbers from 1 in ascending order, finite positive wavelengths). A line the
// run cannot use is a RunFailure naming the file, the line and the value (exit status 2).
std::vector<RawPeak> read_raw_peaks(const std::string& file);

}  // namespace quolin
