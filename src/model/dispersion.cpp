// The table of dispersion models, the choice of one by its text, and the index and start
// every user of a model evaluates through.
#include "model/dispersion.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>

namespace quolin {

// Each model's file defines its maker: the model with these parameters (the numbers of
// its choice text after the name), or nullptr with `problem` set.
using DispersionModelMaker = std::shared_ptr<const DispersionModel> (*)(std::span<const real_t> parameters,
                                                                        std::string& problem);
std::shared_ptr<const DispersionModel> make_cauchy_model(std::span<const real_t> parameters, std::string& problem);
std::shared_ptr<const DispersionModel> make_sellmeier_model(std::span<const real_t> parameters, std::string& problem);

namespace {

struct DispersionModelEntry {
  std::string_view name;
  DispersionModelMaker make;
};

// Every model the settings can choose, by name.
constexpr std::array dispersion_models = {
    DispersionModelEntry{"cauchy", make_cauchy_model},
    DispersionModelEntry{"sellmeier", make_sellmeier_model},
};

// The blank-separated words of a choice text.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

}  // namespace

real_t refractive_index(const DispersionModel& model, std::span<const real_t> coefficients, real_t v) {
  return model.index(coefficients, v);
}

std::vector<real_t> start_coefficients(const DispersionModel& model, real_t index, int_t terms) {
  std::vector<real_t> coefficients(static_cast<std::size_t>(terms) + 1, 0.0);
  model.start(index, coefficients);
  return coefficients;
}

std::shared_ptr<const DispersionModel> default_dispersion_model() {
  // Not owned: the Cauchy model lives as long as the program.
  return std::shared_ptr<const DispersionModel>(std::shared_ptr<const DispersionModel>(), &cauchy_model());
}

std::string dispersion_model_names() {
  std::string names;
  for (const DispersionModelEntry& entry : dispersion_models)
    names += (names.empty() ? "" : ", ") + std::string(entry.name);
  return names;
}

std::shared_ptr<const DispersionModel> make_dispersion_model(std::string_view choice, std::string& problem) {
  const std::vector<std::string> words = words_of(choice);
  if (words.empty()) {
    problem = "no model is named; the models are " + dispersion_model_names();
    return nullptr;
  }
  std::vector<real_t> parameters;
  for (std::size_t i = 1; i < words.size(); ++i) {
    char* end = nullptr;
    errno = 0;
    const real_t value = std::strtod(words[i].c_str(), &end);
    if (end != words[i].c_str() + words[i].size() || errno == ERANGE) {
      problem = "the parameter '" + words[i] + "' of the model " + words[0] + " is not a number";
      return nullptr;
    }
    parameters.push_back(value);
  }
  for (const DispersionModelEntry& entry : dispersion_models)
    if (entry.name == words[0]) return entry.make(parameters, problem);
  problem = "there is no dispersion model '" + words[0] + "'; the models are " + dispersion_model_names();
  return nullptr;
}

}  // namespace quolin
