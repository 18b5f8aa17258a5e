// The run driver: reads the settings and the peak list, creates the result files, lays
// out the ratio grid and fits the selected frames one after another, printing a status
// line per frame.
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <iostream>
#include <new>

#include "arrays.hpp"
#include "error_minimization.hpp"
#include "read_and_write.hpp"
#include "read_and_write/ratio_grid.hpp"
#include "read_and_write/refusal.hpp"
#include "textio/run_failure.hpp"

namespace quolin {
namespace {

// Number of passes of the frame loop from sframe to last_frame in steps of iframe (not 0),
// fixed before the first pass.
std::int64_t frame_passes(std::int64_t sframe, std::int64_t last_frame, std::int64_t iframe) {
  if (iframe > 0) return last_frame >= sframe ? (last_frame - sframe) / iframe + 1 : 0;
  return sframe >= last_frame ? (sframe - last_frame) / -iframe + 1 : 0;
}

// Refuses frame settings under which the loop would visit a frame below 1 or beyond the
// last frame of the peak list, before any result file is touched.
void check_visited_frames(int_t sframe, int_t fframe, int_t iframe, int_t peak_list_last,
                          const std::string& peaklistname) {
  const int_t last = fframe == -1 ? peak_list_last : fframe;
  const std::int64_t passes = frame_passes(sframe, last, iframe);
  if (passes == 0) return;
  const std::int64_t final_frame = sframe + (passes - 1) * static_cast<std::int64_t>(iframe);
  const std::string range = "; the peak list " + trimmed_right(peaklistname) + " has frames 1 to " +
                            std::to_string(peak_list_last);
  const auto name_of = [&](std::int64_t frame) { return frame == sframe ? "sframe" : "fframe"; };
  const auto value_of = [&](std::int64_t frame) { return frame == sframe ? sframe : fframe; };
  const std::int64_t lowest = std::min<std::int64_t>(sframe, final_frame);
  const std::int64_t highest = std::max<std::int64_t>(sframe, final_frame);
  if (lowest < 1)
    refuse(parameters_file, std::string(name_of(lowest)) + " is " + std::to_string(value_of(lowest)) +
                                ", so the run would visit frame " + std::to_string(lowest) +
                                "; frames are numbered from 1" + range);
  if (highest > peak_list_last)
    refuse(parameters_file, std::string(name_of(highest)) + " is " + std::to_string(value_of(highest)) +
                                ", so the run would visit frame " + std::to_string(highest) + range +
                                " (fframe -1 means the last frame)");
}

real_t processor_seconds() { return static_cast<real_t>(std::clock()) / CLOCKS_PER_SEC; }

}  // namespace

// One whole run in the working folder; returns the exit status of a normal run.
int run(std::ostream& console) {
  std::string peaklistname(peaklistname_length, ' ');
  std::string outputname(outputname_length, ' ');
  std::string altoutputname(altoutputname_length, ' ');
  int_t sframe = 0, fframe = 0, iframe = 0, k_s = 0, k_c = 0;
  real_t guess_s = 0.0, guess_c = 0.0, r_min = 0.0, r_max = 0.0, r_i = 0.0;
  readinput(peaklistname, outputname, altoutputname, sframe, fframe, iframe, k_s, k_c, guess_s, guess_c, r_min,
            r_max, r_i, console);

  Vector<real_t> obsmodes;
  Matrix<int_t> nmodes;
  Matrix<int_t> known;
  int_t nframes = 0;
  formatinput(peaklistname, obsmodes, nmodes, nframes, known);
  check_visited_frames(sframe, fframe, iframe, nframes, peaklistname);

  // The run-wide arrays are obtained before the result files are replaced, so a grid too
  // large for the memory leaves the results of an earlier run as they were.
  const auto r_steps = static_cast<int_t>(ratio_count(r_min, r_max, r_i));
  const int_t k = k_s + k_c + 3;
  Matrix<real_t> rpar(r_steps, k);
  Vector<real_t> s(r_steps);
  Vector<real_t> r(r_steps);

  writeheaders(outputname, altoutputname, k_s, k_c);

  if (fframe != -1) nframes = fframe;
  for (int_t j = 1; j <= r_steps; ++j) r(j) = (j - 1) * r_i + r_min;

  const std::int64_t passes = frame_passes(sframe, nframes, iframe);
  for (std::int64_t pass = 0; pass < passes; ++pass) {
    const auto cframe = static_cast<int_t>(sframe + pass * iframe);
    const int_t cmodes = nmodes(1, cframe);
    if (cmodes < k) {
      writestatus(cframe, nframes, -1.0, console);
      continue;
    }
    const real_t t1 = processor_seconds();
    const int_t sposn = nmodes(2, cframe);

    Vector<real_t> v_exp(cmodes);
    Matrix<real_t> v_calc(r_steps, cmodes);
    Matrix<real_t> y(r_steps, cmodes);
    Matrix<int_t> modeset(cmodes, 3);
    for (int_t i = 1; i <= cmodes; ++i) v_exp(i) = obsmodes(sposn + i - 1);
    for (int_t i = 1; i <= cmodes; ++i)
      for (int c = 1; c <= 3; ++c) modeset(i, c) = known(sposn + i - 1, c);

    find_pars(rpar, k, v_exp, v_calc, cmodes, r, s, r_steps, guess_s, guess_c, k_s, k_c, modeset, y, console);
    writeoutput(outputname, altoutputname, cframe, cmodes, k, modeset, v_exp, v_calc, rpar, s, r, r_steps, k_s,
                k_c, y);
    writesvsr(outputname, cframe, s, r, r_steps, cmodes);

    const real_t t2 = processor_seconds();
    writestatus(cframe, nframes, t2 - t1, console);
  }
  return 0;
}

}  // namespace quolin

int main() {
  // Records end with CR LF written explicitly; on this platform standard output passes
  // them unchanged.
  try {
    return quolin::run(std::cout);
  } catch (const quolin::RunFailure& failure) {
    std::cout.flush();
    for (const auto& line : failure.lines()) std::cerr << line << '\n';
    return failure.exit_status();
  } catch (const quolin::ArraySizeError& error) {
    std::cout.flush();
    std::cerr << "Array size error: " << error.what() << '\n';
    return 2;
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << "Operating system error: Cannot allocate memory\n"
                 "Allocation would exceed memory limit\n";
    return 1;
  }
}
