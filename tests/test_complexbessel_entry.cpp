// Entry points of the complex Bessel library: argument checks, range tests, small and
// zero arguments, scaling, symmetry, the reductions to I and K, the Airy function and
// ln Gamma. Reference values come from tools/gen_bessel_i_cases.py (mpmath).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bessel_test_support.hpp"
#include "complexbessel.hpp"
#include "internal.hpp"

namespace {

using complexbessel::cdouble;
namespace cb = complexbessel;
using cb::test::call_entry;
using cb::test::kappa_scaled;
using cb::test::relative_error;

struct ReferenceCase {
  std::string kind;  // i, j, k, y, h1, ai, aid
  cdouble z;
  double fnu = 0.0;
  int kode = 1;
  int n = 1;
  std::vector<cdouble> values;
  std::vector<double> kappa;
};

struct ReferenceData {
  std::map<std::string, ReferenceCase> cases;
  std::vector<std::pair<double, double>> gamln_values;
};

ReferenceData load_reference_data() {
  ReferenceData data;
  std::ifstream in(std::string(QUOLIN_TEST_DATA_DIR) + "/bessel_i/reference_values.txt");
  EXPECT_TRUE(in.good()) << "reference_values.txt not found";
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string tag;
    fields >> tag;
    if (tag == "case") {
      std::string name;
      ReferenceCase c;
      double zr = 0.0;
      double zi = 0.0;
      fields >> name >> c.kind >> zr >> zi >> c.fnu >> c.kode >> c.n;
      c.z = cdouble(zr, zi);
      for (int i = 0; i < c.n; ++i) {
        std::getline(in, line);
        std::istringstream member(line);
        double re = 0.0;
        double im = 0.0;
        double kappa = 0.0;
        member >> re >> im >> kappa;
        c.values.emplace_back(re, im);
        c.kappa.push_back(kappa);
      }
      data.cases[name] = c;
    } else if (tag == "gamln") {
      double x = 0.0;
      double value = 0.0;
      fields >> x >> value;
      data.gamln_values.emplace_back(x, value);
    }
  }
  return data;
}

const ReferenceData& reference_data() {
  static const ReferenceData data = load_reference_data();
  return data;
}

// One call of an entry point: function kind, argument, lowest order, member count.
struct Call {
  const char* kind;
  cdouble z;
  double fnu;
  int n;
};

struct Result {
  std::vector<cdouble> cy;
  int nz = -99;
  int ierr = -99;
};

// Calls the entry point that computes the function `kind`, with cy filled by `fill`.
Result evaluate(const std::string& kind, cdouble z, double fnu, int kode, int n, cdouble fill = cdouble(0.0, 0.0)) {
  Result r;
  r.cy.assign(static_cast<std::size_t>(std::max(n, 1)), fill);
  r.ierr = call_entry(kind, z, fnu, kode, n, r.cy.data(), r.nz);
  return r;
}

double scaled_error(cdouble value, cdouble reference, double kappa) {
  return kappa_scaled(relative_error(value, reference), kappa);
}

constexpr double accuracy = 1.0e-13;

TEST(MachineConstants, ValuesFollowFromTheDoubleFormat) {
  const auto& c = complexbessel::detail::machine_constants();
  EXPECT_EQ(c.tol, 2.220446049250313e-16);
  EXPECT_EQ(c.r1m5, 0.3010299956639812);
  EXPECT_EQ(c.elim, 700.9217936944459);
  EXPECT_EQ(c.alim, 664.8716455337102);
  EXPECT_EQ(c.dig, 15.653559774527022);
  EXPECT_EQ(c.rl, 21.784271729432426);
  EXPECT_EQ(c.fnul, 85.92135864716212);
  EXPECT_EQ(c.range_limit, 1073741823.5);
  EXPECT_EQ(c.range_sqrt, 32767.999992370605);
  EXPECT_EQ(c.ufl, 2.2250738585072014e-305);
  EXPECT_EQ(c.ascle, 1.0020841800044864e-289);
  EXPECT_EQ(c.huge, 1.7976931348623157e308);
}

// Every bad argument gives ierr 1, nz 0 and leaves cy as it was.
TEST(EntryPoints, InputErrorsLeaveOutputUntouched) {
  using EntryCall = std::function<void(cdouble*, int&, int&)>;
  const cdouble z(1.0, 1.0);
  const cdouble zero(0.0, 0.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::pair<const char*, EntryCall>> calls = {
      {"cbesj fnu<0", [&](cdouble* cy, int& nz, int& ierr) { cb::cbesj(z, -0.5, 1, 2, cy, nz, ierr); }},
      {"cbesj kode=0", [&](cdouble* cy, int& nz, int& ierr) { cb::cbesj(z, 0.5, 0, 2, cy, nz, ierr); }},
      {"cbesj kode=3", [&](cdouble* cy, int& nz, int& ierr) { cb::cbesj(z, 0.5, 3, 2, cy, nz, ierr); }},
      {"cbesj n=0", [&](cdouble* cy, int& nz, int& ierr) { cb::cbesj(z, 0.5, 1, 0, cy, nz, ierr); }},
      {"cbesi fnu<0", [&](cdouble* cy, int& nz, int& ierr) { cb::cbesi(z, -0.5, 1, 2, cy, nz, ierr); }},
      {"cbesi kode=3", [&](cdouble* cy, int& nz, int& ierr) { cb::cbesi(z, 0.5, 3, 2, cy, nz, ierr); }},
      {"cbesi n=0", [&](cdouble* cy, int& nz, int& ierr) { cb::cbesi(z, 0.5, 1, 0, cy, nz, ierr); }},
      {"cbesk z=0", [&](cdouble* cy, int& nz, int& ierr) { cb::cbesk(zero, 0.5, 1, 2, cy, nz, ierr); }},
      {"cbesk fnu<0", [&](cdouble* cy, int& nz, int& ierr) { cb::cbesk(z, -0.5, 1, 2, cy, nz, ierr); }},
      {"cbesk kode=0", [&](cdouble* cy, int& nz, int& ierr) { cb::cbesk(z, 0.5, 0, 2, cy, nz, ierr); }},
      {"cbesk n=0", [&](cdouble* cy, int& nz, int& ierr) { cb::cbesk(z, 0.5, 1, 0, cy, nz, ierr); }},
      {"cbesy z=0", [&](cdouble* cy, int& nz, int& ierr) { cb::cbesy(zero, 0.5, 1, 2, cy, nz, ierr); }},
      {"cbesy fnu<0", [&](cdouble* cy, int& nz, int& ierr) { cb::cbesy(z, -0.5, 1, 2, cy, nz, ierr); }},
      {"cbesy kode=3", [&](cdouble* cy, int& nz, int& ierr) { cb::cbesy(z, 0.5, 3, 2, cy, nz, ierr); }},
      {"cbesh z=0", [&](cdouble* cy, int& nz, int& ierr) { cb::cbesh(zero, 0.5, 1, 1, 2, cy, nz, ierr); }},
      {"cbesh m=0", [&](cdouble* cy, int& nz, int& ierr) { cb::cbesh(z, 0.5, 1, 0, 2, cy, nz, ierr); }},
      {"cbesh m=3", [&](cdouble* cy, int& nz, int& ierr) { cb::cbesh(z, 0.5, 1, 3, 2, cy, nz, ierr); }},
      {"cbesh kode=3", [&](cdouble* cy, int& nz, int& ierr) { cb::cbesh(z, 0.5, 3, 1, 2, cy, nz, ierr); }},
      {"cbesh n=0", [&](cdouble* cy, int& nz, int& ierr) { cb::cbesh(z, 0.5, 1, 1, 0, cy, nz, ierr); }},
      {"cairy id=2", [&](cdouble* cy, int& nz, int& ierr) { cb::cairy(z, 2, 1, cy[0], nz, ierr); }},
      {"cairy id=-1", [&](cdouble* cy, int& nz, int& ierr) { cb::cairy(z, -1, 1, cy[0], nz, ierr); }},
      {"cairy kode=0", [&](cdouble* cy, int& nz, int& ierr) { cb::cairy(z, 0, 0, cy[0], nz, ierr); }},
      // Arguments that are not numbers (a diverged fit hands them on).
      {"cbesj fnu=nan", [&](cdouble* cy, int& nz, int& ierr) { cb::cbesj(z, nan, 1, 2, cy, nz, ierr); }},
      {"cbesk fnu=nan", [&](cdouble* cy, int& nz, int& ierr) { cb::cbesk(z, nan, 1, 2, cy, nz, ierr); }},
      {"cbesj z=nan",
       [&](cdouble* cy, int& nz, int& ierr) {
         cb::cbesj({nan, 0.0}, 0.5, 1, 2, cy, nz, ierr);
       }},
      {"cbesi z=nan",
       [&](cdouble* cy, int& nz, int& ierr) {
         cb::cbesi({1.0, nan}, 0.5, 1, 2, cy, nz, ierr);
       }},
      {"cbesk z=nan",
       [&](cdouble* cy, int& nz, int& ierr) {
         cb::cbesk({nan, 1.0}, 0.5, 2, 2, cy, nz, ierr);
       }},
      {"cbesy z=nan",
       [&](cdouble* cy, int& nz, int& ierr) {
         cb::cbesy({87.3, nan}, 59.5, 1, 2, cy, nz, ierr);
       }},
      {"cbesh z=nan",
       [&](cdouble* cy, int& nz, int& ierr) {
         cb::cbesh({nan, nan}, 59.5, 1, 1, 2, cy, nz, ierr);
       }},
      {"cairy z=nan",
       [&](cdouble* cy, int& nz, int& ierr) {
         cb::cairy({-3.0, nan}, 1, 1, cy[0], nz, ierr);
       }},
  };
  const cdouble sentinel(-7.0, 3.0);
  for (const auto& [name, call] : calls) {
    std::vector<cdouble> cy(2, sentinel);
    int nz = 99;
    int ierr = 99;
    call(cy.data(), nz, ierr);
    EXPECT_EQ(ierr, 1) << name;
    EXPECT_EQ(nz, 0) << name;
    EXPECT_EQ(cy[0], sentinel) << name;
    EXPECT_EQ(cy[1], sentinel) << name;
  }
}

// Beyond the range limit nothing is computed (ierr 4); beyond its square root the values
// come with ierr 3.
TEST(EntryPoints, RangeLimits) {
  const cdouble sentinel(-7.0, 3.0);
  const Call beyond_limit[] = {
      {"i", {2.0e9, 0.0}, 0.5, 2},
      {"j", {0.0, 2.0e9}, 0.5, 2},
      {"k", {2.0e9, 1.0}, 0.5, 2},
      {"y", {2.0e9, 0.0}, 0.5, 2},
      {"h1", {-2.0e9, 0.0}, 0.5, 2},
      {"j", {1.0, 0.0}, 2.0e9, 2},
      {"i", {1.0, 0.0}, 1073741823.0, 2},  // highest order 1073741824 > 1073741823.5
      // Orders beyond int: refused before any step converts the order to an integer.
      {"y", {1.0, 0.0}, 1.0e300, 2},
      {"y", {1.0, -1.0}, 3.0e9, 2},
      {"ai", {1048576.5, 0.0}, 0.0, 1},
      {"aid", {0.0, -1048576.5}, 0.0, 1},
  };
  for (const Call& c : beyond_limit) {
    const Result r = evaluate(c.kind, c.z, c.fnu, 1, c.n, sentinel);
    EXPECT_EQ(r.ierr, 4) << c.kind << " " << c.z << " " << c.fnu;
    EXPECT_EQ(r.nz, 0) << c.kind;
    EXPECT_EQ(r.cy[0], sentinel) << c.kind;
    if (c.n > 1) {
      EXPECT_EQ(r.cy[1], sentinel) << c.kind;
    }
  }

  // |z| = 40000: computed with reduced precision; still within kappa-scaled accuracy.
  const ReferenceCase& c = reference_data().cases.at("j_large_argument");
  const Result r = evaluate(c.kind, c.z, c.fnu, c.kode, c.n);
  EXPECT_EQ(r.ierr, 3);
  EXPECT_EQ(r.nz, 0);
  for (int i = 0; i < c.n; ++i) EXPECT_LT(scaled_error(r.cy[i], c.values[i], c.kappa[i]), accuracy);

  // cairy switches at 1023.99999984 (ierr 3); on the positive real axis Ai underflows there.
  const Result below = evaluate("ai", {1023.9, 0.0}, 0.0, 1, 1);
  EXPECT_EQ(below.ierr, 0);
  EXPECT_EQ(below.nz, 1);
  EXPECT_EQ(below.cy[0], cdouble(0.0, 0.0));
  const Result above = evaluate("ai", {1024.1, 0.0}, 0.0, 1, 1);
  EXPECT_EQ(above.ierr, 3);
  EXPECT_EQ(above.nz, 1);
}

// J and I at z = 0: member 1 is 1 for order 0 and everything else is 0, nz = 0; below ufl
// the same values are counted as underflows.
TEST(EntryPoints, ZeroAndTinyArgumentsForJAndI) {
  struct Case {
    cdouble z;
    double fnu;
    int nz;
  };
  const int n = 3;
  const Case cases[] = {
      {{0.0, 0.0}, 0.0, 0},
      {{0.0, 0.0}, 0.5, 0},
      {{1.0e-306, 0.0}, 0.0, n - 1},
      {{0.0, -1.0e-306}, 2.5, n},
      {{-1.0e-306, 1.0e-307}, 0.0, n - 1},
  };
  for (const char* kind : {"i", "j"}) {
    for (const Case& c : cases) {
      const Result r = evaluate(kind, c.z, c.fnu, 1, n);
      EXPECT_EQ(r.ierr, 0) << kind << c.z << c.fnu;
      EXPECT_EQ(r.nz, c.nz) << kind << c.z << c.fnu;
      EXPECT_EQ(r.cy[0], cdouble(c.fnu == 0.0 ? 1.0 : 0.0, 0.0)) << kind << c.z << c.fnu;
      EXPECT_EQ(r.cy[1], cdouble(0.0, 0.0)) << kind;
      EXPECT_EQ(r.cy[2], cdouble(0.0, 0.0)) << kind;
    }
  }
}

// K, H and Y are infinite at z = 0 (an input error) and overflow below ufl.
TEST(EntryPoints, TinyArgumentsOverflowKHAndY) {
  for (const char* kind : {"k", "h1", "h2", "y"}) {
    const Result r = evaluate(kind, {1.0e-306, 0.0}, 0.5, 1, 2);
    EXPECT_EQ(r.ierr, 2) << kind;
    EXPECT_EQ(r.nz, 0) << kind;
  }
}

TEST(Cairy, ValuesAtZero) {
  for (int kode : {1, 2}) {
    const Result ai = evaluate("ai", {0.0, 0.0}, 0.0, kode, 1);
    EXPECT_EQ(ai.cy[0], cdouble(0.3550280538878172, 0.0));
    EXPECT_EQ(ai.nz, 0);
    EXPECT_EQ(ai.ierr, 0);
    const Result aid = evaluate("aid", {0.0, 0.0}, 0.0, kode, 1);
    EXPECT_EQ(aid.cy[0], cdouble(-0.2588194037928068, 0.0));
    EXPECT_EQ(aid.nz, 0);
    EXPECT_EQ(aid.ierr, 0);
  }
}

// Values along every method path against mpmath, within 1e-14 of max(1, kappa), kappa that
// of the member as returned (of the scaled function for kode 2; measured worst 1.9e-15).
TEST(EntryPoints, ReferenceValues) {
  constexpr double path_accuracy = 1.0e-14;
  for (const auto& [name, c] : reference_data().cases) {
    if (name == "series_underflow") continue;  // its zeroed members are checked below
    const Result r = evaluate(c.kind, c.z, c.fnu, c.kode, c.n);
    EXPECT_TRUE(r.ierr == 0 || r.ierr == 3) << name << " ierr " << r.ierr;
    EXPECT_EQ(r.nz, 0) << name;
    for (int i = 0; i < c.n; ++i) {
      EXPECT_LT(scaled_error(r.cy[i], c.values[i], c.kappa[i]), path_accuracy)
          << name << " member " << i + 1 << ": " << r.cy[i] << " vs " << c.values[i];
    }
  }
}

// The top members of the series underflow: orders 65..69 come back as zeros, nz = 5.
TEST(EntryPoints, SeriesUnderflowCountsTopMembers) {
  const ReferenceCase& c = reference_data().cases.at("series_underflow");
  const Result r = evaluate(c.kind, c.z, c.fnu, c.kode, c.n);
  EXPECT_EQ(r.ierr, 0);
  ASSERT_EQ(r.nz, 5);
  for (int i = 0; i < 5; ++i) EXPECT_LT(scaled_error(r.cy[i], c.values[i], c.kappa[i]), accuracy);
  for (int i = 5; i < 10; ++i) EXPECT_EQ(r.cy[i], cdouble(0.0, 0.0));
  const Result j = evaluate("j", {0.0, 0.001}, c.fnu, 1, c.n);  // J(nu, i x) = i^nu I(nu, x)
  EXPECT_EQ(j.nz, 5);
}

// I and J overflow unscaled where the scaled values are fine.
TEST(EntryPoints, UnscaledOverflowIsReported) {
  const ReferenceCase& c = reference_data().cases.at("asymptotic_scaled_overflow");
  EXPECT_EQ(evaluate("i", c.z, c.fnu, 1, c.n).ierr, 2);
  EXPECT_EQ(evaluate("j", c.z * cdouble(0.0, 1.0), c.fnu, 1, c.n).ierr, 2);
}

// kode = 2 returns the kode = 1 values times the entry's factor.
TEST(EntryPoints, ScaledValuesEqualUnscaledTimesFactor) {
  const Call cases[] = {
      {"i", {1.0, 0.5}, 0.3, 3},   {"i", {10.0, 2.0}, 10.5, 3},  {"i", {30.0, 5.0}, 0.5, 3},
      {"i", {30.0, 5.0}, 10.5, 3}, {"i", {-12.0, -3.0}, 2.5, 3}, {"j", {0.5, 30.0}, 10.5, 3},
      {"j", {20.0, -0.3}, 4.5, 3}, {"k", {2.0, 1.0}, 0.3, 3},    {"k", {-3.0, -1.0}, 1.5, 3},
      {"y", {20.0, 0.5}, 10.5, 3}, {"y", {3.0, -2.0}, 0.5, 3},   {"h1", {20.0, 0.01}, 10.5, 3},
      {"h2", {5.0, -1.0}, 2.5, 3}, {"h1", {-4.0, 2.0}, 0.5, 3},  {"ai", {0.5, 0.3}, 0.0, 1},
      {"aid", {3.0, 1.0}, 0.0, 1}, {"ai", {-4.0, 0.5}, 0.0, 1},
  };
  for (const Call& c : cases) {
    const std::string kind = c.kind;
    const cdouble z = c.z;
    cdouble factor;
    if (kind == "i") factor = std::exp(-std::abs(z.real()));
    if (kind == "j" || kind == "y") factor = std::exp(-std::abs(z.imag()));
    if (kind == "k") factor = std::exp(z);
    if (kind == "h1") factor = std::exp(cdouble(0.0, -1.0) * z);
    if (kind == "h2") factor = std::exp(cdouble(0.0, 1.0) * z);
    if (kind == "ai" || kind == "aid") factor = std::exp(2.0 / 3.0 * z * std::sqrt(z));
    const Result unscaled = evaluate(kind, z, c.fnu, 1, c.n);
    const Result scaled = evaluate(kind, z, c.fnu, 2, c.n);
    ASSERT_EQ(unscaled.ierr, 0) << kind << z;
    ASSERT_EQ(scaled.ierr, 0) << kind << z;
    for (int i = 0; i < c.n; ++i) {
      // exp of an argument of size |z| is itself only good to |z| ulps.
      EXPECT_LT(relative_error(scaled.cy[i], unscaled.cy[i] * factor), accuracy * std::max(1.0, std::abs(z)))
          << kind << z << " member " << i + 1;
    }
  }
}

// f(conj z) = conj f(z) for J, I, K and Y; H(1)(conj z) = conj H(2)(z).
TEST(EntryPoints, ConjugateArgumentsGiveConjugateValues) {
  const cdouble points[] = {{30.0, 0.001}, {10.0, 3.0}, {1.5, 0.5}, {-5.0, 2.0}, {25.0, 8.0}, {0.2, 40.0}};
  for (const cdouble z : points) {
    for (const char* kind : {"j", "i", "k", "y", "h1"}) {
      const Result upper = evaluate(kind, z, 2.5, 1, 3);
      const Result lower = evaluate(std::string(kind) == "h1" ? "h2" : kind, std::conj(z), 2.5, 1, 3);
      ASSERT_EQ(upper.ierr, 0) << kind << z;
      ASSERT_EQ(lower.ierr, 0) << kind << z;
      for (int i = 0; i < 3; ++i) {
        EXPECT_LT(relative_error(std::conj(lower.cy[i]), upper.cy[i]), 1.0e-15) << kind << z << i + 1;
      }
    }
  }
}

// cbesjy against cbesj and cbesy apart at one point: the same ierr, nz and members.
void expect_together_equals_apart(cdouble z, double fnu, int kode, int n) {
  const Result j = evaluate("j", z, fnu, kode, n);
  const Result y = evaluate("y", z, fnu, kode, n);
  Result jt, yt;
  jt.cy.assign(static_cast<std::size_t>(n), cdouble(0.0, 0.0));
  yt.cy = jt.cy;
  cb::cbesjy(z, fnu, kode, n, jt.cy.data(), yt.cy.data(), jt.nz, jt.ierr, yt.nz, yt.ierr);
  const std::string where = "z = (" + std::to_string(z.real()) + ", " + std::to_string(z.imag()) +
                            ") fnu = " + std::to_string(fnu) + " kode " + std::to_string(kode) + " n " +
                            std::to_string(n);
  ASSERT_EQ(jt.ierr, j.ierr) << where;
  ASSERT_EQ(yt.ierr, y.ierr) << where;
  EXPECT_EQ(jt.nz, j.nz) << where;
  EXPECT_EQ(yt.nz, y.nz) << where;
  if (j.ierr == 0 || j.ierr == 3) {
    for (int i = 0; i < n; ++i) EXPECT_EQ(jt.cy[i], j.cy[i]) << where << " J member " << i + 1;
  }
  if (y.ierr == 0 || y.ierr == 3) {
    for (int i = 0; i < n; ++i) EXPECT_EQ(yt.cy[i], y.cy[i]) << where << " Y member " << i + 1;
  }
}

// cbesjy gives the values, nz and ierr that cbesj and cbesy give apart: in the
// solvers' regime (half-odd orders at x and m x near the real axis, both signs of Im z), in
// every quadrant, with scaling, for long sequences, and for arguments either refuses.
TEST(EntryPoints, JAndYTogetherAreJAndYApart) {
  struct Point {
    cdouble z;
    double fnu;
  };
  std::vector<Point> points;
  for (int mode = 10; mode <= 300; mode += 29) {
    for (const double x : {0.8 * mode, 1.0 * mode, 1.45 * mode}) {
      for (const double im : {-1e-3, -1e-7, 0.0, 1e-7, 1e-3}) {
        points.push_back({{x, im}, mode - 0.5});
        points.push_back({{x, im}, mode - 1.5});
      }
    }
  }
  for (const cdouble z :
       {cdouble(0.3, 0.2), cdouble(-4.0, 7.0), cdouble(-12.0, -0.5), cdouble(3.0, -40.0), cdouble(2500.0, 1.0),
        cdouble(0.0, -3.0), cdouble(0.0, 0.0), cdouble(1e-300, 0.0), cdouble(std::nan(""), 1.0), cdouble(1e10, 1.0)}) {
    for (const double fnu : {0.0, 2.5, 40.3, 120.5}) points.push_back({z, fnu});
  }
  for (const Point& p : points) {
    for (const int kode : {1, 2}) {
      for (const int n : {1, 2, 10}) expect_together_equals_apart(p.z, p.fnu, kode, n);
    }
  }
}

// Scaled members at the end of the exponent range (about 1e-304), Im z < 0: the I
// sequences at i z and at its conjugate decided underflow differently for them, and cbesy
// once took the other one (every member underflowed against none). The first three are
// fuzzer finds (their inputs are seeds of fuzz_bessel); the others are near the imaginary
// axis at order 2.6e6 and |z| about 1e8.
TEST(EntryPoints, JAndYTogetherAgreeAtTheUnderflowEdge) {
  struct Point {
    cdouble z;
    double fnu;
    int n;
  };
  const Point points[] = {
      {{516816896.00192261, -692.38879455262156}, 516816896.00003052, 7},
      {{516818560.17578125, -691.01379454883806}, 516817920.00001526, 7},
      {{516817665.00000018, -691.01379455262156}, 516818113.47889709, 10},
      {{145981524.69163013, -4352174.0720612295}, 2594925.4182299897, 8},
      {{85559672.241114512, -1421710.7288083548}, 2662867.7025367711, 8},
      {{-101697886.16926003, -2064383.9589369418}, 2629868.739163164, 8},
      {{-68366551.872684911, -946312.66340958513}, 2611297.5515026501, 8},
  };
  for (const Point& p : points) {
    for (const int kode : {1, 2}) expect_together_equals_apart(p.z, p.fnu, kode, p.n);
  }
}

TEST(Gamln, TableValuesAndStirlingSeries) {
  EXPECT_EQ(cb::gamln(1.0), 0.0);
  EXPECT_EQ(cb::gamln(2.0), 0.0);
  EXPECT_EQ(cb::gamln(3.0), 0.6931471805599453);
  EXPECT_EQ(cb::gamln(100.0), 359.1342053695754);
  // Small arguments are shifted up and the shift's logarithm subtracted, so the error is
  // absolute there (a few ulps of ln Gamma(7)).
  EXPECT_NEAR(cb::gamln(0.5), std::log(std::sqrt(3.141592653589793)), 2.0e-15);
  for (const auto& [x, value] : reference_data().gamln_values) {
    EXPECT_LE(std::abs(cb::gamln(x) - value), 2.0e-15 * std::max(1.0, std::abs(value))) << x;
  }
}

TEST(Gamln, NonPositiveArgumentPrintsMessage) {
  for (const double x : {0.0, -1.5}) {
    testing::internal::CaptureStdout();
    const double value = cb::gamln(x);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, " ** ERROR: Zero or -ve argument for function GAMLN **\r\n");
    EXPECT_TRUE(std::isnan(value));
  }
}

}  // namespace
