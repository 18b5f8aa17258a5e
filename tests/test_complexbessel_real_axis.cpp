// J and Y on and next to the positive real axis at |z| up to 40000, against mpmath
// references (tests/data/bessel_real_axis, written by tools/gen_bessel_real_axis.py).
//
// At an extremum of the function kappa = |z f'/f| is about 0, so a value that comes back
// turned by a complex factor exp(i delta) is not excused by the conditioning: there the
// large-order expansion once lost 2..9 |z| ulps, since the phase of its exponential factor
// and that of the scaled Airy functions, each of the size of |z|, did not cancel. And on
// the real axis J and Y are real (DLMF 10.2(ii)): their imaginary parts must be zero.
//
// Errors are raw = |f - ref| / |ref| and scaled = |f - ref| / max(|ref| max(1, kappa), env)
// (env the size of the pair J, Y for a member close to a zero, as in the accuracy test).
//
// The bounds. J at an extremum, alone or as the top two members of a sequence (both
// from the expansion): 1e-13 scaled. J at an extremum as the lowest of three members,
// which the backward recurrence forms from the two above it: one of those sits near a
// zero of J, where its phase, formed in double from quantities of the size of |z|,
// carries a few |z| ulps (within its own kappa); the recurrence passes on 2 (fnu + 1)/|z|
// of that, so the bound is 32 (fnu + 1) 2^-53 (measured: up to 16). Y at its extrema sits
// at a zero of J in the same way and is bounded by 16 |z| 2^-53 (measured: up to 10).
// Every other member: 1e-13 for J, 1e-12 for Y.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bessel_test_support.hpp"
#include "complexbessel.hpp"

namespace {

using complexbessel::cdouble;
using complexbessel::test::call_entry;
using complexbessel::test::mc;
using complexbessel::test::median;

struct Member {
  cdouble ref;
  double kappa;
  double env;
};

struct Case {
  std::string entry;  // j or y
  int kode = 1;
  double fnu = 0.0;
  int n = 1;
  cdouble z;
  std::string region;  // extremum, real or issue
  std::vector<Member> members;
};

std::vector<Case> read_cases() {
  std::ifstream in(std::string(QUOLIN_TEST_DATA_DIR) + "/bessel_real_axis/cases.txt");
  std::vector<Case> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Case c;
    int kind = 0;
    double zr = 0.0;
    double zi = 0.0;
    fields >> c.entry >> kind >> c.kode >> c.fnu >> c.n >> zr >> zi >> c.region;
    c.z = {zr, zi};
    for (int i = 0; i < c.n; ++i) {
      double re = 0.0;
      double im = 0.0;
      Member m{};
      fields >> re >> im >> m.kappa >> m.env;
      m.ref = {re, im};
      c.members.push_back(m);
    }
    if (fields.fail()) ADD_FAILURE() << "unreadable line: " << line;
    cases.push_back(c);
  }
  return cases;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = read_cases();
  return all;
}

int expected_ierr(const Case& c) {
  return std::abs(c.z) > mc().range_sqrt || c.fnu + c.n - 1 > mc().range_sqrt ? 3 : 0;
}

std::string where(const Case& c, int member) {
  char text[200];
  std::snprintf(text, sizeof text, "%s kode %d fnu %.17g z (%.17g, %.17g) %s member %d", c.entry.c_str(), c.kode, c.fnu,
                c.z.real(), c.z.imag(), c.region.c_str(), member + 1);
  return text;
}

struct Errors {
  std::vector<double> raw, scaled;
  void add(double r, double s) {
    raw.push_back(r);
    scaled.push_back(s);
  }
};

// The members of cbesj and cbesy, and those of cbesjy, at every case: errors within the
// bounds of the header, and exactly real imaginary parts on the real axis.
TEST(BesselRealAxis, JAtExtremaAndRealValuesOfJAndY) {
  ASSERT_FALSE(cases().empty()) << "no reference cases read";
  std::map<std::string, Errors> groups;
  for (const Case& c : cases()) {
    std::vector<cdouble> cy(c.n), cyj(c.n), cyy(c.n);
    int nz = 0;
    const int ierr = call_entry(c.entry, c.z, c.fnu, c.kode, c.n, cy.data(), nz);
    ASSERT_EQ(ierr, expected_ierr(c)) << where(c, 0);
    ASSERT_EQ(nz, 0) << where(c, 0);
    int nzj = 0, ierrj = 0, nzy = 0, ierry = 0;
    complexbessel::cbesjy(c.z, c.fnu, c.kode, c.n, cyj.data(), cyy.data(), nzj, ierrj, nzy, ierry);
    const std::vector<cdouble>& together = c.entry == "j" ? cyj : cyy;
    const std::string group = (c.entry == "j" ? "cbesj " : "cbesy ") + c.region +
                              (c.z.imag() == 0.0 ? " Im z = 0" : " Im z > 0") + " kode " + std::to_string(c.kode);
    for (int i = 0; i < c.n; ++i) {
      const Member& m = c.members[i];
      if (c.z.imag() == 0.0) {
        EXPECT_EQ(cy[i].imag(), 0.0) << where(c, i);
        EXPECT_EQ(together[i].imag(), 0.0) << where(c, i) << " (cbesjy)";
      }
      EXPECT_EQ(together[i], cy[i]) << where(c, i) << " (cbesjy)";
      const double error = std::abs(cy[i] - m.ref);
      const double raw = error / std::abs(m.ref);
      const double scaled = error / std::max(std::abs(m.ref) * std::max(1.0, m.kappa), m.env);
      groups[group].add(raw, scaled);
      const bool at_extremum = i == 0 && c.region != "real";
      double limit = c.entry == "j" ? 1e-13 : 1e-12;
      if (at_extremum && c.entry == "j" && c.n >= 3) limit = 32.0 * (c.fnu + 1.0) * 0x1p-53;
      if (at_extremum && c.entry == "y") limit = 16.0 * std::abs(c.z) * 0x1p-53;
      EXPECT_LE(scaled, limit) << where(c, i) << " raw " << raw << " kappa " << m.kappa;
    }
    if (c.region != "real" && c.entry == "j") {
      // The member at the extremum alone, straight from its method.
      cdouble alone;
      call_entry("j", c.z, c.fnu, c.kode, 1, &alone, nz);
      const Member& m = c.members[0];
      const double error = std::abs(alone - m.ref);
      const double scaled = error / std::max(std::abs(m.ref) * std::max(1.0, m.kappa), m.env);
      groups["cbesj at an extremum, n = 1"].add(error / std::abs(m.ref), scaled);
      EXPECT_LE(scaled, 1e-13) << where(c, 0) << " (n = 1)";
    }
  }
  std::printf("\nreal-axis set: relative errors, raw and scaled by max(1, kappa)\n");
  std::printf("%-36s %6s %11s %11s %11s %11s\n", "group", "members", "median raw", "worst raw", "median scl",
              "worst scl");
  for (const auto& [name, e] : groups) {
    std::printf("%-36s %6zu %11.3e %11.3e %11.3e %11.3e\n", name.c_str(), e.raw.size(), median(e.raw),
                *std::max_element(e.raw.begin(), e.raw.end()), median(e.scaled),
                *std::max_element(e.scaled.begin(), e.scaled.end()));
  }
}

// Both scalings give the same values on the real axis, where exp(-|Im z|) = 1.
TEST(BesselRealAxis, ScalingLeavesRealValuesAlone) {
  for (const Case& c : cases()) {
    if (c.z.imag() != 0.0 || c.kode != 1) continue;
    std::vector<cdouble> plain(c.n), scaled(c.n);
    int nz = 0;
    call_entry(c.entry, c.z, c.fnu, 1, c.n, plain.data(), nz);
    call_entry(c.entry, c.z, c.fnu, 2, c.n, scaled.data(), nz);
    for (int i = 0; i < c.n; ++i) {
      EXPECT_EQ(scaled[i].imag(), 0.0) << where(c, i);
      EXPECT_LE(std::abs(scaled[i] - plain[i]), 1e-15 * std::abs(plain[i]) * std::max(1.0, c.members[i].kappa))
          << where(c, i);
    }
  }
}

}  // namespace
