// The peak list: one line per observed resonance (frame number, wavelength, mode number,
// mode order, polarization), held as the peaks of each frame in the order of the file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/mode.hpp"
#include "model/peak.hpp"
#include "working_precision.hpp"

namespace quolin {

class PeakList {
 public:
  PeakList() = default;
  PeakList(std::vector<Peak> peaks, std::span<const int_t> frame_of_peak);

  // The highest frame number of the list; frames 1 .. last_frame() can be asked for.
  int_t last_frame() const { return static_cast<int_t>(frames_.size()); }
  // The peaks of frame f, in the order of the file (empty for a frame with no line).
  std::span<const Peak> frame(int_t f) const;
  // The most peaks any frame has.
  std::size_t largest_frame() const { return largest_frame_; }

 private:
  struct FrameLines {
    std::int64_t first = 0;
    int_t count = 0;
  };
  std::vector<Peak> peaks_;
  std::vector<FrameLines> frames_;  // frames_[f - 1]
  std::size_t largest_frame_ = 0;
};

// Reads and checks the peak list. Lines the fit cannot use are a RunFailure that names
// the line and the value (exit status 2).
PeakList read_peak_list(const std::string& file);

// The checks of a peak-list line that raw peak files share, each refusing (exit status 2)
// with the file, the line and the value named. The frame of a line is the integer part of
// its frame number, which must be 1 or more and no less than the frame of the line before.
int_t frame_of_line(const std::string& file, std::int64_t line, real_t frame_number, int_t previous_frame);
// Why the resonance solver cannot take `mode` (empty when it can), as the refusal says it.
std::string unverified_mode_problem(const Mode& mode);
// A wavelength must be finite and positive with a finite wavenumber.
void check_wavelength(const std::string& file, std::int64_t line, real_t wavelength);

}  // namespace quolin
