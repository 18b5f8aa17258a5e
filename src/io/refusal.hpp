// Shared by the readers, the result files and the driver: refusing input the run cannot
// use (one line on standard error that names the file, the line, the value found and what
// is allowed; exit status 2) and texts without trailing blanks.
#pragma once

#include <cstdint>
#include <string>

#include "run_failure.hpp"
#include "textio/value_text.hpp"
#include "working_precision.hpp"

namespace quolin {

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
