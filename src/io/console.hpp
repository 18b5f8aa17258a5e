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

// The run's last line: how many frames were fitted, how many are not ok, and the summary.
void write_run_end(std::ostream& console, std::int64_t fitted, std::int64_t not_ok, const std::string& summary);

}  // namespace quolin
