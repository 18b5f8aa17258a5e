// Every coated mode of a grid over the verified range solved cold, each with its status, its
// root and the order its zero count gives; a summary line last. tools/check_coated_scan.py
// checks the roots' orders against the zero count of the radial function in mpmath.
//   build-bench/bench/coated_order_scan > scan.txt
// Grid: ratios 0.3, 0.5, 0.7, 0.8, 0.9, 0.95, 0.99; core and shell index 1.2 to 2.5 in steps
// of 0.1 with a contrast of 0.1 to 0.5; mode numbers 20, 50, 100, 300, 600, 1000, 1500;
// orders 1, 2, 3, 5, 10 up to a quarter of the mode number; TE and TM.
//   build-bench/bench/coated_order_scan --random N [--seed S] > scan.txt
// draws N cases from the whole verified range instead (off the grid: any ratio in
// [0.3, 0.99], core index in [1.2, 2.5], contrast in [0, 0.5], mode number log-uniform in
// [20, 1500], order 1 to min(10, n/4), either polarization).
//   build-bench/bench/coated_order_scan [--random N [--seed S]] --neighbours > scan.txt
// solves the orders l - 1 and l + 1 of every case too, and lists (as comment lines before the
// summary) each pair of neighbouring orders that converged to one root (within 1e-9 in x):
// one root returned for two orders.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "resonance/engine.hpp"

namespace {

using namespace quolin;

struct ScanCase {
  Mode mode;
  SphereOptics optics;
};

std::vector<ScanCase> grid() {
  std::vector<ScanCase> cases;
  for (const real_t ratio : {0.3, 0.5, 0.7, 0.8, 0.9, 0.95, 0.99})
    for (int core_step = 0; core_step <= 13; ++core_step)
      for (int shell_step = 0; shell_step <= 13; ++shell_step) {
        const int contrast = std::abs(core_step - shell_step);
        if (contrast < 1 || contrast > 5) continue;
        const SphereOptics optics{ratio, 1.2 + 0.1 * core_step, 1.2 + 0.1 * shell_step, 1.0};
        for (const int_t number : {20, 50, 100, 300, 600, 1000, 1500})
          for (const int_t order : {1, 2, 3, 5, 10}) {
            if (4 * order > number) continue;
            for (const Polarization polarization : {Polarization::te, Polarization::tm})
              cases.push_back({{number, order, polarization}, optics});
          }
      }
  return cases;
}

std::vector<ScanCase> random_cases(std::size_t count, unsigned seed) {
  std::mt19937_64 generator(seed);
  std::uniform_real_distribution<real_t> unit(0.0, 1.0);
  std::vector<ScanCase> cases;
  while (cases.size() < count) {
    const real_t ratio = 0.3 + 0.69 * unit(generator);
    const real_t core = 1.2 + 1.3 * unit(generator);
    const real_t shell = core + (unit(generator) < 0.5 ? -0.5 : 0.5) * unit(generator);
    if (shell < 1.2 || shell > 2.5) continue;
    const auto number = static_cast<int_t>(std::lround(20.0 * std::pow(75.0, unit(generator))));
    const int_t highest_order = std::min<int_t>(10, number / 4);
    const auto order = 1 + static_cast<int_t>(unit(generator) * static_cast<real_t>(highest_order)) % highest_order;
    const Polarization polarization = unit(generator) < 0.5 ? Polarization::te : Polarization::tm;
    cases.push_back({{number, order, polarization}, {ratio, core, shell, 1.0}});
  }
  return cases;
}

std::vector<ScanCase> cases_asked(int argc, char** argv) {
  if (argc == 1) return grid();
  if ((argc == 3 || argc == 5) && std::strcmp(argv[1], "--random") == 0 &&
      (argc == 3 || std::strcmp(argv[3], "--seed") == 0)) {
    const long count = std::strtol(argv[2], nullptr, 10);
    const unsigned long seed = argc == 5 ? std::strtoul(argv[4], nullptr, 10) : 1;
    if (count > 0) return random_cases(static_cast<std::size_t>(count), static_cast<unsigned>(seed));
  }
  std::fprintf(stderr, "usage: coated_order_scan [--random N [--seed S]] [--neighbours]\n");
  std::exit(2);
}

// The cases' orders l - 1, l and l + 1 (those from 1 up) solved cold: the pairs of
// neighbouring orders that returned one root as converged, printed as comment lines; their
// number.
std::size_t print_roots_of_two_orders(const std::vector<ScanCase>& cases) {
  std::vector<std::array<Resonance, 3>> roots(cases.size());
#pragma omp parallel for schedule(dynamic, 4)
  for (std::size_t i = 0; i < cases.size(); ++i)
    for (int k = 0; k < 3; ++k) {
      Mode mode = cases[i].mode;
      mode.order += k - 1;
      roots[i][k] = mode.order >= 1 ? engine::resonance(mode, cases[i].optics, nullptr) : Resonance{};
      if (mode.order < 1) roots[i][k].status = SolveStatus::outside_range;
    }
  std::size_t pairs = 0;
  for (std::size_t i = 0; i < cases.size(); ++i)
    for (int k = 0; k < 2; ++k) {
      const Resonance& lower = roots[i][k];
      const Resonance& upper = roots[i][k + 1];
      if (lower.status != SolveStatus::converged || upper.status != SolveStatus::converged ||
          std::abs(lower.size_parameter - upper.size_parameter) > 1e-9 * std::abs(upper.size_parameter))
        continue;
      ++pairs;
      const ScanCase& c = cases[i];
      std::printf("# orders %lld and %lld of n %lld pol %d ratio %.17g core %.17g shell %.17g: one root %.17g %.17g\n",
                  static_cast<long long>(c.mode.order + k - 1), static_cast<long long>(c.mode.order + k),
                  static_cast<long long>(c.mode.number), c.mode.polarization == Polarization::te ? 0 : 1,
                  c.optics.ratio, c.optics.core_index, c.optics.shell_index, upper.size_parameter.real(),
                  upper.size_parameter.imag());
    }
  return pairs;
}

}  // namespace

int main(int argc, char** argv) {
  const bool neighbours = argc > 1 && std::strcmp(argv[argc - 1], "--neighbours") == 0;
  const std::vector<ScanCase> cases = cases_asked(neighbours ? argc - 1 : argc, argv);
  std::vector<Resonance> roots(cases.size());
  // The zero count of each converged root read below it and above it (they differ only at
  // a sharp mode of the core whose count steps up at its own root).
  std::vector<int_t> orders(cases.size(), 0), orders_above(cases.size(), 0);
#pragma omp parallel for schedule(dynamic, 4)
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const ScanCase& c = cases[i];
    roots[i] = engine::resonance(c.mode, c.optics, nullptr);
    if (roots[i].status == SolveStatus::converged) {
      const SphereOptics& o = c.optics;
      orders[i] = engine::coated_mode_order(c.mode, o.ratio, o.core_index, o.shell_index, roots[i].size_parameter);
      orders_above[i] =
          engine::coated_order_above(c.mode, o.ratio, o.core_index, o.shell_index, roots[i].size_parameter);
    }
  }
  std::printf("# n l pol(0 TE) ratio core shell status(0 converged) Re x Im x order_by_zero_count order_read_above\n");
  std::size_t failed = 0, other_order = 0, order_above = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const ScanCase& c = cases[i];
    const Resonance& r = roots[i];
    std::printf("%lld %lld %d %.17g %.17g %.17g %d %.17g %.17g %lld %lld\n", static_cast<long long>(c.mode.number),
                static_cast<long long>(c.mode.order), c.mode.polarization == Polarization::te ? 0 : 1, c.optics.ratio,
                c.optics.core_index, c.optics.shell_index, static_cast<int>(r.status), r.size_parameter.real(),
                r.size_parameter.imag(), static_cast<long long>(orders[i]), static_cast<long long>(orders_above[i]));
    if (r.status != SolveStatus::converged)
      ++failed;
    else if (orders[i] != c.mode.order && orders_above[i] == c.mode.order)
      ++order_above;
    else if (orders[i] != c.mode.order)
      ++other_order;
  }
  if (neighbours)
    std::printf("# orders l - 1, l, l + 1 of each case solved: %zu pairs of neighbouring orders with one root\n",
                print_roots_of_two_orders(cases));
  std::printf(
      "# %zu cases: %zu failed as a status, %zu converged to a root whose zero count gives another order, %zu to a "
      "root at its count's step from the order below\n",
      cases.size(), failed, other_order, order_above);
}
