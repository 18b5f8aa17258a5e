// One core-shell resonance with its index derivatives, as the fit asks for it per
// observed mode: core 1.45, shell 1.40, radius ratio 0.8, in air.
#include <benchmark/benchmark.h>

#include "resonance/coated.hpp"

namespace {

void coated_resonance_typical_mode(benchmark::State& state) {
  const quolin::Mode mode{static_cast<quolin::int_t>(state.range(0)), static_cast<quolin::int_t>(state.range(1)),
                          quolin::polarization_of_column(static_cast<quolin::int_t>(state.range(2)))};
  const quolin::SphereOptics optics{.ratio = 0.8, .core_index = 1.45, .shell_index = 1.40, .medium_index = 1.0};
  for (auto _ : state) {
    const quolin::Resonance resonance = quolin::coated_resonance(mode, optics, nullptr);
    benchmark::DoNotOptimize(resonance);
  }
}

// ptype is the peak list's polarization column: 0 TE, 1 TM.
BENCHMARK(coated_resonance_typical_mode)
    ->ArgNames({"n", "l", "ptype"})
    ->ArgsProduct({{40, 60, 80}, {1, 2}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
