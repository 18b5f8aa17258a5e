// One core-shell resonance with its index derivatives, as the fit asks for it per
// observed mode: core 1.45, shell 1.40, radius ratio 0.8, in air.
#include <benchmark/benchmark.h>

#include "shell_modes.hpp"

namespace {

void shres_typical_mode(benchmark::State& state) {
  const auto n = static_cast<quolin::int_t>(state.range(0));
  const auto l = static_cast<quolin::int_t>(state.range(1));
  const auto ptype = static_cast<quolin::int_t>(state.range(2));
  quolin::complex_t v1, p1, q1;
  for (auto _ : state) {
    quolin::shres(v1, p1, q1, n, l, ptype, 0.8, 1.45, 1.40, 1.0);
    benchmark::DoNotOptimize(v1);
    benchmark::DoNotOptimize(q1);
  }
}

BENCHMARK(shres_typical_mode)
    ->ArgNames({"n", "l", "ptype"})
    ->ArgsProduct({{40, 60, 80}, {1, 2}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
