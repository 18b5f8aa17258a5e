// The settings file `quolin assign` writes beside its peak list: assign then fit in one
// folder without editing a file, an existing parameters.in kept, the --ratios option, and
// the start values and dispersion terms chosen from what assign found.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "assignment/ready_settings.hpp"
#include "command_line.hpp"
#include "io/settings.hpp"
#include "temp_folder.hpp"

namespace quolin {
namespace {

namespace fs = std::filesystem;
using test::lines_of;
using test::run_command;
using test::TempFolder;

const fs::path example_dir = QUOLIN_EXAMPLES_DIR "/assign_droplet";

Settings read_back(const fs::path& folder) {
  test::WorkingFolder working(folder);
  return read_settings();
}

// The line that names the settings file written (the last console line of assign).
std::string settings_line(const std::string& console) {
  const auto lines = lines_of(console);
  return lines.empty() ? "" : lines.back();
}

const char* const written_line =
    "Written parameters.in: run quolin to fit peaks.txt from the start index 1.4608 at the ratio 1 with 1 term of "
    "core and 0 terms of shell dispersion (results under the prefix peaks-fit)";

// The example droplet (index 1.45 + 0.004 v^2, radius 7.000, 6.998, 6.996 um) from raw
// peaks to fitted radii, with the files as assign left them.
TEST(AssignedSettings, AssignThenFitInTheSameFolder) {
  TempFolder folder;
  fs::copy_file(example_dir / "raw_peaks.txt", folder.path() / "raw_peaks.txt");
  const auto assign = run_command(folder.path(), {"assign", "raw_peaks.txt", "peaks.txt"}, "OMP_NUM_THREADS=2");
  ASSERT_EQ(assign.status, 0) << assign.err;
  EXPECT_EQ(settings_line(assign.out), written_line);
  EXPECT_EQ(folder.files(),
            (std::set<std::string>{"raw_peaks.txt", "peaks.txt", "peaks-candidates.csv", "parameters.in"}));
  const Settings settings = read_back(folder.path());
  EXPECT_EQ(settings.peak_list, "peaks.txt");
  EXPECT_EQ(settings.prefix, "peaks-fit");
  // The index the modes see in the middle of the window, 1.45 + 0.004 / 0.61^2.
  EXPECT_NEAR(settings.start_core_index, 1.45 + 0.004 / (0.61 * 0.61), 2e-4);
  EXPECT_EQ(settings.start_shell_index, settings.start_core_index);

  const auto fit = run_command(folder.path(), {}, "OMP_NUM_THREADS=2");
  ASSERT_EQ(fit.status, 0) << fit.err;
  const auto summary = lines_of(folder.read("peaks-fit-Summary.csv"));
  ASSERT_EQ(summary.size(), 4u);
  const double true_radius[] = {7.0, 6.998, 6.996};
  for (std::size_t f = 1; f <= 3; ++f) {
    std::istringstream row(summary[f]);
    std::string frame, status, modes, ratio, refined, ratio_sd, radius;
    for (std::string* field : {&frame, &status, &modes, &ratio, &refined, &ratio_sd, &radius})
      std::getline(row, *field, ',');
    EXPECT_EQ(status, "ok") << summary[f];
    EXPECT_NEAR(std::stod(radius) / true_radius[f - 1], 1.0, 1e-6) << summary[f];
  }
}

TEST(AssignedSettings, ExistingSettingsFileIsKept) {
  TempFolder folder;
  fs::copy_file(example_dir / "raw_peaks.txt", folder.path() / "raw.txt");
  folder.write("parameters.in", "my settings\n");
  const auto assign = run_command(folder.path(), {"assign", "raw.txt", "peaks.txt"});
  ASSERT_EQ(assign.status, 0) << assign.err;
  EXPECT_EQ(settings_line(assign.out),
            "Written peaks-parameters.in, as parameters.in exists and is left as it is: rename it to parameters.in "
            "and run quolin to fit peaks.txt from the start index 1.4608 at the ratio 1 with 1 term of core and 0 "
            "terms of shell dispersion (results under the prefix peaks-fit)");
  EXPECT_EQ(folder.read("parameters.in"), "my settings\n");
  EXPECT_EQ(folder.files(), (std::set<std::string>{"raw.txt", "peaks.txt", "peaks-candidates.csv", "parameters.in",
                                                   "peaks-parameters.in"}));
  // The same settings a folder without parameters.in gets.
  fs::rename(folder.path() / "peaks-parameters.in", folder.path() / "parameters.in");
  EXPECT_EQ(read_back(folder.path()).start_core_index, 1.4608);
}

// OUT in another folder: the settings go beside it and name it within that folder.
TEST(AssignedSettings, PeakListInASubfolder) {
  TempFolder folder;
  fs::copy_file(example_dir / "raw_peaks.txt", folder.path() / "raw.txt");
  fs::create_directory(folder.path() / "fit");
  const auto assign = run_command(folder.path(), {"assign", "raw.txt", "fit/peaks.txt"});
  ASSERT_EQ(assign.status, 0) << assign.err;
  EXPECT_EQ(settings_line(assign.out).rfind("Written fit/parameters.in: run quolin in fit to fit peaks.txt ", 0), 0u)
      << assign.out;
  EXPECT_EQ(folder.files(), (std::set<std::string>{"raw.txt", "fit"}));
  EXPECT_EQ(read_back(folder.path() / "fit").peak_list, "peaks.txt");
}

TEST(AssignedSettings, RatioOption) {
  TempFolder folder;
  fs::copy_file(example_dir / "raw_peaks.txt", folder.path() / "raw.txt");
  const auto assign =
      run_command(folder.path(), {"assign", "raw.txt", "peaks.txt", "--ratios", "0.5:0.9:0.1", "--dispersion", "2"});
  ASSERT_EQ(assign.status, 0) << assign.err;
  const Settings settings = read_back(folder.path());
  EXPECT_EQ(settings.ratios.first, 0.5);
  EXPECT_EQ(settings.ratios.last, 0.9);
  EXPECT_EQ(settings.ratios.step, 0.1);
  EXPECT_EQ(settings.core_terms, 2);
  EXPECT_EQ(settings.shell_terms, 2);  // a shell of some thickness: its dispersion is fitted too
}

// A bad grid is refused before anything is read or written.
TEST(AssignedSettings, BadRatioOptionIsRefused) {
  struct Case {
    const char* value;
    const char* message;
  };
  const Case cases[] = {
      {"0.5:0.9", "quolin assign: --ratios is '0.5:0.9'; it needs FIRST:LAST:STEP, three numbers"},
      {"0.5:x:0.1", "quolin assign: --ratios is '0.5:x:0.1'; it needs FIRST:LAST:STEP, three numbers"},
      {"0.5:1.5:0.5",
       "quolin assign: --ratios is '0.5:1.5:0.5'; first ratio 0.5, last ratio 1.5 and ratio step 0.5 give the "
       "ratio 1.5; every ratio of core radius to outer radius must lie in (0, 1]"},
      {"0.5:0.9:0", "quolin assign: --ratios is '0.5:0.9:0'; ratio step is 0; it must not be 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TempFolder folder;
    fs::copy_file(example_dir / "raw_peaks.txt", folder.path() / "raw.txt");
    folder.write("peaks.txt", "old\n");
    const auto assign = run_command(folder.path(), {"assign", "raw.txt", "peaks.txt", "--ratios", c.value});
    EXPECT_EQ(assign.status, 2);
    EXPECT_EQ(lines_of(assign.err).at(0), c.message);
    EXPECT_EQ(folder.read("peaks.txt"), "old\n");
    EXPECT_EQ(folder.files(), (std::set<std::string>{"raw.txt", "peaks.txt"}));
  }
}

TEST(ReadySettings, StartIndexAndDispersionTerms) {
  struct Case {
    const char* what;
    std::vector<real_t> indices;
    FitChoice choice;
    real_t start;
    int_t core_terms, shell_terms;
  };
  const Case cases[] = {
      {"one frame, rounded to 4 decimals", {1.33346}, FitChoice{}, 1.3335, 1, 0},
      {"odd count: the middle one", {1.50, 1.33, 1.34}, FitChoice{}, 1.34, 1, 0},
      {"even count: the mean of the middle two", {1.30, 1.33, 1.34, 1.60}, FitChoice{}, 1.335, 1, 0},
      {"no dispersion", {1.4}, FitChoice{.dispersion_terms = 0}, 1.4, 0, 0},
      {"a coated grid fits the shell's terms too", {1.4}, FitChoice{RatioGrid{0.5, 0.9, 0.1}, 2}, 1.4, 2, 2},
      {"a grid ending at 1 is coated", {1.4}, FitChoice{RatioGrid{0.9, 1.0, 0.1}, 1}, 1.4, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Settings s = ready_settings("data/run 7.txt", c.indices, c.choice);
    EXPECT_EQ(s.peak_list, "run 7.txt");
    EXPECT_EQ(s.prefix, "run 7-fit");
    EXPECT_EQ(s.start_core_index, c.start);
    EXPECT_EQ(s.start_shell_index, c.start);
    EXPECT_EQ(s.core_terms, c.core_terms);
    EXPECT_EQ(s.shell_terms, c.shell_terms);
    EXPECT_EQ(s.frames.first, 1);
    EXPECT_EQ(s.frames.last, -1);
  }
}

TEST(ReadySettings, NoSettingsFileWithoutAStartTheFitTakes) {
  TempFolder folder;
  const std::string peaks = (folder.path() / "peaks.txt").string();
  const std::vector<real_t> low = {1.1};
  const struct {
    std::span<const real_t> indices;
    std::string message;
  } cases[] = {
      {{}, "No settings file written: no frame was assigned"},
      {low,
       "No settings file written: the assigned index is 1.1; it must lie between 1.2 and 2.5, the indices the fit "
       "accepts"},
  };
  for (const auto& c : cases) {
    const ReadySettingsFile file = ready_settings_file(peaks, c.indices, FitChoice{});
    EXPECT_EQ(file.message, c.message);
    EXPECT_TRUE(file.file.empty());
  }
}

}  // namespace
}  // namespace quolin
