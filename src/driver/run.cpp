#include "driver/run.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>

#include "fit/assignment_check.hpp"
#include "fit/frame_fit.hpp"
#include "fit/verdict.hpp"
#include "io/console.hpp"
#include "io/record_files.hpp"
#include "io/peak_list.hpp"
#include "io/refusal.hpp"
#include "io/result_files.hpp"
#include "io/settings.hpp"
#include "resonance/engine.hpp"
#include "textio/textio.hpp"
#include "version.hpp"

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

// Refuses a setting: in the words of parameters.in, or of the command-line option that gave it.
struct SettingRefusal {
  std::optional<std::string> option;  // "--frames 1:9:1"; none: the setting is parameters.in's
  [[noreturn]] void operator()(const std::string& what) const {
    if (!option) refuse(parameters_file, what);
    throw RunFailure({"quolin: " + *option + ": " + what + "; see quolin --help"});
  }
};

std::string frames_option(const FrameSelection& frames) {
  return "--frames " + std::to_string(frames.first) + ":" + std::to_string(frames.last) + ":" +
         std::to_string(frames.step);
}

// Refuses frame settings under which the run would visit no frame, or a frame below 1 or
// beyond the last frame of the peak list, before any result file is touched. `last` is the
// last frame setting with -1 resolved.
void check_frame_sequence(const Settings& settings, const FrameSequence& sequence, int_t last, int_t peak_list_last,
                          const SettingRefusal& refuse_frames) {
  const FrameSelection& frames = settings.frames;
  // A run that visits no frame has nothing to fit, and replacing the results would only lose them.
  if (sequence.count == 0)
    refuse_frames("first frame " + std::to_string(frames.first) + ", last frame " + std::to_string(last) +
                  (frames.last == -1 ? " (-1: the last of the peak list)" : "") + " and frame step " +
                  std::to_string(frames.step) + " select no frame");
  const std::int64_t final_frame = sequence.first + (sequence.count - 1) * sequence.step;
  const std::string range =
      "; the peak list " + settings.peak_list + " has frames 1 to " + std::to_string(peak_list_last);
  const auto name_of = [&](std::int64_t frame) { return frame == frames.first ? "first frame" : "last frame"; };
  const auto value_of = [&](std::int64_t frame) { return frame == frames.first ? frames.first : frames.last; };
  const std::int64_t lowest = std::min<std::int64_t>(frames.first, final_frame);
  const std::int64_t highest = std::max<std::int64_t>(frames.first, final_frame);
  if (lowest < 1)
    refuse_frames(std::string(name_of(lowest)) + " is " + std::to_string(value_of(lowest)) +
                  ", so the run would visit frame " + std::to_string(lowest) + "; frames are numbered from 1" + range);
  if (highest > peak_list_last)
    refuse_frames(std::string(name_of(highest)) + " is " + std::to_string(value_of(highest)) +
                  ", so the run would visit frame " + std::to_string(highest) + range +
                  " (last frame -1 means the last frame of the peak list)");
}

// Refuses a prefix whose result files would overwrite the run's own input: the run-wide
// files and the S-versus-r files that stand now (a name not created yet is no input).
void check_results_spare_inputs(const Settings& settings, const ResultFileNames& names,
                                const std::vector<std::string>& svsr_names, const SettingRefusal& refuse_prefix) {
  std::vector<std::string> outputs = names.run_files();
  outputs.insert(outputs.end(), svsr_names.begin(), svsr_names.end());
  if (const auto overlap = first_overlap(outputs, {settings.peak_list, parameters_file}))
    refuse_prefix("the prefix '" + settings.prefix + "' would write the result file '" + overlap->first +
                  "' over the input file '" + overlap->second + "'; choose another prefix");
}

// The S-versus-r files of the prefix's frames that the run visits and that stand now.
std::vector<std::string> standing_svsr_files(const ResultFileNames& names, const FrameSequence& sequence) {
  const int_t low = std::min(sequence.frame(0), sequence.frame(sequence.count - 1));
  const int_t high = std::max(sequence.frame(0), sequence.frame(sequence.count - 1));
  std::vector<std::string> found;
  for (const auto& [frame, name] : names.standing_svsr())
    if (frame >= low && frame <= high && (frame - sequence.first) % sequence.step == 0) found.push_back(name);
  return found;
}

// A frame-number typo (one line of frame 1000000 in a list of frames 1 to 3) makes a run visit
// a long stretch of frames without peaks, each with its summary row: said before anything is
// written. Beyond max_silent_empty_frames in a row.
constexpr std::int64_t max_silent_empty_frames = 10000;

void note_long_empty_stretch(std::ostream& console, const Settings& settings, const PeakList& peaks,
                             const FrameSequence& sequence) {
  std::int64_t longest = 0, longest_start = 0, run_length = 0, empty = 0;
  for (std::int64_t pass = 0; pass < sequence.count; ++pass) {
    if (!peaks.frame(sequence.frame(pass)).empty()) {
      run_length = 0;
      continue;
    }
    ++empty;
    if (++run_length > longest) {
      longest = run_length;
      longest_start = pass - run_length + 1;
    }
  }
  if (longest <= max_silent_empty_frames) return;
  textio::write_console_line(
      console, "Note: the run visits " + std::to_string(longest) + " frames in a row without peaks (frames " +
                   std::to_string(sequence.frame(longest_start)) + " to " +
                   std::to_string(sequence.frame(longest_start + longest - 1)) + "), " + std::to_string(empty) +
                   " of its " + std::to_string(sequence.count) + " frames have none in " + settings.peak_list +
                   "; is a frame number mistyped? Each still gets its summary row.");
}

// The 64-bit FNV-1a hash of the file's bytes (Fowler, Noll and Vo), as 16 hex digits.
std::string file_hash(const std::string& name) {
  std::uint64_t hash = 14695981039346656037ull;
  if (std::FILE* file = std::fopen(name.c_str(), "rb")) {
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
      for (std::size_t i = 0; i < n; ++i) hash = (hash ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ull;
    std::fclose(file);
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// The run record: what a merge of several runs' results checks for consistency.
void write_run_record(ReplacementSet& files, const ResultFileNames& names, const Settings& settings, int_t last_frame,
                      const FrameSequence& sequence) {
  std::string text;
  const auto line = [&](const char* key, const std::string& value) {
    text += std::string(key) + " = " + value + std::string(textio::line_end);
  };
  line("version", quolin_version);
  line("peak_list", settings.peak_list);
  line("peak_list_fnv1a64", file_hash(settings.peak_list));
  line("k_s", std::to_string(settings.shell_terms));
  line("k_c", std::to_string(settings.core_terms));
  line("guess_s", value_text(settings.start_shell_index));
  line("guess_c", value_text(settings.start_core_index));
  line("r_min", value_text(settings.ratios.first));
  line("r_max", value_text(settings.ratios.last));
  line("r_i", value_text(settings.ratios.step));
  line("first_frame", std::to_string(settings.frames.first));
  line("last_frame", std::to_string(last_frame));
  line("frame_step", std::to_string(settings.frames.step));
  std::string frames;
  for (std::int64_t pass = 0; pass < sequence.count; ++pass) {
    if (pass != 0) frames += ' ';
    frames += std::to_string(sequence.frame(pass));
  }
  line("frames", frames);
  files.replace(names.run_record, text);
}

real_t wall_seconds() {
  return std::chrono::duration<real_t>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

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
  return engine::resonance(mode, optics, previous);
}

int run(std::ostream& console, const RunOverrides& overrides) {
  print_start_up(console);
  Settings settings = read_settings();
  const SettingRefusal refuse_frames{overrides.frames ? std::optional(frames_option(*overrides.frames)) : std::nullopt};
  const SettingRefusal refuse_prefix{overrides.prefix ? std::optional("--prefix " + printable_name(*overrides.prefix))
                                                      : std::nullopt};
  if (overrides.frames) settings.frames = *overrides.frames;
  if (overrides.prefix) settings.prefix = *overrides.prefix;
  if (const std::string problem = prefix_problem(settings.prefix); !problem.empty()) refuse_prefix(problem);
  print_settings_notes(console, settings);

  const PeakList peaks = read_peak_list(settings.peak_list);
  const int_t last_frame = settings.frames.last == -1 ? peaks.last_frame() : settings.frames.last;
  const FrameSequence sequence = frame_sequence(settings.frames, last_frame);
  check_frame_sequence(settings, sequence, last_frame, peaks.last_frame(), refuse_frames);

  // All the memory of the fit is obtained before the result files are replaced, so a
  // grid too large for the memory leaves the results of an earlier run as they were.
  FrameFitter fitter(fit_settings(settings), peaks.largest_frame(), default_resonance_solver);
  AssignmentCheck assignment_check(fit_settings(settings), peaks.largest_frame(), default_resonance_solver);
  const ResultFileNames names(settings.prefix);
  // The S-versus-r files of the frames this run visits are all its own: those it does not fit
  // now are removed with the earlier run's files, so none is taken for this run's.
  const std::vector<std::string> standing_svsr = standing_svsr_files(names, sequence);
  check_results_spare_inputs(settings, names, standing_svsr, refuse_prefix);
  note_long_empty_stretch(console, settings, peaks, sequence);
  ResultLock lock(names.report, {"Result file " + names.report +
                                 " is locked: another run is writing the results of this prefix; wait for it to end "
                                 "or choose another prefix"});
  finish_interrupted_replacement(lock);
  {
    ReplacementSet files(lock);
    write_result_headings(files, names, settings);
    write_run_record(files, names, settings, last_frame, sequence);
    for (const std::string& svsr : standing_svsr) files.remove(svsr);
    files.commit();
  }

  const auto report_progress = [&console](const FitProgress& p) {
    textio::write_progress(console, p.ratio, p.last_ratio, p.percent);
  };
  const ParameterRow layout(settings.core_terms, settings.shell_terms);
  std::int64_t fitted = 0, not_ok = 0;
  for (std::int64_t pass = 0; pass < sequence.count; ++pass) {
    const int_t frame = sequence.frame(pass);
    const std::span<const Peak> frame_peaks = peaks.frame(frame);
    FrameRecords records;
    if (frame_peaks.size() < fitter.unknowns()) {
      const FrameVerdict verdict = skipped_frame(frame_peaks.size(), layout);
      add_skipped_frame(records, names, frame, verdict);
      records.append();
      write_frame_skipped(console, frame, last_frame);
      write_frame_verdict(console, frame, status_name(verdict.status), verdict.message);
      ++not_ok;
      continue;
    }
    const real_t start = wall_seconds();
    const FrameFit& fit = fitter.fit(frame_peaks, report_progress);
    FrameVerdict verdict = judge_frame(frame_peaks, fit, *settings.dispersion);
    assignment_check.check(frame_peaks, fit, verdict);
    write_svsr_file(names, frame, fit, frame_peaks.size());
    add_frame_results(records, names, frame, frame_peaks, fit, verdict, *settings.dispersion);
    records.append();
    write_frame_completed(console, frame, last_frame, wall_seconds() - start);
    ++fitted;
    if (verdict.status != FitStatus::ok) {
      write_frame_verdict(console, frame, status_name(verdict.status), verdict.message);
      ++not_ok;
    }
  }
  write_run_end(console, fitted, not_ok, names.summary);
  return 0;
}

}  // namespace quolin
