// Every coated mode of a grid over the verified range solved cold, each with its status, its
// root and the order its zero count gives; a summary line last. tools/check_coated_scan.py
// checks the roots' orders against the zero count of the radial function in mpmath.
//   build-bench/bench/coated_order_scan > scan.txt
// Grid: ratios 0.3, 0.5, 0.7, 0.8, 0.9, 0.95, 0.99; core and shell index 1.2 to 2.5 in steps
// of 0.1 with a contrast of 0.1 to 0.5; mode numbers 20, 50, 100, 300, 600, 1000, 1500;
// orders 1, 2, 3, 5, 10 up to a quarter of the mode number; TE and TM.
#include <cmath>
#include <cstdio>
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

}  // namespace

int main() {
  const std::vector<ScanCase> cases = grid();
  std::vector<Resonance> roots(cases.size());
  std::vector<int_t> orders(cases.size(), 0);
#pragma omp parallel for schedule(dynamic, 4)
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const ScanCase& c = cases[i];
    roots[i] = engine::resonance(c.mode, c.optics, nullptr);
    if (roots[i].status == SolveStatus::converged)
      orders[i] = engine::coated_mode_order(c.mode, c.optics.ratio, c.optics.core_index, c.optics.shell_index,
                                            roots[i].size_parameter);
  }
  std::printf("# n l pol(0 TE) ratio core shell status(0 converged) Re x Im x order_by_zero_count\n");
  std::size_t failed = 0, other_order = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const ScanCase& c = cases[i];
    const Resonance& r = roots[i];
    std::printf("%lld %lld %d %.17g %.17g %.17g %d %.17g %.17g %lld\n", static_cast<long long>(c.mode.number),
                static_cast<long long>(c.mode.order), c.mode.polarization == Polarization::te ? 0 : 1, c.optics.ratio,
                c.optics.core_index, c.optics.shell_index, static_cast<int>(r.status), r.size_parameter.real(),
                r.size_parameter.imag(), static_cast<long long>(orders[i]));
    if (r.status != SolveStatus::converged)
      ++failed;
    else if (orders[i] != c.mode.order)
      ++other_order;
  }
  std::printf("# %zu cases: %zu failed as a status, %zu converged to a root whose zero count gives another order\n",
              cases.size(), failed, other_order);
}
