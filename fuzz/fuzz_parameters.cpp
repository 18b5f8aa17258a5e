// Fuzz target: parameters.in with arbitrary content. The reader must either accept it
// or refuse it with a RunFailure; it must never crash or misbehave.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz_files.hpp"
#include "read_and_write.hpp"
#include "textio/run_failure.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzing::ScratchFolder folder;
  const fuzzing::ScratchFile file("parameters.in", data, size);
  std::string peaklistname, outputname, altoutputname;
  quolin::int_t sframe = 0, fframe = 0, iframe = 0, k_s = 0, k_c = 0;
  quolin::real_t guess_s = 0, guess_c = 0, r_min = 0, r_max = 0, r_i = 0;
  std::ostringstream console;
  try {
    quolin::readinput(peaklistname, outputname, altoutputname, sframe, fframe, iframe, k_s, k_c,
                      guess_s, guess_c, r_min, r_max, r_i, console);
  } catch (const quolin::RunFailure&) {
  }
  return 0;
}
