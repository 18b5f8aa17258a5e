#include "driver/run.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <ostream>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "fit/frame_judge.hpp"
#include "fit/frame_fit.hpp"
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
#include "thread_count.hpp"
#include "version.hpp"

namespace quolin {
namespace {

// The frames a run visits, fixed before the first: first, first + step, ... while not
// beyond last (step not 0).
struct FrameSequence {
  std::int64_t first = 0;
  std::int64_t step = 1;
  std::int64_t count = 0;
  // The product is taken in 64 bits. Once check_frame_sequence has accepted both ends, the frames
  // of passes 0 to count - 1 lie within the peak list, so the cast loses nothing.
  int_t frame(std::int64_t pass) const { return static_cast<int_t>(first + pass * step); }
};

// The division drops the remainder, so the sequence may stop short of last: first 2, last 9, step
// 3 gives 7 / 3 + 1 = 3 passes, frames 2, 5 and 8; first 9, last 2, step -3 gives 9, 6 and 3. A
// last frame on the wrong side of first gives count 0. Differences and the negated step are
// widened first so that they cannot overflow int_t.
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
                                const std::map<int_t, std::string>& svsr_names, const SettingRefusal& refuse_prefix) {
  std::vector<std::string> outputs = names.run_files();
  for (const auto& [frame, name] : svsr_names) outputs.push_back(name);
  if (const auto overlap = first_overlap(outputs, {settings.peak_list, parameters_file}))
    refuse_prefix("the prefix '" + settings.prefix + "' would write the result file '" + overlap->first +
                  "' over the input file '" + overlap->second + "'; choose another prefix");
}

// The S-versus-r files of the prefix's frames that the run visits and that stand now.
std::map<int_t, std::string> standing_svsr_files(const ResultFileNames& names, const FrameSequence& sequence) {
  const int_t low = std::min(sequence.frame(0), sequence.frame(sequence.count - 1));
  const int_t high = std::max(sequence.frame(0), sequence.frame(sequence.count - 1));
  std::map<int_t, std::string> found;
  for (const auto& [frame, name] : names.standing_svsr())
    if (frame >= low && frame <= high && (frame - sequence.first) % sequence.step == 0) found.emplace(frame, name);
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
    // Reads in blocks, so the file's size does not matter. The cast to unsigned char matters: a
    // negative char would be sign-extended and change the upper bits of the hash. The
    // multiplication wraps modulo 2^64, as FNV-1a requires.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
      for (std::size_t i = 0; i < n; ++i) hash = (hash ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ull;
    std::fclose(file);
  }
  // Sixteen digits and the terminating zero; the format pads with leading zeros, so the width is
  // fixed.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// The run record: what a merge of several runs' results checks for consistency.
void write_run_record(ReplacementSet& files, const ResultFileNames& names, const Settings& settings, int_t last_frame,
                      const FrameSequence& sequence, const PeakList& peaks,
                      const std::optional<real_t>& wavelength_sd) {
  std::string text;
  const auto line = [&](const char* key, const std::string& value) {
    text += std::string(key) + " = " + value + std::string(textio::line_end);
  };
  line("version", quolin_version);
  text += prefix_record_line(settings.prefix) + std::string(textio::line_end);
  line("peak_list", settings.peak_list);
  line("peak_list_fnv1a64", file_hash(settings.peak_list));
  // The model and its coefficients' names (core, then shell: the summary's mc and ms
  // columns), only for a model other than Cauchy's: a run without one reads as before.
  if (settings.dispersion.get() != &cauchy_model()) {
    line("dispersion", settings.dispersion->choice_text());
    std::string names;
    for (int_t j = 0; j <= settings.core_terms; ++j) names += settings.dispersion->coefficient_name('c', j) + " ";
    for (int_t j = 0; j <= settings.shell_terms; ++j) names += settings.dispersion->coefficient_name('s', j) + " ";
    names.pop_back();
    line("coefficient_names", names);
  }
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
  line("wavelength_unit", peaks.wavelength_unit_note());
  for (const PeakListNote& note : peaks.notes()) line(note.key.c_str(), note.text);
  line("wavelength_sd", wavelength_sd ? value_text(*wavelength_sd) : "none");
  files.replace(names.run_record, text);
}

// The steady clock has no fixed origin, so only differences between two calls mean anything;
// setting the system time does not disturb them.
real_t wall_seconds() {
  return std::chrono::duration<real_t>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

FitSettings fit_settings(const Settings& settings, int threads) {
  return FitSettings{.ratios = settings.ratios.ratios(),
                     .core_terms = settings.core_terms,
                     .shell_terms = settings.shell_terms,
                     .start_core_index = settings.start_core_index,
                     .start_shell_index = settings.start_shell_index,
                     .dispersion = settings.dispersion,
                     .threads = threads};
}

// What a thread that fits frames works with, obtained before the first frame.
struct FrameWorker {
  // wavelength_sd: the wavelengths' precision, not-a-number when not given.
  FrameWorker(const Settings& settings, std::size_t max_modes, int threads, real_t wavelength_sd)
      : fitter(fit_settings(settings, threads), max_modes, default_resonance_solver),
        judge(fit_settings(settings, threads), max_modes, default_resonance_solver, wavelength_sd) {}
  FrameFitter fitter;
  FrameJudge judge;
};

// What the run writes of one frame, gathered while the frame is fitted.
struct FrameOutput {
  std::ostream* live_progress = nullptr;  // the console, when the frames are fitted one at a time
  std::ostringstream progress;            // otherwise the progress lines, held back
  std::ostream& progress_lines() { return live_progress ? *live_progress : progress; }
  std::optional<FrameFit> fit;  // for the S-versus-r file; none for a skipped frame
  std::size_t mode_count = 0;
  FrameRecords records;
  std::ostringstream status_lines;  // the console lines after the results are written
  bool ok = true;
  std::exception_ptr failure;  // what stopped the fit of the frame
};

// Fits the passes 0 .. count - 1 of the run on `threads` threads, each pass on whichever
// thread with a worker is free (worker t on thread t), and writes them strictly in pass order,
// each as soon as every pass before it is written; so the result files and the console do
// not depend on the number of threads. The one parallel region has no barrier but its end:
// a thread that finishes a pass takes the next and hands its output to whichever thread is
// writing (or writes itself), and a thread left without a pass helps with the ratios of
// the frames still being fitted (FrameFitter shares them as tasks). A failure, of a fit or
// of a write, ends the run after the passes before it are written, as it would one pass at
// a time.
template <class FitFrame, class WriteFrame>
void fit_frames(std::ostream& console, [[maybe_unused]] int threads, std::deque<FrameWorker>& workers,
                std::int64_t count, const FitFrame& fit_frame, const WriteFrame& write_frame) {
  std::mutex lock;
  std::map<std::int64_t, FrameOutput> waiting;  // fitted, not yet written
  std::int64_t next_to_write = 0;
  bool writing = false;  // a thread is writing
  bool stopped = false;  // a failure ends the run
  std::exception_ptr failure;
  std::atomic<std::int64_t> next_to_fit{0};
#pragma omp parallel num_threads(threads) if (threads > 1)
  {
#ifdef _OPENMP
    const auto t = static_cast<std::size_t>(omp_get_thread_num());
#else
    const std::size_t t = 0;
#endif
    // Out of memory outside a frame's fit (its output kept waiting) ends the run the same way.
    try {
      // Threads beyond the workers (a run of fewer frames than threads) only help.
      while (t < workers.size()) {
        FrameWorker& worker = workers[t];
        const std::int64_t pass = next_to_fit++;
        if (pass >= count) break;
        FrameOutput output;
        if (workers.size() == 1) output.live_progress = &console;
        try {
          fit_frame(worker, pass, output);
        } catch (...) {
          output.failure = std::current_exception();
        }
        std::unique_lock<std::mutex> guard(lock);
        if (stopped) break;
        waiting.emplace(pass, std::move(output));
        if (writing) continue;
        writing = true;
        while (!stopped && !waiting.empty() && waiting.begin()->first == next_to_write) {
          auto ready = waiting.extract(waiting.begin());
          guard.unlock();
          std::exception_ptr write_failure = ready.mapped().failure;
          if (!write_failure) {
            try {
              write_frame(ready.key(), ready.mapped());
            } catch (...) {
              write_failure = std::current_exception();
            }
          } else {
            console << ready.mapped().progress.str();
            console.flush();
          }
          guard.lock();
          ++next_to_write;
          if (write_failure) {
            if (!failure) failure = write_failure;
            stopped = true;
          }
        }
        writing = false;
        if (stopped) break;
      }
    } catch (...) {
      const std::lock_guard<std::mutex> guard(lock);
      if (!failure) failure = std::current_exception();
      stopped = true;
    }
  }
  if (failure) std::rethrow_exception(failure);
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
  for (const PeakListNote& note : peaks.notes()) textio::write_console_line(console, note.text);
  const int_t last_frame = settings.frames.last == -1 ? peaks.last_frame() : settings.frames.last;
  const FrameSequence sequence = frame_sequence(settings.frames, last_frame);
  check_frame_sequence(settings, sequence, last_frame, peaks.last_frame(), refuse_frames);

  // All the memory of the fit is obtained before the result files are replaced, so a
  // grid too large for the memory leaves the results of an earlier run as they were.
  // One worker per thread, or per frame when there are fewer; each frame's fit shares its
  // ratios (and with fewer ratios than its share of the threads, its modes) among
  // threads/workers threads.
  const int threads = default_thread_count();
  const auto worker_count = static_cast<int>(std::min<std::int64_t>(threads, sequence.count));
  std::deque<FrameWorker> workers;
  for (int t = 0; t < worker_count; ++t)
    workers.emplace_back(settings, peaks.largest_frame(), threads / worker_count,
                         overrides.wavelength_sd.value_or(std::numeric_limits<real_t>::quiet_NaN()));
  const std::set<int_t> ambiguous = frames_marked_ambiguous(settings.peak_list);
  const ResultFileNames names(settings.prefix);
  // The S-versus-r files of the frames this run visits are all its own: those it does not fit
  // now are removed with the earlier run's files, so none is taken for this run's.
  const std::map<int_t, std::string> standing_svsr = standing_svsr_files(names, sequence);
  check_results_spare_inputs(settings, names, standing_svsr, refuse_prefix);
  note_long_empty_stretch(console, settings, peaks, sequence);
  ResultLock lock(names.report, {"Result file " + names.report +
                                 " is locked: another run is writing the results of this prefix; wait for it to end "
                                 "or choose another prefix"});
  finish_interrupted_replacement(lock, [&names](const std::string& file) { return names.names_file(file); });
  // Cut names can reach the files of another prefix's run: those are refused, not replaced.
  std::vector<int_t> standing_frames;
  for (const auto& [frame, name] : standing_svsr) standing_frames.push_back(frame);
  if (const std::string problem = foreign_results_problem(settings.prefix, standing_frames); !problem.empty())
    refuse_prefix(problem);
  {
    ReplacementSet files(lock);
    write_result_headings(files, names, settings);
    write_run_record(files, names, settings, last_frame, sequence, peaks, overrides.wavelength_sd);
    for (const auto& [frame, svsr] : standing_svsr) files.remove(svsr);
    files.commit();
  }

  const FitProgressConsole progress(standard_output_is_terminal(), sequence.count);
  const ParameterRow layout(settings.core_terms, settings.shell_terms);
  // Fits (or skips) the frame of the pass on the worker; what it writes waits in the output.
  const auto fit_frame = [&](FrameWorker& worker, std::int64_t pass, FrameOutput& output) {
    const int_t frame = sequence.frame(pass);
    const std::span<const Peak> frame_peaks = peaks.frame(frame);
    if (frame_peaks.size() < worker.fitter.unknowns()) {
      const FrameVerdict verdict = skipped_frame(frame_peaks.size(), layout);
      add_skipped_frame(output.records, names, frame, verdict);
      write_frame_skipped(output.status_lines, frame, last_frame);
      write_frame_verdict(output.status_lines, frame, status_name(verdict.status), verdict.message);
      output.ok = false;
      return;
    }
    if (const std::string duplicate = peaks.duplicate_mode(frame); !duplicate.empty()) {
      FrameVerdict verdict = skipped_frame(frame_peaks.size(), layout);
      verdict.status = FitStatus::duplicate_mode;
      verdict.message = duplicate + "; remove one of them";
      add_skipped_frame(output.records, names, frame, verdict);
      write_frame_verdict(output.status_lines, frame, status_name(verdict.status), verdict.message);
      output.ok = false;
      return;
    }
    progress.frame_begins(output.progress_lines(), frame, pass);
    const real_t start = wall_seconds();
    const auto report_progress = [&output, &progress](const FitProgress& p) {
      progress.ratio(output.progress_lines(), p.ratio, p.last_ratio, p.percent);
    };
    const FrameFit& fit = worker.fitter.fit(frame_peaks, report_progress);
    const FrameVerdict verdict = worker.judge.judge(frame_peaks, fit, ambiguous.contains(frame));
    output.fit = fit;
    output.mode_count = frame_peaks.size();
    add_frame_results(output.records, names, frame, frame_peaks, fit, verdict, *settings.dispersion);
    write_frame_completed(output.status_lines, frame, last_frame, wall_seconds() - start);
    if (verdict.status != FitStatus::ok) {
      write_frame_verdict(output.status_lines, frame, status_name(verdict.status), verdict.message);
      output.ok = false;
    }
  };
  std::int64_t fitted = 0, not_ok = 0;
  // Writes a fitted frame's results and console lines: the progress lines, the S-versus-r
  // file, the records of the other files, then the status lines.
  const auto write_frame = [&](std::int64_t pass, FrameOutput& output) {
    console << output.progress.str();
    console.flush();
    if (output.fit) write_svsr_file(names, sequence.frame(pass), *output.fit, output.mode_count);
    output.records.append();
    console << output.status_lines.str();
    console.flush();
    if (output.fit) ++fitted;
    if (!output.ok) ++not_ok;
  };
  fit_frames(console, threads, workers, sequence.count, fit_frame, write_frame);
  write_run_end(console, fitted, not_ok, names.summary);
  return 0;
}

}  // namespace quolin
