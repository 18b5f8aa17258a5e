// The console status line of one frame.
#include "io/console.hpp"

#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "textio/textio.hpp"

namespace quolin {

namespace {

real_t wall_seconds() {
  return std::chrono::duration<real_t>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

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

bool standard_output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

FitProgressConsole::FitProgressConsole(bool terminal, std::int64_t passes)
    : terminal_(terminal), passes_(passes), start_seconds_(wall_seconds()) {}

void FitProgressConsole::frame_begins(std::ostream& out, int_t frame, std::int64_t pass) const {
  if (terminal_) return;
  const real_t percent = passes_ > 0 ? 100.0 * static_cast<real_t>(pass) / static_cast<real_t>(passes_) : 0.0;
  const std::string field = textio::fixed_field(percent, 5, 1);
  std::string line = "Fitting frame " + textio::number_text(frame) + ": " + std::to_string(pass) + " of " +
                     std::to_string(passes_) + " frames done (" + field.substr(field.find_first_not_of(' ')) +
                     " percent)";
  // The time per pass so far, times the passes left.
  if (pass > 0)
    line += ", about " +
            time_left_text((wall_seconds() - start_seconds_) / static_cast<real_t>(pass) *
                           static_cast<real_t>(passes_ - pass)) +
            " left";
  textio::write_console_line(out, line);
  out.flush();
}

void FitProgressConsole::ratio(std::ostream& out, real_t ratio, real_t last_ratio, real_t percent) const {
  if (terminal_) textio::write_progress(out, ratio, last_ratio, percent);
}

std::string time_left_text(real_t seconds) {
  const auto whole = static_cast<std::int64_t>(std::llround(std::max(seconds, 0.0)));
  if (whole < 60) return std::to_string(whole) + " s";
  if (whole < 3600) return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
  return std::to_string(whole / 3600) + " h " + std::to_string(whole % 3600 / 60) + " min";
}

void write_run_end(std::ostream& console, std::int64_t fitted, std::int64_t not_ok, const std::string& summary) {
  textio::write_console_line(console, "Fitted " + std::to_string(fitted) + " frames, " + std::to_string(not_ok) +
                                          " not ok; verdicts in " + summary);
}

}  // namespace quolin
