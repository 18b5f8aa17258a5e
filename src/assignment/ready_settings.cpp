// The settings file that assign writes beside its peak list.
#include "assignment/ready_settings.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>
#include <vector>

#include "io/settings_template.hpp"
#include "textio/value_text.hpp"

namespace quolin {
namespace {

// The median: the middle value, or the mean of the two middle values.
real_t median(std::span<const real_t> values) {
  std::vector<real_t> sorted(values.begin(), values.end());
  std::sort(sorted.begin(), sorted.end());
  const std::size_t middle = sorted.size() / 2;
  return sorted.size() % 2 == 1 ? sorted[middle] : 0.5 * (sorted[middle - 1] + sorted[middle]);
}

std::string terms_text(int_t terms) { return std::to_string(terms) + (terms == 1 ? " term" : " terms"); }

// The number the whole text is, or nothing.
std::optional<real_t> number_of(const std::string& text) {
  real_t value = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string parse_ratio_grid(const std::string& text, RatioGrid& grid) {
  const auto first_colon = text.find(':'), last_colon = text.rfind(':');
  const auto first = number_of(text.substr(0, first_colon));
  const auto last = number_of(text.substr(first_colon + 1, last_colon - first_colon - 1));
  const auto step = number_of(text.substr(last_colon + 1));
  if (first_colon == std::string::npos || first_colon == last_colon || !first || !last || !step)
    return "it needs FIRST:LAST:STEP, three numbers";
  const RatioGrid read{*first, *last, *step};
  const std::string problem = ratio_grid_problem(read);
  if (problem.empty()) grid = read;
  return problem;
}

real_t index_seen(const HomogeneousParticle& particle, std::span<const RawPeak> frame, real_t micrometres) {
  real_t sum = 0.0;
  for (const RawPeak& peak : frame) sum += 1.0 / (peak.wavelength * micrometres);
  return particle.index_at(sum / static_cast<real_t>(frame.size()));
}

Settings ready_settings(const std::string& peak_list_file, std::span<const real_t> indices_seen,
                        const FitChoice& choice, std::span<const real_t> core_indices_seen) {
  const std::filesystem::path peak_list(peak_list_file);
  Settings settings;
  settings.peak_list = peak_list.filename().string();
  settings.prefix = peak_list.stem().string() + "-fit";
  settings.frames = FrameSelection{1, -1, 1};
  // The fit starts every dispersion term at 0, so its index is the start everywhere: the
  // index the modes saw at the middle of their window is the closest constant start.
  const real_t start = std::round(median(indices_seen) * 1e4) / 1e4;
  settings.start_core_index = settings.start_shell_index = start;
  if (!core_indices_seen.empty()) settings.start_core_index = std::round(median(core_indices_seen) * 1e4) / 1e4;
  const bool homogeneous = choice.ratios.first == 1.0 && choice.ratios.count() == 1.0;
  settings.core_terms = choice.dispersion_terms;
  settings.shell_terms = homogeneous ? 0 : choice.dispersion_terms;
  settings.ratios = choice.ratios;
  return settings;
}

ReadySettingsFile ready_settings_file(const std::string& peak_list_file, std::span<const real_t> indices_seen,
                                      const FitChoice& choice, std::span<const real_t> core_indices_seen) {
  const auto none = [](const std::string& why) {
    ReadySettingsFile no_file;
    no_file.message = "No settings file written: " + why;
    return no_file;
  };
  if (indices_seen.empty()) return none("no frame was assigned");
  const Settings settings = ready_settings(peak_list_file, indices_seen, choice, core_indices_seen);
  std::string index_problem = unaccepted_index_problem("the assigned index", settings.start_core_index);
  if (index_problem.empty() && !core_indices_seen.empty())
    index_problem = unaccepted_index_problem("the assigned shell index", settings.start_shell_index);
  if (!index_problem.empty()) return none(index_problem);
  if (settings.peak_list.size() > file_setting_length)
    return none("the peak list's name is longer than " + std::to_string(file_setting_length) +
                " characters, which the settings file cannot hold");
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(peak_list_file).parent_path();
  const std::string first_choice = (folder / parameters_file).string();
  const std::string own_name = (folder / (fs::path(peak_list_file).stem().string() + "-parameters.in")).string();
  const std::string grid = settings.ratios.count() == 1.0 ? "the ratio " + value_text(settings.ratios.first)
                                                          : "the ratios " + value_text(settings.ratios.first) + " to " +
                                                                value_text(settings.ratios.last);
  const std::string run_in = folder.empty() ? "" : " in " + folder.string();
  const std::string start = core_indices_seen.empty()
                                ? "the start index " + value_text(settings.start_core_index)
                                : "the core index " + value_text(settings.start_core_index) + " and the shell index " +
                                      value_text(settings.start_shell_index);
  const std::string what = "run quolin" + run_in + " to fit " + settings.peak_list + " from " + start + " at " + grid +
                           " with " + terms_text(settings.core_terms) + " of core and " +
                           terms_text(settings.shell_terms) + " of shell dispersion (results under the prefix " +
                           settings.prefix + ")";
  const std::vector<std::string> remarks = {
      "Written by quolin assign for the peak list " + settings.peak_list + ": the start index is the median over the",
      "assigned frames of the index their modes saw (at the middle of their window).",
  };
  const std::string text = settings_file_text(settings, "Quolin run settings for " + settings.peak_list, remarks);
  // Any entry under the name, a dangling link included, keeps parameters.in as it is.
  std::error_code error;
  if (!fs::exists(fs::symlink_status(first_choice, error)))
    return {.file = first_choice, .text = text, .message = "Written " + first_choice + ": " + what};
  return {.file = own_name,
          .text = text,
          .message = "Written " + own_name + ", as " + first_choice + " exists and is left as it is: rename it to " +
                     parameters_file + " and " + what};
}

}  // namespace quolin
