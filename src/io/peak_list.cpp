// Reading the peak list. Lines the fit cannot use are refused with the line and the value
// named.
#include "io/peak_list.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <tuple>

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

const char* polarization_text(Polarization polarization) { return polarization == Polarization::te ? "TE" : "TM"; }

std::string count_of(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Lines whose polarization code is neither 0 nor 1: how many, the first, and the first few
// codes among them.
struct UnusualCodes {
  std::int64_t count = 0;
  std::int64_t first_line = 0;
  std::vector<int_t> codes;
  bool more_codes = false;  // codes beyond those kept

  void add(int_t code, std::int64_t line) {
    if (code == 0 || code == 1) return;
    if (count++ == 0) first_line = line;
    if (std::find(codes.begin(), codes.end(), code) != codes.end()) return;
    if (codes.size() < 3)
      codes.push_back(code);
    else
      more_codes = true;
  }
};

// The median of the wavelengths as read (the upper middle one of an even count).
real_t median_wavelength(std::vector<real_t> wavelengths) {
  const auto middle = wavelengths.begin() + static_cast<std::ptrdiff_t>(wavelengths.size() / 2);
  std::nth_element(wavelengths.begin(), middle, wavelengths.end());
  return *middle;
}

// Visible and near-infrared light is hundreds of nm, or tenths of a um.
std::string unit_of(real_t median) {
  if (median >= 100.0 && median < 1e5) return "nm";
  if (median >= 0.1 && median < 100.0) return "um";
  return "unknown";
}

// The first mode the frame's peaks (positions first .. first + count - 1) hold twice, with
// the file lines and wavelengths of both, or an empty text.
std::string first_duplicate(const std::vector<Peak>& peaks, std::span<const std::int64_t> lines,
                            std::span<const real_t> wavelengths, std::size_t first, std::size_t count,
                            const std::string& unit) {
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = first + i;
  const auto key = [&](std::size_t i) {
    const Mode& m = peaks[i].mode;
    return std::tuple(m.number, m.order, m.polarization, lines[i]);
  };
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  for (std::size_t k = 1; k < count; ++k) {
    const Mode &a = peaks[order[k - 1]].mode, &b = peaks[order[k]].mode;
    if (a.number == b.number && a.order == b.order && a.polarization == b.polarization)
      return "mode " + std::to_string(a.number) + " order " + std::to_string(a.order) + " " +
             polarization_text(a.polarization) + " is on lines " + std::to_string(lines[order[k - 1]]) + " and " +
             std::to_string(lines[order[k]]) + " (wavelengths " + value_text(wavelengths[order[k - 1]]) + " and " +
             value_text(wavelengths[order[k]]) + (unit == "unknown" ? "" : " " + unit) + ")";
  }
  return "";
}

// The values of a peak line in their order (list-directed separators: blanks, tabs,
// commas, semicolons).
std::vector<std::string> values_of(const std::string& line) {
  std::vector<std::string> values;
  std::size_t start = 0;
  while ((start = line.find_first_not_of(" \t,;\r", start)) != std::string::npos) {
    const std::size_t end = line.find_first_of(" \t,;\r", start);
    values.push_back(line.substr(start, end - start));
    start = end;
  }
  return values;
}

constexpr int_t values_per_peak = 5;
const char* const peak_items[values_per_peak] = {"frame number", "wavelength", "mode number", "mode order",
                                                 "polarization"};

// What the peak list holds where its read failed, and what it should: the first line of
// fewer than five values (the read takes the missing ones from the next line, so the
// failure comes later), else the value at the failing item. Empty when neither is found.
std::string read_failure_note(const std::string& file, const textio::ListReadFailure& failure) {
  std::ifstream in(file, std::ios::binary);
  std::string text;
  for (std::int64_t line = 1; line <= failure.line() && std::getline(in, text); ++line) {
    const std::vector<std::string> values = values_of(text);
    if (line == failure.line() && failure.item() >= 1 && failure.item() <= values_per_peak &&
        values.size() >= static_cast<std::size_t>(failure.item())) {
      const std::string& value = values[static_cast<std::size_t>(failure.item() - 1)];
      // Shown only as plain text of a sensible length: a binary file's bytes are not.
      if (value.size() > 40 || std::any_of(value.begin(), value.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7e;
          }))
        return "";
      const std::string held = "Line " + std::to_string(line) + " holds '" + value + "' as its " +
                               peak_items[failure.item() - 1] + " (item " + std::to_string(failure.item()) + ")";
      std::string upper = value;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (failure.item() == 5 && (upper == "TE" || upper == "TM"))
        return held + "; the polarization column takes numbers: 0 for TE and 1 for TM (any other number is read as TM)";
      if (failure.item() >= 3)
        return held + ", which must be a whole number written without a decimal point, such as " +
               (failure.item() == 3   ? "30"
                : failure.item() == 4 ? "1"
                                      : "0 (TE) or 1 (TM)");
      return held + ", which must be a number" +
             (line == 1 && failure.item() == 1 ? "; the peak list has no heading line: remove it" : "");
    }
    if (!values.empty() && values.size() < static_cast<std::size_t>(values_per_peak))
      return "Line " + std::to_string(line) + " holds " +
             count_of(static_cast<std::int64_t>(values.size()), "value", "values") +
             "; each line holds the five values of one peak: frame number, wavelength, mode number, mode order and "
             "polarization (0 TE, 1 TM)";
  }
  return "";
}

}  // namespace

std::string PeakList::wavelength_unit_note() const {
  return wavelength_unit_ + " (median wavelength " + value_text(median_wavelength_) + " of the peak list; radii in " +
         (wavelength_unit_ == "unknown" ? "the unit of the wavelengths" : wavelength_unit_) + ")";
}

std::string PeakList::duplicate_mode(int_t f) const {
  const auto found = duplicates_.find(f);
  return found == duplicates_.end() ? "" : found->second;
}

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
  std::vector<int_t> frames(static_cast<std::size_t>(n));
  std::vector<std::int64_t> lines(static_cast<std::size_t>(n));
  std::vector<real_t> wavelengths(static_cast<std::size_t>(n));
  UnusualCodes unusual;
  {
    textio::ListReader in(file);
    int_t previous_frame = 1;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
      real_t frame_number = 0.0, wavelength = 0.0;
      int_t polarization = 0;
      Mode& mode = peaks[i].mode;
      try {
        in.read({&frame_number, &wavelength, &mode.number, &mode.order, &polarization});
      } catch (const textio::ListReadFailure& failure) {
        // The reader's two lines, then what the line holds and what it should.
        std::vector<std::string> lines = failure.lines();
        if (std::string note = read_failure_note(file, failure); !note.empty()) lines.push_back(std::move(note));
        throw RunFailure(std::move(lines), failure.exit_status());
      }
      const std::int64_t line = in.statement_line();
      lines[i] = line;
      frames[i] = frame_of_line(file, line, frame_number, previous_frame);
      mode.polarization = polarization_of_column(polarization);
      unusual.add(polarization, line);
      check_resonance(file, line, wavelength, mode);
      peaks[i].wavenumber = 1.0 / wavelength;
      wavelengths[i] = wavelength;
      previous_frame = frames[i];
    }
  }
  PeakList list(std::move(peaks), frames);
  list.median_wavelength_ = median_wavelength(wavelengths);
  list.wavelength_unit_ = unit_of(list.median_wavelength_);

  // Said once per run: codes the column does not define, and frames whose fit would have
  // two observations of one resonance (no fit can match both).
  if (unusual.count > 0) {
    std::string codes;
    for (const int_t code : unusual.codes) codes += (codes.empty() ? "" : ", ") + std::to_string(code);
    list.notes_.push_back(
        {"polarization_note",
         file + ": " + count_of(unusual.count, "line has", "lines have") + " a polarization other than 0 and 1 (" +
             codes + (unusual.more_codes ? ", ..." : "") + "; first on line " + std::to_string(unusual.first_line) +
             "), read as TM like any value but 0. Use 0 for TE and 1 for TM: a list coded 1 and 2 is all TM"});
  }
  std::int64_t duplicate_frames = 0;
  std::string first_text;
  for (int_t f = 1; f <= list.last_frame(); ++f) {
    const auto& where = list.frames_[static_cast<std::size_t>(f - 1)];
    const std::string duplicate =
        first_duplicate(list.peaks_, lines, wavelengths, static_cast<std::size_t>(where.first),
                        static_cast<std::size_t>(where.count), list.wavelength_unit_);
    if (duplicate.empty()) continue;
    if (duplicate_frames++ == 0) first_text = "frame " + std::to_string(f) + ": " + duplicate;
    list.duplicates_[f] = duplicate;
  }
  if (duplicate_frames > 0)
    list.notes_.push_back({"duplicate_mode_note", file + ": " +
                                                      count_of(duplicate_frames, "frame holds", "frames hold") +
                                                      " a mode (number, order, polarization) twice; the first, " +
                                                      first_text + ". Such a frame is not fitted (duplicate_mode)"});
  return list;
}

}  // namespace quolin
