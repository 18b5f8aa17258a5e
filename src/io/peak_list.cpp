// Reading the peak list. Lines the fit cannot use are refused with the line and the value
// named.
#include "io/peak_list.hpp"

#include <algorithm>
#include <cmath>

#include "io/refusal.hpp"
#include "resonance/verified_range.hpp"
#include "textio/textio.hpp"

namespace quolin {
namespace {

// The wavelength is tested before the mode, so a line with both wrong is refused for its
// wavelength. An empty string from unverified_mode_problem means the mode is accepted.
void check_resonance(const std::string& file, std::int64_t line, real_t wavelength, const Mode& mode) {
  check_wavelength(file, line, wavelength);
  const std::string problem = unverified_mode_problem(mode);
  if (!problem.empty()) refuse(file, line, problem);
}

}  // namespace

// Turns the frame column, read as a real, into a frame number. Equal and skipped numbers pass, so
// a frame may have several lines or none. PeakList depends on the order kept here: it takes the
// last line's frame as the highest and a frame's peaks as neighbours.
int_t frame_of_line(const std::string& file, std::int64_t line, real_t frame_number, int_t previous_frame) {
  // The range is tested before the cast below, because converting a real that does not fit the
  // integer type is undefined. The truncated value is compared, so 2147483647.5 still passes as
  // 2147483647.
  if (!std::isfinite(frame_number) || std::trunc(frame_number) > static_cast<real_t>(INT32_MAX))
    refuse(file, line,
           "frame number " + value_text(frame_number) +
               " is out of range; frame numbers are whole numbers from 1 to 2147483647");
  // Truncation goes towards zero: 0.9 becomes 0 and is refused, while 1.9 is frame 1.
  if (std::trunc(frame_number) < 1.0)
    refuse(file, line, "frame number " + value_text(frame_number) + " is below 1; frames are numbered from 1");
  const auto frame = static_cast<int_t>(frame_number);
  if (frame < previous_frame)
    refuse(file, line,
           "frame number " + value_text(frame_number) + " follows frame " + std::to_string(previous_frame) +
               "; the lines must be sorted by frame number, lowest first");
  return frame;
}

// The tests run from the plain limits to the relation between order and number, and the first that
// fails supplies the text, so a mode with several problems reports one.
std::string unverified_mode_problem(const Mode& mode) {
  if (mode.number < min_verified_mode_number)
    return "mode number " + std::to_string(mode.number) + " is below " + std::to_string(min_verified_mode_number) +
           ", the smallest the resonance solver is verified for";
  if (mode.number > max_verified_mode_number)
    return "mode number " + std::to_string(mode.number) + " is beyond " + std::to_string(max_verified_mode_number) +
           ", the largest the resonance solver is verified for";
  if (mode.order < 1 || mode.order > max_verified_mode_order)
    return "mode order " + std::to_string(mode.order) + " is outside 1 to " + std::to_string(max_verified_mode_order) +
           ", the orders the resonance solver is verified for";
  if (!in_verified_range(mode))
    return "mode order " + std::to_string(mode.order) + " is not small against mode number " +
           std::to_string(mode.number) +
           "; the resonance solver is verified for orders up to a quarter of the mode number";
  return "";
}

void check_wavelength(const std::string& file, std::int64_t line, real_t wavelength) {
  // A subnormal wavelength is positive and finite, but its wavenumber is not.
  if (!(std::isfinite(wavelength) && wavelength > 0.0 && std::isfinite(1.0 / wavelength)))
    refuse(file, line,
           "wavelength " + value_text(wavelength) + " is not a finite positive number with a finite wavenumber");
}

// frame_of_peak runs parallel to peaks and must be sorted, with values from 1. Counts are gathered
// first and then summed into start positions: frames 1, 1, 3 give counts 2, 0, 1 and starts 0, 2,
// 2.
PeakList::PeakList(std::vector<Peak> peaks, std::span<const int_t> frame_of_peak) : peaks_(std::move(peaks)) {
  // back() must not be called on an empty span, hence the separate case, which leaves a list
  // without frames.
  frames_.resize(frame_of_peak.empty() ? 0 : static_cast<std::size_t>(frame_of_peak.back()));
  for (const int_t f : frame_of_peak) ++frames_[static_cast<std::size_t>(f - 1)].count;
  std::int64_t position = 0;
  for (FrameLines& lines : frames_) {
    lines.first = position;
    position += lines.count;
    largest_frame_ = std::max(largest_frame_, static_cast<std::size_t>(lines.count));
  }
}

// f must lie in 1 .. last_frame(); it is not checked here. The span points into peaks_, so it must
// not outlive the list.
std::span<const Peak> PeakList::frame(int_t f) const {
  const FrameLines& lines = frames_[static_cast<std::size_t>(f - 1)];
  return std::span(peaks_).subspan(static_cast<std::size_t>(lines.first), static_cast<std::size_t>(lines.count));
}

PeakList read_peak_list(const std::string& file) {
  // Counting pass: one single-character read per non-blank line.
  std::int64_t n = 0;
  {
    textio::ListReader in(file);
    std::string first;
    while (in.read_or_end({textio::TextTarget{&first, 1}})) ++n;
  }
  if (n == 0)
    refuse(file,
           "the peak list holds no data line; each line needs a frame number, a wavelength, "
           "a mode number, a mode order and a polarization");

  // Reading pass, with every array allocated once at its exact size.
  std::vector<Peak> peaks(static_cast<std::size_t>(n));
  // Holds the frame of each peak by the same index, just long enough for the PeakList constructor
  // to count them.
  std::vector<int_t> frames(static_cast<std::size_t>(n));
  {
    textio::ListReader in(file);
    // Starts at the lowest frame number allowed, so the first line cannot be refused as out of
    // order.
    int_t previous_frame = 1;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
      real_t frame_number = 0.0, wavelength = 0.0;
      int_t polarization = 0;
      Mode& mode = peaks[i].mode;
      in.read({&frame_number, &wavelength, &mode.number, &mode.order, &polarization});
      const std::int64_t line = in.statement_line();
      frames[i] = frame_of_line(file, line, frame_number, previous_frame);
      // The polarization is set before check_resonance so that the checks get a complete mode.
      mode.polarization = polarization_of_column(polarization);
      check_resonance(file, line, wavelength, mode);
      // Follows check_resonance, which has refused wavelengths whose reciprocal is not finite. A
      // wavelength of 0.5 gives the wavenumber 2.
      peaks[i].wavenumber = 1.0 / wavelength;
      previous_frame = frames[i];
    }
  }
  return PeakList(std::move(peaks), frames);
}

}  // namespace quolin
