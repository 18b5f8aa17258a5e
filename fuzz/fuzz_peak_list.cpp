// Fuzz target: a peak list with arbitrary content. It is either refused with a RunFailure
// that names the file, or read into a consistent observed-mode table: one row per data
// line, frame counts that add up to the rows, first positions that follow from the counts
// (-1 for a frame without lines), a last frame with lines, mode numbers of 2 or more,
// orders of 1 to 100 and positive wavenumbers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_files.hpp"
#include "read_and_write.hpp"
#include "run_failure.hpp"
#include "textio/textio.hpp"

namespace {

using quolin::int_t;
using quolin::real_t;

// The table holds two integers per frame number up to the last one, so a list whose last
// frame is 10^9 needs 8 GB by design; that is not a fault, but libFuzzer's memory limit
// would report it as one. Such inputs are passed over: the same statements the reading
// pass makes show every frame number it can meet.
bool frames_within(const std::string& path, real_t highest) {
  try {
    quolin::textio::ListReader in(path);
    real_t frame = 0.0, wavelength = 0.0;
    int_t number = 0, order = 0, polarization = 0;
    while (in.read_or_end({&frame, &wavelength, &number, &order, &polarization}))
      if (frame > highest) return false;
  } catch (const quolin::RunFailure&) {
  }
  return true;
}

void check_table(const quolin::Vector<real_t>& obsmodes, const quolin::Matrix<int_t>& nmodes, int_t nframes,
                 const quolin::Matrix<int_t>& known) {
  const std::int64_t n = obsmodes.size();
  if (n < 1 || known.rows() != n || known.cols() != 3) fuzzing::fault("table rows do not match");
  if (nframes < 1 || nmodes.rows() != 2 || nmodes.cols() != nframes) fuzzing::fault("frame index has the wrong size");
  std::int64_t position = 1;
  for (int_t f = 1; f <= nframes; ++f) {
    const int_t count = nmodes(1, f), first = nmodes(2, f);
    if (count < 0 || (count == 0 && first != -1) || (count > 0 && first != position))
      fuzzing::fault("frame count or first position inconsistent");
    position += count;
  }
  if (position != n + 1 || nmodes(1, nframes) == 0) fuzzing::fault("frame counts do not cover the table");
  for (std::int64_t i = 1; i <= n; ++i) {
    if (known(i, 1) < 2 || known(i, 2) < 1 || known(i, 2) > 100) fuzzing::fault("unusable mode accepted");
    if (!(obsmodes(i) > 0.0)) fuzzing::fault("wavenumber not positive");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzing::ScratchFile file("peaks.txt", data, size);
  if (!frames_within(file.path(), 1e5)) return 0;
  quolin::Vector<real_t> obsmodes;
  quolin::Matrix<int_t> nmodes, known;
  int_t nframes = 0;
  try {
    quolin::formatinput(file.path(), obsmodes, nmodes, nframes, known);
  } catch (const quolin::RunFailure& failure) {
    if (failure.lines().empty() || failure.lines()[0].rfind("Error in file '" + file.path() + "'", 0) != 0)
      fuzzing::fault("failure report does not name the peak list");
    return 0;
  }
  check_table(obsmodes, nmodes, nframes, known);
  return 0;
}
