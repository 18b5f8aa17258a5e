// Fuzz target: parameters.in with arbitrary content. The reader either refuses it with a
// RunFailure or returns settings the run can use: a frame step other than 0, 0 to the
// dispersion model's term limit, finite starting indices and ratios that give a grid of
// 1 to 2^31 - 1 ratios, and names of at most 100 characters without trailing blanks. A
// crash, undefined behaviour, a hang or accepted settings outside these bounds is a fault.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz_files.hpp"
#include "io/settings.hpp"
#include "run_failure.hpp"

namespace {

bool usable_name(const std::string& name) {
  return name.size() <= quolin::file_setting_length && (name.empty() || name.back() != ' ');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzing::ScratchFolder folder;
  const fuzzing::ScratchFile file("parameters.in", data, size);
  std::ostringstream console;
  quolin::Settings settings;
  try {
    quolin::print_start_up(console);
    settings = quolin::read_settings();
    quolin::print_settings_notes(console, settings);
  } catch (const quolin::RunFailure& failure) {
    if (failure.lines().empty() || failure.lines()[0].rfind("Error in file 'parameters.in'", 0) != 0)
      fuzzing::fault("failure report does not name parameters.in");
    return 0;
  }
  const quolin::int_t term_limit = settings.dispersion->max_terms();
  if (settings.frames.step == 0) fuzzing::fault("frame step 0 accepted");
  if (settings.shell_terms < 0 || settings.shell_terms > term_limit || settings.core_terms < 0 ||
      settings.core_terms > term_limit)
    fuzzing::fault("dispersion terms outside 0 to the model's limit accepted");
  if (!std::isfinite(settings.start_shell_index) || !std::isfinite(settings.start_core_index) ||
      !std::isfinite(settings.ratios.first) || !std::isfinite(settings.ratios.last) ||
      !std::isfinite(settings.ratios.step))
    fuzzing::fault("non-finite setting accepted");
  const quolin::real_t ratios = settings.ratios.count();
  if (!(ratios >= 1.0 && ratios <= 2147483647.0)) fuzzing::fault("ratio grid of no ratio or too many accepted");
  if (!usable_name(settings.peak_list) || !usable_name(settings.prefix))
    fuzzing::fault("file name longer than its field or with trailing blanks");
  if (console.str().rfind("Running Quolin\r\nReading parameters.in...\r\n", 0) != 0)
    fuzzing::fault("start-up lines missing");
  return 0;
}
