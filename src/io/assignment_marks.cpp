// Finding the `ambiguous` mark on the lines of a peak list.
#include "io/assignment_marks.hpp"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quolin {

std::set<int_t> frames_marked_ambiguous(const std::string& peak_list) {
  std::set<int_t> frames;
  std::ifstream file(peak_list, std::ios::binary);
  std::string line;
  while (std::getline(file, line)) {
    // The fields are separated by blanks, tabs or commas, as list-directed input takes them.
    for (char& c : line)
      if (c == ',' || c == '\t' || c == '\r') c = ' ';
    std::istringstream fields(line);
    std::string first, word;
    if (!(fields >> first)) continue;
    bool marked = false;
    while (fields >> word) marked = marked || word == "ambiguous";
    char* end = nullptr;
    const double frame = std::strtod(first.c_str(), &end);
    if (marked && end != first.c_str() && *end == '\0' && std::isfinite(frame) && frame >= 1.0 && frame < 2147483648.0)
      frames.insert(static_cast<int_t>(frame));
  }
  return frames;
}

}  // namespace quolin
