// The run settings as read from parameters.in, and the console lines that describe them.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "model/dispersion.hpp"
#include "working_precision.hpp"

namespace quolin {

// The settings file, read from the working folder.
inline const std::string parameters_file = "parameters.in";

// The frames a run visits: first, first + step, ... up to last (-1: the last frame of the
// peak list). The step is not 0.
struct FrameSelection {
  int_t first = 1;
  int_t last = -1;
  int_t step = 1;
};

// The grid of core-to-outer radius ratios: count() ratios first + j * step, j = 0, 1, ...
struct RatioGrid {
  real_t first = 0.0;
  real_t last = 0.0;
  real_t step = 0.0;

  // round((last - first) / step) + 1, halfway values away from zero. A double, so that
  // settings giving a count beyond the 32-bit range or no finite count can be refused.
  real_t count() const;
  std::vector<real_t> ratios() const;
};

struct Settings {
  std::string peak_list;  // the peak-list file name
  std::string prefix;     // the prefix of the result files, with its folder if any
  FrameSelection frames;
  int_t shell_terms = 0;  // dispersion terms after the constant, shell
  int_t core_terms = 0;   // the same, core
  real_t start_shell_index = 0.0;
  real_t start_core_index = 0.0;
  RatioGrid ratios;
  std::shared_ptr<const DispersionModel> dispersion = default_dispersion_model();
};

// The longest peak-list name and prefix the settings hold; longer ones are cut.
inline constexpr std::size_t file_setting_length = 100;

// Reads parameters.in in the working folder. Bad or missing input, and settings the run
// cannot use, are a RunFailure (exit status 2).
Settings read_settings();

// Why `value` cannot be the index `name` (empty when it can): the fit accepts indices from
// lowest_index to highest_index.
std::string unaccepted_index_problem(const std::string& name, real_t value);

// Why the grid cannot be the run's ratio grid (empty when it can): its values must be
// finite, the step not 0, and it must give 1 to 2^31 - 1 ratios, each in (0, 1].
std::string ratio_grid_problem(const RatioGrid& grid);

// Why a coated particle (a grid with a ratio below 1) cannot start from the core and shell
// indices given (empty when it can): they may differ by at most largest_contrast.
std::string unaccepted_contrast_problem(const std::string& core_name, real_t core, const std::string& shell_name,
                                        real_t shell, bool coated);

// The console lines before the read, and those after it (the peak-list format note and
// the index formulas).
void print_start_up(std::ostream& console);
void print_settings_notes(std::ostream& console, const Settings& settings);

// "RICore = m0c + ..." and "RIShell = m0s + ...": the formula lines of console and report.
std::string core_formula_line(const Settings& settings);
std::string shell_formula_line(const Settings& settings);

}  // namespace quolin
