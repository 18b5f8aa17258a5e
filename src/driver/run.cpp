#include "driver/run.hpp"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <ostream>

#include "fit/frame_fit.hpp"
#include "io/console.hpp"
#include "io/peak_list.hpp"
#include "io/refusal.hpp"
#include "io/result_files.hpp"
#include "io/settings.hpp"
#include "resonance/coated.hpp"
#include "textio/textio.hpp"

namespace quolin {
namespace {

// The frames a run visits, fixed before the first: first, first + step, ... while not
// beyond last (step not 0).
struct FrameSequence {
  std::int64_t first = 0;
  std::int64_t step = 1;
  std::int64_t count = 0;
  int_t frame(std::int64_t pass) const { return static_cast<int_t>(first + pass * step); }
};

FrameSequence frame_sequence(const FrameSelection& frames, int_t last) {
  FrameSequence sequence{frames.first, frames.step, 0};
  if (frames.step > 0)
    sequence.count = last >= frames.first ? (std::int64_t{last} - frames.first) / frames.step + 1 : 0;
  else
    sequence.count = frames.first >= last ? (std::int64_t{frames.first} - last) / -std::int64_t{frames.step} + 1 : 0;
  return sequence;
}

// Refuses frame settings under which the run would visit a frame below 1 or beyond the
// last frame of the peak list, before any result file is touched.
void check_visited_frames(const Settings& settings, int_t peak_list_last) {
  const FrameSelection& frames = settings.frames;
  const int_t last = frames.last == -1 ? peak_list_last : frames.last;
  const FrameSequence sequence = frame_sequence(frames, last);
  if (sequence.count == 0) return;
  const std::int64_t final_frame = sequence.first + (sequence.count - 1) * sequence.step;
  const std::string range =
      "; the peak list " + settings.peak_list + " has frames 1 to " + std::to_string(peak_list_last);
  const auto name_of = [&](std::int64_t frame) { return frame == frames.first ? "sframe" : "fframe"; };
  const auto value_of = [&](std::int64_t frame) { return frame == frames.first ? frames.first : frames.last; };
  const std::int64_t lowest = std::min<std::int64_t>(frames.first, final_frame);
  const std::int64_t highest = std::max<std::int64_t>(frames.first, final_frame);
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

FitSettings fit_settings(const Settings& settings) {
  return FitSettings{.ratios = settings.ratios.ratios(),
                     .core_terms = settings.core_terms,
                     .shell_terms = settings.shell_terms,
                     .start_core_index = settings.start_core_index,
                     .start_shell_index = settings.start_shell_index,
                     .dispersion = settings.dispersion};
}

}  // namespace

Resonance default_resonance_solver(const Mode& mode, const SphereOptics& optics, const TrackedRoot* previous) {
  return coated_resonance(mode, optics, previous);
}

int run(std::ostream& console) {
  print_start_up(console);
  const Settings settings = read_settings();
  print_settings_notes(console, settings);

  const PeakList peaks = read_peak_list(settings.peak_list);
  check_visited_frames(settings, peaks.last_frame());

  // All the memory of the fit is obtained before the result files are replaced, so a
  // grid too large for the memory leaves the results of an earlier run as they were.
  FrameFitter fitter(fit_settings(settings), peaks.largest_frame(), default_resonance_solver);
  const ResultFileNames names(settings.prefix);
  write_result_headings(names, settings);

  const int_t last_frame = settings.frames.last == -1 ? peaks.last_frame() : settings.frames.last;
  const FrameSequence sequence = frame_sequence(settings.frames, last_frame);
  const auto report_progress = [&console](const FitProgress& p) {
    textio::write_progress(console, p.ratio, p.last_ratio, p.percent);
  };
  for (std::int64_t pass = 0; pass < sequence.count; ++pass) {
    const int_t frame = sequence.frame(pass);
    const std::span<const Peak> frame_peaks = peaks.frame(frame);
    if (frame_peaks.size() < fitter.unknowns()) {
      write_frame_skipped(console, frame, last_frame);
      continue;
    }
    const real_t start = processor_seconds();
    const FrameFit& fit = fitter.fit(frame_peaks, report_progress);
    append_frame_results(names, frame, frame_peaks, fit, *settings.dispersion);
    write_svsr_file(names, frame, fit, frame_peaks.size());
    write_frame_completed(console, frame, last_frame, processor_seconds() - start);
  }
  return 0;
}

}  // namespace quolin
