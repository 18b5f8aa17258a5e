// Core-shell resonances and their index derivatives against roots of the coated-sphere
// Mie coefficients' poles found independently at high precision (tests/data/mie/).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "mie_reference.hpp"
#include "shell_modes.hpp"

namespace {

using quolin::complex_t;
using mie_reference::coated_case;
using mie_reference::CoatedCase;
using mie_reference::homogeneous_case;
using mie_reference::HomogeneousCase;
using mie_reference::polarization;

::testing::Message describe(const CoatedCase& c) {
  ::testing::Message message;
  message << polarization(c.ptype) << " n = " << c.n << " l = " << c.l << " f0 = " << c.f0 << " m1 = " << c.m1
          << " m2 = " << c.m2;
  return message;
}

TEST(CoreShellResonance, AgreesWithMieTheory) {
  for (const auto& row : mie_reference::read_rows("coated.txt", 8)) {
    const CoatedCase c = coated_case(row);
    complex_t v1, p1, q1;
    quolin::shres(v1, p1, q1, c.n, c.l, c.ptype, c.f0, c.m1, c.m2, 1.0);
    EXPECT_LT(std::abs(v1 - c.v), 1e-10) << describe(c) << ": got " << v1 << ", expected " << c.v;
  }
}

// p1 and q1 against central differences of the reference roots in the core and the
// shell index; the rows include a homogeneous sphere (m1 = m2). A mode held in the
// shell barely reaches the core, and its p is exponentially small (1e-10 for n = 30
// at f0 = 0.5): there xi_s and psi_ss agree to 11 digits, and their difference in
// double precision fixes p to about 1e-16 absolute. Hence the absolute floor.
TEST(CoreShellResonance, IndexDerivativesAgreeWithDifferencesOfTheRoots) {
  constexpr double derivative_floor = 1e-14;
  for (const auto& row : mie_reference::read_rows("derivatives.txt", 12)) {
    const CoatedCase c = coated_case(row);
    const complex_t p(row[8], row[9]);
    const complex_t q(row[10], row[11]);
    complex_t v1, p1, q1;
    quolin::shres(v1, p1, q1, c.n, c.l, c.ptype, c.f0, c.m1, c.m2, 1.0);
    EXPECT_LT(std::abs(v1 - c.v), 1e-10) << describe(c);
    EXPECT_LT(std::abs(p1 - p), 1e-7 * std::abs(p) + derivative_floor) << describe(c) << ": p1 " << p1 << ", expected " << p;
    EXPECT_LT(std::abs(q1 - q), 1e-7 * std::abs(q) + derivative_floor) << describe(c) << ": q1 " << q1 << ", expected " << q;
  }
}

// With the shell of core material the coated-sphere condition is the homogeneous one:
// its Newton correction vanishes at the homogeneous resonance for any core radius.
TEST(CoatedSphereEquation, EqualIndicesReduceToTheHomogeneousCondition) {
  for (const auto& row : mie_reference::read_rows("homogeneous.txt", 6)) {
    const HomogeneousCase c = homogeneous_case(row);
    if (c.n != 40) continue;
    for (const double f0 : {0.3, 0.8, 0.95}) {
      complex_t ratio, p, q;
      quolin::reseq(ratio, p, q, c.n, c.ptype, c.x, f0, c.m, c.m, 1.0, 0);
      EXPECT_LT(std::abs(ratio), 1e-11) << polarization(c.ptype) << " l = " << c.l << " m = " << c.m
                                        << " f0 = " << f0;
      complex_t v = c.x + complex_t(0.05, 0.01);
      quolin::nr_iteration_1d(c.n, c.ptype, v, p, q, f0, c.m, c.m, 1.0, 0);
      EXPECT_LT(std::abs(v - c.x), 1e-10) << polarization(c.ptype) << " l = " << c.l << " m = " << c.m
                                          << " f0 = " << f0;
    }
  }
}

// A relative medium index: the solvers see only m1/m3 and m2/m3, and p, q are per unit
// of relative index.
TEST(CoatedSphereEquation, DependsOnRelativeIndicesOnly) {
  const complex_t v(33.6, -0.01);
  complex_t ratio_a, p_a, q_a, ratio_b, p_b, q_b;
  quolin::reseq(ratio_a, p_a, q_a, 40, 1, v, 0.8, 1.45, 1.40, 1.0, 2);
  quolin::reseq(ratio_b, p_b, q_b, 40, 1, v, 0.8, 1.45 * 1.25, 1.40 * 1.25, 1.25, 2);
  EXPECT_LT(std::abs(ratio_a - ratio_b), 1e-12 * std::abs(ratio_a));
  EXPECT_LT(std::abs(p_a - p_b), 1e-12 * std::abs(p_a));
  EXPECT_LT(std::abs(q_a - q_b), 1e-12 * std::abs(q_a));
}

// par chooses which derivatives come back; reseqderri gives those of par = 2.
TEST(CoatedSphereEquation, ParChoosesTheIndexDerivatives) {
  const complex_t v(33.6, -0.01);
  for (const int ptype : {0, 1}) {
    complex_t ratio0, p0, q0, ratio1, p1, q1, ratio2, p2, q2, pd, qd;
    quolin::reseq(ratio0, p0, q0, 40, ptype, v, 0.8, 1.45, 1.40, 1.0, 0);
    quolin::reseq(ratio1, p1, q1, 40, ptype, v, 0.8, 1.45, 1.40, 1.0, 1);
    quolin::reseq(ratio2, p2, q2, 40, ptype, v, 0.8, 1.45, 1.40, 1.0, 2);
    quolin::reseqderri(pd, qd, 40, ptype, v, 0.8, 1.45, 1.40, 1.0);
    EXPECT_EQ(ratio0, ratio2);
    EXPECT_EQ(ratio1, ratio2);
    EXPECT_EQ(p0, complex_t(0.0));
    EXPECT_EQ(q0, complex_t(0.0));
    EXPECT_EQ(p1, complex_t(0.0));
    EXPECT_EQ(q1, q2);
    EXPECT_NE(p2, complex_t(0.0));
    EXPECT_EQ(pd, p2);
    EXPECT_EQ(qd, q2);
  }
}

TEST(Continuation, StepCountTruncatesTowardZero) {
  const struct { double m1, m2; int steps; } cases[] = {
      {1.6, 1.3, 30},     // downwards
      {1.45, 1.60, 15},   // the difference is slightly above 0.15
      {1.45, 1.455, 0},   // less than one step
      {1.45, 1.45, 0},
      {std::nan(""), 1.45, 0},  // not a number, or beyond a 32-bit count: no full step
      {1.45, std::nan(""), 0},
      {1.47, 1e300, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quolin::continuation_steps(c.m1, c.m2, 1.0), c.steps) << c.m1 << " -> " << c.m2;
  }
}

// Without a shell of its own index the continuation has nothing to walk: the result
// is the homogeneous resonance of the core material.
TEST(Continuation, EqualIndicesGiveTheHomogeneousResonance) {
  for (const auto& row : mie_reference::read_rows("homogeneous.txt", 6)) {
    const HomogeneousCase c = homogeneous_case(row);
    if (c.n != 25 && c.n != 60) continue;
    complex_t v1, p1, q1;
    quolin::shres(v1, p1, q1, c.n, c.l, c.ptype, 0.7, c.m, c.m, 1.0);
    EXPECT_LT(std::abs(v1 - c.x), 1e-10) << polarization(c.ptype) << " n = " << c.n << " l = " << c.l
                                         << " m = " << c.m;
  }
}

// Mode orders outside the Airy table and mode numbers below 2 have no resonance; a
// peak list may still carry them, and they must come out as non-finite values.
TEST(Continuation, ImpossibleModeGivesNonFiniteValues) {
  const struct { int n, l; } modes[] = {{40, 0}, {40, 101}, {1, 1}};
  for (const auto& mode : modes) {
    complex_t v1, p1, q1;
    quolin::shres(v1, p1, q1, mode.n, mode.l, 0, 0.8, 1.45, 1.40, 1.0);
    for (const complex_t value : {v1, p1, q1}) {
      EXPECT_TRUE(std::isnan(value.real()) && std::isnan(value.imag())) << "n = " << mode.n << " l = " << mode.l;
    }
  }
}

}  // namespace
