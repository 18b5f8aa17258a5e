// Writes the peak list of a particle of known parameters: for every outer radius given
// (one frame each, numbered from 1), the resonance wavelength of every requested mode,
// computed with the program's own resonance solver and dispersion model. Used for the
// bundled examples and for the tests that check that a run returns the parameters a peak
// list was made from.
//
//   synthetic_peaks --radii 4.0,3.99 --ratio 0.8 --core 1.45,0.004 --shell 1.40
//                   --modes 50:1:0,50:1:1,46:2:0   (one line)
//
// --core and --shell list the dispersion coefficients, constant term first, for the
// wavenumber in the inverse length unit of the radii. Each mode is number:order:polarization
// (0 TE, 1 TM). The wavelength of a mode solves lambda = 2 pi a / Re x(n(1/lambda)), found by
// iterating the index of the dispersion model at the current wavenumber to convergence.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "model/dispersion.hpp"
#include "resonance/coated.hpp"
#include "working_precision.hpp"

namespace {

using quolin::int_t;
using quolin::Mode;
using quolin::real_t;

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr,
               "synthetic_peaks: %s\n"
               "usage: synthetic_peaks --radii A1,A2,... --ratio R --core C0[,C1...] --shell S0[,S1...]\n"
               "                       --modes N:L:P[,N:L:P...]\n",
               problem.c_str());
  std::exit(2);
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
  return parts;
}

real_t parse_real(const std::string& text) {
  char* end = nullptr;
  const real_t value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !std::isfinite(value)) usage("not a number: " + text);
  return value;
}

std::vector<real_t> parse_reals(const std::string& text) {
  std::vector<real_t> values;
  for (const auto& part : split(text, ',')) values.push_back(parse_real(part));
  if (values.empty()) usage("empty list");
  return values;
}

std::vector<Mode> parse_modes(const std::string& text) {
  std::vector<Mode> modes;
  for (const auto& part : split(text, ',')) {
    const auto fields = split(part, ':');
    if (fields.size() != 3) usage("a mode is number:order:polarization, not " + part);
    modes.push_back({std::atoi(fields[0].c_str()), std::atoi(fields[1].c_str()),
                     quolin::polarization_of_column(std::atoi(fields[2].c_str()))});
    if (modes.back().number < 2 || modes.back().order < 1 || modes.back().order > 100)
      usage("mode out of range: " + part);
  }
  return modes;
}

// Wavenumber of the mode for outer radius a, self-consistent with the dispersion model.
real_t resonance_wavenumber(const Mode& mode, real_t a, real_t ratio, const std::vector<real_t>& core,
                            const std::vector<real_t>& shell) {
  real_t v = 0.0;
  for (int iteration = 0; iteration < 100; ++iteration) {
    const quolin::DispersionModel& cauchy = quolin::cauchy_model();
    const quolin::SphereOptics optics{ratio, quolin::refractive_index(cauchy, core, v),
                                      quolin::refractive_index(cauchy, shell, v), 1.0};
    const real_t next = quolin::coated_resonance(mode, optics, nullptr).size_parameter.real() / (quolin::two_pi * a);
    if (next == v) break;
    v = next;
  }
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<real_t> radii, core, shell;
  std::vector<Mode> modes;
  real_t ratio = -1.0;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) usage("missing value after " + option);
    const std::string value = argv[++i];
    if (option == "--radii")
      radii = parse_reals(value);
    else if (option == "--ratio")
      ratio = parse_real(value);
    else if (option == "--core")
      core = parse_reals(value);
    else if (option == "--shell")
      shell = parse_reals(value);
    else if (option == "--modes")
      modes = parse_modes(value);
    else
      usage("unknown option " + option);
  }
  if (radii.empty() || core.empty() || shell.empty() || modes.empty() || ratio < 0.0 || ratio > 1.0)
    usage("--radii, --ratio (0 to 1), --core, --shell and --modes are all needed");

  for (std::size_t f = 0; f < radii.size(); ++f) {
    for (const Mode& mode : modes) {
      const real_t v = resonance_wavenumber(mode, radii[f], ratio, core, shell);
      std::printf("%zu %.17g %d %d %d\n", f + 1, 1.0 / v, mode.number, mode.order,
                  mode.polarization == quolin::Polarization::te ? 0 : 1);
    }
  }
  return 0;
}
