// Fuzz target: a peak list with arbitrary content. It is either read into a consistent
// observed-mode table or refused with a RunFailure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_files.hpp"
#include "read_and_write.hpp"
#include "textio/run_failure.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzing::ScratchFile file("peaks.txt", data, size);
  quolin::Vector<quolin::real_t> obsmodes;
  quolin::Matrix<quolin::int_t> nmodes, known;
  quolin::int_t nframes = 0;
  try {
    quolin::formatinput(file.path(), obsmodes, nmodes, nframes, known);
  } catch (const quolin::RunFailure&) {
    return 0;
  }
  // An accepted table must be consistent: every frame's lines lie inside the table.
  for (quolin::int_t f = 1; f <= nframes; ++f) {
    const quolin::int_t count = nmodes(1, f), first = nmodes(2, f);
    if (count == 0) continue;
    if (first < 1 || first + count - 1 > obsmodes.size()) std::abort();
  }
  return 0;
}
