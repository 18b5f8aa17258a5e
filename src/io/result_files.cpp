// Writing the report, the index-and-radius table and the S-versus-r files.
#include "io/result_files.hpp"

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string_view>

#include "fit/joint_fit.hpp"
#include "io/refusal.hpp"
#include "run_failure.hpp"
#include "textio/textio.hpp"

namespace quolin {

namespace {

constexpr char tab = '\t';
constexpr std::size_t report_name_length = 100;
constexpr std::size_t other_name_length = 115;  // the table's, the S-versus-r files' and the others' length

// The name cut to `length` characters, without the trailing blanks a cut may leave.
std::string cut_name(std::string name, std::size_t length) {
  // The test is needed because resize() would pad a shorter name with null characters.
  if (name.size() > length) name.resize(length);
  return trimmed_right(name);
}

// Quotes a cell and doubles the quotes inside it, so that commas and line breaks in the text stay
// within one cell: a"b becomes "a""b".
std::string csv_text(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// Joins the cells as they stand. Text that may hold a comma, a quote or a line break must go
// through csv_text first.
std::string csv_record(const std::vector<std::string>& cells) {
  std::string record;
  for (std::size_t i = 0; i < cells.size(); ++i) record += (i == 0 ? "" : ",") + cells[i];
  return record + std::string(textio::line_end);
}

// The coefficient columns of the CSV files: m<j>c for the core, m<j>s for the shell.
std::vector<std::string> coefficient_names(const Settings& settings, bool with_deviations) {
  std::vector<std::string> names;
  const auto add = [&](char material, int_t terms) {
    for (int_t j = 0; j <= terms; ++j) {
      const std::string name = std::string("m") + material + std::to_string(j);
      names.push_back(name);
      if (with_deviations) names.push_back(name + "_sd");
    }
  };
  add('c', settings.core_terms);
  add('s', settings.shell_terms);
  return names;
}

// A record of text items only: they follow each other without separators.
void write_text_record(std::ostream& file, std::string_view text) {
  textio::write_record(file, textio::list_record({text}));
}

void write_empty_record(std::ostream& file) { textio::write_record(file, textio::list_record({})); }

}  // namespace

ResultFileNames::ResultFileNames(const std::string& prefix)
    : report(cut_name(prefix + ".txt", report_name_length)),
      table(cut_name(prefix + "-IndexAndRadius.txt", other_name_length)),
      summary(cut_name(prefix + "-Summary.csv", other_name_length)),
      ratios(cut_name(prefix + "-Ratios.csv", other_name_length)),
      run_record(cut_name(prefix + "-Run.txt", other_name_length)),
      covariance(cut_name(prefix + "-Covariance.csv", other_name_length)) {}

std::string ResultFileNames::svsr(int_t frame) const {
  // The frame part goes in front of the report's own name, inside the folder of the
  // prefix, so that a prefix such as results/run1 gives results/Svsr-3-run1.txt.
  const std::size_t name_start = report.find_last_of('/') + 1;  // 0 when there is no folder
  return cut_name(report.substr(0, name_start) + "Svsr-" + textio::number_text(frame) + "-" + report.substr(name_start),
                  other_name_length);
}

namespace {

// The frame of the S-versus-r file `name` (without its folder) of these names, if it is one.
std::optional<int_t> svsr_frame(const ResultFileNames& names, const std::string& folder, const std::string& name) {
  if (!name.starts_with("Svsr-")) return std::nullopt;
  int_t frame = 0;
  const auto read = std::from_chars(name.data() + 5, name.data() + name.size(), frame);
  if (read.ec == std::errc() && names.svsr(frame) == folder + name) return frame;
  return std::nullopt;
}

std::string folder_of(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

}  // namespace

std::map<int_t, std::string> ResultFileNames::standing_svsr() const {
  // The folder is listed once and its names matched: a run may visit millions of frames.
  const std::string folder = folder_of(report);
  std::map<int_t, std::string> found;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder.empty() ? "." : folder, error);
  if (error) return found;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (const auto frame = svsr_frame(*this, folder, name)) found.emplace(*frame, folder + name);
  }
  return found;
}

bool ResultFileNames::names_file(const std::string& file) const {
  const std::vector<std::string> files = run_files();
  if (std::find(files.begin(), files.end(), file) != files.end()) return true;
  const std::string folder = folder_of(file);
  return folder == folder_of(report) && svsr_frame(*this, folder, file.substr(folder.size())).has_value();
}

std::vector<std::string> ResultFileNames::run_files() const {
  return {report, table, summary, ratios, covariance, run_record};
}

std::string printable_name(const std::string& name) {
  std::string shown;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      shown += c;
      continue;
    }
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02x", byte);
    shown += escape;
  }
  return shown;
}

std::string prefix_problem(const std::string& prefix) {
  if (prefix.empty()) return "the prefix is empty";
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const auto byte = static_cast<unsigned char>(prefix[i]);
    if (byte < 0x20 || byte == 0x7f)
      return "the prefix holds a control character (byte " + std::to_string(byte) + " at position " +
             std::to_string(i + 1) + "); result file names must not";
  }
  const std::size_t name_start = prefix.find_last_of('/') + 1;
  const std::string name = prefix.substr(name_start);
  if (name.empty() || name == "." || name == "..")
    return "the prefix '" + prefix + "' names a folder, not result files; give a name in it, such as '" + prefix +
           (name.empty() ? "" : "/") + "run1'";
  std::error_code error;
  if (std::filesystem::is_directory(prefix, error))
    return "the prefix '" + prefix + "' is an existing folder, not result files; give a name in it, such as '" +
           prefix + "/run1'";
  // Every name keeps the prefix's folder whole and, for an S-versus-r file, its frame number
  // (up to 10 digits), the '-' after it and a character of the report's name, so that no two
  // frames share a file.
  const std::size_t frame_part = std::string("Svsr-0123456789-").size() + 1;
  if (name_start + frame_part > other_name_length)
    return "the folder part of the prefix '" + prefix + "' is " + std::to_string(name_start) +
           " characters long; result file names are cut to " + std::to_string(report_name_length) +
           " (the report) and " + std::to_string(other_name_length) + " characters, so at most " +
           std::to_string(other_name_length - frame_part) + " may stand before the last '/'";
  const ResultFileNames names(prefix);
  const std::vector<std::string> files = names.run_files();
  for (std::size_t i = 0; i < files.size(); ++i)
    for (std::size_t j = i + 1; j < files.size(); ++j)
      if (files[i] == files[j])
        return "the prefix '" + prefix + "' is so long that two of its result files, cut to " +
               std::to_string(other_name_length) + " characters, are both named '" + files[i] +
               "'; choose a shorter prefix";
  return {};
}

std::string prefix_record_line(const std::string& prefix) { return "prefix = " + printable_name(prefix); }

std::string recorded_prefix(const std::string& run_record) {
  // The first two lines are enough: the version line, then the prefix line. Opened without
  // waiting, so that a FIFO put in the file's place cannot stall the command.
  const int fd = ::open(run_record.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat status {};
  char buffer[16384];
  std::size_t size = 0;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
    for (ssize_t n; size < sizeof buffer && (n = ::read(fd, buffer + size, sizeof buffer - size)) > 0;)
      size += static_cast<std::size_t>(n);
  ::close(fd);
  const std::string_view text(buffer, size);
  const std::string_view end = textio::line_end;
  if (!text.starts_with("version = ")) return {};
  const std::size_t first_end = text.find(end);
  if (first_end == std::string_view::npos) return {};
  const std::string_view second = text.substr(first_end + end.size());
  const std::string_view key = "prefix = ";
  const std::size_t second_end = second.find(end);
  if (!second.starts_with(key) || second_end == std::string_view::npos) return {};
  return std::string(second.substr(key.size(), second_end - key.size()));
}

std::string foreign_results_problem(const std::string& prefix, const std::vector<int_t>& svsr_frames) {
  const ResultFileNames names(prefix);
  std::vector<std::string> outputs = names.run_files();
  for (const int_t frame : svsr_frames) outputs.push_back(names.svsr(frame));
  const std::size_t slash = prefix.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : prefix.substr(0, slash + 1);
  std::error_code error;
  std::filesystem::directory_iterator entries(folder.empty() ? "." : folder, error);
  if (error) return {};
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    // S-versus-r files are never run records; a folder may hold millions of them.
    std::size_t digits_end = 5;
    while (digits_end < name.size() && name[digits_end] >= '0' && name[digits_end] <= '9') ++digits_end;
    if (name.starts_with("Svsr-") && digits_end > 5 && digits_end < name.size() && name[digits_end] == '-') continue;
    if (!entry.is_regular_file(error)) continue;
    const std::string record = folder + name;
    const std::string owner = recorded_prefix(record);
    if (owner.empty() || !prefix_problem(owner).empty() ||
        std::filesystem::path(owner).lexically_normal() == std::filesystem::path(prefix).lexically_normal())
      continue;
    const ResultFileNames owned(owner);
    // Only the run record of that prefix speaks for it (a copy elsewhere does not).
    if (!first_overlap({record}, {owned.run_record})) continue;
    std::vector<std::string> owned_files = owned.run_files();
    for (const int_t frame : svsr_frames) owned_files.push_back(owned.svsr(frame));
    if (const auto shared = first_overlap(outputs, owned_files))
      return "the result file '" + shared->first + "' of the prefix '" + prefix +
             "' belongs to the results of the prefix '" + owner + "' (its run record '" + record +
             "' says so; the report's name is cut to " + std::to_string(report_name_length) +
             " characters, the others' to " + std::to_string(other_name_length) +
             "); choose another prefix, or remove those results first";
  }
  return {};
}

void write_result_headings(ReplacementSet& files, const ResultFileNames& names, const Settings& settings) {
  std::string heading = "Frame\tOuter Radius\tInner Radius\tr\t";
  for (int_t j = 0; j <= settings.core_terms; ++j) heading += std::string("mc") + textio::digit_field(j) + tab;
  for (int_t j = 0; j <= settings.shell_terms; ++j) heading += std::string("ms") + textio::digit_field(j) + tab;
  heading += "S wavenumber^2\tS wavelength^2\tS wavenumber^2/J\tS wavelength^2/J";
  std::ostringstream table;
  write_text_record(table, heading);
  files.replace(names.table, table.str());

  std::ostringstream report;
  write_text_record(report, "Note: to change the RI function into one of wavelength replace v with 1/wavelength.");
  write_empty_record(report);
  write_text_record(report, core_formula_line(settings));
  write_text_record(report, shell_formula_line(settings));
  files.replace(names.report, report.str());

  std::vector<std::string> summary = {"frame",    "status",       "modes",           "ratio",       "ratio_refined",
                                      "ratio_sd", "outer_radius", "outer_radius_sd", "inner_radius"};
  for (const std::string& name : coefficient_names(settings, true)) summary.push_back(name);
  for (const char* name : {"rms_residual_wavelength", "max_residual_wavelength", "message", "chi2", "dof"})
    summary.push_back(name);
  files.replace(names.summary, csv_record(summary));

  // The covariance of the joint fit's unknowns: its upper triangle, row by row.
  const std::vector<std::string> unknowns =
      joint_unknown_names(ParameterRow(settings.core_terms, settings.shell_terms));
  std::vector<std::string> covariance = {"frame"};
  for (std::size_t r = 0; r < unknowns.size(); ++r)
    for (std::size_t c = r; c < unknowns.size(); ++c) covariance.push_back("cov_" + unknowns[r] + "_" + unknowns[c]);
  files.replace(names.covariance, csv_record(covariance));

  std::vector<std::string> ratios = {"frame", "ratio", "status", "S", "outer_radius"};
  for (const std::string& name : coefficient_names(settings, false)) ratios.push_back(name);
  ratios.push_back("passes");
  files.replace(names.ratios, csv_record(ratios));
}

void write_result_headings(const ResultFileNames& names, const Settings& settings) {
  ResultLock lock(names.report, {"Result file " + names.report + " is locked by another process"});
  ReplacementSet files(lock);
  write_result_headings(files, names, settings);
  files.commit();
}

namespace {

// A value, or an empty cell where it is not a number: a deviation or covariance of an
// unknown the peaks do not determine.
std::string determined_text(real_t value) { return std::isnan(value) ? std::string() : value_text(value); }

std::string covariance_row(int_t frame, const FrameVerdict& verdict) {
  std::vector<std::string> cells = {std::to_string(frame)};
  const std::size_t unknowns = verdict.parameters.size() + 1;
  for (std::size_t r = 0; r < unknowns; ++r)
    for (std::size_t c = r; c < unknowns; ++c) cells.push_back(determined_text(verdict.covariance[r * unknowns + c]));
  return csv_record(cells);
}

std::string summary_row(int_t frame, const FrameVerdict& verdict) {
  std::vector<std::string> cells = {
      std::to_string(frame),     status_name(verdict.status),       std::to_string(verdict.modes),
      value_text(verdict.ratio), value_text(verdict.ratio_refined), determined_text(verdict.ratio_sd)};
  const ParameterRow& parameters = verdict.parameters;
  cells.push_back(value_text(parameters.outer_radius()));
  cells.push_back(determined_text(verdict.sd[ParameterRow::radius_position]));
  cells.push_back(value_text(verdict.inner_radius));
  for (int_t j = 0; j <= parameters.core_terms(); ++j) {
    cells.push_back(value_text(parameters.core()[static_cast<std::size_t>(j)]));
    cells.push_back(determined_text(verdict.sd[parameters.core_position(j)]));
  }
  for (int_t j = 0; j <= parameters.shell_terms(); ++j) {
    cells.push_back(value_text(parameters.shell()[static_cast<std::size_t>(j)]));
    cells.push_back(determined_text(verdict.sd[parameters.shell_position(j)]));
  }
  cells.push_back(value_text(verdict.rms_residual_wavelength));
  cells.push_back(value_text(verdict.max_residual_wavelength));
  cells.push_back(csv_text(verdict.message));
  cells.push_back(determined_text(verdict.chi_square));
  cells.push_back(value_text(verdict.degrees_of_freedom));
  return csv_record(cells);
}

// Gives a row for each ratio tried, failed ones included, with the status telling them apart.
std::string ratio_rows(int_t frame, const FrameFit& fit) {
  std::string rows;
  for (const RatioFit& ratio : fit.ratios) {
    // An error that is not below largest_real is written as not-a-number, so that it cannot be
    // mistaken for a real sum. The comparison is also false for not-a-number itself.
    std::vector<std::string> cells = {std::to_string(frame), value_text(ratio.ratio), status_name(ratio.status),
                                      value_text(ratio.error < largest_real ? ratio.error : real_t(NAN))};
    for (real_t value : ratio.parameters.values()) cells.push_back(value_text(value));
    cells.push_back(std::to_string(ratio.passes));
    rows += csv_record(cells);
  }
  return rows;
}

}  // namespace

void add_skipped_frame(FrameRecords& records, const ResultFileNames& names, int_t frame, const FrameVerdict& verdict) {
  records.add(names.summary, summary_row(frame, verdict));
  records.add(names.covariance, covariance_row(frame, verdict));
}

void add_frame_results(FrameRecords& records, const ResultFileNames& names, int_t frame, std::span<const Peak> peaks,
                       const FrameFit& fit, const FrameVerdict& verdict, const DispersionModel& model) {
  using textio::number_text;
  const RatioFit& best = fit.ratios[fit.best()];
  const ParameterRow& parameters = verdict.grid_parameters;

  real_t s_v = 0.0;
  real_t s_wav = 0.0;
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    const real_t error_v = peaks[i].wavenumber - best.calculated_wavenumbers[i];
    const real_t error_wav = 1.0 / peaks[i].wavenumber - 1.0 / best.calculated_wavenumbers[i];
    s_v += error_v * error_v;
    s_wav += error_wav * error_wav;
  }

  const auto j_count = static_cast<real_t>(peaks.size());
  const std::string frame_text = number_text(frame);
  const std::string outer_radius_text = number_text(parameters.outer_radius());
  const std::string inner_radius_text = number_text(best.ratio * parameters.outer_radius());
  const std::string ratio_text = number_text(best.ratio);
  const std::string s_v_text = number_text(s_v);
  const std::string s_wav_text = number_text(s_wav);
  const std::string s_v_per_mode_text = number_text(s_v / j_count);
  const std::string s_wav_per_mode_text = number_text(s_wav / j_count);

  std::string row = frame_text + tab + outer_radius_text + tab + inner_radius_text + tab + ratio_text + tab;
  for (real_t c : parameters.core()) row += number_text(c) + tab;
  for (real_t c : parameters.shell()) row += number_text(c) + tab;
  row += s_v_text + tab + s_wav_text + tab + s_v_per_mode_text + tab + s_wav_per_mode_text;
  std::ostringstream table;
  write_text_record(table, row);

  std::ostringstream report;
  write_empty_record(report);
  write_text_record(report, "Frame:\t" + frame_text);
  write_text_record(report, "Outer radius, inner radius, and ratio:\t" + outer_radius_text + tab + inner_radius_text +
                                tab + ratio_text);
  std::string core = "Core parameters:";
  for (real_t c : parameters.core()) core += tab + number_text(c);
  write_text_record(report, core);
  std::string shell = "Shell parameters:";
  for (real_t c : parameters.shell()) shell += tab + number_text(c);
  write_text_record(report, shell);
  write_empty_record(report);
  write_text_record(report, "Mode assignment");
  write_text_record(report,
                    "Mode number\tMode order\tPolarization\tWavenumber (Obs.)\tWavenumber (Calc.)\t"
                    "Error\tWavelength (Obs.)\tWavelength (Calc.)\tError\tCore RI\tShell RI\t"
                    "Linewidth (wavenumber)\tLinewidth (wavelength)");

  const real_t a = parameters.outer_radius();
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    const Mode& mode = peaks[i].mode;
    const real_t v_obs = peaks[i].wavenumber;
    const real_t v_fit = best.calculated_wavenumbers[i];
    const real_t ver = std::abs(v_obs - v_fit);
    const real_t wer = std::abs(1.0 / v_obs - 1.0 / v_fit);
    const real_t core_index = refractive_index(model, parameters.core(), v_obs);
    const real_t shell_index = refractive_index(model, parameters.shell(), v_obs);
    // The half-width points of the resonance, from Im x.
    const real_t x = two_pi * a * v_fit;
    const real_t vm = (x + best.imaginary_parts[i]) / (two_pi * a);
    const real_t vp = (x - best.imaginary_parts[i]) / (two_pi * a);
    const real_t line_v = vp - vm;
    const real_t line_w = 1.0 / vm - 1.0 / vp;

    std::string resonance = number_text(mode.number) + tab + number_text(mode.order) + tab;
    resonance += std::string(mode.polarization == Polarization::te ? "TE" : "TM") + tab;
    for (real_t value : {v_obs, v_fit, ver, 1.0 / v_obs, 1.0 / v_fit, wer, core_index, shell_index, line_v, line_w})
      resonance += number_text(value) + tab;
    write_text_record(report, resonance);
  }

  write_empty_record(report);
  write_text_record(report, "S -- Wavenumber^2:\t" + s_v_text + "\tWavelength^2:\t" + s_wav_text);
  write_text_record(report, "S/J -- Wavenumber^2:\t" + s_v_per_mode_text + "\tWavelength^2:\t" + s_wav_per_mode_text);

  records.add(names.report, report.str());
  records.add(names.summary, summary_row(frame, verdict));
  records.add(names.ratios, ratio_rows(frame, fit));
  records.add(names.covariance, covariance_row(frame, verdict));
  records.add(names.table, table.str());  // last: the frame's commit mark
}

void write_svsr_file(const ResultFileNames& names, int_t frame, const FrameFit& fit, std::size_t mode_count) {
  const std::string name = names.svsr(frame);
  std::ostringstream file;
  write_text_record(file, "r\tS/J Wavenumber^2");
  const std::string_view tab_item(&tab, 1);
  for (const RatioFit& ratio : fit.ratios) {
    // Ratios without a finite fit error are left out.
    if (std::isfinite(ratio.error) && ratio.error < largest_real)
      textio::write_record(file,
                           textio::list_record({ratio.ratio, tab_item, ratio.error / static_cast<real_t>(mode_count)}));
  }
  // Written beside the file under a new unique name and renamed over it once complete.
  replace_file(name, file.str(), names.report);
}

}  // namespace quolin
