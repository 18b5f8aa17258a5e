// Bessel sequences of large order (uniform asymptotic expansions for I and K, with the
// continuation of K to the left half plane), checked through the public entry points
// against mpmath values (tests/data/bessel_large, written by
// tools/gen_bessel_large_cases.py), and the method paths and edge cases around them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bessel_test_support.hpp"
#include "complexbessel.hpp"
#include "internal.hpp"

namespace {

using complexbessel::cdouble;
namespace cb = complexbessel;
namespace detail = complexbessel::detail;
using cb::test::call_entry;
using cb::test::kappa_scaled;
using cb::test::mc;
using cb::test::median;
using cb::test::relative_error;

struct ReferenceCase {
  std::string label;
  std::string function;  // i j k y h1 h2 (the data writes them in capitals)
  int kode = 1;
  double fnu = 0.0;
  int n = 0;
  cdouble z;
  std::vector<cdouble> values;
  std::vector<double> kappa;  // |z f'(z) / f(z)| per member
};

std::vector<ReferenceCase> load_cases() {
  std::ifstream in(std::string(QUOLIN_TEST_DATA_DIR) + "/bessel_large/cases.txt");
  std::vector<ReferenceCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string word;
    fields >> word;
    if (word == "case") {
      ReferenceCase c;
      double zr = 0.0, zi = 0.0;
      fields >> c.label >> c.function >> c.kode >> c.fnu >> c.n >> zr >> zi;
      for (char& letter : c.function) letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
      c.z = cdouble(zr, zi);
      cases.push_back(c);
    } else {
      double re = std::stod(word), im = 0.0, kappa = 0.0;
      fields >> im >> kappa;
      cases.back().values.emplace_back(re, im);
      cases.back().kappa.push_back(kappa);
    }
  }
  return cases;
}

const std::vector<ReferenceCase>& reference_cases() {
  static const std::vector<ReferenceCase> cases = load_cases();
  return cases;
}

const ReferenceCase& reference(const std::string& label) {
  for (const ReferenceCase& c : reference_cases()) {
    if (c.label == label) return c;
  }
  ADD_FAILURE() << "no reference case " << label;
  static const ReferenceCase none;
  return none;
}

// The resonance solvers' calls: J, Y and H(1) of half-odd-integer order, near the real axis.
bool solver_regime(const ReferenceCase& c) {
  const bool half_odd = c.fnu - std::floor(c.fnu) == 0.5;
  const bool kind = c.function == "j" || c.function == "y" || c.function == "h1";
  return half_odd && kind && std::abs(c.z.imag()) <= 1e-3;
}

TEST(LargeOrderBessel, SequencesMatchReferenceValues) {
  ASSERT_FALSE(reference_cases().empty());
  double worst_raw = 0.0, worst_scaled = 0.0, worst_solver_scaled = 0.0;
  std::vector<double> solver_scaled;
  for (const ReferenceCase& c : reference_cases()) {
    SCOPED_TRACE(c.label);
    std::vector<cdouble> cy(c.n);
    int nz = -9;
    const int ierr = call_entry(c.function, c.z, c.fnu, c.kode, c.n, cy.data(), nz);
    ASSERT_EQ(ierr, 0);
    // Members zeroed by underflow come first for K; they must be far down the scale.
    int zeros = 0;
    for (int i = 0; i < c.n; ++i) {
      if (cy[i] == 0.0) {
        EXPECT_LT(std::abs(c.values[i]), 1e-290) << "member " << i + 1;
        ++zeros;
        continue;
      }
      const double raw = relative_error(cy[i], c.values[i]);
      const double scaled = kappa_scaled(raw, c.kappa[i]);
      worst_raw = std::max(worst_raw, raw);
      worst_scaled = std::max(worst_scaled, scaled);
      if (solver_regime(c)) {
        solver_scaled.push_back(scaled);
        worst_solver_scaled = std::max(worst_solver_scaled, scaled);
      }
      // kappa is that of the member as returned, so of the scaled function for kode 2.
      EXPECT_LE(scaled, 1e-13) << "member " << i + 1 << ": " << cy[i] << " vs " << c.values[i] << ", raw error " << raw;
    }
    EXPECT_EQ(nz, zeros);
  }
  std::printf("worst relative error %.3g raw, %.3g kappa-scaled; solvers' calls: median %.3g, worst %.3g\n", worst_raw,
              worst_scaled, median(solver_scaled), worst_solver_scaled);
}

// The Airy-form I near the imaginary axis is the rotated J: I(nu, 120i) = exp(i pi nu/2) J(nu, 120).
TEST(LargeOrderBessel, AiryFormIIsRotatedJ) {
  const ReferenceCase& j = reference("j_120");
  cdouble cy[5];
  int nz = -9, ierr = -9;
  cb::cbesi(cdouble(0.0, 120.0), 100.5, 1, 5, cy, nz, ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(nz, 0);
  for (int i = 0; i < 5; ++i) {
    const double nu = 100.5 + i;
    // exp(i pi nu / 2) from the reduced order nu mod 4.
    const double reduced = std::fmod(nu, 4.0) * detail::pi / 2.0;
    const cdouble rotated = cdouble(std::cos(reduced), std::sin(reduced)) * j.values[i];
    EXPECT_LE(relative_error(cy[i], rotated), 1e-13 * std::max(1.0, j.kappa[i])) << "member " << i + 1;
  }
}

// Conjugate arguments give conjugate values; H(1) at conj(z) is the conjugate of H(2) at z.
TEST(LargeOrderBessel, ConjugateArgumentsGiveConjugateValues) {
  struct Case {
    const char* function;
    const char* mirror;
    double fnu;
    int kode;
    cdouble z;
  };
  const Case cases[] = {
      {"i", "i", 100.5, 1, {120.0, 50.0}},    {"i", "i", 100.5, 2, {3.0, 150.0}},
      {"j", "j", 150.5, 1, {200.0, 0.001}},   {"j", "j", 40.5, 1, {300.0, 0.001}},
      {"k", "k", 100.5, 1, {50.0, 20.0}},     {"k", "k", 100.5, 1, {-50.0, 10.0}},
      {"k", "k", 100.5, 2, {-30.0, 80.0}},    {"y", "y", 100.5, 1, {120.0, 0.001}},
      {"h1", "h2", 100.5, 1, {120.0, 0.001}}, {"h1", "h2", 250.5, 2, {400.0, -0.001}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " at " + std::to_string(c.z.real()) + "," + std::to_string(c.z.imag()));
    cdouble upper[4], lower[4];
    int nz = -9;
    int ierr = call_entry(c.function, c.z, c.fnu, c.kode, 4, upper, nz);
    ASSERT_EQ(ierr, 0);
    ierr = call_entry(c.mirror, std::conj(c.z), c.fnu, c.kode, 4, lower, nz);
    ASSERT_EQ(ierr, 0);
    for (int i = 0; i < 4; ++i) {
      EXPECT_LE(relative_error(lower[i], std::conj(upper[i])), 1e-14) << "member " << i + 1;
    }
  }
}

// The members after the first two follow the three-term recurrence of K.
TEST(LargeOrderBessel, DebyeFormKFollowsTheRecurrence) {
  cdouble cy[3];
  int nz = -9, ierr = -9;
  cb::cbesk(cdouble(50.0, 0.0), 100.5, 1, 3, cy, nz, ierr);
  ASSERT_EQ(ierr, 0);
  const cdouble recurred = cy[0] + (2.0 * 101.5 / 50.0) * cy[1];
  EXPECT_LE(relative_error(cy[2], recurred), 4e-16);
}

// The order threshold decides on the top order for I and J, on the lowest for K and H:
// the pair from fnu stays below it, the pair from fnu + 1 goes to the expansions, and
// the order fnu + 1 computed both ways agrees.
TEST(LargeOrderBessel, OrdersEitherSideOfTheThresholdAgree) {
  struct Case {
    const char* function;
    double fnu;
    cdouble z;
  };
  const Case cases[] = {
      {"j", 84.5, {90.0, 0.001}}, {"i", 84.5, {5.0, 60.0}},   {"h1", 85.5, {90.0, -0.001}}, {"h1", 85.5, {90.0, 0.001}},
      {"k", 85.5, {40.0, 30.0}},  {"k", 85.5, {-40.0, 30.0}}, {"y", 85.5, {90.0, 0.001}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " from order " + std::to_string(c.fnu));
    cdouble below[2], above[2];
    int nz = -9;
    int ierr = call_entry(c.function, c.z, c.fnu, 1, 2, below, nz);
    ASSERT_EQ(ierr, 0);
    ierr = call_entry(c.function, c.z, c.fnu + 1.0, 1, 2, above, nz);
    ASSERT_EQ(ierr, 0);
    EXPECT_LE(relative_error(above[0], below[1]), 1e-12);
  }
}

// In the band 1.73205080756887 < |Im z|/|Re z| < 1.7321 the I side takes the Airy form and
// the K side the Debye form; both forms hold there and agree with the references.
TEST(LargeOrderBessel, BothFormsHoldInTheBandBetweenTheRegionBoundaries) {
  for (const char* label : {"band_k", "band_k_lower"}) {
    SCOPED_TRACE(label);
    const ReferenceCase& k = reference(label);
    for (const auto method : {detail::cunk1, detail::cunk2}) {
      cdouble cy[3];
      int nz = -9;
      method(k.z, k.fnu, 1, 0, 3, cy, nz, mc().tol, mc().elim, mc().alim);
      ASSERT_EQ(nz, 0);
      for (int i = 0; i < 3; ++i) {
        EXPECT_LE(relative_error(cy[i], k.values[i]), 1e-13 * std::max(1.0, k.kappa[i]));
      }
    }
  }
  const ReferenceCase& i_case = reference("band_i");
  for (const auto method : {detail::cuni1, detail::cuni2}) {
    cdouble cy[3];
    int nz = -9, nlast = -9;
    method(i_case.z, i_case.fnu, 1, 3, cy, nz, nlast, mc().fnul, mc().tol, mc().elim, mc().alim);
    ASSERT_EQ(nz, 0);
    EXPECT_EQ(nlast, 0);
    for (int i = 0; i < 3; ++i) {
      EXPECT_LE(relative_error(cy[i], i_case.values[i]), 1e-13 * std::max(1.0, i_case.kappa[i]));
    }
  }
}

// Top members that underflow are zeroed and counted; once the top remaining order is
// below the threshold the rest is left to the caller (nlast).
TEST(LargeOrderBessel, UnderflowingTopMembersLeaveTheLowOrdersToTheCaller) {
  // I(nu, 0.01) drops below exp(-elim) near nu = 80.
  for (const cdouble z : {cdouble(0.01, 0.0), cdouble(0.0, 0.01), cdouble(0.0, -0.01)}) {
    SCOPED_TRACE(std::to_string(z.real()) + "," + std::to_string(z.imag()));
    const auto method = z.imag() == 0.0 ? detail::cuni1 : detail::cuni2;
    cdouble cy[30];
    int nz = -9, nlast = -9;
    method(z, 60.0, 1, 30, cy, nz, nlast, mc().fnul, mc().tol, mc().elim, mc().alim);
    ASSERT_GT(nlast, 0);
    EXPECT_LT(60.0 + nlast - 1, mc().fnul);
    EXPECT_EQ(nz, 30 - nlast);
    for (int i = nlast; i < 30; ++i) EXPECT_EQ(cy[i], 0.0) << "member " << i + 1;
    // The members zeroed by the expansion are at the edge of the scale or below it.
    cdouble full[30];
    int ierr = -9;
    cb::cbesi(z, 60.0, 1, 30, full, nz, ierr);
    ASSERT_EQ(ierr, 0);
    for (int i = nlast; i < 30; ++i) EXPECT_LT(std::abs(full[i]), 1e-290) << "member " << i + 1;
  }
}

// Overflow and the underflow that the continuation cannot absorb give ierr = 2; a K
// sequence that underflows as a whole without continuation gives zeros.
TEST(LargeOrderBessel, OffScaleSequences) {
  struct Case {
    const char* what;
    const char* function;
    double fnu;
    int kode;
    cdouble z;
    int ierr;
    int nz;
  };
  const Case cases[] = {
      {"K overflows, Debye form", "k", 200.0, 1, {1.0, 0.0}, 2, 0},
      {"K overflows, Airy form", "h1", 200.0, 1, {1.0, 0.0}, 2, 0},
      {"K underflows before the continuation, Debye form", "k", 90.0, 1, {-800.0, 1.0}, 2, 0},
      {"K underflows before the continuation, Airy form", "k", 90.0, 1, {-750.0, -1500.0}, 2, 0},
      {"H(2) continued with K underflowing", "h2", 90.0, 1, {1500.0, 750.0}, 2, 0},
      {"K underflows as a whole", "k", 90.0, 1, {800.0, 1.0}, 0, 3},
      {"H(1) underflows as a whole", "h1", 90.0, 1, {-1500.0, 750.0}, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cdouble cy[3] = {1.0, 1.0, 1.0};
    int nz = -9;
    const int ierr = call_entry(c.function, c.z, c.fnu, c.kode, 3, cy, nz);
    EXPECT_EQ(ierr, c.ierr);
    EXPECT_EQ(nz, c.nz);
    if (c.ierr == 0) {
      for (const cdouble v : cy) EXPECT_EQ(v, 0.0);
    }
  }
}

}  // namespace
