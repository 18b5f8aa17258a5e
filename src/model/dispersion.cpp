// The registry of dispersion models and the index they give.
#include "model/dispersion.hpp"

#include <vector>

namespace quolin {
namespace {

std::vector<const DispersionModel*>& registry() {
  static std::vector<const DispersionModel*> models;
  return models;
}

}  // namespace

real_t refractive_index(const DispersionModel& model, std::span<const real_t> coefficients, real_t v) {
  real_t sum = 0.0;
  for (std::size_t j = 0; j < coefficients.size(); ++j) sum += coefficients[j] * model.basis(static_cast<int_t>(j), v);
  return sum;
}

DispersionRegistration::DispersionRegistration(const DispersionModel& model) { registry().push_back(&model); }

const DispersionModel* find_dispersion_model(std::string_view name) {
  // The Cauchy model is always known, whether or not its file's registration has run yet.
  if (name == cauchy_model().name()) return &cauchy_model();
  for (const DispersionModel* model : registry())
    if (model->name() == name) return model;
  return nullptr;
}

}  // namespace quolin
