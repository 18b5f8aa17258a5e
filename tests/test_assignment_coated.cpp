// The coated assignment search: its options refused end to end, a coated spectrum computed
// with mpmath from the coated-sphere boundary conditions (tools/gen_coated_assign_spectra.py)
// assigned right with the settings file for a coated fit beside it, and the fit's ratio grid
// around the ratios found.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "assignment/assign_command.hpp"
#include "assignment/coated_search.hpp"
#include "assignment_spectra.hpp"
#include "command_line.hpp"
#include "io/settings.hpp"
#include "temp_folder.hpp"

namespace quolin {
namespace {

namespace fs = std::filesystem;
using test::lines_of;
using test::TempFolder;

const fs::path data_dir = QUOLIN_TEST_DATA_DIR "/assignment_coated";

struct CommandRun {
  int status;
  std::string out, err;
};

CommandRun assign(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = assign_command(args, out, err);
  return {status, out.str(), err.str()};
}

// Refusals of the coated options: exit status 2, the message, and no file created or changed.
TEST(CoatedAssignCommand, OptionRefusals) {
  const std::vector<std::string> ratio = {"--ratio", "0.85"}, core = {"--core-index", "1.5:1.7"},
                                 shell = {"--shell-index", "1.35:1.45"};
  const auto with = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  struct Case {
    std::vector<std::string> options;
    std::string message;
  };
  const Case cases[] = {
      {with({ratio}), "a coated particle needs --ratio, --core-index and --shell-index; --core-index is missing"},
      {with({core, shell}), "--ratio is missing"},
      {with({ratio, core}), "--shell-index is missing"},
      {with({{"--ratio", "abc"}, core, shell}), "--ratio is 'abc'; it needs MIN[:MAX]"},
      {with({{"--ratio", "0.9:0.6"}, core, shell}), "--ratio is '0.9:0.6'; it needs MIN:MAX"},
      {with({{"--ratio", "0.2"}, core, shell}), "the ratio 0.2 needs 0.3 <= MIN <= MAX <= 0.99"},
      {with({{"--ratio", "0.6:1"}, core, shell}), "the ratio 0.6:1 needs 0.3 <= MIN <= MAX <= 0.99"},
      {with({ratio, {"--core-index", "1.1:1.6"}, shell}), "the core index range 1.1:1.6 needs 1.2 <= MIN < MAX <= 2.5"},
      {with({ratio, core, {"--shell-index", "1.4:2.6"}}), "the shell index range 1.4:2.6 needs 1.2 <= MIN < MAX"},
      {with({ratio, core, {"--shell-index", "1.4"}}), "--shell-index is '1.4'; it needs MIN:MAX"},
      {with({ratio, {"--core-index", "2.0:2.4"}, {"--shell-index", "1.3:1.4"}}),
       "the core index range 2:2.4 and the shell index range 1.3:1.4 differ everywhere by more than 0.5"},
      {with({ratio, core, shell, {"--index", "1.3:1.6"}}),
       "--index is for a homogeneous particle; a coated one takes --core-index and --shell-index"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    folder.write("raw.txt", "1 0.6\n1 0.61\n1 0.62\n");
    folder.write("out.txt", "old\n");
    std::vector<std::string> args = {(folder.path() / "raw.txt").string(), (folder.path() / "out.txt").string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CommandRun run = assign(args);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("usage: quolin assign RAW OUT"), std::string::npos) << run.err;
    EXPECT_EQ(folder.read("out.txt"), "old\n") << c.message;
    EXPECT_EQ(folder.files(), (std::set<std::string>{"out.txt", "raw.txt"})) << c.message;
  }
}

// A coated particle (mpmath; its parameters in frames.txt, contrast 0.15): the coated search
// gives every peak its true mode, unmarked, and the settings file beside the peak list starts
// a coated fit. The ranges are narrow to keep the test short.
TEST(CoatedAssignCommand, CoatedSpectrumAssignedRight) {
  const auto frames = test::read_true_frames(data_dir);
  ASSERT_EQ(frames.size(), 1u);
  const auto& truth = frames.begin()->second;
  TempFolder folder;
  folder.write("raw.txt", test::file_bytes(data_dir / "raw_clean.txt"));
  const fs::path raw = folder.path() / "raw.txt", out = folder.path() / "peaks.txt";

  const CommandRun run = assign(
      {raw.string(), out.string(), "--ratio", "0.62:0.7", "--core-index", "1.45:1.6", "--shell-index", "1.34:1.4"});
  ASSERT_EQ(run.status, 0) << run.err;

  // Every line of the peak list: frame, wavelength as read, n, l, polarization, no mark.
  const auto modes_of = [](const std::string& list) {
    std::vector<std::string> modes;
    for (const std::string& line : lines_of(list)) {
      std::istringstream s(line);
      std::string frame, wavelength, n, l, p, mark;
      s >> frame >> wavelength >> n >> l >> p >> mark;
      modes.push_back(n + " " + l + " " + p + (mark.empty() ? "" : " " + mark));
    }
    return modes;
  };
  std::vector<std::string> expected;
  for (const auto& t : truth)
    expected.push_back(std::to_string(t.n) + " " + std::to_string(t.l) + " " + std::to_string(t.p));
  EXPECT_EQ(modes_of(folder.read("peaks.txt")), expected);

  const auto table = lines_of(folder.read("peaks-candidates.csv"));
  ASSERT_GE(table.size(), 2u);
  EXPECT_EQ(table[0],
            "frame,rank,radius,m0,m1,rms_residual_wavelength,fit_error,matched,peaks,ambiguous,assignment,residual,"
            "radius_in_range,ratio,core_m0,core_m1");

  // The settings file: a coated fit over a ratio grid around the ratio found, from the core
  // and shell indices found (within 0.05 of the truth: ratio and core index trade off).
  test::WorkingFolder working(folder.path());
  const Settings settings = read_settings();
  std::istringstream particle(lines_of(test::file_bytes(data_dir / "frames.txt")).at(1));
  double frame, radius, ratio, core, shell;
  particle >> frame >> radius >> ratio >> core >> shell;
  EXPECT_EQ(settings.peak_list, "peaks.txt");
  EXPECT_LT(settings.ratios.first, settings.ratios.last);
  EXPECT_NEAR(settings.ratios.first, ratio, 0.08);
  EXPECT_NEAR(settings.start_core_index, core, 0.05);
  EXPECT_NEAR(settings.start_shell_index, shell, 0.02);
  EXPECT_EQ(settings.core_terms, 1);
  EXPECT_EQ(settings.shell_terms, 1);
}

TEST(CoatedSearch, RatioGridAroundTheRatiosFound) {
  struct Case {
    std::vector<real_t> ratios;
    real_t first, last;
  };
  const Case cases[] = {
      {{0.851, 0.86, 0.84}, 0.82, 0.88},
      {{0.7, 0.8}, 0.72, 0.78},  // median 0.75
      {{0.98}, 0.95, 0.99},      // inside the verified ratios
      {{0.31}, 0.3, 0.34},
  };
  for (const Case& c : cases) {
    const RatioGrid grid = ratio_grid_around(c.ratios);
    EXPECT_NEAR(grid.first, c.first, 1e-12) << c.ratios.front();
    EXPECT_NEAR(grid.last, c.last, 1e-12) << c.ratios.front();
    EXPECT_EQ(grid.step, 0.01);
  }
}

}  // namespace
}  // namespace quolin
