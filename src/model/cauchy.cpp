// The Cauchy dispersion model, an even polynomial in the wavenumber:
// n(v) = m0 + m1 v^2 + ... + mK v^(2K), K at most 5.
#include <string>

#include "model/dispersion.hpp"
#include "model/integer_power.hpp"

namespace quolin {
namespace {

class CauchyModel final : public DispersionModel {
 public:
  std::string_view name() const override { return "cauchy"; }
  int_t max_terms() const override { return 5; }
  real_t basis(int_t j, real_t v) const override { return integer_power(v, 2 * j); }
  std::string formula(char material, int_t terms) const override {
    std::string text = std::string("m0") + material;
    for (int_t j = 1; j <= terms; ++j) text += " + m" + std::to_string(j) + material + "*v^" + std::to_string(2 * j);
    return text;
  }
};

}  // namespace

const DispersionModel& cauchy_model() {
  static const CauchyModel model;
  return model;
}

}  // namespace quolin
