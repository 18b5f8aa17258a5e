// The console lines of each frame: its status once fitted, or that it was skipped.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "working_precision.hpp"

namespace quolin {

// "Frame: <frame> of <last> was completed in <seconds> seconds."
void write_frame_completed(std::ostream& console, int_t frame, int_t last_frame, real_t seconds);

// "Frame: <frame> of <last> had too few modes for the chosen RI function."
void write_frame_skipped(std::ostream& console, int_t frame, int_t last_frame);

// "Frame <frame> status: <status> (<message>)", after the status line of a frame whose
// fit is not ok.
void write_frame_verdict(std::ostream& console, int_t frame, const char* status, const std::string& message);

// Whether standard output is a terminal (not a file or a pipe).
bool standard_output_is_terminal();

// The fit's progress on the console. On a terminal: the progress message of every ratio,
// each overwriting the last with its carriage return, as the frame's status line then does.
// Elsewhere (a log file, a pipe), where the carriage returns would pile up on one line: one
// line as each fitted frame begins, with the share of the run's frames done and, from the
// second frame on, an estimate of the time left.
class FitProgressConsole {
 public:
  // `passes`: the number of frames the run visits.
  FitProgressConsole(bool terminal, std::int64_t passes);

  // The fit of `frame`, the run's pass `pass` (from 0), begins; its lines go to `out`, the
  // console or the frame's held-back lines.
  void frame_begins(std::ostream& out, int_t frame, std::int64_t pass) const;
  // The progress message of one ratio of the frame's fit.
  void ratio(std::ostream& out, real_t ratio, real_t last_ratio, real_t percent) const;

 private:
  bool terminal_;
  std::int64_t passes_;
  real_t start_seconds_;  // wall-clock time at construction
};

// The time left as the log line gives it: "45 s", "3 min 5 s" or "2 h 14 min".
std::string time_left_text(real_t seconds);

// The run's last line: how many frames were fitted, how many are not ok, and the summary.
void write_run_end(std::ostream& console, std::int64_t fitted, std::int64_t not_ok, const std::string& summary);

}  // namespace quolin
