// The shortest text that reads back as the same double ("nan", "inf" for non-finite
// values): how messages, the CSV result files and the run record write numbers.
#pragma once

#include <charconv>
#include <string>

#include "working_precision.hpp"

namespace quolin {

inline std::string value_text(real_t value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace quolin
