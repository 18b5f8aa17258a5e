// The assign subcommand: reads RAW, assigns every frame (frames shared among the OpenMP
// threads, each assigned on its own, so the output does not depend on their number), then
// replaces OUT and its candidates file together under a lock on OUT, so that a failed or
// killed command leaves both as they were or both new.
#include "assignment/assign_command.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>

#include "assignment/assignment_search.hpp"
#include "assignment/coated_search.hpp"
#include "assignment/raw_peaks.hpp"
#include "assignment/ready_settings.hpp"
#include "assignment/wavelength_unit.hpp"
#include "model/index_range.hpp"
#include "io/peak_list.hpp"
#include "io/record_files.hpp"
#include "io/refusal.hpp"
#include "io/result_files.hpp"
#include "io/settings.hpp"
#include "run_failure.hpp"
#include "textio/textio.hpp"

namespace quolin {
namespace {

constexpr double progress_interval_seconds = 1.0;
constexpr double long_frame_seconds = 2.0;  // a frame searched longer reports its progress

const char* const usage_text =
    "usage: quolin assign RAW OUT [--radius MIN:MAX] [--index MIN:MAX] [--orders L] [--dispersion K]\r\n"
    "  [--unit nm|um] [--wavelength-sd VALUE] [--max-peaks N] [--ratios FIRST:LAST:STEP]\r\n"
    "  [--ratio MIN[:MAX] --core-index MIN:MAX --shell-index MIN:MAX]\r\n"
    "  defaults: --radius 1:50 (micrometres), --index 1.30:1.70, --orders 3, --dispersion 1,\r\n"
    "  the unit told from the wavelengths, --max-peaks 1000, --ratios 1:1:0.01";

const char* const help_text =
    "\r\n"
    "Assigns a mode number, order and polarization to every peak of RAW (one line per peak:\r\n"
    "frame wavelength [polarization, 0 = TE, 1 = TM]) by fitting a homogeneous sphere to each\r\n"
    "frame, and writes the assigned peaks as a peak list the fit reads (OUT, wavelengths as\r\n"
    "read), the best candidates of each frame beside it (OUT's name with -candidates.csv),\r\n"
    "and a settings file for fitting OUT there: parameters.in, or OUT's name with\r\n"
    "-parameters.in when a parameters.in exists (it is never replaced).\r\n"
    "\r\n"
    "  --radius MIN:MAX       the outer radii searched, in micrometres\r\n"
    "  --index MIN:MAX        the refractive indices searched (1.2 to 2.5)\r\n"
    "  --orders L             the highest mode order considered (1 to 10)\r\n"
    "  --dispersion K         dispersion terms after the constant (0 to 5)\r\n"
    "  --unit nm|um           the unit of RAW's wavelengths (told from the values when not given:\r\n"
    "                         0.2 to 20 is micrometres, 200 to 20000 nanometres)\r\n"
    "  --wavelength-sd VALUE  the standard deviation of a wavelength, in their unit: a frame whose\r\n"
    "                         residuals it does not allow, or with several assignments within it,\r\n"
    "                         is marked ambiguous\r\n"
    "  --max-peaks N          frames with more peaks are left out (1 to 100000)\r\n"
    "  --ratios F:L:S         the ratio grid of the settings file written for the fit\r\n"
    "                         (default 1:1:0.01, a homogeneous droplet; for a coated particle\r\n"
    "                         the found ratio +- 0.03)\r\n"
    "  --ratio MIN[:MAX]      a coated particle of this core-to-outer radius ratio (0.3 to 0.99);\r\n"
    "  --core-index MIN:MAX   with the indices of its core and of its shell (1.2 to 2.5): the\r\n"
    "  --shell-index MIN:MAX  three together assign with the coated model instead of --index\r\n"
    "  --help                 print this text";

// Thrown by the parsing functions for a bad command line and caught in assign_command, which
// prints the problem with the usage and returns 2. It never leaves this file.
struct Usage {
  std::string problem;
};

// The whole text must be consumed, so "1.5x" is refused although it starts with a number. The
// isfinite test is needed because from_chars also reads "inf" and "nan".
bool parse_number(const std::string& text, double& value) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && std::isfinite(value);
}

// A number too large for int is reported by from_chars as an error, and "3.0" is refused because
// reading stops at the point.
bool parse_whole(const std::string& text, int& value) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// Splits at the first colon: "1:50" gives lo = 1 and hi = 50, while "1:50:60" fails because
// "50:60" is not one number. The bounds may already be overwritten when it throws, which does no
// harm as the caller drops its Arguments.
void parse_range(const std::string& option, const std::string& text, double lowest, double& lo, double& hi) {
  const auto colon = text.find(':');
  if (colon == std::string::npos || !parse_number(text.substr(0, colon), lo) ||
      !parse_number(text.substr(colon + 1), hi) || !(lo >= lowest) || !(hi > lo))
    throw Usage{option + " is '" + text + "'; it needs MIN:MAX with " + value_text(lowest) + " <= MIN < MAX"};
}

struct Arguments {
  std::string raw, out;
  AssignmentSearch search;
  FitChoice fit;
  std::optional<CoatedSearch> coated;  // none: a homogeneous particle
  bool ratios_given = false;           // --ratios; a coated particle's grid is otherwise set around the found ratio
  std::optional<WavelengthUnit> unit;  // none: told from the values
  real_t wavelength_sd = 0.0;          // in the unit of the wavelengths; 0: not given
};

Arguments parse_arguments(const std::vector<std::string>& args) {
  Arguments a;
  std::vector<std::string> files;
  CoatedSearch coated;
  std::vector<std::string> coated_options;
  bool index_given = false, ratios_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word.rfind("--", 0) == 0) {
      if (i + 1 == args.size()) throw Usage{word + " needs a value"};
      const std::string& value = args[++i];
      if (word == "--radius") {
        parse_range(word, value, 0.0, a.search.radius_min, a.search.radius_max);
        if (!(a.search.radius_min > 0.0)) throw Usage{"--radius is '" + value + "'; the radii must be above 0"};
      } else if (word == "--index") {
        index_given = true;
        parse_range(word, value, lowest_index, a.search.index_min, a.search.index_max);
        if (!(a.search.index_max <= highest_index))
          throw Usage{"--index is '" + value + "'; the indices must be at most " + value_text(highest_index)};
      } else if (word == "--orders") {
        if (!parse_whole(value, a.search.max_order) || a.search.max_order < 1 || a.search.max_order > max_search_order)
          throw Usage{"--orders is '" + value + "'; it needs a whole number from 1 to " +
                      std::to_string(max_search_order)};
      } else if (word == "--dispersion") {
        if (!parse_whole(value, a.search.dispersion_terms) || a.search.dispersion_terms < 0 ||
            a.search.dispersion_terms > max_search_dispersion_terms)
          throw Usage{"--dispersion is '" + value + "'; it needs a whole number from 0 to " +
                      std::to_string(max_search_dispersion_terms)};
      } else if (word == "--max-peaks") {
        if (!parse_whole(value, a.search.max_peaks) || a.search.max_peaks < 1 || a.search.max_peaks > max_search_peaks)
          throw Usage{"--max-peaks is '" + value + "'; it needs a whole number from 1 to " +
                      std::to_string(max_search_peaks)};
      } else if (word == "--unit") {
        a.unit = wavelength_unit_named(value);
        if (!a.unit) throw Usage{"--unit is '" + value + "'; it needs nm or um"};
      } else if (word == "--wavelength-sd") {
        if (!parse_number(value, a.wavelength_sd) || !(a.wavelength_sd > 0.0))
          throw Usage{"--wavelength-sd is '" + value + "'; it needs a number above 0"};
      } else if (word == "--ratios") {
        const std::string problem = parse_ratio_grid(value, a.fit.ratios);
        if (!problem.empty()) throw Usage{"--ratios is '" + value + "'; " + problem};
        ratios_given = true;
      } else if (word == "--ratio") {
        double lo = 0.0, hi = 0.0;
        if (value.find(':') == std::string::npos) {
          if (!parse_number(value, lo)) throw Usage{"--ratio is '" + value + "'; it needs MIN[:MAX]"};
          hi = lo;
        } else {
          parse_range(word, value, 0.0, lo, hi);
        }
        coated.ratio_min = lo;
        coated.ratio_max = hi;
        coated_options.push_back(word);
      } else if (word == "--core-index") {
        parse_range(word, value, 0.0, coated.core_index_min, coated.core_index_max);
        coated_options.push_back(word);
      } else if (word == "--shell-index") {
        parse_range(word, value, 0.0, coated.shell_index_min, coated.shell_index_max);
        coated_options.push_back(word);
      } else {
        throw Usage{"unknown option " + word};
      }
    } else {
      files.push_back(word);
    }
  }
  if (files.size() != 2) throw Usage{"it needs the raw peak file and the output file"};
  a.raw = files[0];
  a.out = files[1];
  a.fit.dispersion_terms = a.search.dispersion_terms;
  a.ratios_given = ratios_given;
  if (!coated_options.empty()) {
    for (const char* option : {"--ratio", "--core-index", "--shell-index"})
      if (std::find(coated_options.begin(), coated_options.end(), option) == coated_options.end())
        throw Usage{std::string("a coated particle needs --ratio, --core-index and --shell-index; ") + option +
                    " is missing"};
    if (index_given)
      throw Usage{"--index is for a homogeneous particle; a coated one takes --core-index and --shell-index"};
    if (const std::string problem = coated_search_problem(coated); !problem.empty()) throw Usage{problem};
    a.coated = coated;
  }
  return a;
}

// A run of consecutive peaks with one frame number, held as a position and a length in the peak
// vector, so the peaks themselves are not copied.
struct Frame {
  int_t number;
  std::size_t first, count;  // lines of RAW
};

std::string text_of(real_t value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
  return value_text(value);
}

// Quotes a field for CSV by doubling the quotes inside it: a"b becomes "a""b". The assignment text
// can then hold commas without splitting the column.
std::string quoted(const std::string& text) {
  std::string q = "\"";
  for (char c : text) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + '"';
}

void write_line(std::ostream& file, const std::string& text) { textio::write_record(file, text); }

[[noreturn]] void refuse_output(const std::string& file, const std::string& what) {
  throw RunFailure({"Error in file '" + file + "': " + what});
}

// The files assign must not replace: RAW, parameters.in and the run-wide result files of the
// prefix that parameters.in names, and the peak list it names (which OUT may replace).
struct SparedInputs {
  std::vector<std::string> files;
  std::string peak_list;  // empty without a usable parameters.in
};

SparedInputs spared_inputs(const std::string& raw) {
  SparedInputs spared{{raw, parameters_file}, {}};
  try {
    const Settings settings = read_settings();
    for (const std::string& file : ResultFileNames(settings.prefix).run_files()) spared.files.push_back(file);
    spared.peak_list = settings.peak_list;
  } catch (const RunFailure&) {
    // No usable parameters.in: no run's files to spare beyond parameters.in itself.
  }
  return spared;
}

[[noreturn]] void refuse_overlap(const std::pair<std::string, std::string>& overlap) {
  refuse_output(overlap.first, "it is the input file '" + overlap.second +
                                   "' (or a link to it); assign would replace it; choose another OUT");
}

// Refuses, before the search, outputs that cannot be files or would replace an input: OUT
// or its candidates file over RAW, parameters.in or the run-wide result files of the prefix
// that parameters.in names, and the candidates file over the peak list it names (OUT may
// be that peak list: writing it is the step from assign to the fit).
void check_outputs(const std::string& raw, const std::string& out, const std::string& candidates) {
  for (const std::string& file : {out, candidates}) {
    for (const char c : file)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
        refuse_output(printable_name(file), "the name holds a control character (byte " +
                                                std::to_string(static_cast<unsigned char>(c)) +
                                                "); output names must not");
    std::error_code error;
    if (file.ends_with('/') || std::filesystem::is_directory(file, error))
      refuse_output(file, "it is a folder; OUT must name a file");
  }
  const SparedInputs spared = spared_inputs(raw);
  auto overlap = first_overlap({out, candidates}, spared.files);
  if (!overlap && !spared.peak_list.empty()) overlap = first_overlap({candidates}, {spared.peak_list});
  if (overlap) refuse_overlap(*overlap);
}

// A failure of the writing, in the words of this command.
RunFailure output_failure(const RunFailure& failure) {
  const std::vector<std::string>& lines = failure.lines();
  const std::string label = "Result file ";
  if (lines.size() == 2 && lines[0].starts_with(label))
    return RunFailure({"Error in file '" + lines[0].substr(label.size()) + "': it cannot be written: " + lines[1]});
  return failure;
}

}  // namespace

// Keeps OUT's folder and drops only the last extension: out/run.a.txt gives
// out/run.a-candidates.csv.
std::string candidates_file_name(const std::string& out_file) {
  const std::filesystem::path path(out_file);
  std::filesystem::path result = path;
  result.replace_filename(path.stem().string() + "-candidates.csv");
  return result.string();
}

int assign_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    out << usage_text << help_text << textio::line_end;
    return 0;
  }
  Arguments a;
  try {
    a = parse_arguments(args);
  } catch (const Usage& u) {
    err << "quolin assign: " << u.problem << textio::line_end << usage_text << textio::line_end;
    return 2;
  }
  const std::string candidates = candidates_file_name(a.out);
  try {
    check_outputs(a.raw, a.out, candidates);
    // OUT is locked before the search, so that a second command writing it is refused at once
    // and two cannot mix their files; what a killed one left is finished or removed first.
    std::optional<ResultLock> lock;
    try {
      lock.emplace(a.out, std::vector<std::string>{"Error in file '" + a.out +
                                                   "': it is locked: another assign is writing it; wait for it to "
                                                   "end or choose another OUT"});
      finish_interrupted_replacement(*lock,
                                     [&](const std::string& file) { return file == a.out || file == candidates; });
    } catch (const RunFailure& failure) {
      throw output_failure(failure);
    }
    const std::vector<RawPeak> peaks = read_raw_peaks(a.raw);
    std::vector<real_t> read_wavelengths;
    for (const RawPeak& p : peaks) read_wavelengths.push_back(p.wavelength);
    const UnitChoice unit = wavelength_unit_of(read_wavelengths, a.unit);
    if (!unit.unit) throw RunFailure({"Error in file '" + a.raw + "': " + unit.problem});
    // The search works in micrometres.
    const real_t micrometres = micrometres_per(*unit.unit);
    a.search.wavelength_sd = a.wavelength_sd * micrometres;
    const real_t shortest = *std::min_element(read_wavelengths.begin(), read_wavelengths.end()) * micrometres;
    if (const std::string problem = search_settings_problem(a.search, shortest); !problem.empty())
      throw RunFailure({"quolin assign: " + problem});
    std::vector<Frame> frames;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
      if (frames.empty() || frames.back().number != peaks[i].frame) frames.push_back({peaks[i].frame, i, 0});
      ++frames.back().count;
    }

    std::vector<AssignmentResult> results(frames.size());
    std::vector<std::vector<CoatedParticle>> coated_particles(frames.size());  // coated: of each candidate
    const auto start = std::chrono::steady_clock::now();
    auto last_progress = start;
    std::size_t done = 0;
    bool progress_shown = false;
#pragma omp parallel for schedule(dynamic, 1)
    for (std::size_t f = 0; f < frames.size(); ++f) {
      std::vector<real_t> wavelengths;
      std::vector<std::optional<Polarization>> polarizations;
      for (std::size_t i = frames[f].first; i < frames[f].first + frames[f].count; ++i) {
        wavelengths.push_back(peaks[i].wavelength * micrometres);
        polarizations.push_back(peaks[i].polarization);
      }
      // A frame searched for long says how far it has come, on standard error.
      const auto frame_start = std::chrono::steady_clock::now();
      const SearchProgress progress = [&](double share) {
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - frame_start).count() >=
            long_frame_seconds) {
#pragma omp critical(assign_progress)
          err << "Frame " << frames[f].number << ": searching, " << textio::fixed_field(100.0 * share, 5, 1)
              << " percent of its work limit used" << textio::line_end << std::flush;
        }
        return true;
      };
      if (a.coated) {
        CoatedAssignmentResult coated = assign_coated_frame(wavelengths, polarizations, a.search, *a.coated, progress);
        results[f] = std::move(coated.assignment);
        coated_particles[f] = std::move(coated.particles);
      } else {
        results[f] = assign_frame(wavelengths, polarizations, a.search, progress);
      }
      // The candidates in the unit of RAW, but for the particle (micrometres).
      for (AssignmentCandidate& c : results[f].candidates) {
        c.rms_residual_wavelength /= micrometres;
        c.largest_residual_wavelength /= micrometres;
      }
#pragma omp critical(assign_progress)
      {
        ++done;
        const auto now = std::chrono::steady_clock::now();
        if (std::chrono::duration<double>(now - last_progress).count() >= progress_interval_seconds) {
          last_progress = now;
          progress_shown = true;
          std::ostringstream line;
          line << "Assigned " << done << " of " << frames.size() << " frames, "
               << textio::fixed_field(100.0 * done / frames.size(), 5, 1) << " percent complete\r";
          out << line.str() << std::flush;
        }
      }
    }
    if (progress_shown) out << std::string(60, ' ') << '\r';
    if (std::all_of(results.begin(), results.end(), [](const AssignmentResult& r) { return r.candidates.empty(); })) {
      std::vector<std::string> lines;
      for (std::size_t f = 0; f < frames.size() && f < 10; ++f)
        lines.push_back("Frame " + std::to_string(frames[f].number) + ": " + results[f].problem);
      if (frames.size() > 10) lines.push_back("(and " + std::to_string(frames.size() - 10) + " more frames)");
      lines.push_back("quolin assign: no frame of '" + a.raw + "' could be assigned; nothing written");
      throw RunFailure(lines);
    }

    // The assigned peak list, the candidates and the settings file, gathered whole and then
    // replaced together.
    std::size_t assigned = 0, ambiguous = 0;  // frames written to OUT
    std::vector<real_t> indices_seen;         // of the frames written to OUT, for the settings file
    ReadySettingsFile settings_file;          // written with OUT and its candidates

    std::vector<real_t> core_indices_seen, ratios_found;  // the same, of a coated particle (shell: indices_seen)
    {
      std::ostringstream list, table;
      int_t terms = a.search.dispersion_terms + 1;
      std::string heading = "frame,rank,radius";
      for (int k = 0; k < terms; ++k) heading += ",m" + std::to_string(k);
      heading += ",rms_residual_wavelength,fit_error,matched,peaks,ambiguous,assignment,residual,radius_in_range";
      // A coated particle: m0, m1, ... are the shell's; its ratio and core follow.
      if (a.coated) {
        heading += ",ratio";
        for (int k = 0; k < terms; ++k) heading += ",core_m" + std::to_string(k);
      }
      write_line(table, heading);
      for (std::size_t f = 0; f < frames.size(); ++f) {
        const AssignmentResult& r = results[f];
        const std::string frame = std::to_string(frames[f].number);
        if (r.candidates.empty()) {
          textio::write_console_line(out, "Frame " + frame + ": no acceptable assignment, left out: " + r.problem);
          continue;
        }
        const AssignmentCandidate& best = r.candidates[0];
        // The fit refuses a peak list with a mode it is not verified for: such a frame is
        // left out of OUT (its candidates are still listed).
        std::string outside_range;
        for (const auto& mode : best.modes)
          if (mode && outside_range.empty()) outside_range = unverified_mode_problem(*mode);
        if (!outside_range.empty())
          textio::write_console_line(out, "Frame " + frame + ": left out, its best assignment has a mode the fit " +
                                              "does not take: " + outside_range);
        if (outside_range.empty()) {
          ++assigned;
          ambiguous += r.ambiguous ? 1 : 0;
          const std::span frame_peaks = std::span(peaks).subspan(frames[f].first, frames[f].count);
          indices_seen.push_back(index_seen(best.particle, frame_peaks, micrometres));
          if (a.coated) {
            const CoatedParticle& particle = coated_particles[f].front();
            core_indices_seen.push_back(
                index_seen(HomogeneousParticle{particle.radius, particle.core_index}, frame_peaks, micrometres));
            ratios_found.push_back(particle.ratio);
          }
        }
        for (std::size_t i = 0; i < frames[f].count && outside_range.empty(); ++i) {
          const auto& mode = best.modes[i];
          if (!mode) continue;
          const RawPeak& p = peaks[frames[f].first + i];
          std::string line = frame + " " + value_text(p.wavelength) + " " + std::to_string(mode->number) + " " +
                             std::to_string(mode->order) + " " + (mode->polarization == Polarization::te ? "0" : "1");
          if (r.ambiguous) line += " ambiguous";
          write_line(list, line);
        }
        for (std::size_t k = 0; k < r.candidates.size(); ++k) {
          const AssignmentCandidate& c = r.candidates[k];
          // Appended field by field (a chain of string + string trips a false GCC 12 warning).
          std::string row = frame;
          const auto field = [&row](const std::string& value) {
            row += ',';
            row += value;
          };
          field(std::to_string(k + 1));
          field(text_of(c.particle.radius));
          for (int t = 0; t < terms; ++t)
            field(text_of(t < static_cast<int>(c.particle.index.size()) ? c.particle.index[static_cast<std::size_t>(t)]
                                                                        : 0.0));
          field(text_of(c.rms_residual_wavelength));
          field(text_of(c.fit_error));
          field(std::to_string(c.matched));
          field(std::to_string(frames[f].count));
          field(k == 0 && r.ambiguous ? "yes" : "no");
          field(quoted(assignment_text(c.modes)));
          field(
              text_of(a.wavelength_sd > 0.0 ? c.rms_residual_wavelength / a.wavelength_sd : c.rms_residual_wavelength));
          field(c.radius_outside_range ? "no" : "yes");
          if (a.coated) {
            const CoatedParticle& particle = coated_particles[f][k];
            field(text_of(particle.ratio));
            for (int t = 0; t < terms; ++t)
              field(text_of(t < static_cast<int>(particle.core_index.size())
                                ? particle.core_index[static_cast<std::size_t>(t)]
                                : 0.0));
          }
          write_line(table, row);
        }
        const int unmatched = static_cast<int>(frames[f].count) - best.matched;
        if (unmatched > 0)
          textio::write_console_line(
              out, "Frame " + frame + ": " + std::to_string(unmatched) + " peaks match no mode and are left out");
        if (r.ambiguous) textio::write_console_line(out, "Frame " + frame + ": ambiguous; " + r.doubt);
        if (best.radius_outside_range)
          textio::write_console_line(out, "Frame " + frame + ": the best assignment's radius " +
                                              value_text(best.particle.radius) +
                                              " micrometres lies just outside --radius");
      }
      if (a.coated && !a.ratios_given) a.fit.ratios = ratio_grid_around(ratios_found);
      settings_file = ready_settings_file(a.out, indices_seen, a.fit, core_indices_seen);
      // The settings file is named after OUT: it, too, may not replace an input.
      if (!settings_file.file.empty()) {
        SparedInputs spared = spared_inputs(a.raw);
        if (!spared.peak_list.empty()) spared.files.push_back(spared.peak_list);
        if (const auto overlap = first_overlap({settings_file.file}, spared.files))
          refuse_output(overlap->first, "assign would write its settings file there, over the input file '" +
                                            overlap->second + "' (or a link to it); choose another OUT");
      }
      try {
        ReplacementSet files(*lock);
        files.replace(candidates, table.str());
        files.replace(a.out, list.str());
        if (!settings_file.file.empty()) files.replace(settings_file.file, settings_file.text);
        files.commit();
      } catch (const RunFailure& failure) {
        throw output_failure(failure);
      }
    }
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char seconds_text[32];
    std::snprintf(seconds_text, sizeof seconds_text, "%.3f", seconds);
    textio::write_console_line(out, "Assigned " + std::to_string(assigned) + " of " + std::to_string(frames.size()) +
                                        " frames (" + std::to_string(ambiguous) + " ambiguous) in " + seconds_text +
                                        " seconds; written " + a.out + " and " + candidates);
    textio::write_console_line(out, settings_file.message);
  } catch (const RunFailure& failure) {
    for (const auto& line : failure.lines()) err << line << textio::line_end;
    return failure.exit_status();
  }
  return 0;
}

}  // namespace quolin
