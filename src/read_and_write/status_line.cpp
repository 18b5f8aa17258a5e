// The console status line of one frame: its processor time, or that it was skipped.
#include "read_and_write.hpp"
#include "textio/textio.hpp"

namespace quolin {

void writestatus(int_t cframe, int_t nframes, real_t t, std::ostream& console) {
  const std::string a = textio::number_text(cframe);
  const std::string b = textio::number_text(nframes);
  if (t >= 0.0) {
    const std::string field = textio::fixed_field(t, 20, 3);
    const std::string c = field.substr(field.find_first_not_of(' '));
    textio::write_console_line(console, "Frame: " + a + " of " + b + " was completed in " + c + " seconds." +
                                            std::string(14, ' '));
  } else {
    textio::write_console_line(console, "Frame: " + a + " of " + b + " had too few modes for the chosen RI function.");
  }
}

}  // namespace quolin
