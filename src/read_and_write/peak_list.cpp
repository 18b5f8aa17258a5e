// The peak list: one line per observed resonance (frame number, wavelength, mode number,
// mode order, polarization), read into the observed-mode table. Lines the fit cannot
// use are refused with the line and the value named.
#include <cmath>

#include "read_and_write.hpp"
#include "read_and_write/refusal.hpp"
#include "textio/textio.hpp"

namespace quolin {
namespace {

constexpr int_t min_mode_number = 2;
constexpr int_t min_mode_order = 1;
constexpr int_t max_mode_order = 100;

// The frame of a line: the integer part of its frame number, which must be 1 or more
// and no less than the frame of the line before.
int_t frame_of_line(const std::string& file, std::int64_t line, real_t frame_number, int_t previous_frame) {
  if (!std::isfinite(frame_number) || std::trunc(frame_number) > static_cast<real_t>(INT32_MAX))
    refuse(file, line, "frame number " + value_text(frame_number) +
                           " is out of range; frame numbers are whole numbers from 1 to 2147483647");
  if (std::trunc(frame_number) < 1.0)
    refuse(file, line, "frame number " + value_text(frame_number) + " is below 1; frames are numbered from 1");
  const auto frame = static_cast<int_t>(frame_number);
  if (frame < previous_frame)
    refuse(file, line, "frame number " + value_text(frame_number) + " follows frame " +
                           std::to_string(previous_frame) +
                           "; the lines must be sorted by frame number, lowest first");
  return frame;
}

void check_resonance(const std::string& file, std::int64_t line, real_t wavelength, int_t mode_number,
                     int_t mode_order) {
  if (!(std::isfinite(wavelength) && wavelength > 0.0))
    refuse(file, line, "wavelength " + value_text(wavelength) + " is not a finite positive number");
  if (mode_number < min_mode_number)
    refuse(file, line, "mode number " + std::to_string(mode_number) + " is below 2; mode numbers start at 2");
  if (mode_order < min_mode_order || mode_order > max_mode_order)
    refuse(file, line, "mode order " + std::to_string(mode_order) + " is outside 1 to 100");
}

}  // namespace

void formatinput(const std::string& peaklistname, Vector<real_t>& obsmodes, Matrix<int_t>& nmodes,
                 int_t& nframes, Matrix<int_t>& known) {
  const std::string file = trimmed_right(peaklistname);

  // Counting pass: one single-character read per non-blank line.
  std::int64_t n = 0;
  {
    textio::ListReader in(file);
    std::string first(1, ' ');
    while (in.read_or_end({textio::TextTarget{&first, 1}})) ++n;
  }
  if (n == 0)
    refuse(file, "the peak list holds no data line; each line needs a frame number, a wavelength, "
                 "a mode number, a mode order and a polarization");

  // Reading pass, with every array allocated once at its exact size.
  Vector<int_t> frames(n);
  known = Matrix<int_t>(n, 3);
  obsmodes = Vector<real_t>(n);
  {
    textio::ListReader in(file);
    int_t previous_frame = 1;
    for (std::int64_t i = 1; i <= n; ++i) {
      real_t frame_number = 0.0, wavelength = 0.0;
      in.read({&frame_number, &wavelength, &known(i, 1), &known(i, 2), &known(i, 3)});
      const std::int64_t line = in.statement_line();
      frames(i) = frame_of_line(file, line, frame_number, previous_frame);
      check_resonance(file, line, wavelength, known(i, 1), known(i, 2));
      obsmodes(i) = 1.0 / wavelength;
      previous_frame = frames(i);
    }
  }

  nframes = frames(n);
  nmodes = Matrix<int_t>(2, nframes);
  for (std::int64_t i = 1; i <= n; ++i) nmodes(1, frames(i)) += 1;
  int_t position = 1;
  for (int_t f = 1; f <= nframes; ++f) {
    nmodes(2, f) = nmodes(1, f) == 0 ? -1 : position;
    position += nmodes(1, f);
  }
}

}  // namespace quolin
