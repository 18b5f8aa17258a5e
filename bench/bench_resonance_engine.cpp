// The resonance engine against the solvers it replaces and against its floor, the cost
// of one evaluation of the same condition with its derivatives from the fast route.
// Coated: ratio 0.8, core 1.46, shell 1.40 (the bundled example's optics); homogeneous:
// index 1.45; l = 1, TE; mode numbers 60, 170, 500, 1200. Warm solves start from the root
// at indices moved by 1e-4.
//   build/bench/bench_resonance_engine --benchmark_repetitions=10
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include "resonance/engine.hpp"
#include "resonance/coated.hpp"
#include "resonance/homogeneous.hpp"

namespace {

using namespace quolin;

constexpr SphereOptics coated_optics{0.8, 1.46, 1.40, 1.0};
constexpr SphereOptics homogeneous_optics{1.0, 1.45, 1.45, 1.0};

Mode mode_of(const benchmark::State& state) { return {static_cast<int_t>(state.range(0)), 1, Polarization::te}; }

SphereOptics moved(SphereOptics o) {
  o.core_index += 1e-4;
  o.shell_index = (o.ratio == 1.0) ? o.core_index : o.shell_index - 1e-4;
  return o;
}

void BM_CoatedFloor(benchmark::State& state) {
  const Mode mode = mode_of(state);
  const complex_t x = engine::resonance(mode, coated_optics, nullptr).size_parameter;
  for (auto _ : state) benchmark::DoNotOptimize(engine::coated_condition(mode, 0.8, 1.46, 1.40, x));
}

void BM_CoatedCold(benchmark::State& state) {
  const Mode mode = mode_of(state);
  for (auto _ : state) benchmark::DoNotOptimize(engine::resonance(mode, coated_optics, nullptr));
}

void BM_CoatedWarm(benchmark::State& state) {
  const Mode mode = mode_of(state);
  const SphereOptics near = moved(coated_optics);
  const TrackedRoot previous{near, engine::resonance(mode, near, nullptr)};
  for (auto _ : state) benchmark::DoNotOptimize(engine::resonance(mode, coated_optics, &previous));
}

void BM_CoatedOld(benchmark::State& state) {
  const Mode mode = mode_of(state);
  for (auto _ : state) benchmark::DoNotOptimize(coated_resonance(mode, coated_optics, nullptr));
}

void BM_HomogeneousFloor(benchmark::State& state) {
  const Mode mode = mode_of(state);
  const complex_t x = engine::resonance(mode, homogeneous_optics, nullptr).size_parameter;
  for (auto _ : state) benchmark::DoNotOptimize(engine::homogeneous_condition(mode, 1.45, x));
}

void BM_HomogeneousCold(benchmark::State& state) {
  const Mode mode = mode_of(state);
  for (auto _ : state) benchmark::DoNotOptimize(engine::resonance(mode, homogeneous_optics, nullptr));
}

void BM_HomogeneousWarm(benchmark::State& state) {
  const Mode mode = mode_of(state);
  const SphereOptics near = moved(homogeneous_optics);
  const TrackedRoot previous{near, engine::resonance(mode, near, nullptr)};
  for (auto _ : state) benchmark::DoNotOptimize(engine::resonance(mode, homogeneous_optics, &previous));
}

// The old homogeneous solve: asymptotic start and Newton on the Bessel-library condition.
void BM_HomogeneousOld(benchmark::State& state) {
  const Mode mode = mode_of(state);
  for (auto _ : state) benchmark::DoNotOptimize(homogeneous_resonance(mode, 1.45));
}

#define QUOLIN_ENGINE_BENCH(f) BENCHMARK(f)->Arg(60)->Arg(170)->Arg(500)->Arg(1200)->Unit(benchmark::kMicrosecond)
QUOLIN_ENGINE_BENCH(BM_CoatedFloor);
QUOLIN_ENGINE_BENCH(BM_CoatedWarm);
QUOLIN_ENGINE_BENCH(BM_CoatedCold);
QUOLIN_ENGINE_BENCH(BM_CoatedOld);
QUOLIN_ENGINE_BENCH(BM_HomogeneousFloor);
QUOLIN_ENGINE_BENCH(BM_HomogeneousWarm);
QUOLIN_ENGINE_BENCH(BM_HomogeneousCold);
QUOLIN_ENGINE_BENCH(BM_HomogeneousOld);

}  // namespace
