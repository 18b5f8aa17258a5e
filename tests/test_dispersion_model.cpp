// The table of dispersion models, and a model defined here only, fitted and written by
// the unchanged fit and writers through the model interface.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fit/frame_fit.hpp"
#include "fit/verdict.hpp"
#include "io/result_files.hpp"
#include "model/dispersion.hpp"
#include "temp_folder.hpp"
#include "textio/textio.hpp"

namespace quolin {
namespace {

// n(v) = c0 + c1 v^2 / (1 - (v / v1)^2) + c2 v^2 / (1 - (v / v2)^2): one-pole terms with
// fixed resonance wavenumbers, linear in the coefficients, a model the table does not hold.
class SellmeierLike final : public DispersionModel {
 public:
  std::string_view name() const override { return "sellmeier-like"; }
  std::string choice_text() const override { return "sellmeier-like"; }
  int_t max_terms() const override { return 2; }
  real_t index(std::span<const real_t> coefficients, real_t v) const override {
    real_t sum = 0.0;
    for (std::size_t j = 0; j < coefficients.size(); ++j) sum += coefficients[j] * basis(j, v);
    return sum;
  }
  void gradient(std::span<const real_t> coefficients, real_t v, std::span<real_t> gradient) const override {
    for (std::size_t j = 0; j < coefficients.size(); ++j) gradient[j] = basis(j, v);
  }
  void start(real_t index, std::span<real_t> coefficients) const override {
    std::fill(coefficients.begin(), coefficients.end(), 0.0);
    coefficients[0] = index;
  }
  std::string formula(char material, int_t terms) const override {
    std::string text = coefficient_name(material, 0);
    for (int_t j = 1; j <= terms; ++j)
      text += " + " + coefficient_name(material, j) + "*v^2/(1-(v/" + (j == 1 ? "8" : "0.2") + ")^2)";
    return text;
  }
  std::string coefficient_name(char material, int_t j) const override {
    std::string name = "m";
    name += std::to_string(j);
    name += material;
    return name;
  }

 private:
  static real_t basis(std::size_t j, real_t v) {
    if (j == 0) return 1.0;
    const real_t pole = j == 1 ? 8.0 : 0.2;  // 1/µm: ultraviolet and infrared poles
    return v * v / (1.0 - (v / pole) * (v / pole));
  }
};

const auto sellmeier_like = std::make_shared<const SellmeierLike>();

// Resonances linear in the indices, Re x = alpha + beta n_core + gamma n_shell, with alpha
// chosen so that the true particle reproduces the observed wavenumbers.
struct LinearParticle {
  std::vector<Peak> peaks;
  std::vector<real_t> alpha, beta, gamma;

  LinearParticle(real_t radius, const std::vector<real_t>& core, const std::vector<real_t>& shell) {
    for (int w = 0; w < 10; ++w) {
      const real_t v = 1.5 + 0.03 * w;
      peaks.push_back(Peak{v, Mode{40 + w, 1, Polarization::te}});
      beta.push_back(30.0 + 3.0 * w);
      gamma.push_back(20.0 - 0.5 * w * w);
      alpha.push_back(two_pi * radius * v - beta.back() * refractive_index(*sellmeier_like, core, v) -
                      gamma.back() * refractive_index(*sellmeier_like, shell, v));
    }
  }

  ResonanceSolver solver() const {
    return [this](const Mode& mode, const SphereOptics& optics, const TrackedRoot*) {
      const auto w = static_cast<std::size_t>(mode.number - 40);
      const real_t x = alpha[w] + beta[w] * optics.core_index + gamma[w] * optics.shell_index;
      return Resonance{complex_t(x, -1e-6), beta[w], gamma[w], SolveStatus::converged};
    };
  }
};

// The table gives its models by their choice text and refuses names it does not hold and
// parameters a model does not take.
TEST(DispersionModel, TheTableGivesItsModelsByTheirChoiceText) {
  std::string problem;
  EXPECT_EQ(make_dispersion_model("cauchy", problem).get(), &cauchy_model());
  EXPECT_EQ(make_dispersion_model("  cauchy\t", problem).get(), &cauchy_model());
  const struct {
    const char* choice;
    const char* problem;
  } refused[] = {
      {"", "no model is named; the models are cauchy"},
      {"no-such-model", "there is no dispersion model 'no-such-model'; the models are cauchy"},
      {"cauchy 1", "the model cauchy takes no parameters"},
      {"cauchy one", "the parameter 'one' of the model cauchy is not a number"},
  };
  for (const auto& c : refused) {
    problem.clear();
    EXPECT_EQ(make_dispersion_model(c.choice, problem), nullptr) << c.choice;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.choice << ": " << problem;
  }
}

TEST(DispersionModel, ANewModelIsFittedAndWrittenWithoutChangesElsewhere) {
  const std::vector<real_t> core = {1.46, 0.004}, shell = {1.40, 0.002};
  const LinearParticle particle(4.5, core, shell);
  const FitSettings settings{.ratios = {0.8},
                             .core_terms = 1,
                             .shell_terms = 1,
                             .start_core_index = 1.45,
                             .start_shell_index = 1.41,
                             .dispersion = sellmeier_like};
  FrameFitter fitter(settings, particle.peaks.size(), particle.solver());
  const FrameFit& fit = fitter.fit(particle.peaks, [](const FitProgress&) {});
  const ParameterRow& found = fit.ratios[0].parameters;
  // Eight passes of the fit bring every parameter within a few 1e-6 of the truth.
  EXPECT_NEAR(found.outer_radius(), 4.5, 1e-5);
  for (std::size_t j = 0; j < core.size(); ++j) {
    EXPECT_NEAR(found.core()[j], core[j], 1e-5) << "core term " << j;
    EXPECT_NEAR(found.shell()[j], shell[j], 1e-5) << "shell term " << j;
  }

  test::TempFolder folder;
  Settings run_settings;
  run_settings.core_terms = run_settings.shell_terms = 1;
  run_settings.dispersion = sellmeier_like;
  const ResultFileNames names((folder.path() / "run").string());
  write_result_headings(names, run_settings);
  FrameRecords records;
  add_frame_results(records, names, 1, particle.peaks, fit, judge_frame(particle.peaks, fit, *sellmeier_like),
                    *sellmeier_like);
  records.append();
  std::ifstream report(names.report);
  std::stringstream text;
  text << report.rdbuf();
  EXPECT_NE(text.str().find(" RICore = m0c + m1c*v^2/(1-(v/8)^2)\r\n"), std::string::npos);
  // The index columns of the report are the new model's indices at the observed wavenumbers.
  const real_t first_core_index = refractive_index(*sellmeier_like, found.core(), particle.peaks[0].wavenumber);
  std::string core_index_cell = "\t";
  core_index_cell += textio::number_text(first_core_index);
  core_index_cell += '\t';
  EXPECT_NE(text.str().find(core_index_cell), std::string::npos);
}

}  // namespace
}  // namespace quolin
