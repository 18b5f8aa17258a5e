// Homogeneous-sphere resonances against roots of the Mie coefficients' poles found
// independently at high precision (tests/data/mie/homogeneous.txt).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "mie_reference.hpp"
#include "resonance/homogeneous.hpp"

namespace {

using mie_reference::homogeneous_case;
using mie_reference::HomogeneousCase;
using mie_reference::polarization_name;
using quolin::complex_t;

// The published zeros of Ai(-x) as tabulated; a correctly rounded table may differ
// from a 16-digit tabulation in the last binary place.
TEST(AiryZeros, AgreeWithTheTabulatedZeros) {
  const quolin::AiryTable& airy = quolin::airy_zeros();
  const struct {
    int l;
    double zero;
  } tabulated[] = {
      {1, 2.338107410459767}, {2, 4.087949444130971},   {3, 5.520559828095551},  {4, 6.786708090071759},
      {5, 7.944133587120853}, {10, 12.828776752865759}, {50, 38.02100867725525}, {100, 60.45555727411669},
  };
  for (const auto& entry : tabulated) {
    EXPECT_DOUBLE_EQ(airy[entry.l - 1], entry.zero) << "l = " << entry.l;
  }
  for (int l = 2; l <= quolin::airy_zero_count; ++l) EXPECT_LT(airy[l - 2], airy[l - 1]) << "l = " << l;
}

std::vector<HomogeneousCase> homogeneous_cases(bool large_order) {
  std::vector<HomogeneousCase> cases;
  for (const auto& row : mie_reference::read_rows("homogeneous.txt", 6)) {
    const HomogeneousCase c = homogeneous_case(row);
    if ((c.n > 80) == large_order) cases.push_back(c);
  }
  return cases;
}

// Where the expansion is poor, at low mode number and index, its start value lies
// nearer a root of lower order and Newton's method converges there: with n = 10 the
// terms in nu^-4/3 and nu^-2 grow like (m^2 - 1)^-2.5 and (m^2 - 1)^-3.5 and reach
// about a third of the spacing of the orders. These modes are expected to come out as
// the root of the order given here.
struct LowerOrderLanding {
  int n, l;
  quolin::Polarization polarization;
  double m;
  int landed_l;
};
constexpr quolin::Polarization te = quolin::Polarization::te, tm = quolin::Polarization::tm;
constexpr LowerOrderLanding lower_order_landings[] = {
    {10, 2, te, 1.3, 1}, {10, 3, te, 1.3, 2}, {10, 3, te, 1.4, 2},
    {10, 2, tm, 1.3, 1}, {10, 3, tm, 1.3, 1}, {10, 3, tm, 1.4, 2},
};

int expected_order(const HomogeneousCase& c) {
  for (const auto& landing : lower_order_landings) {
    if (landing.n == c.n && landing.l == c.l && landing.polarization == c.polarization && landing.m == c.m)
      return landing.landed_l;
  }
  return c.l;
}

complex_t reference_root(const std::vector<HomogeneousCase>& cases, const HomogeneousCase& c, int l) {
  for (const auto& other : cases) {
    if (other.n == c.n && other.l == l && other.polarization == c.polarization && other.m == c.m) return other.x;
  }
  ADD_FAILURE() << "no reference for order " << l;
  return c.x;
}

void expect_resonances_match(const std::vector<HomogeneousCase>& cases) {
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const int l = expected_order(c);
    const complex_t expected = reference_root(cases, c, l);
    const complex_t x = quolin::homogeneous_resonance(c.mode(), c.m);
    EXPECT_LT(std::abs(x - expected), 1e-10)
        << polarization_name(c.polarization) << " n = " << c.n << " l = " << c.l << " (root of order " << l
        << ") m = " << c.m << ": got " << x << ", expected " << expected;
  }
}

TEST(HomogeneousResonance, AgreesWithMieTheory) { expect_resonances_match(homogeneous_cases(false)); }

// Mode numbers beyond 80 need the Bessel functions of large order.
TEST(HomogeneousResonance, AgreesWithMieTheoryAtLargeModeNumbers) { expect_resonances_match(homogeneous_cases(true)); }

// Newton stops before its first correction when the start is within the tolerance of
// the zero it compares with.
TEST(HomogeneousResonance, TinyStartValueIsReturnedUnchanged) {
  complex_t z(5e-10, 0.0);
  quolin::refine_homogeneous_resonance(z, 10, 1.5, 1.0);
  EXPECT_EQ(z, complex_t(5e-10, 0.0));
}

// The expansion needs an index above that of the medium; otherwise the result is not
// finite, so a fit rejects it.
TEST(HomogeneousResonance, IndexNotAboveTheMediumGivesNonFiniteResult) {
  for (const double m : {1.0, 0.9}) {
    const complex_t x = quolin::homogeneous_resonance({20, 1, quolin::Polarization::te}, m);
    EXPECT_FALSE(std::isfinite(x.real()) && std::isfinite(x.imag())) << "m = " << m;
  }
}

}  // namespace
