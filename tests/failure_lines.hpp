// The report of a call that must end the run with an input/output failure.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_failure.hpp"

namespace quolin::test {

// Runs `call`, which must throw a RunFailure with exit status 2, and returns the lines
// of that failure. A call that returns is a test failure reported with `accepted`, and
// gives no line.
template <class Call>
std::vector<std::string> failure_lines(Call call, const std::string& accepted) {
  try {
    call();
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.exit_status(), 2);
    return failure.lines();
  }
  ADD_FAILURE() << accepted;
  return {};
}

}  // namespace quolin::test
