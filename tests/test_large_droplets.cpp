// Fits of exact synthetic peaks: water-like droplets of 10, 40 and 80 um (mode numbers up
// to about 1150; mode orders 1-3, TE and TM, constant index and Cauchy dispersion) and two
// coated droplets (a thin shell at 20 um, a thicker shell of larger contrast at 15 um).
// The peaks come from the Mie boundary conditions solved at 40 digits by
// tools/gen_engine_peaks.py, not from the program's solver; each
// case folder under tests/data/large_droplets/ holds the peak list, the parameters.in the
// fit is run with (starting indices within 0.03 of the truth) and the particle's truth.
// From exact peaks the fit must find the particle again: outer radius, constant term and
// index at every peak of the material the fit determines to 1e-6 relative, and the true
// ratio as the best of the grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/run.hpp"
#include "fit/frame_fit.hpp"
#include "io/peak_list.hpp"
#include "io/settings.hpp"
#include "model/dispersion.hpp"
#include "temp_folder.hpp"

namespace quolin {
namespace {

constexpr real_t tolerance = 1e-6;  // relative, in the radius and in the indices

// The particle of a case, as truth.txt states it: "key value ..." lines, '#' comments.
struct Truth {
  real_t outer_radius = 0.0;
  real_t ratio = 0.0;
  std::vector<real_t> core, shell;  // Cauchy coefficients, constant term first
};

Truth read_truth(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot open " + file.string());
  std::map<std::string, std::vector<real_t>> values;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    real_t value = 0.0;
    while (fields >> value) values[key].push_back(value);
  }
  for (const char* key : {"outer_radius", "ratio", "core", "shell"})
    if (values[key].empty()) throw std::runtime_error(file.string() + " has no " + key);
  return Truth{values["outer_radius"][0], values["ratio"][0], values["core"], values["shell"]};
}

real_t relative_error(real_t value, real_t truth) { return std::abs(value - truth) / std::abs(truth); }

struct LargeDropletCase {
  const char* folder;
};

// The case's settings and its one frame, read as the program reads them.
struct CaseInput {
  Settings settings;
  PeakList peaks;
  FitSettings fit;
};

CaseInput read_case(const std::filesystem::path& folder) {
  CaseInput input;
  {
    const test::WorkingFolder inside(folder);
    input.settings = read_settings();
    input.peaks = read_peak_list(input.settings.peak_list);
  }
  const Settings& settings = input.settings;
  input.fit = FitSettings{.ratios = settings.ratios.ratios(),
                          .core_terms = settings.core_terms,
                          .shell_terms = settings.shell_terms,
                          .start_core_index = settings.start_core_index,
                          .start_shell_index = settings.start_shell_index,
                          .dispersion = settings.dispersion};
  return input;
}

std::filesystem::path case_folder(const char* name) {
  return std::filesystem::path(QUOLIN_TEST_DATA_DIR) / "large_droplets" / name;
}

class LargeDroplet : public ::testing::TestWithParam<LargeDropletCase> {};

TEST_P(LargeDroplet, FitFindsTheParticleAgain) {
  const std::filesystem::path folder = case_folder(GetParam().folder);
  const Truth truth = read_truth(folder / "truth.txt");
  const CaseInput input = read_case(folder);
  const Settings& settings = input.settings;
  const PeakList& peaks = input.peaks;
  ASSERT_EQ(peaks.last_frame(), 1);
  FrameFitter fitter(input.fit, peaks.largest_frame(), default_resonance_solver);
  const FrameFit& frame_fit = fitter.fit(peaks.frame(1), [](const FitProgress&) {});
  const RatioFit& best = frame_fit.ratios[frame_fit.best()];

  // At ratio 1 the core fills the droplet and the core coefficients are the ones fitted;
  // inside, the shell's (and the core's, which the modes of a thin shell reach).
  const bool homogeneous = truth.ratio == 1.0;
  const auto fitted = homogeneous ? best.parameters.core() : best.parameters.shell();
  const std::vector<real_t>& material = homogeneous ? truth.core : truth.shell;
  ASSERT_EQ(fitted.size(), material.size());

  const real_t radius_error = relative_error(best.parameters.outer_radius(), truth.outer_radius);
  const real_t constant_error = relative_error(fitted[0], material[0]);
  real_t index_error = 0.0;  // the largest over the peaks, of the fitted material
  for (const Peak& peak : peaks.frame(1))
    index_error =
        std::max(index_error, relative_error(refractive_index(*settings.dispersion, fitted, peak.wavenumber),
                                             refractive_index(*settings.dispersion, material, peak.wavenumber)));
  char summary[400];
  std::snprintf(summary, sizeof summary,
                "%s: %zu peaks, status %s, ratio %.17g, radius %.17g (error %.2e), index constant %.17g (error %.2e), "
                "largest index error %.2e, S/J %.2e",
                GetParam().folder, peaks.frame(1).size(), status_name(best.status), best.ratio,
                best.parameters.outer_radius(), radius_error, fitted[0], constant_error, index_error,
                best.error / static_cast<real_t>(peaks.frame(1).size()));
  std::printf("%s\n", summary);

  // At ratio 1 the shell coefficients do not enter the resonances and keep their start.
  EXPECT_EQ(best.status, FitStatus::ok) << summary;
  EXPECT_NEAR(best.ratio, truth.ratio, 1e-12) << summary;
  EXPECT_LE(radius_error, tolerance) << summary;
  EXPECT_LE(constant_error, tolerance) << summary;
  EXPECT_LE(index_error, tolerance) << summary;
  if (!homogeneous) {
    const auto core = best.parameters.core();
    ASSERT_EQ(core.size(), truth.core.size());
    EXPECT_LE(relative_error(core[0], truth.core[0]), tolerance) << summary << ", core constant " << core[0];
  }
}

INSTANTIATE_TEST_SUITE_P(ExactPeaks, LargeDroplet,
                         ::testing::Values(LargeDropletCase{"water_10um"}, LargeDropletCase{"water_10um_dispersion"},
                                           LargeDropletCase{"water_40um"}, LargeDropletCase{"water_40um_dispersion"},
                                           LargeDropletCase{"water_80um"}, LargeDropletCase{"water_80um_dispersion"},
                                           LargeDropletCase{"coated_20um"}, LargeDropletCase{"coated_15um"}),
                         [](const ::testing::TestParamInfo<LargeDropletCase>& info) { return info.param.folder; });

// The coated droplets from starts on the edge of the box 0.03 around the truth: the fit
// finds the particle (a start with the contrast 0.02 or more off takes the wider search,
// as parameters.in's start, 0.03 off in opposite directions, does too).
class CoatedDroplet : public ::testing::TestWithParam<LargeDropletCase> {};

TEST_P(CoatedDroplet, FitFindsTheParticleFromStartsOnTheBoxEdge) {
  const CaseInput input = read_case(case_folder(GetParam().folder));
  const Truth truth = read_truth(case_folder(GetParam().folder) / "truth.txt");
  const struct {
    real_t core, shell;  // start minus truth
  } offsets[] = {{0.03, 0.03}, {-0.03, -0.03}, {0.03, -0.03}, {-0.03, 0.03},
                 {0.03, 0.0},  {0.0, 0.03},    {-0.03, 0.0},  {0.0, -0.03}};
  for (const auto& offset : offsets) {
    FitSettings settings = input.fit;
    settings.start_core_index = truth.core[0] + offset.core;
    settings.start_shell_index = truth.shell[0] + offset.shell;
    FrameFitter fitter(settings, input.peaks.largest_frame(), default_resonance_solver);
    const FrameFit& frame_fit = fitter.fit(input.peaks.frame(1), [](const FitProgress&) {});
    const RatioFit& best = frame_fit.ratios[frame_fit.best()];
    SCOPED_TRACE("start core " + std::to_string(settings.start_core_index) + ", shell " +
                 std::to_string(settings.start_shell_index));
    EXPECT_EQ(best.status, FitStatus::ok);
    EXPECT_NEAR(best.ratio, truth.ratio, 1e-12);
    EXPECT_LE(relative_error(best.parameters.outer_radius(), truth.outer_radius), tolerance);
    EXPECT_LE(relative_error(best.parameters.shell()[0], truth.shell[0]), tolerance);
    EXPECT_LE(relative_error(best.parameters.core()[0], truth.core[0]), tolerance);
  }
}

INSTANTIATE_TEST_SUITE_P(ExactPeaks, CoatedDroplet,
                         ::testing::Values(LargeDropletCase{"coated_20um"}, LargeDropletCase{"coated_15um"}),
                         [](const ::testing::TestParamInfo<LargeDropletCase>& info) { return info.param.folder; });

}  // namespace
}  // namespace quolin
