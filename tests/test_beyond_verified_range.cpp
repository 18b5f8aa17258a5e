// Resonances of modes outside the verified range (Newton on the engine's homogeneous
// condition, for the low-order tables of mode assignment) against roots of the Mie
// coefficients' poles found independently at high precision (tests/data/mie/homogeneous.txt,
// tools/gen_mie_refs.py): the rows of mode number 10.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "mie_reference.hpp"
#include "resonance/beyond_verified_range.hpp"
#include "resonance/verified_range.hpp"

namespace {

using mie_reference::homogeneous_case;
using mie_reference::HomogeneousCase;
using mie_reference::polarization_name;
using quolin::complex_t;

constexpr quolin::Polarization te = quolin::Polarization::te, tm = quolin::Polarization::tm;

// Where the large-order start is poor (n = 10, low index) it lies nearer the root of a
// lower order, and Newton, which checks no zero count, converges there.
struct LowerOrderLanding {
  int l;
  quolin::Polarization polarization;
  double m;
  int landed_l;
};
constexpr LowerOrderLanding lower_order_landings[] = {
    {2, te, 1.3, 1}, {3, te, 1.3, 2}, {3, te, 1.4, 2}, {2, tm, 1.3, 1}, {3, tm, 1.3, 1}, {3, tm, 1.4, 2},
};

TEST(BeyondVerifiedRange, LowModeNumbersAgreeWithMieTheory) {
  std::vector<HomogeneousCase> cases;
  for (const auto& row : mie_reference::read_rows("homogeneous.txt", 6)) {
    const HomogeneousCase c = homogeneous_case(row);
    if (!quolin::in_verified_range(c.mode())) cases.push_back(c);
  }
  ASSERT_EQ(cases.size(), 30u);
  for (const auto& c : cases) {
    int l = c.l;
    for (const auto& landing : lower_order_landings)
      if (landing.l == c.l && landing.polarization == c.polarization && landing.m == c.m) l = landing.landed_l;
    const HomogeneousCase* expected = nullptr;
    for (const auto& other : cases)
      if (other.n == c.n && other.l == l && other.polarization == c.polarization && other.m == c.m) expected = &other;
    ASSERT_NE(expected, nullptr) << "no reference for order " << l;
    const complex_t x = quolin::unverified_homogeneous_resonance(c.mode(), c.m);
    EXPECT_LT(std::abs(x - expected->x), 1e-10 * std::abs(expected->x))
        << polarization_name(c.polarization) << " n = " << c.n << " l = " << c.l << " (root of order " << l
        << ") m = " << c.m << ": got " << x << ", expected " << expected->x;
  }
}

// No root to converge to: an index not above the medium's gives a start value that is not
// finite, and an iterate that runs away is given up; both come back not finite, which the
// assignment's tables drop.
TEST(BeyondVerifiedRange, NoRootGivesANonFiniteResult) {
  const struct {
    quolin::Mode mode;
    double m;
  } cases[] = {
      {{10, 1, te}, 1.0},  // start value not finite
      {{2, 1, tm}, 1.25},  // the start is -10.3: Newton runs away (to |x| ~ 1e12 unchecked)
  };
  for (const auto& c : cases) {
    const complex_t x = quolin::unverified_homogeneous_resonance(c.mode, c.m);
    EXPECT_FALSE(std::isfinite(x.real()) && std::isfinite(x.imag()))
        << "n = " << c.mode.number << " l = " << c.mode.order << " m = " << c.m << ": got " << x;
  }
}

}  // namespace
