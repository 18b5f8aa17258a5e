// The standard deviations of the summary are honest: on frames of one droplet with
// Gaussian noise of known size on the wavelengths, about 95 % of the fitted outer radii lie
// within two standard deviations of the truth. The noise-free wavelengths come from the
// program's own solver (synthetic_peaks): this checks the statistics of the fit, not the
// accuracy of the solver, which the Mie-theory references check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "working_folder.hpp"

namespace quolin {
namespace {

using test::SettingsFile;
using test::TempFolder;

TEST(DeviationCoverage, AboutNinetyFivePercentOfRadiiLieWithinTwoDeviations) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a statistics check of many whole fits: too slow under AddressSanitizer, and no memory check";
#endif
  constexpr int frames = 120;
  constexpr double radius = 4.5, noise = 1e-6;  // wavelengths in µm: 1 pm of noise
  TempFolder folder;
  const std::string command = "'" QUOLIN_SYNTHETIC_PEAKS
                              "' --radii 4.5 --ratio 0.8 --core 1.46,0.0036 --shell 1.40 "
                              "--modes 56:1:0,56:1:1,57:1:0,57:1:1,58:1:0,58:1:1,59:1:0,59:1:1,60:1:0,60:1:1,"
                              "52:2:0,52:2:1,53:2:0,53:2:1,54:2:0,54:2:1 > '" +
                              (folder.path() / "clean.txt").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);

  std::istringstream clean(folder.read("clean.txt"));
  std::vector<std::string> modes;
  std::vector<double> wavelengths;
  for (std::string frame, wavelength, rest; clean >> frame >> wavelength && std::getline(clean, rest);) {
    wavelengths.push_back(std::stod(wavelength));
    modes.push_back(rest);
  }
  std::mt19937_64 random(20261225);
  std::normal_distribution<double> gaussian(0.0, noise);
  std::string peaks;
  char wavelength_text[40];
  for (int f = 1; f <= frames; ++f)
    for (std::size_t i = 0; i < wavelengths.size(); ++i) {
      std::snprintf(wavelength_text, sizeof wavelength_text, "%.17g", wavelengths[i] + gaussian(random));
      peaks += std::to_string(f) + " " + wavelength_text + modes[i] + "\n";
    }
  folder.write("peaks.txt", peaks);
  folder.write(
      "parameters.in",
      SettingsFile{.prefix = "run", .k_c = "1", .guess_s = "1.38", .guess_c = "1.47", .ratios = "0.8 0.8 0.1"}.text());
  const auto run = test::run_quolin(folder);
  ASSERT_EQ(run.status, 0) << run.err;

  std::istringstream summary(folder.read("run-Summary.csv"));
  std::string line;
  std::getline(summary, line);  // heading: frame,status,modes,ratio,ratio_refined,ratio_sd,outer_radius,outer_radius_sd
  int within = 0, rows = 0;
  while (std::getline(summary, line)) {
    std::vector<std::string> cells;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
    ASSERT_GE(cells.size(), 8u);
    const double fitted = std::stod(cells[6]), sd = std::stod(cells[7]);
    ASSERT_TRUE(std::isfinite(sd) && sd > 0.0) << line;
    within += std::abs(fitted - radius) <= 2.0 * sd;
    ++rows;
  }
  ASSERT_EQ(rows, frames);
  // 95 % expected; for 120 frames the binomial spread is 2 %.
  const double share = static_cast<double>(within) / rows;
  std::printf("%d of %d radii (%.1f %%) within two standard deviations of the truth\n", within, rows, 100.0 * share);
  EXPECT_GE(share, 0.89);
  EXPECT_LE(share, 0.99);
}

}  // namespace
}  // namespace quolin
