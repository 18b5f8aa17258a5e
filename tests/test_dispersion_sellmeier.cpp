// The Sellmeier dispersion model: its choice text, its index against mpmath, its gradient,
// and the fit of mpmath-made peaks of droplets of a Sellmeier material (tests/data/
// sellmeier, written by tools/gen_sellmeier_peaks.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run.hpp"
#include "fit/frame_fit.hpp"
#include "fit/frame_judge.hpp"
#include "model/dispersion.hpp"
#include "model/peak.hpp"

namespace quolin {
namespace {

std::shared_ptr<const DispersionModel> sellmeier(const std::string& choice) {
  std::string problem;
  auto model = make_dispersion_model(choice, problem);
  EXPECT_TRUE(model) << problem;
  return model;
}

// A droplet of the generator: its truth file and its two frames (exact and noisy).
struct SellmeierDroplet {
  real_t radius = 0.0, noise_sd = 0.0;
  std::vector<real_t> strengths;
  std::string poles;
  struct IndexValue {
    real_t wavelength, index, kappa;
  };
  std::vector<IndexValue> index_values;
  std::map<int, std::vector<Peak>> frames;

  explicit SellmeierDroplet(const std::string& name) {
    const auto folder = std::filesystem::path(QUOLIN_TEST_DATA_DIR) / "sellmeier";
    std::ifstream truth(folder / (name + "_truth.txt"));
    for (std::string line; std::getline(truth, line);) {
      std::istringstream words(line);
      std::string key;
      words >> key;
      if (key == "outer_radius") words >> radius;
      if (key == "noise_sd") words >> noise_sd;
      if (key == "B")
        for (real_t b; words >> b;) strengths.push_back(b);
      if (key == "poles") std::getline(words, poles);
      if (key == "index_at") {
        IndexValue value{};
        words >> value.wavelength >> value.index >> value.kappa;
        index_values.push_back(value);
      }
    }
    std::ifstream peaks(folder / (name + "_peaks.txt"));
    int frame = 0, n = 0, l = 0, polarization = 0;
    for (real_t wavelength; peaks >> frame >> wavelength >> n >> l >> polarization;)
      frames[frame].push_back(
          Peak{1.0 / wavelength, Mode{n, l, polarization == 0 ? Polarization::te : Polarization::tm}});
  }
  std::string choice() const { return "sellmeier " + poles; }
};

TEST(SellmeierModel, ItsChoiceTextReadsBackAndBadParametersAreRefused) {
  EXPECT_EQ(sellmeier("sellmeier 0.1 3")->choice_text(), "sellmeier 0.1 3");
  EXPECT_EQ(sellmeier("sellmeier 1e-1")->choice_text(), "sellmeier 0.1");
  EXPECT_EQ(sellmeier("sellmeier 0.1 3")->max_terms(), 1);
  EXPECT_EQ(sellmeier("sellmeier 0.1 3")->formula('c', 1),
            "sqrt(1 + B1c/(1 - 0.010000000000000002*v^2) + B2c/(1 - 9*v^2))");
  const struct {
    const char* choice;
    const char* problem;
  } refused[] = {
      {"sellmeier",
       "takes one or two resonance wavelengths, in the peak list's unit (such as sellmeier 0.1 3); 0 are given"},
      {"sellmeier 0.1 3 8", "; 3 are given"},
      {"sellmeier 0", "the resonance wavelength 0 of the model sellmeier must be positive"},
      {"sellmeier -0.1", "the resonance wavelength -0.1 of the model sellmeier must be positive"},
      {"sellmeier inf", "the resonance wavelength inf of the model sellmeier must be positive"},
      {"sellmeier 0.1 0.1", "the two resonance wavelengths of the model sellmeier are the same"},
  };
  for (const auto& c : refused) {
    std::string problem;
    EXPECT_EQ(make_dispersion_model(c.choice, problem), nullptr) << c.choice;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.choice << ": " << problem;
  }
}

// The index against mpmath at 40 digits, the error judged against its conditioning in
// the wavenumber (kappa = |v n'/n|, 34 near the infrared pole); the gradient against
// central differences of the index in each strength; the start's long-wavelength index.
TEST(SellmeierModel, IndexGradientAndStart) {
  for (const char* name : {"one_term", "two_terms"}) {
    SCOPED_TRACE(name);
    const SellmeierDroplet droplet(name);
    const auto model = sellmeier(droplet.choice());
    ASSERT_EQ(droplet.index_values.size(), 4u);
    for (const auto& [wavelength, index, kappa] : droplet.index_values) {
      const real_t error = std::abs(model->index(droplet.strengths, 1.0 / wavelength) - index) / index;
      EXPECT_LE(error / std::max(1.0, kappa), 4e-16) << "at " << wavelength << ", raw relative error " << error;
    }
    std::vector<real_t> gradient(droplet.strengths.size());
    for (const real_t v : {1.0 / 0.58, 1.0 / 0.6, 1.0 / 2.0}) {
      model->gradient(droplet.strengths, v, gradient);
      for (std::size_t i = 0; i < gradient.size(); ++i) {
        std::vector<real_t> up = droplet.strengths, down = droplet.strengths;
        const real_t h = 1e-5;
        up[i] += h;
        down[i] -= h;
        const real_t difference = (model->index(up, v) - model->index(down, v)) / (2 * h);
        EXPECT_NEAR(gradient[i], difference, 1e-9 * std::abs(difference)) << "strength " << i << " at v " << v;
      }
    }
    const std::vector<real_t> start = start_coefficients(*model, 1.333, model->max_terms());
    EXPECT_DOUBLE_EQ(model->index(start, 0.0), 1.333);
  }
  // At a pole, and beside the infrared one where n^2 falls below 0, there is no index.
  const auto model = sellmeier("sellmeier 0.1 3");
  EXPECT_FALSE(std::isfinite(model->index(std::vector<real_t>{0.75, 0.08}, 1.0 / 0.1)));
  EXPECT_FALSE(std::isfinite(model->index(std::vector<real_t>{0.75, 0.08}, 1.0 / 2.99)));
}

// The droplets' peaks from the Mie conditions, fitted with the poles held: from exact
// wavelengths the radius and strengths come back to rounding; from the noisy frame
// (0.2 pm, sd given) each within 3 of its standard deviations, with chi^2 plausible.
TEST(SellmeierModel, RecoversTheStrengthsAndTheRadiusOfMpmathPeaks) {
  for (const char* name : {"one_term", "two_terms"}) {
    SCOPED_TRACE(name);
    const SellmeierDroplet droplet(name);
    const auto terms = static_cast<int_t>(droplet.strengths.size()) - 1;
    FitSettings settings{.ratios = {1.0},
                         .core_terms = terms,
                         .shell_terms = 0,
                         .start_core_index = 1.33,
                         .start_shell_index = 1.33,
                         .dispersion = sellmeier(droplet.choice()),
                         .threads = 2};
    for (const int frame : {1, 2}) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      const std::vector<Peak>& peaks = droplet.frames.at(frame);
      const real_t wavelength_sd = frame == 1 ? std::numeric_limits<real_t>::quiet_NaN() : droplet.noise_sd;
      FrameFitter fitter(settings, peaks.size(), default_resonance_solver);
      const FrameFit& fit = fitter.fit(peaks, [](const FitProgress&) {});
      const FrameVerdict verdict =
          FrameJudge(settings, peaks.size(), default_resonance_solver, wavelength_sd).judge(peaks, fit, false);
      EXPECT_EQ(verdict.status, FitStatus::ok) << verdict.message;
      const ParameterRow& found = verdict.parameters;
      const real_t radius_sd = verdict.sd[ParameterRow::radius_position];
      if (frame == 1) {
        EXPECT_NEAR(found.outer_radius(), droplet.radius, 1e-9 * droplet.radius);
        for (std::size_t i = 0; i < droplet.strengths.size(); ++i)
          EXPECT_NEAR(found.core()[i], droplet.strengths[i], 1e-8) << "B" << i + 1;
        continue;
      }
      EXPECT_LE(std::abs(found.outer_radius() - droplet.radius), 3 * radius_sd) << "sd " << radius_sd;
      for (std::size_t i = 0; i < droplet.strengths.size(); ++i) {
        const real_t sd = verdict.sd[found.core_position(static_cast<int_t>(i))];
        EXPECT_LE(std::abs(found.core()[i] - droplet.strengths[i]), 3 * sd)
            << "B" << i + 1 << " = " << found.core()[i] << " +- " << sd;
      }
      EXPECT_LT(verdict.chi_square / verdict.degrees_of_freedom, 2.0);
    }
  }
}

}  // namespace
}  // namespace quolin
