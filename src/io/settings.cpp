// Reading parameters.in, refusing settings the run cannot use, and the console lines
// that describe the settings.
#include "io/settings.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string_view>
#include <utility>

#include "io/refusal.hpp"
#include "io/settings_layout.hpp"
#include "model/index_range.hpp"
#include "textio/textio.hpp"

namespace quolin {
namespace {

[[noreturn]] void refuse_setting(std::int64_t line, const std::string& what) { refuse(parameters_file, line, what); }

// The constant is not counted, so 0 is allowed and means an index that does not vary. The limit
// comes from the dispersion model.
void check_dispersion_terms(const char* name, const char* material, int_t value, int_t limit, std::int64_t line) {
  if (value < 0 || value > limit)
    refuse_setting(line, std::string(name) + " is " + std::to_string(value) + "; the number of " + material +
                             " dispersion terms after the constant must be 0 to " + std::to_string(limit));
}

void check_finite(const char* name, real_t value, std::int64_t line) {
  if (!std::isfinite(value))
    refuse_setting(line, std::string(name) + " is '" + value_text(value) + "'; it must be a finite number");
}

// A starting index outside the range the fit accepts would stay there (the fit resets an
// index to its start), and the continuation from the core index to it could take forever.
void check_start_index(const char* name, real_t value, std::int64_t line) {
  const std::string problem = unaccepted_index_problem(name, value);
  if (!problem.empty()) refuse_setting(line, problem);
}

void check_ratio_grid(const RatioGrid& grid, std::int64_t line) {
  const std::string problem = ratio_grid_problem(grid);
  if (!problem.empty()) refuse_setting(line, problem);
}

// A coated particle's starting indices may differ by no more than the contrast the
// resonance solver is verified for; a grid of ratio 1 alone is a homogeneous droplet,
// whose shell the modes do not see.
void check_start_contrast(const Settings& settings, std::int64_t line) {
  const RatioGrid& grid = settings.ratios;
  const real_t last = (grid.count() - 1.0) * grid.step + grid.first;
  const std::string problem =
      unaccepted_contrast_problem("starting core index", settings.start_core_index, "starting shell index",
                                  settings.start_shell_index, std::min(grid.first, last) < 1.0);
  if (!problem.empty()) refuse_setting(line, problem);
}

// The optional dispersion line: below the fifteen lines, a line that starts with this
// keyword chooses the model, "dispersion: sellmeier 0.1 8"; without one the model is
// Cauchy's, as it always was. Every other line below the fifteen is ignored, as before.
constexpr std::string_view dispersion_keyword = "dispersion:";

// The model of the dispersion line after line `last_read` (the line of the ratio grid), if
// there is one; a second such line, or a choice the table refuses, refuses the settings.
void read_dispersion_line(Settings& settings, std::int64_t last_read) {
  std::int64_t number = 0, chosen_on = 0;
  for_each_settings_line(parameters_file, [&](const std::string& text) {
    const std::string_view line = text;
    if (++number <= last_read || !line.starts_with(dispersion_keyword)) return true;
    if (chosen_on != 0)
      refuse_setting(number, "a second dispersion line; line " + std::to_string(chosen_on) +
                                 " chooses the model already, and only one may");
    std::string problem;
    std::shared_ptr<const DispersionModel> model =
        make_dispersion_model(line.substr(dispersion_keyword.size()), problem);
    if (!model) refuse_setting(number, "the dispersion line: " + problem);
    settings.dispersion = std::move(model);
    chosen_on = number;
    return true;
  });
}

std::string formula_line(const char* name, const Settings& settings, char material, int_t terms) {
  return std::string(name) + " = " + settings.dispersion->formula(material, terms);
}

}  // namespace

std::string unaccepted_index_problem(const std::string& name, real_t value) {
  // Both limits are themselves accepted. The test is written for the accepted case, so
  // not-a-number fails it and gets the refusal text.
  if (value >= lowest_index && value <= highest_index) return "";
  return name + " is " + value_text(value) + "; it must lie between " + value_text(lowest_index) + " and " +
         value_text(highest_index) + ", the indices the fit accepts";
}

std::string ratio_grid_problem(const RatioGrid& grid) {
  for (const auto& [name, value] :
       {std::pair{"first ratio", grid.first}, std::pair{"last ratio", grid.last}, std::pair{"ratio step", grid.step}})
    if (!std::isfinite(value)) return std::string(name) + " is '" + value_text(value) + "'; it must be a finite number";
  if (grid.step == 0.0) return "ratio step is 0; it must not be 0";
  const real_t count = grid.count();
  const std::string values = "first ratio " + value_text(grid.first) + ", last ratio " + value_text(grid.last) +
                             " and ratio step " + value_text(grid.step);
  if (!(count >= 1.0))
    return values +
           " give no ratio; the last ratio must not lie half a step or more from the first against the sign of the "
           "step";
  if (count > static_cast<real_t>(INT32_MAX))
    return values + " give " + value_text(count) + " ratios; the grid can hold at most " + std::to_string(INT32_MAX);
  // The grid is monotonic: its first and last ratio bound it. A ratio outside (0, 1]
  // puts the core outside the particle or makes it vanish.
  const real_t last = (count - 1.0) * grid.step + grid.first;
  for (const real_t ratio : {grid.first, last})
    if (!(ratio > 0.0 && ratio <= 1.0))
      return values + " give the ratio " + value_text(ratio) +
             "; every ratio of core radius to outer radius must lie in (0, 1]";
  return "";
}

std::string unaccepted_contrast_problem(const std::string& core_name, real_t core, const std::string& shell_name,
                                        real_t shell, bool coated) {
  if (!coated || std::abs(core - shell) <= largest_contrast) return "";
  return core_name + " " + value_text(core) + " and " + shell_name + " " + value_text(shell) + " differ by more than " +
         value_text(largest_contrast) + ", the core-shell contrast the resonance solver is verified for";
}

// Rounds to the nearest whole step, so a quotient that falls slightly short through rounding still
// counts in full: 0.5 to 0.9 by 0.1 gives 5. The step must not be 0.
real_t RatioGrid::count() const { return std::round((last - first) / step) + 1.0; }

// Needs a grid that has passed check_ratio_grid, since the count is converted to an integer and
// used as a size without a test.
std::vector<real_t> RatioGrid::ratios() const {
  const auto n = static_cast<int_t>(count());
  std::vector<real_t> grid(static_cast<std::size_t>(n));
  // Each ratio is computed from its index instead of by adding the step repeatedly, so rounding
  // errors do not build up. The last one uses the same formula as the bound tested in
  // check_ratio_grid.
  for (int_t j = 1; j <= n; ++j) grid[static_cast<std::size_t>(j - 1)] = (j - 1) * step + first;
  return grid;
}

Settings read_settings() {
  using textio::TextTarget;
  Settings settings;
  std::int64_t frames_line, shell_terms_line, core_terms_line, start_shell_line, start_core_line, ratios_line;
  {
    textio::ListReader in(parameters_file);
    try {
      in.read_a1();
      in.read_a1();
      in.read({TextTarget{&settings.peak_list, file_setting_length}});
      in.read({TextTarget{&settings.prefix, file_setting_length}});
      in.read_a1();
      in.read({&settings.frames.first, &settings.frames.last, &settings.frames.step});
      frames_line = in.statement_line();
      in.read_a1();
      in.read_a1();
      in.read({&settings.shell_terms});
      shell_terms_line = in.statement_line();
      in.read({&settings.core_terms});
      core_terms_line = in.statement_line();
      in.read_a1();
      in.read({&settings.start_shell_index});
      start_shell_line = in.statement_line();
      in.read({&settings.start_core_index});
      start_core_line = in.statement_line();
      in.read_a1();
      in.read({&settings.ratios.first, &settings.ratios.last, &settings.ratios.step});
      ratios_line = in.statement_line();
    } catch (const RunFailure& failure) {
      // The reader's report, then which line does not hold what its place needs.
      std::vector<std::string> lines = failure.lines();
      for (std::string& note : settings_layout_notes(parameters_file)) lines.push_back(std::move(note));
      throw RunFailure(std::move(lines), failure.exit_status());
    }
  }
  settings.peak_list = trimmed_right(settings.peak_list);
  settings.prefix = trimmed_right(settings.prefix);

  // Settings outside what the run can use are refused before anything else happens.
  if (settings.frames.step == 0)
    refuse_setting(frames_line, "frame step is 0; the frame step must be a whole number other than 0");
  read_dispersion_line(settings, ratios_line);
  const int_t term_limit = settings.dispersion->max_terms();
  check_dispersion_terms("k_s (shell dispersion terms)", "shell", settings.shell_terms, term_limit, shell_terms_line);
  check_dispersion_terms("k_c (core dispersion terms)", "core", settings.core_terms, term_limit, core_terms_line);
  check_finite("starting shell index", settings.start_shell_index, start_shell_line);
  check_finite("starting core index", settings.start_core_index, start_core_line);
  check_start_index("starting shell index", settings.start_shell_index, start_shell_line);
  check_start_index("starting core index", settings.start_core_index, start_core_line);
  check_ratio_grid(settings.ratios, ratios_line);
  check_start_contrast(settings, start_core_line);
  return settings;
}

void print_start_up(std::ostream& console) {
  textio::write_console_line(console, "Running Quolin");
  textio::write_console_line(console, "Reading parameters.in...");
}

// Used for the console and for the head of the report, so both show the same formula.
std::string core_formula_line(const Settings& settings) {
  return formula_line("RICore", settings, 'c', settings.core_terms);
}

std::string shell_formula_line(const Settings& settings) {
  return formula_line("RIShell", settings, 's', settings.shell_terms);
}

// Needs the settings from read_settings, as it names the peak list and prints the formulas for the
// chosen term counts.
void print_settings_notes(std::ostream& console, const Settings& settings) {
  textio::write_console_line(console, "");
  textio::write_console_line(console, "Note that the formatting of " + settings.peak_list + " should be:");
  textio::write_console_line(console,
                             "[Frame number] [Resonance wavelength] [Mode number] [Mode order] [Polarization]");
  // These codes have to agree with polarization_of_column, which read_peak_list applies to that
  // column.
  textio::write_console_line(console, "Use 0 for TE modes and 1 for TM modes in the Polarization column");
  textio::write_console_line(console, "");
  textio::write_console_line(console, core_formula_line(settings));
  textio::write_console_line(console, shell_formula_line(settings));
  textio::write_console_line(console, "");
}

}  // namespace quolin
