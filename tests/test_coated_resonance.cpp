// Core-shell resonances and their index derivatives against roots of the coated-sphere
// Mie coefficients' poles found independently at high precision (tests/data/mie/).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "mie_reference.hpp"
#include "resonance/coated.hpp"

namespace {

using mie_reference::coated_case;
using mie_reference::CoatedCase;
using mie_reference::homogeneous_case;
using mie_reference::HomogeneousCase;
using mie_reference::polarization_name;
using quolin::complex_t;
using quolin::IndexDerivatives;
using quolin::Polarization;
using quolin::SphereOptics;

::testing::Message describe(const CoatedCase& c) {
  ::testing::Message message;
  message << polarization_name(c.polarization) << " n = " << c.n << " l = " << c.l << " f0 = " << c.f0
          << " m1 = " << c.m1 << " m2 = " << c.m2;
  return message;
}

TEST(CoreShellResonance, AgreesWithMieTheory) {
  for (const auto& row : mie_reference::read_rows("coated.txt", 8)) {
    const CoatedCase c = coated_case(row);
    const complex_t v1 = quolin::coated_resonance(c.mode(), c.optics(), nullptr).size_parameter;
    EXPECT_LT(std::abs(v1 - c.v), 1e-10) << describe(c) << ": got " << v1 << ", expected " << c.v;
  }
}

// The derivatives by the core index (p1) and the shell index (q1) against central differences of the reference roots in
// the core and the shell index; the rows include a homogeneous sphere (m1 = m2). A mode held in the shell barely
// reaches the core, and its p is exponentially small (1e-10 for n = 30 at f0 = 0.5): there xi_s and psi_ss agree to 11
// digits, and their difference in double precision fixes p to about 1e-16 absolute. Hence the absolute floor.
TEST(CoreShellResonance, IndexDerivativesAgreeWithDifferencesOfTheRoots) {
  constexpr double derivative_floor = 1e-14;
  for (const auto& row : mie_reference::read_rows("derivatives.txt", 12)) {
    const CoatedCase c = coated_case(row);
    const complex_t p(row[8], row[9]);
    const complex_t q(row[10], row[11]);
    const quolin::Resonance resonance = quolin::coated_resonance(c.mode(), c.optics(), nullptr);
    const complex_t v1 = resonance.size_parameter, p1 = resonance.d_core_index, q1 = resonance.d_shell_index;
    EXPECT_LT(std::abs(v1 - c.v), 1e-10) << describe(c);
    EXPECT_LT(std::abs(p1 - p), 1e-7 * std::abs(p) + derivative_floor)
        << describe(c) << ": p1 " << p1 << ", expected " << p;
    EXPECT_LT(std::abs(q1 - q), 1e-7 * std::abs(q) + derivative_floor)
        << describe(c) << ": q1 " << q1 << ", expected " << q;
  }
}

// With the shell of core material the coated-sphere condition is the homogeneous one:
// its Newton correction vanishes at the homogeneous resonance for any core radius.
TEST(CoatedSphereEquation, EqualIndicesReduceToTheHomogeneousCondition) {
  for (const auto& row : mie_reference::read_rows("homogeneous.txt", 6)) {
    const HomogeneousCase c = homogeneous_case(row);
    if (c.n != 40) continue;
    for (const double f0 : {0.3, 0.8, 0.95}) {
      const SphereOptics optics{.ratio = f0, .core_index = c.m, .shell_index = c.m, .medium_index = 1.0};
      const complex_t ratio =
          quolin::coated_newton_step(c.polarization, c.n, c.x, optics, IndexDerivatives::none).correction;
      EXPECT_LT(std::abs(ratio), 1e-11) << polarization_name(c.polarization) << " l = " << c.l << " m = " << c.m
                                        << " f0 = " << f0;
      complex_t v = c.x + complex_t(0.05, 0.01);
      quolin::solve_coated_condition(c.polarization, c.n, v, optics, IndexDerivatives::none);
      EXPECT_LT(std::abs(v - c.x), 1e-10)
          << polarization_name(c.polarization) << " l = " << c.l << " m = " << c.m << " f0 = " << f0;
    }
  }
}

// A medium index other than 1: the solvers see only the relative indices, and the index
// derivatives are per unit of relative index.
TEST(CoatedSphereEquation, DependsOnRelativeIndicesOnly) {
  const complex_t v(33.6, -0.01);
  const auto step = [&](const SphereOptics& optics) {
    return quolin::coated_newton_step(Polarization::tm, 40, v, optics, IndexDerivatives::core_and_shell);
  };
  const quolin::CoatedStep a = step({.ratio = 0.8, .core_index = 1.45, .shell_index = 1.40, .medium_index = 1.0});
  const quolin::CoatedStep b =
      step({.ratio = 0.8, .core_index = 1.45 * 1.25, .shell_index = 1.40 * 1.25, .medium_index = 1.25});
  const complex_t ratio_a = a.correction, p_a = a.d_core_index, q_a = a.d_shell_index;
  const complex_t ratio_b = b.correction, p_b = b.d_core_index, q_b = b.d_shell_index;
  EXPECT_LT(std::abs(ratio_a - ratio_b), 1e-12 * std::abs(ratio_a));
  EXPECT_LT(std::abs(p_a - p_b), 1e-12 * std::abs(p_a));
  EXPECT_LT(std::abs(q_a - q_b), 1e-12 * std::abs(q_a));
}

TEST(Continuation, StepCountTruncatesTowardZero) {
  const struct {
    double m1, m2;
    int steps;
  } cases[] = {
      {1.6, 1.3, 30},                                    // downwards
      {1.45, 1.60, 15},                                  // the difference is slightly above 0.15
      {1.45, 1.455, 0},                                  // less than one step
      {1.45, 1.45, 0},         {std::nan(""), 1.45, 0},  // not a number, or beyond a 32-bit count: no full step
      {1.45, std::nan(""), 0}, {1.47, 1e300, 0},
  };
  for (const auto& c : cases) {
    const SphereOptics optics{.ratio = 0.8, .core_index = c.m1, .shell_index = c.m2, .medium_index = 1.0};
    EXPECT_EQ(quolin::continuation_steps(optics), c.steps) << c.m1 << " -> " << c.m2;
  }
}

// Without a shell of its own index the continuation has nothing to walk: the result
// is the homogeneous resonance of the core material.
TEST(Continuation, EqualIndicesGiveTheHomogeneousResonance) {
  for (const auto& row : mie_reference::read_rows("homogeneous.txt", 6)) {
    const HomogeneousCase c = homogeneous_case(row);
    if (c.n != 25 && c.n != 60) continue;
    const SphereOptics optics{.ratio = 0.7, .core_index = c.m, .shell_index = c.m, .medium_index = 1.0};
    const complex_t v1 = quolin::coated_resonance(c.mode(), optics, nullptr).size_parameter;
    EXPECT_LT(std::abs(v1 - c.x), 1e-10) << polarization_name(c.polarization) << " n = " << c.n << " l = " << c.l
                                         << " m = " << c.m;
  }
}

// Mode orders outside the Airy table and mode numbers below 2 have no resonance; a
// peak list may still carry them, and they must come out as non-finite values, marked as
// outside the solver's range.
TEST(Continuation, ImpossibleModeGivesNonFiniteValues) {
  const struct { int n, l; } modes[] = {{40, 0}, {40, 101}, {1, 1}};
  for (const auto& mode : modes) {
    const quolin::Resonance resonance =
        quolin::coated_resonance({mode.n, mode.l, Polarization::te},
                                 {.ratio = 0.8, .core_index = 1.45, .shell_index = 1.40, .medium_index = 1.0}, nullptr);
    EXPECT_EQ(resonance.status, quolin::SolveStatus::outside_range) << "n = " << mode.n << " l = " << mode.l;
    for (const complex_t value : {resonance.size_parameter, resonance.d_core_index, resonance.d_shell_index}) {
      EXPECT_TRUE(std::isnan(value.real()) && std::isnan(value.imag())) << "n = " << mode.n << " l = " << mode.l;
    }
  }
}

}  // namespace
