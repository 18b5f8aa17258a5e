// The Sellmeier dispersion model with one or two resonance terms (W. Sellmeier, Ann. Phys.
// Chem. 219, 272 (1871), in the form of I. H. Malitson, J. Opt. Soc. Am. 55, 1205 (1965),
// eq. (1)):
//   n^2 = 1 + sum_i B_i lambda^2 / (lambda^2 - lambda_i^2) = 1 + sum_i B_i / (1 - lambda_i^2 v^2),
// v = 1/lambda. The resonance wavelengths lambda_i are the model's parameters, given in the
// peak list's unit and held; the strengths B_i are the fitted coefficients. A narrow window
// of wavelengths determines the index and its slope there: the strengths with the poles
// held, not the poles as well (one term's strength and pole move the index and its slope
// together, and with two terms four unknowns would rest on two). The index is nonlinear in
// the strengths (a square root), so the fit linearizes it by its gradient
// d n / d B_i = 1 / (2 n (1 - lambda_i^2 v^2)).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "model/dispersion.hpp"

namespace quolin {
namespace {

constexpr real_t not_a_number = std::numeric_limits<real_t>::quiet_NaN();

// The shortest text that reads back as the same double.
std::string number_text(real_t value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

class SellmeierModel final : public DispersionModel {
 public:
  explicit SellmeierModel(std::vector<real_t> poles) : poles_(std::move(poles)) {}

  std::string_view name() const override { return "sellmeier"; }
  std::string choice_text() const override {
    std::string text(name());
    for (const real_t pole : poles_) {
      text += ' ';
      text += number_text(pole);
    }
    return text;
  }
  // Coefficient j is the strength of pole j: as many as the poles given.
  int_t max_terms() const override { return static_cast<int_t>(poles_.size()) - 1; }

  // Not a number where n^2 is not positive (beside an infrared pole), not finite at a pole.
  real_t index(std::span<const real_t> coefficients, real_t v) const override {
    real_t square = 1.0;
    for (std::size_t i = 0; i < coefficients.size(); ++i) square += coefficients[i] * term(i, v);
    return square > 0.0 ? std::sqrt(square) : not_a_number;
  }
  void gradient(std::span<const real_t> coefficients, real_t v, std::span<real_t> gradient) const override {
    const real_t n = index(coefficients, v);
    for (std::size_t i = 0; i < coefficients.size(); ++i) gradient[i] = term(i, v) / (2.0 * n);
  }
  // The first strength gives the index at long wavelengths (v = 0): B_1 = n^2 - 1.
  void start(real_t index, std::span<real_t> coefficients) const override {
    std::fill(coefficients.begin(), coefficients.end(), 0.0);
    coefficients[0] = index * index - 1.0;
  }
  std::string formula(char material, int_t terms) const override {
    std::string text = "sqrt(1";
    for (int_t j = 0; j <= terms; ++j) {
      const real_t pole = poles_[static_cast<std::size_t>(j)];
      text += " + " + coefficient_name(material, j) + "/(1 - " + number_text(pole * pole) + "*v^2)";
    }
    return text + ")";
  }
  std::string coefficient_name(char material, int_t j) const override {
    std::string name = "B";
    name += std::to_string(j + 1);
    name += material;
    return name;
  }

 private:
  // lambda^2 / (lambda^2 - lambda_i^2): above 1 beyond an ultraviolet pole (lambda >
  // lambda_i), negative below an infrared one.
  real_t term(std::size_t i, real_t v) const { return 1.0 / (1.0 - poles_[i] * poles_[i] * v * v); }

  std::vector<real_t> poles_;  // lambda_i, in the peak list's unit
};

}  // namespace

// "sellmeier lambda_1 [lambda_2]": one or two distinct resonance wavelengths, positive
// and finite.
std::shared_ptr<const DispersionModel> make_sellmeier_model(std::span<const real_t> parameters, std::string& problem) {
  if (parameters.empty() || parameters.size() > 2) {
    problem =
        "the model sellmeier takes one or two resonance wavelengths, in the peak list's unit (such as "
        "sellmeier 0.1 3); " +
        std::to_string(parameters.size()) + " are given";
    return nullptr;
  }
  for (const real_t pole : parameters)
    if (!(std::isfinite(pole) && pole > 0.0)) {
      problem = "the resonance wavelength " + number_text(pole) + " of the model sellmeier must be positive";
      return nullptr;
    }
  if (parameters.size() == 2 && parameters[0] == parameters[1]) {
    problem = "the two resonance wavelengths of the model sellmeier are the same; they must differ";
    return nullptr;
  }
  return std::make_shared<const SellmeierModel>(std::vector<real_t>(parameters.begin(), parameters.end()));
}

}  // namespace quolin
