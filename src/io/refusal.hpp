// Shared by the readers, the result files and the driver: refusing input the run cannot
// use (one line on standard error that names the file, the line, the value found and what
// is allowed; exit status 2), the text of a value, and texts without trailing blanks.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>

#include "run_failure.hpp"
#include "working_precision.hpp"

namespace quolin {

// The shortest text that reads back as the same double.
inline std::string value_text(real_t value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

[[noreturn]] inline void refuse(const std::string& file, const std::string& what) {
  throw RunFailure({"Error in file '" + file + "': " + what});
}

[[noreturn]] inline void refuse(const std::string& file, std::int64_t line, const std::string& what) {
  throw RunFailure({"Error in file '" + file + "', line " + std::to_string(line) + ": " + what});
}

// The text without its trailing blanks.
inline std::string trimmed_right(const std::string& text) {
  const auto last = text.find_last_not_of(' ');
  return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

}  // namespace quolin
