// Each line is first split into its values to see whether it holds a polarization; the
// list-directed reader then reads two or three values from it, so numbers take exactly the
// forms and refusals of the peak list.
#include "assignment/raw_peaks.hpp"

#include <cmath>
#include <cstdint>
#include <fstream>

#include "io/peak_list.hpp"
#include "io/refusal.hpp"
#include "textio/textio.hpp"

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

}  // namespace

std::vector<RawPeak> read_raw_peaks(const std::string& file) {
  std::vector<int> counts;  // per line that is not blank
  std::vector<std::int64_t> line_numbers;
  {
    std::ifstream in(file, std::ios::binary);
    if (!in) textio::ListReader open_fails(file);  // reports the file that cannot be opened
    std::string line;
    std::int64_t number = 0;
    while (std::getline(in, line)) {
      ++number;
      const int count = values_on_line(line);
      if (count < 0) continue;
      if (count < 2)
        refuse(file, number,
               "the line holds " + std::to_string(count) +
                   " values; each line needs a frame number and a wavelength, and may add the "
                   "polarization (0 TE, 1 TM)");
      counts.push_back(count);
      line_numbers.push_back(number);
    }
  }
  if (counts.empty()) refuse(file, "the file holds no peak; each line needs a frame number and a wavelength");

  std::vector<RawPeak> peaks;
  peaks.reserve(counts.size());
  textio::ListReader in(file);
  int_t previous_frame = 1;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    real_t frame_number = 0.0, wavelength = 0.0;
    int_t polarization = 0;
    if (counts[k] >= 3)
      in.read({&frame_number, &wavelength, &polarization});
    else
      in.read({&frame_number, &wavelength});
    const std::int64_t line = in.statement_line();
    const int_t frame = frame_of_line(file, line, frame_number, previous_frame);
    check_wavelength(file, line, wavelength);
    RawPeak peak{frame, wavelength, std::nullopt};
    if (counts[k] >= 3) peak.polarization = polarization_of_column(polarization);
    peaks.push_back(peak);
    previous_frame = frame;
  }
  return peaks;
}

}  // namespace quolin
