#include "driver/run.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <set>
#include <ostream>
#include <sys/file.h>
#include <unistd.h>

#include "fit/frame_fit.hpp"
#include "fit/frame_judge.hpp"
#include "fit/verdict.hpp"
#include "io/assignment_marks.hpp"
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

// Refuses frame settings under which the run would visit no frame, or a frame below 1 or
// beyond the last frame of the peak list, before any result file is touched. `last` is the
// last frame setting with -1 resolved.
void check_frame_sequence(const Settings& settings, const FrameSequence& sequence, int_t last, int_t peak_list_last) {
  const FrameSelection& frames = settings.frames;
  // A run that visits no frame has nothing to fit, and replacing the results would only lose them.
  if (sequence.count == 0)
    refuse(parameters_file, "first frame " + std::to_string(frames.first) + ", last frame " + std::to_string(last) +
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
    refuse(parameters_file, std::string(name_of(lowest)) + " is " + std::to_string(value_of(lowest)) +
                                ", so the run would visit frame " + std::to_string(lowest) +
                                "; frames are numbered from 1" + range);
  if (highest > peak_list_last)
    refuse(parameters_file, std::string(name_of(highest)) + " is " + std::to_string(value_of(highest)) +
                                ", so the run would visit frame " + std::to_string(highest) + range +
                                " (last frame -1 means the last frame of the peak list)");
}

// Whether the two names reach the same file: by name, or through a link.
bool same_file(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error) && !error) return true;
  return fs::exists(a, error) && fs::exists(b, error) && fs::equivalent(a, b, error);
}

// Refuses a prefix whose result files would overwrite the run's own input.
void check_results_spare_inputs(const Settings& settings, const ResultFileNames& names,
                                const std::vector<std::string>& svsr_names) {
  std::vector<std::string> outputs = {names.report, names.table,      names.summary,
                                      names.ratios, names.run_record, names.covariance};
  outputs.insert(outputs.end(), svsr_names.begin(), svsr_names.end());
  for (const std::string& input : {settings.peak_list, parameters_file})
    for (const std::string& output : outputs)
      if (same_file(input, output))
        refuse(parameters_file, "the prefix '" + settings.prefix + "' would write the result file '" + output +
                                    "' over the input file '" + input + "'; choose another prefix");
}

// The exclusive advisory lock on the report that a run holds while it writes the results
// of its prefix; the system releases it when the process ends, however it ends.
class ResultLock {
 public:
  explicit ResultLock(const std::string& report) {
    fd_ = ::open(report.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0)
      throw RunFailure(
          {"Result file " + report, std::string("Cannot open the file for writing: ") + std::strerror(errno)});
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd_);
      throw RunFailure({"Result file " + report +
                        " is locked: another run is writing the results of this prefix; "
                        "wait for it to end or choose another prefix"});
    }
  }
  ~ResultLock() { ::close(fd_); }
  ResultLock(const ResultLock&) = delete;
  ResultLock& operator=(const ResultLock&) = delete;

 private:
  int fd_ = -1;
};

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
void write_run_record(const ResultFileNames& names, const Settings& settings, int_t last_frame,
                      const FrameSequence& sequence, const std::optional<real_t>& wavelength_sd) {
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
  line("wavelength_sd", wavelength_sd ? value_text(*wavelength_sd) : "none");
  replace_file(names.run_record, text);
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
  if (overrides.frames) settings.frames = *overrides.frames;
  if (overrides.prefix) settings.prefix = *overrides.prefix;
  print_settings_notes(console, settings);

  const PeakList peaks = read_peak_list(settings.peak_list);
  const int_t last_frame = settings.frames.last == -1 ? peaks.last_frame() : settings.frames.last;
  const FrameSequence sequence = frame_sequence(settings.frames, last_frame);
  check_frame_sequence(settings, sequence, last_frame, peaks.last_frame());

  // All the memory of the fit is obtained before the result files are replaced, so a
  // grid too large for the memory leaves the results of an earlier run as they were.
  FrameFitter fitter(fit_settings(settings), peaks.largest_frame(), default_resonance_solver);
  FrameJudge judge(fit_settings(settings), peaks.largest_frame(), default_resonance_solver,
                   overrides.wavelength_sd.value_or(std::numeric_limits<real_t>::quiet_NaN()));
  const std::set<int_t> ambiguous = frames_marked_ambiguous(settings.peak_list);
  const ResultFileNames names(settings.prefix);
  std::vector<std::string> svsr_names;
  for (std::int64_t pass = 0; pass < sequence.count; ++pass) {
    const int_t frame = sequence.frame(pass);
    if (peaks.frame(frame).size() >= fitter.unknowns()) svsr_names.push_back(names.svsr(frame));
  }
  check_results_spare_inputs(settings, names, svsr_names);
  const ResultLock lock(names.report);
  write_result_headings(names, settings);
  write_run_record(names, settings, last_frame, sequence, overrides.wavelength_sd);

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
    const FrameVerdict verdict = judge.judge(frame_peaks, fit, ambiguous.contains(frame));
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
