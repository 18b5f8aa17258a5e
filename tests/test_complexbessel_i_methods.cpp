// The I methods behind cbesi and cbesj: which method the dispatcher picks, the series'
// underflow handling, and the underflow check of scaled values. Their values against
// mpmath are checked through the entry points (test_complexbessel_entry.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bessel_test_support.hpp"
#include "internal.hpp"

namespace {

using complexbessel::cdouble;
using complexbessel::test::mc;
namespace detail = complexbessel::detail;

TEST(Cuchk, FlagsValuesWhosePhaseIsLostOnUnscaling) {
  struct Case {
    cdouble y;
    int nz;
  };
  const Case cases[] = {
      {{1.0e-300, 1.0e-200}, 0},    // larger part far above the smaller one: kept
      {{1.0e-300, 1.0e-295}, 1},    // both parts within one precision of each other
      {{-1.0e-295, 1.0e-300}, 1},   // signs do not matter
      {{2.0e-289, 3.0e-289}, 0},    // smaller part above ascle
      {{-1.0e-280, -1.0e-270}, 0},  // likewise
      {{0.0, 1.0e-300}, 0},         // a real or imaginary value keeps its phase
  };
  for (const Case& c : cases) {
    int nz = -1;
    detail::cuchk(c.y, nz, mc().ascle, mc().tol);
    EXPECT_EQ(nz, c.nz) << c.y;
  }
}

// z = 0.001, orders 60..69: the top five underflow and are zeroed; the next ones are
// computed in scaled form and recurred down.
TEST(Cseri, TopMembersUnderflow) {
  std::vector<cdouble> y(10, cdouble(-7.0, 0.0));
  int nz = 0;
  detail::cseri({0.001, 0.0}, 60.0, 1, 10, y.data(), nz, mc().tol, mc().elim, mc().alim);
  EXPECT_EQ(nz, 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_GT(y[i].real(), 0.0) << "order " << 60 + i;
    EXPECT_EQ(y[i].imag(), 0.0);
  }
  for (int i = 5; i < 10; ++i) EXPECT_EQ(y[i], cdouble(0.0, 0.0)) << "order " << 60 + i;
  // I(nu + 1, x) / I(nu, x) = (x/2)/(nu + 1) up to a relative (x/2)^2/nu^2, here 1e-10.
  for (int i = 1; i < 5; ++i) {
    EXPECT_NEAR(y[i].real() / y[i - 1].real() * (60.0 + i) / 0.0005, 1.0, 1.0e-9) << "order " << 60 + i;
  }
}

// With kode = 2 and a large argument the top member underflows while |z|^2/4 exceeds its
// order: the series cannot finish the sequence and reports -1 (one member zeroed).
TEST(Cseri, ReportsMembersLeftToAnotherMethod) {
  std::vector<cdouble> y(2, cdouble(-7.0, 0.0));
  int nz = 0;
  detail::cseri({800.0, 0.0}, 0.0, 2, 2, y.data(), nz, mc().tol, mc().elim, mc().alim);
  EXPECT_EQ(nz, -1);
  EXPECT_EQ(y[1], cdouble(0.0, 0.0));
}

enum class Method { series, miller, asymptotic, wronskian };

// Calls one I method directly on n members.
std::vector<cdouble> run_method(Method method, cdouble z, double fnu, int kode, int n, int& nz) {
  std::vector<cdouble> y(static_cast<std::size_t>(n));
  const auto& c = mc();
  switch (method) {
    case Method::series:
      detail::cseri(z, fnu, kode, n, y.data(), nz, c.tol, c.elim, c.alim);
      break;
    case Method::miller:
      detail::cmlri(z, fnu, kode, n, y.data(), nz, c.tol);
      break;
    case Method::asymptotic:
      detail::casyi(z, fnu, kode, n, y.data(), nz, c.rl, c.tol, c.elim, c.alim);
      break;
    case Method::wronskian: {
      cdouble cw[2];
      detail::cwrsk(z, fnu, kode, n, y.data(), nz, cw, c.tol, c.elim, c.alim);
      break;
    }
  }
  return y;
}

// The dispatcher picks the method by |z| and the top order; its result is that method's.
TEST(Cbinu, ChoosesMethodByArgumentAndOrder) {
  struct Case {
    cdouble z;
    double fnu;
    int n;
    Method method;
    const char* why;
  };
  const Case cases[] = {
      {{1.0, 0.5}, 0.3, 4, Method::series, "|z| <= 2"},
      {{6.0, 0.0}, 8.5, 2, Method::series, "|z|^2/4 <= top order + 1"},
      {{30.0, 0.0}, 0.5, 2, Method::asymptotic, "|z| >= rl and 2|z| >= order^2"},
      {{0.0, 25.0}, 0.2, 1, Method::asymptotic, "|z| >= rl and order <= 1"},
      {{15.0, 1.0}, 0.2, 1, Method::miller, "|z| < rl, order <= 1"},
      {{10.0, 0.0}, 10.5, 2, Method::miller, "|z| < rl, order > 1"},
      {{30.0, 0.0}, 10.5, 2, Method::wronskian, "rl < |z|, order^2 > 2|z|"},
      {{3.0, -40.0}, 20.5, 5, Method::wronskian, "rl < |z| < fnul"},
  };
  const auto& c = mc();
  for (const Case& tc : cases) {
    for (int kode : {1, 2}) {
      std::vector<cdouble> cy(static_cast<std::size_t>(tc.n));
      int nz = -99;
      detail::cbinu(tc.z, tc.fnu, kode, tc.n, cy.data(), nz, c.rl, c.fnul, c.tol, c.elim, c.alim);
      int method_nz = -99;
      const std::vector<cdouble> expected = run_method(tc.method, tc.z, tc.fnu, kode, tc.n, method_nz);
      EXPECT_EQ(nz, 0) << tc.why;
      EXPECT_EQ(method_nz, 0) << tc.why;
      EXPECT_EQ(cy, expected) << tc.why << ", kode " << kode;
    }
  }
}

// The expansion's exponential overflows unscaled beyond elim and reports -1; scaled it
// is on scale.
TEST(Casyi, ReportsOverflowBeyondElim) {
  int nz = 0;
  run_method(Method::asymptotic, {710.0, 3.0}, 0.5, 1, 3, nz);
  EXPECT_EQ(nz, -1);
  run_method(Method::asymptotic, {710.0, 3.0}, 0.5, 2, 3, nz);
  EXPECT_EQ(nz, 0);
}

}  // namespace
