// Dispersion models: a material's refractive index as a function of the wavenumber
// v = 1/wavelength and of the model's coefficients, the unknowns the fit determines. The
// fit needs the index, its gradient in the coefficients (a Gauss-Newton linearization;
// for a model linear in its coefficients the gradient is its basis and the step is the
// linear least-squares one) and a start; the writers the formula text. A model is one
// class in one file, listed in the table of dispersion_models.cpp.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "working_precision.hpp"

namespace quolin {

class DispersionModel {
 public:
  virtual ~DispersionModel() = default;

  // The model's name in the table, and the text that chooses it with these parameters
  // ("cauchy", "sellmeier 0.1 8"): what the dispersion line of the settings holds.
  virtual std::string_view name() const = 0;
  virtual std::string choice_text() const = 0;

  // How many coefficients after the first the model offers at most: a material fitted
  // with `terms` terms has terms + 1 coefficients.
  virtual int_t max_terms() const = 0;

  // The index at v.
  virtual real_t index(std::span<const real_t> coefficients, real_t v) const = 0;

  // d index / d coefficient j at v for every j, into `gradient` (as long as `coefficients`).
  virtual void gradient(std::span<const real_t> coefficients, real_t v, std::span<real_t> gradient) const = 0;

  // The coefficients a fit starts from (and a material is set back to) for a material of
  // about the given index, into `coefficients` (terms + 1 of them).
  virtual void start(real_t index, std::span<real_t> coefficients) const = 0;

  // The formula with `terms` terms after the first, coefficients named as in the report
  // (material 'c' core, 's' shell), e.g. "m0c + m1c*v^2".
  virtual std::string formula(char material, int_t terms) const = 0;

  // The name of coefficient j of the material ('c' or 's'), as the formula writes it.
  virtual std::string coefficient_name(char material, int_t j) const = 0;
};

// The index at v: model.index, for the places that evaluate a material's index.
real_t refractive_index(const DispersionModel& model, std::span<const real_t> coefficients, real_t v);

// The start coefficients of a material with `terms` terms after the first.
std::vector<real_t> start_coefficients(const DispersionModel& model, real_t index, int_t terms);

// The model the program has always used: the even polynomial n = m0 + m1 v^2 + m2 v^4 + ...
const DispersionModel& cauchy_model();

// The Cauchy model as the default of the settings (shared, never released).
std::shared_ptr<const DispersionModel> default_dispersion_model();

// The model a choice text names, "<name> <parameters...>" as choice_text() writes it;
// nullptr with `problem` set when no model of the table has the name or its parameters
// are refused.
std::shared_ptr<const DispersionModel> make_dispersion_model(std::string_view choice, std::string& problem);

// The names of the table's models, in its order, for messages.
std::string dispersion_model_names();

}  // namespace quolin
