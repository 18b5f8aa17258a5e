// Fuzz target: a peak list with arbitrary content. It is either refused with a RunFailure
// that names the file, or read into a consistent peak list: frames whose peaks add up to
// the data lines, in the order of the file, a last frame with peaks, a largest frame that
// is the largest, mode numbers of 2 or more, orders of 1 to 100 and positive wavenumbers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_files.hpp"
#include "io/peak_list.hpp"
#include "run_failure.hpp"
#include "textio/textio.hpp"

namespace {

using quolin::int_t;
using quolin::real_t;

// The list holds two integers per frame number up to the last one, so a list whose last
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

// The data lines of the file: the lines that are not blank.
std::size_t data_lines(const std::string& path) {
  quolin::textio::ListReader in(path);
  std::string first;
  std::size_t lines = 0;
  while (in.read_or_end({quolin::textio::TextTarget{&first, 1}})) ++lines;
  return lines;
}

void check_list(const quolin::PeakList& list, std::size_t lines) {
  const int_t last = list.last_frame();
  if (last < 1) fuzzing::fault("no frame in an accepted list");
  std::size_t total = 0, largest = 0;
  for (int_t f = 1; f <= last; ++f) {
    const auto peaks = list.frame(f);
    total += peaks.size();
    largest = std::max(largest, peaks.size());
    for (const quolin::Peak& peak : peaks) {
      if (peak.mode.number < 2 || peak.mode.order < 1 || peak.mode.order > 100)
        fuzzing::fault("unusable mode accepted");
      if (!(peak.wavenumber > 0.0)) fuzzing::fault("wavenumber not positive");
    }
  }
  if (total != lines || list.frame(last).empty()) fuzzing::fault("frames do not cover the data lines");
  if (list.largest_frame() != largest) fuzzing::fault("largest frame is not the largest");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzing::ScratchFile file("peaks.txt", data, size);
  if (!frames_within(file.path(), 1e5)) return 0;
  quolin::PeakList list;
  try {
    list = quolin::read_peak_list(file.path());
  } catch (const quolin::RunFailure& failure) {
    if (failure.lines().empty() || failure.lines()[0].rfind("Error in file '" + file.path() + "'", 0) != 0)
      fuzzing::fault("failure report does not name the peak list");
    return 0;
  }
  check_list(list, data_lines(file.path()));
  return 0;
}
