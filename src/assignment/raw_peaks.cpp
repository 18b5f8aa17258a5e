// Each line is first split into its values to see whether it holds a polarization; the
// list-directed reader then reads two or three values from it, so numbers, line ends and
// refusals are exactly those of the peak list.
#include "assignment/raw_peaks.hpp"

#include <cmath>
#include <cstdint>
#include <fstream>

#include "io/peak_list.hpp"
#include "io/refusal.hpp"
#include "textio/textio.hpp"
#include "textio/value_text.hpp"

namespace quolin {
namespace {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '\r'; }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Values on a line before a slash (which ends a list-directed record), counting a quoted
// text as one value; -1 for a line of blanks only.
int values_on_line(const std::string& line) {
  bool blank = true;
  for (char c : line) blank = blank && is_blank(c);
  if (blank) return -1;
  int count = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_separator(line[i])) ++i;
    if (i == line.size() || line[i] == '/') break;
    ++count;
    if (line[i] == '\'' || line[i] == '"') {
      const char mark = line[i++];
      while (i < line.size() && line[i] != mark) ++i;
      ++i;
    }
    while (i < line.size() && !is_separator(line[i]) && line[i] != '/') ++i;
  }
  return count;
}

// The lines of the file, split where the list-directed reader splits them: at LF, CR LF or
// a CR alone.
std::vector<std::string> lines_of(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  char c;
  while (in.get(c)) {
    if (c == '\n' || c == '\r') {
      lines.push_back(std::move(line));
      line.clear();
      if (c == '\r' && in.peek() == '\n') in.get(c);
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

std::vector<RawPeak> read_raw_peaks(const std::string& file) {
  // Opened first by the list-directed reader, which refuses what is not a regular file (a
  // FIFO would block the line count below).
  textio::ListReader in(file);
  std::vector<int> counts;  // per line that is not blank
  {
    std::int64_t number = 0;
    for (const std::string& line : lines_of(file)) {
      ++number;
      const int count = values_on_line(line);
      if (count < 0) continue;
      if (count < 2)
        refuse(file, number,
               "the line holds " + std::to_string(count) +
                   " values; each line needs a frame number and a wavelength, and may add the "
                   "polarization (0 TE, 1 TM)");
      counts.push_back(count);
    }
  }
  if (counts.empty()) refuse(file, "the file holds no peak; each line needs a frame number and a wavelength");

  std::vector<RawPeak> peaks;
  peaks.reserve(counts.size());
  int_t previous_frame = 1;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    real_t frame_number = 0.0, wavelength = 0.0, polarization = 0.0;
    if (counts[k] >= 3)
      in.read({&frame_number, &wavelength, &polarization});
    else
      in.read({&frame_number, &wavelength});
    const std::int64_t line = in.statement_line();
    const int_t frame = frame_of_line(file, line, frame_number, previous_frame);
    check_wavelength(file, line, wavelength);
    RawPeak peak{frame, wavelength, std::nullopt};
    if (counts[k] >= 3) {
      if (polarization != 0.0 && polarization != 1.0)
        refuse(file, line,
               "the third value is " + value_text(polarization) +
                   "; the third column is the polarization, 0 (TE) or 1 (TM) (columns: frame wavelength "
                   "[polarization])");
      peak.polarization = polarization == 0.0 ? Polarization::te : Polarization::tm;
    }
    peaks.push_back(peak);
    previous_frame = frame;
  }
  return peaks;
}

}  // namespace quolin
