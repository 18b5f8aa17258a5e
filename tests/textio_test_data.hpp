// Helpers of the text-form tests: the reference files that gfortran's runtime wrote.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "temp_folder.hpp"

namespace quolin::test {

inline std::string textio_data(const std::string& name) {
  return std::string(QUOLIN_TEST_DATA_DIR) + "/textio/" + name;
}

// The lines of a file that ends every line with a line feed (the line feeds removed).
inline std::vector<std::string> lf_lines(const std::string& path) {
  const std::string bytes = file_bytes(path);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(bytes.substr(start, end - start));
  return lines;
}

inline double double_from_hex(const std::string& hex) {
  const std::uint64_t bits = std::stoull(hex, nullptr, 16);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

inline std::string hex_of_double(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  char text[17];
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(bits));
  return text;
}

}  // namespace quolin::test
