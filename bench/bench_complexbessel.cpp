// The resonance solvers' Bessel calls, unscaled, just above the real axis: J for 5 orders
// from mode - 3/2 at m*x (m = 1.5); H1, Y, and J with Y together, for 2 orders from
// mode - 1/2 at x. Arguments: mode number, Re x.

#include <benchmark/benchmark.h>

#include <complex>

#include "complexbessel.hpp"

namespace {

using complexbessel::cdouble;

constexpr double relative_index = 1.5;
constexpr double decay = 1e-6;  // Im x of a narrow resonance

double lowest_order(const benchmark::State& state, double below_mode) {
  return static_cast<double>(state.range(0)) - below_mode;
}

cdouble size_parameter(const benchmark::State& state) { return {static_cast<double>(state.range(1)), decay}; }

void solver_cbesj_n5(benchmark::State& state) {
  const double fnu = lowest_order(state, 1.5);
  const cdouble z = relative_index * size_parameter(state);
  cdouble cy[5];
  int nz = 0;
  int ierr = 0;
  for (auto _ : state) {
    complexbessel::cbesj(z, fnu, 1, 5, cy, nz, ierr);
    benchmark::DoNotOptimize(cy);
  }
}

void solver_cbesh1_n2(benchmark::State& state) {
  const double fnu = lowest_order(state, 0.5);
  const cdouble z = size_parameter(state);
  cdouble cy[2];
  int nz = 0;
  int ierr = 0;
  for (auto _ : state) {
    complexbessel::cbesh(z, fnu, 1, 1, 2, cy, nz, ierr);
    benchmark::DoNotOptimize(cy);
  }
}

void solver_cbesy_n2(benchmark::State& state) {
  const double fnu = lowest_order(state, 0.5);
  const cdouble z = size_parameter(state);
  cdouble cy[2];
  int nz = 0;
  int ierr = 0;
  for (auto _ : state) {
    complexbessel::cbesy(z, fnu, 1, 2, cy, nz, ierr);
    benchmark::DoNotOptimize(cy);
  }
}

void solver_cbesjy_n2(benchmark::State& state) {
  const double fnu = lowest_order(state, 0.5);
  const cdouble z = size_parameter(state);
  cdouble cyj[2];
  cdouble cyy[2];
  int nzj = 0, ierrj = 0, nzy = 0, ierry = 0;
  for (auto _ : state) {
    complexbessel::cbesjy(z, fnu, 1, 2, cyj, cyy, nzj, ierrj, nzy, ierry);
    benchmark::DoNotOptimize(cyj);
    benchmark::DoNotOptimize(cyy);
  }
}

// Mode numbers 20 to 80 with |x| 20 to 80, and 90 to 250 with x at 0.75 and 1.0 times the mode.
void solver_points(benchmark::internal::Benchmark* b) {
  b->ArgNames({"mode", "x"});
  b->ArgsProduct({{20, 50, 80}, {20, 50, 80}});
  for (int mode : {90, 150, 250}) {
    b->Args({mode, mode * 3 / 4});
    b->Args({mode, mode});
  }
}

BENCHMARK(solver_cbesj_n5)->Apply(solver_points);
BENCHMARK(solver_cbesh1_n2)->Apply(solver_points);
BENCHMARK(solver_cbesy_n2)->Apply(solver_points);
BENCHMARK(solver_cbesjy_n2)->Apply(solver_points);

}  // namespace
