// The fast Riccati-Bessel route against mpmath (tests/data/engine/riccati_bessel.txt and
// conditions.txt, written by tools/gen_engine_refs.py) and against the full complex Bessel
// library. Errors are reported raw and divided by max(1, kappa), kappa = |z f'(z)/f(z)|.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "complexbessel.hpp"
#include "resonance/engine.hpp"
#include "resonance/riccati_bessel.hpp"
#include "reference_table.hpp"

namespace {

using quolin::complex_t;
using quolin::int_t;
namespace rb = quolin::riccati_bessel;

std::vector<std::vector<double>> read_table(const std::string& name) {
  return quolin::test::read_reference_table("engine/" + name);
}

complex_t c_at(const std::vector<double>& row, std::size_t i) { return {row[i], row[i + 1]}; }

double rel(complex_t got, complex_t want) { return std::abs(got - want) / std::abs(want); }

// kappa of a logarithmic derivative L = f'/f as a function of z: |z L'/L|, with
// L' = n(n+1)/z^2 - 1 - L^2.
double kappa_log(int n, complex_t z, complex_t l) { return std::abs(z * rb::log_derivative_slope(n, z, l) / l); }

TEST(RiccatiBessel, LogDerivativesAndProductsMatchMpmath) {
  const auto rows = read_table("riccati_bessel.txt");
  ASSERT_GT(rows.size(), 100u);
  double worst[5] = {0, 0, 0, 0, 0};
  double worst_raw[5] = {0, 0, 0, 0, 0};
  for (const auto& r : rows) {
    const int n = static_cast<int>(r[0]);
    const complex_t z = c_at(r, 1);
    const complex_t got[5] = {rb::psi_log_derivative(n, z), rb::chi_log_derivative(n, z), rb::xi_log_derivative(n, z),
                              rb::psi_xi_product(n, z), rb::psi_chi_product(n, z)};
    for (int q = 0; q < 5; ++q) {
      const complex_t want = c_at(r, 3 + 2 * static_cast<std::size_t>(q));
      // kappa of the product psi*xi is |z (D + Xi)|, of psi*chi |z (D + C)|.
      double kappa = 1.0;
      if (q < 3) kappa = kappa_log(n, z, want);
      if (q == 3) kappa = std::abs(z * (c_at(r, 3) + c_at(r, 7)));
      if (q == 4) kappa = std::abs(z * (c_at(r, 3) + c_at(r, 5)));
      const double e = rel(got[q], want);
      worst_raw[q] = std::max(worst_raw[q], e);
      worst[q] = std::max(worst[q], e / std::max(1.0, kappa));
      EXPECT_LE(e / std::max(1.0, kappa), 1e-13) << "quantity " << q << " n=" << n << " z=" << z;
    }
  }
  const char* names[5] = {"psi'/psi", "chi'/chi", "xi'/xi", "psi*xi", "psi*chi"};
  for (int q = 0; q < 5; ++q) std::printf("%-9s worst raw %.2e, kappa-scaled %.2e\n", names[q], worst_raw[q], worst[q]);
}

// On the real axis the imaginary part of xi'/xi is exactly 1/|xi|^2: tiny at high order
// below the turning point, and it must keep its relative accuracy there.
TEST(RiccatiBessel, RealAxisImaginaryPartOfXiLogDerivative) {
  const auto rows = read_table("riccati_bessel.txt");
  for (const auto& r : rows) {
    if (r[2] != 0.0) continue;
    const int n = static_cast<int>(r[0]);
    const complex_t want = c_at(r, 7);
    if (want.imag() == 0.0 || want.imag() < 1e-300) continue;
    const complex_t got = rb::xi_log_derivative(n, complex_t(r[1], 0.0));
    EXPECT_LE(std::abs(got.imag() - want.imag()) / want.imag(), 1e-13) << "n=" << n << " x=" << r[1];
  }
}

TEST(RiccatiBessel, ConditionsAndDerivativesMatchMpmath) {
  const auto rows = read_table("conditions.txt");
  ASSERT_GT(rows.size(), 20u);
  double worst = 0.0, worst_raw = 0.0;
  for (const auto& r : rows) {
    const int kind = static_cast<int>(r[0]);
    const quolin::Mode mode{static_cast<int>(r[1]), 1,
                            r[2] == 0.0 ? quolin::Polarization::te : quolin::Polarization::tm};
    const complex_t x = c_at(r, 6);
    const quolin::engine::ConditionValue got = kind == 0 ? quolin::engine::homogeneous_condition(mode, r[4], x)
                                                         : quolin::engine::coated_condition(mode, r[3], r[4], r[5], x);
    const complex_t want[4] = {c_at(r, 8), c_at(r, 10), c_at(r, 12), c_at(r, 14)};
    const complex_t have[4] = {got.value, got.d_size, got.d_core, got.d_shell};
    // The arguments (m x, f x ...) are rounded to doubles before any function is taken, so
    // each quantity q is judged against its conditioning in the three variables,
    // |x dq/dx| + |mc dq/dmc| + |ms dq/dms| (second derivatives of the condition for its
    // derivatives; mpmath's, in the table): the error is divided by max(|q|, that), the
    // relative error over max(1, kappa). The worst case, n = 1500 just above the turning
    // point where psi'/psi is near a pole, has a kappa of about 2e4 for psi'/psi itself.
    for (int q = 0; q < 4; ++q) {
      const double scale = std::max(std::abs(want[q]), r[16 + q]);
      // The homogeneous condition's shell derivative is exactly 0. A coated one below the
      // reference's resolution (a mode that hardly reaches the shell: 1e-129 against 1e-40
      // of mpmath's differences at 40 digits) has no reference to compare with.
      if (scale == 0.0) {
        if (kind == 0) {
          EXPECT_EQ(have[q], 0.0);
        }
        continue;
      }
      const double e = std::abs(have[q] - want[q]) / scale;
      worst = std::max(worst, e);
      EXPECT_LE(e, 1e-13) << "quantity " << q << " n=" << r[1] << " x=" << x;
      if (want[q] != 0.0) worst_raw = std::max(worst_raw, std::abs(have[q] - want[q]) / std::abs(want[q]));
    }
  }
  std::printf("conditions and derivatives: worst kappa-scaled %.2e, worst raw relative %.2e\n", worst, worst_raw);
}

// The full complex Bessel library as a second, independent route at moderate order.
TEST(RiccatiBessel, AgreesWithTheComplexBesselLibrary) {
  double worst = 0.0;
  for (int n : {1, 7, 30, 60, 150}) {
    for (double f : {0.6, 0.95, 1.1, 1.7}) {
      for (double im : {0.0, -1e-4, -0.05}) {
        const complex_t z(f * n + 0.37, im);
        complex_t j[2], y[2], h[2];
        int nz = 0, ierr = 0;
        const double order = n - 0.5;
        complexbessel::cbesj(z, order, 1, 2, j, nz, ierr);
        ASSERT_EQ(ierr, 0);
        complexbessel::cbesy(z, order, 1, 2, y, nz, ierr);
        ASSERT_EQ(ierr, 0);
        complexbessel::cbesh(z, order, 1, 1, 2, h, nz, ierr);
        ASSERT_EQ(ierr, 0);
        // R'/R = R_{n-1}/R_n - n/z for every Riccati-Bessel function R.
        const complex_t want[3] = {j[0] / j[1] - double(n) / z, y[0] / y[1] - double(n) / z,
                                   h[0] / h[1] - double(n) / z};
        const complex_t got[3] = {rb::psi_log_derivative(n, z), rb::chi_log_derivative(n, z),
                                  rb::xi_log_derivative(n, z)};
        for (int q = 0; q < 3; ++q) {
          const double e = rel(got[q], want[q]) / std::max(1.0, kappa_log(n, z, want[q]));
          worst = std::max(worst, e);
          EXPECT_LE(e, 1e-12) << "q=" << q << " n=" << n << " z=" << z;
        }
      }
    }
  }
  std::printf("against the library: worst kappa-scaled %.2e\n", worst);
}

// At arguments whose imaginary part is 1e-100 to 1e-290 of the real part (the size
// parameters of the sharpest modes, where products of two imaginary parts underflow) each
// function is f(t) + i s f'(t): both parts are checked, each against its own size, the real
// part relative to max(1, kappa) and the imaginary part (the linewidth's share) relative
// to max(1, kappa') of f', kappa' = |t f''/f'|.
TEST(RiccatiBessel, NearlyRealArgumentsKeepTheirImaginaryParts) {
  const auto rows = read_table("near_real.txt");
  ASSERT_FALSE(rows.empty());
  double worst_re = 0.0, worst_im = 0.0;
  for (const auto& r : rows) {
    const int n = static_cast<int>(r[0]);
    const complex_t a = c_at(r, 1), b = c_at(r, 3);
    const rb::ChiPair pair = rb::chi_pair(n, a, b);
    const complex_t got[5] = {rb::psi_log_derivative(n, a), rb::psi_log_derivative(n, b), rb::chi_log_derivative(n, a),
                              rb::chi_log_derivative(n, b), pair.ratio_squared};
    for (int q = 0; q < 5; ++q) {
      const complex_t want = c_at(r, 5 + 2 * static_cast<std::size_t>(q));
      const double t = (q == 1 || q == 3) ? b.real() : a.real();
      double kappa = 1.0, kappa_slope = 1.0;
      if (q < 4) {
        const double l = want.real();
        const double slope = rb::log_derivative_slope(n, t, l).real();
        const double curvature = -2.0 * n * (n + 1.0) / (t * t * t) - 2.0 * l * slope;
        kappa = std::abs(t * slope / l);
        kappa_slope = std::abs(t * curvature / slope);
      } else {
        // R = (chi(b)/chi(a))^2: d ln R = 2 C_b db - 2 C_a da.
        kappa = 2.0 * (std::abs(a.real() * c_at(r, 9).real()) + std::abs(b.real() * c_at(r, 11).real()));
        kappa_slope = kappa;
      }
      const double e_re = std::abs(got[q].real() - want.real()) / std::abs(want.real()) / std::max(1.0, kappa);
      worst_re = std::max(worst_re, e_re);
      EXPECT_LE(e_re, 1e-13) << "quantity " << q << " n=" << n << " Im a=" << a.imag();
      // (At n = 2000 the ratio is 3e-162 and its imaginary part below the doubles' range.)
      if (!std::isnormal(want.imag())) continue;
      const double e_im = std::abs(got[q].imag() - want.imag()) / std::abs(want.imag()) / std::max(1.0, kappa_slope);
      worst_im = std::max(worst_im, e_im);
      EXPECT_LE(e_im, 1e-12) << "quantity " << q << " n=" << n << " Im a=" << a.imag();
    }
    // The pair's log-derivatives are the single passes' to the last bit.
    EXPECT_EQ(pair.log_derivative_a, got[2]) << n;
    EXPECT_EQ(pair.log_derivative_b, got[3]) << n;
  }
  std::printf("nearly real arguments: worst kappa-scaled real part %.2e, imaginary part %.2e\n", worst_re, worst_im);
}

// The zero counts of psi_n and chi_n from the Pruefer phase against zeros known to 16
// digits: those of psi_0 = sin t (k pi) and chi_0 = -cos t ((k - 1/2) pi), and interlacing:
// between consecutive zeros of psi_n there is one of psi_{n+1}, and one of chi_n.
TEST(RiccatiBessel, PhaseCountsZeros) {
  for (int k = 1; k <= 40; ++k) {
    EXPECT_EQ(rb::psi_phase(0, k * M_PI - 1e-9).whole_turns, k - 1);
    EXPECT_EQ(rb::psi_phase(0, k * M_PI + 1e-9).whole_turns, k);
    EXPECT_EQ(rb::chi_zero_count(0, (k - 0.5) * M_PI - 1e-9), k - 1);
    EXPECT_EQ(rb::chi_zero_count(0, (k - 0.5) * M_PI + 1e-9), k);
  }
  for (int n : {20, 200, 1500}) {
    for (double t = n + 0.5; t < n + 60.0; t += 0.73) {
      const int_t psi_zeros = rb::psi_zero_count(n, t);
      const int_t chi_zeros = rb::chi_zero_count(n, t);
      EXPECT_TRUE(chi_zeros == psi_zeros || chi_zeros == psi_zeros + 1) << n << " " << t;
    }
  }
  // psi_n has no zero below the order: (0, n] has none at any n, however deep below the
  // turning point (where the phase is tinier than its rounding).
  for (int n : {5, 40, 60, 500, 1500}) {
    for (double share : {1e-3, 0.17, 0.5, 1.0}) {
      const rb::Phase phase = rb::psi_phase(n, share * n);
      EXPECT_EQ(phase.whole_turns, 0) << n << " " << share;
      EXPECT_GE(phase.remainder, 0.0) << n << " " << share;
    }
  }
  // Zero counts increase by one across each zero and the order's count never exceeds
  // the next-lower order's.
  for (int n : {20, 200}) {
    for (double t = n + 0.5; t < n + 60.0; t += 0.73)
      EXPECT_LE(rb::psi_phase(n, t).whole_turns, rb::psi_phase(n - 1, t).whole_turns);
  }
}

// psi/chi on the real axis against the library's J/Y, below the turning point (where it is
// as small as 1e-80) and beyond it.
TEST(RiccatiBessel, PsiOverChiMatchesTheLibrary) {
  for (int n : {7, 40, 150}) {
    for (double share : {0.05, 0.3, 0.9, 1.3, 2.0}) {
      const complex_t z(share * n + 0.21, 0.0);
      complex_t j[1], y[1];
      int nz = 0, ierr = 0;
      complexbessel::cbesj(z, n + 0.5, 1, 1, j, nz, ierr);
      ASSERT_EQ(ierr, 0);
      complexbessel::cbesy(z, n + 0.5, 1, 1, y, nz, ierr);
      ASSERT_EQ(ierr, 0);
      const double want = j[0].real() / y[0].real();
      if (!std::isnormal(want)) continue;  // J underflows or Y overflows in the library
      const double got = rb::psi_chi_real(n, z.real()).ratio;
      // Relative to max(1, kappa) of the ratio, kappa = |z (D - C)|.
      const double kappa = std::abs(z.real() * (rb::psi_log_derivative(n, z) - rb::chi_log_derivative(n, z)).real());
      EXPECT_LE(std::abs(got - want) / std::abs(want) / std::max(1.0, kappa), 1e-13) << n << " " << z.real();
    }
  }
}

}  // namespace
