// The parameters.in writer and `quolin init`.
#include "io/settings_template.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/index_range.hpp"
#include "run_failure.hpp"
#include "textio/textio.hpp"
#include "textio/value_text.hpp"

namespace quolin {
namespace {

// A file name as a list-directed text value: as it is, unless it holds a character that
// ends an unquoted value (or starts with a quote); then in apostrophes, each apostrophe
// inside doubled.
std::string file_value(const std::string& name) {
  const bool plain = !name.empty() && name.find_first_of(" \t,;/'\"") == std::string::npos;
  if (plain) return name;
  std::string quoted = "'";
  for (const char c : name) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + "'";
}

std::string frames_text(const FrameSelection& frames) {
  return std::to_string(frames.first) + " " + std::to_string(frames.last) + " " + std::to_string(frames.step);
}

std::string ratios_text(const RatioGrid& ratios) {
  return value_text(ratios.first) + " " + value_text(ratios.last) + " " + value_text(ratios.step);
}

[[noreturn]] void fail_writing(const std::string& file, const std::string& what, int error) {
  throw RunFailure({"Error in file '" + file + "': " + what + ": " + std::strerror(error)});
}

// The permissions a new file gets from the process's file-creation mask.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

constexpr const char* init_usage = "usage: quolin init\n";

constexpr const char* init_help =
    "Writes parameters.in in the working folder: the settings of a run for a homogeneous\n"
    "water droplet, every line explained below the fifteen lines the run reads. Edit the\n"
    "peak-list name and the values, then run quolin. An existing parameters.in is left as\n"
    "it is.\n";

}  // namespace

Settings water_droplet_settings() {
  Settings settings;
  settings.peak_list = "peaks.txt";
  settings.prefix = "droplet";
  settings.frames = FrameSelection{1, -1, 1};
  settings.shell_terms = 0;
  settings.core_terms = 1;
  settings.start_shell_index = 1.333;
  settings.start_core_index = 1.333;
  settings.ratios = RatioGrid{1.0, 1.0, 0.01};
  return settings;
}

std::string settings_file_text(const Settings& settings, const std::string& title,
                               const std::vector<std::string>& remarks) {
  const std::vector<std::string> lines = {
      title,
      "Peak-list file, then the prefix of the result files (notes below line 15):",
      file_value(settings.peak_list),
      file_value(settings.prefix),
      "First frame, last frame (-1 = the last in the peak list), frame step (not 0):",
      frames_text(settings.frames),
      "Dispersion terms after the constant term (0 to 5), n = m0 + m1*v^2 + m2*v^4 + ..., v = 1/wavelength,",
      "first of the shell index, then of the core index:",
      std::to_string(settings.shell_terms),
      std::to_string(settings.core_terms),
      "Starting values of the constant term m0 of the shell index, then of the core index:",
      value_text(settings.start_shell_index),
      value_text(settings.start_core_index),
      "Ratios of core radius to outer radius (each in (0, 1]): first, last, step (not 0):",
      ratios_text(settings.ratios),
  };
  std::vector<std::string> notes = {
      "",
      "Notes. The run reads the fifteen lines above in their order; below them, only a line",
      "that begins with \"dispersion:\" (e.g. \"dispersion: sellmeier 0.1 3\"; without it the",
      "index is the Cauchy polynomial of lines 9 to 13).",
      "Keep every heading line: its text is ignored, but the line must be there.",
  };
  notes.insert(notes.end(), remarks.begin(), remarks.end());
  const std::vector<std::string> meanings = {
      "",
      "Line 3, the peak list: one line per resonance: frame number, wavelength, mode number,",
      "  mode order, polarization (0 TE, 1 TM). Wavelengths in any length unit (nm or um):",
      "  the radii come out in that unit, the dispersion coefficients in its powers.",
      "  Put a name holding blanks, commas or slashes in apostrophes.",
      "Line 4, the prefix P: the results are P.txt, P-IndexAndRadius.txt, P-Summary.csv,",
      "  P-Ratios.csv, P-Run.txt and Svsr-<frame>-P.txt. It may hold a folder: 'results/run1'.",
      "Line 6: the frames fitted: first, first + step, ... up to the last.",
      "Lines 9 and 10: dispersion terms after the constant term, shell then core. A frame is",
      "  fitted when it has at least (shell terms + core terms + 3) peaks.",
      "Lines 12 and 13: the starting index (the constant term m0) of shell and core, between",
      "  " + value_text(lowest_index) + " and " + value_text(highest_index) +
          "; every dispersion term starts at 0. Water in the visible: about 1.333.",
      "  Start near the index the modes see: quolin assign finds it and writes it here.",
      "Line 15: the grid of core-to-outer radius ratios: round((last - first) / step) + 1",
      "  ratios, first + j * step. A homogeneous droplet: a single ratio, 1 1 0.01, where",
      "  the core is the whole droplet (its terms are the droplet's, the shell's are not seen:",
      "  0 shell terms). A coated particle: a range such as 0.5 0.95 0.01, and the same",
      "  starting index for core and shell unless the materials are known.",
  };
  notes.insert(notes.end(), meanings.begin(), meanings.end());
  std::string text;
  for (const auto& line : lines) text += line + std::string(textio::line_end);
  for (const auto& line : notes) text += line + std::string(textio::line_end);
  return text;
}

bool write_settings_file(const std::string& file, const std::string& text, bool replace) {
  std::string temporary = file + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) fail_writing(file, "cannot create a temporary file beside it", errno);
  const auto give_up = [&](const char* what, int error) {
    ::unlink(temporary.c_str());
    fail_writing(file, what, error);
  };
  int error = ::fchmod(fd, new_file_mode()) == 0 ? 0 : errno;
  for (std::size_t written = 0; error == 0 && written < text.size();) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n > 0) written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) give_up("cannot write to the file", error);
  if (replace) {
    if (::rename(temporary.c_str(), file.c_str()) != 0) give_up("cannot replace the file", errno);
    return true;
  }
  // A link fails when the name exists, where a rename would replace the file.
  if (::link(temporary.c_str(), file.c_str()) != 0) {
    const int link_error = errno;
    ::unlink(temporary.c_str());
    if (link_error == EEXIST) return false;
    fail_writing(file, "cannot create the file", link_error);
  }
  ::unlink(temporary.c_str());
  return true;
}

int init_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    out << init_usage << '\n' << init_help;
    return 0;
  }
  if (!args.empty()) {
    err << "quolin init: unknown argument '" << args[0] << "'; it takes none\n" << init_usage;
    return 2;
  }
  const std::string text =
      settings_file_text(water_droplet_settings(), "Quolin run settings: a homogeneous water droplet (quolin init)");
  if (!write_settings_file(parameters_file, text, false)) {
    textio::write_console_line(err, "quolin init: " + parameters_file +
                                        " exists and is left as it is; remove or rename it to write a new template");
    return 2;
  }
  textio::write_console_line(out, "Written " + parameters_file +
                                      " for a homogeneous water droplet: put your peak list's name on line 3, check "
                                      "the values (the notes below line 15 explain them), then run quolin");
  return 0;
}

}  // namespace quolin
