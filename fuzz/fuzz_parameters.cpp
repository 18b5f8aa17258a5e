// Fuzz target: parameters.in with arbitrary content. The reader either refuses it with a
// RunFailure or returns settings the run can use: a frame step other than 0, 0 to 5
// dispersion terms, finite starting indices and ratios that give a grid of 1 to 2^31 - 1
// ratios, and names of their declared lengths. A crash, undefined behaviour, a hang or
// accepted settings outside these bounds is a fault.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz_files.hpp"
#include "read_and_write.hpp"
#include "read_and_write/ratio_grid.hpp"
#include "run_failure.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzing::ScratchFolder folder;
  const fuzzing::ScratchFile file("parameters.in", data, size);
  std::string peaklistname(quolin::peaklistname_length, ' ');
  std::string outputname(quolin::outputname_length, ' ');
  std::string altoutputname(quolin::altoutputname_length, ' ');
  quolin::int_t sframe = 0, fframe = 0, iframe = 0, k_s = 0, k_c = 0;
  quolin::real_t guess_s = 0, guess_c = 0, r_min = 0, r_max = 0, r_i = 0;
  std::ostringstream console;
  try {
    quolin::readinput(peaklistname, outputname, altoutputname, sframe, fframe, iframe, k_s, k_c, guess_s, guess_c,
                      r_min, r_max, r_i, console);
  } catch (const quolin::RunFailure& failure) {
    if (failure.lines().empty() || failure.lines()[0].rfind("Error in file 'parameters.in'", 0) != 0)
      fuzzing::fault("failure report does not name parameters.in");
    return 0;
  }
  if (iframe == 0) fuzzing::fault("frame step 0 accepted");
  if (k_s < 0 || k_s > 5 || k_c < 0 || k_c > 5) fuzzing::fault("dispersion terms outside 0 to 5 accepted");
  if (!std::isfinite(guess_s) || !std::isfinite(guess_c) || !std::isfinite(r_min) || !std::isfinite(r_max) ||
      !std::isfinite(r_i))
    fuzzing::fault("non-finite setting accepted");
  const quolin::real_t ratios = quolin::ratio_count(r_min, r_max, r_i);
  if (!(ratios >= 1.0 && ratios <= 2147483647.0)) fuzzing::fault("ratio grid of no ratio or too many accepted");
  if (peaklistname.size() != quolin::peaklistname_length || outputname.size() != quolin::outputname_length ||
      altoutputname.size() != quolin::altoutputname_length)
    fuzzing::fault("file name not of its declared length");
  if (console.str().rfind("Running Quolin\r\nReading parameters.in...\r\n", 0) != 0)
    fuzzing::fault("start-up lines missing");
  return 0;
}
