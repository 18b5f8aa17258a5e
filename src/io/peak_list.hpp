// The peak list: one line per observed resonance (frame number, wavelength, mode number,
// mode order, polarization), held as the peaks of each frame in the order of the file.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "model/mode.hpp"
#include "model/peak.hpp"
#include "working_precision.hpp"

namespace quolin {

// What a run reports once about its peak list, on the console and in the run record
// under `key`.
struct PeakListNote {
  std::string key;
  std::string text;
};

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

  // Why frame f cannot be fitted as it stands: the mode it holds twice, on which lines
  // (empty when it holds each mode once).
  std::string duplicate_mode(int_t f) const;
  // The notes on the list: polarization codes other than 0 and 1, and frames that hold a
  // mode twice (none for a list without either).
  const std::vector<PeakListNote>& notes() const { return notes_; }
  // The unit of the wavelengths as their size shows it: "nm" for a median wavelength from
  // 100 to 100000, "um" from 0.1 to 100, "unknown" otherwise; the radii come out in it.
  const std::string& wavelength_unit() const { return wavelength_unit_; }
  // The run record's line on it: the unit, then how it was found.
  std::string wavelength_unit_note() const;

 private:
  friend PeakList read_peak_list(const std::string& file);
  struct FrameLines {
    std::int64_t first = 0;
    int_t count = 0;
  };
  std::vector<Peak> peaks_;
  std::vector<FrameLines> frames_;  // frames_[f - 1]
  std::size_t largest_frame_ = 0;
  std::map<int_t, std::string> duplicates_;  // frame: its duplicate_mode() text
  std::vector<PeakListNote> notes_;
  std::string wavelength_unit_;
  real_t median_wavelength_ = 0.0;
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
