// The failure that ends a run: the lines reported on standard error and the exit status.
// Input/output errors end the run with status 2; the entry point prints the lines and exits.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace quolin {

class RunFailure : public std::runtime_error {
 public:
  explicit RunFailure(std::vector<std::string> lines, int exit_status = 2)
      : std::runtime_error(lines.empty() ? std::string() : lines.back()),
        lines_(std::move(lines)),
        exit_status_(exit_status) {}

  const std::vector<std::string>& lines() const { return lines_; }
  int exit_status() const { return exit_status_; }

 private:
  std::vector<std::string> lines_;
  int exit_status_;
};

}  // namespace quolin
