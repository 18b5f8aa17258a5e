// The console lines of each frame: its status once fitted, or that it was skipped.
#pragma once

#include <iosfwd>

#include "working_precision.hpp"

namespace quolin {

// "Frame: <frame> of <last> was completed in <seconds> seconds."
void write_frame_completed(std::ostream& console, int_t frame, int_t last_frame, real_t seconds);

// "Frame: <frame> of <last> had too few modes for the chosen RI function."
void write_frame_skipped(std::ostream& console, int_t frame, int_t last_frame);

}  // namespace quolin
