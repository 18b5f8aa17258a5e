// The console status line of one frame.
#include "io/console.hpp"

#include <string>

#include "textio/textio.hpp"

namespace quolin {

namespace {

// Shared by the completed and skipped lines so that both name a frame alike, as in "Frame: 3 of
// 12"; the verdict line builds its own prefix, without the colon or the total.
std::string frame_of(int_t frame, int_t last_frame) {
  return "Frame: " + textio::number_text(frame) + " of " + textio::number_text(last_frame);
}

}  // namespace

void write_frame_completed(std::ostream& console, int_t frame, int_t last_frame, real_t seconds) {
  const std::string field = textio::fixed_field(seconds, 20, 3);
  // Drops the field's leading blanks so that one space precedes the time; substr throws if the
  // field holds nothing but blanks.
  const std::string time = field.substr(field.find_first_not_of(' '));
  textio::write_console_line(
      console, frame_of(frame, last_frame) + " was completed in " + time + " seconds." + std::string(14, ' '));
}

void write_frame_skipped(std::ostream& console, int_t frame, int_t last_frame) {
  textio::write_console_line(console, frame_of(frame, last_frame) + " had too few modes for the chosen RI function.");
}

// The status must not be null, as it is appended as a C string; an empty message leaves out the
// parentheses too.
void write_frame_verdict(std::ostream& console, int_t frame, const char* status, const std::string& message) {
  textio::write_console_line(console, "Frame " + textio::number_text(frame) + " status: " + status +
                                          (message.empty() ? "" : " (" + message + ")"));
}

void write_run_end(std::ostream& console, std::int64_t fitted, std::int64_t not_ok, const std::string& summary) {
  textio::write_console_line(console, "Fitted " + std::to_string(fitted) + " frames, " + std::to_string(not_ok) +
                                          " not ok; verdicts in " + summary);
}

}  // namespace quolin
