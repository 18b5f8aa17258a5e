// Dispersion models: a material's refractive index as a linear combination of basis
// functions of the wavenumber v = 1/wavelength, n(v) = c0 b0(v) + c1 b1(v) + ..., with
// b0 = 1. The fit needs only the basis functions (its unknowns are the coefficients),
// the writers the index and the formula text. A model is one class in one file, made
// known by one DispersionRegistration there.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "working_precision.hpp"

namespace quolin {

class DispersionModel {
 public:
  virtual ~DispersionModel() = default;

  // The name by which the model is registered and chosen.
  virtual std::string_view name() const = 0;

  // How many terms after the constant the model offers at most.
  virtual int_t max_terms() const = 0;

  // Basis function j (0 .. max_terms(); b0 = 1) at wavenumber v.
  virtual real_t basis(int_t j, real_t v) const = 0;

  // The formula with `terms` terms after the constant, coefficients named m<j><material>
  // (material 'c' core, 's' shell), e.g. "m0c + m1c*v^2".
  virtual std::string formula(char material, int_t terms) const = 0;
};

// The index at v: sum over j of coefficients[j] * basis(j, v), in order of j.
real_t refractive_index(const DispersionModel& model, std::span<const real_t> coefficients, real_t v);

// The model the program has always used: the even polynomial n = m0 + m1 v^2 + m2 v^4 + ...
const DispersionModel& cauchy_model();

// The registered model of this name, or nullptr.
const DispersionModel* find_dispersion_model(std::string_view name);

// A static object of this type in a model's file registers the model.
struct DispersionRegistration {
  explicit DispersionRegistration(const DispersionModel& model);
};

}  // namespace quolin
