// The Cauchy dispersion model, an even polynomial in the wavenumber:
// n(v) = m0 + m1 v^2 + ... + mK v^(2K), K at most 5. It is linear in its coefficients, so
// its gradient is its basis v^(2j) at any coefficients.
#include <algorithm>
#include <string>

#include "model/dispersion.hpp"
#include "model/integer_power.hpp"

namespace quolin {
namespace {

class CauchyModel final : public DispersionModel {
 public:
  std::string_view name() const override { return "cauchy"; }
  std::string choice_text() const override { return "cauchy"; }
  int_t max_terms() const override { return 5; }

  // The sum over j of coefficient j times v^(2j), in order of j.
  real_t index(std::span<const real_t> coefficients, real_t v) const override {
    real_t sum = 0.0;
    for (std::size_t j = 0; j < coefficients.size(); ++j) sum += coefficients[j] * basis(j, v);
    return sum;
  }
  void gradient(std::span<const real_t> coefficients, real_t v, std::span<real_t> gradient) const override {
    for (std::size_t j = 0; j < coefficients.size(); ++j) gradient[j] = basis(j, v);
  }
  // The constant term is the index; every dispersion term starts at 0.
  void start(real_t index, std::span<real_t> coefficients) const override {
    std::fill(coefficients.begin(), coefficients.end(), 0.0);
    coefficients[0] = index;
  }
  std::string formula(char material, int_t terms) const override {
    std::string text = coefficient_name(material, 0);
    for (int_t j = 1; j <= terms; ++j) text += " + " + coefficient_name(material, j) + "*v^" + std::to_string(2 * j);
    return text;
  }
  std::string coefficient_name(char material, int_t j) const override {
    std::string name = "m";
    name += std::to_string(j);
    name += material;
    return name;
  }

 private:
  static real_t basis(std::size_t j, real_t v) { return integer_power(v, 2 * static_cast<int_t>(j)); }
};

}  // namespace

const DispersionModel& cauchy_model() {
  static const CauchyModel model;
  return model;
}

std::shared_ptr<const DispersionModel> make_cauchy_model(std::span<const real_t> parameters, std::string& problem) {
  if (!parameters.empty()) {
    problem = "the model cauchy takes no parameters";
    return nullptr;
  }
  return default_dispersion_model();
}

}  // namespace quolin
