// The K methods against mpmath reference values (tools/gen_bessel_k_cases.py writes
// tests/data/bessel_k/), and the scaled-mode helpers on hand-made cases.
//
// Accuracy is judged against the conditioning of each member: the relative error divided by
// max(1, kappa), kappa = |z f'(z)/f(z)|, must stay below the limit of its group.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bessel_test_support.hpp"
#include "internal.hpp"

namespace cb = complexbessel;
namespace cbd = complexbessel::detail;
using cb::cdouble;

namespace {

using cb::test::kappa_scaled;
using cb::test::mc;
using cb::test::median;
using cb::test::relative_error;

struct Member {
  cdouble value;
  double kappa;
};

struct Case {
  cdouble z;
  double fnu;
  int kode;
  int mr;
  int n;
  std::vector<Member> expected;
};

std::vector<Case> load_cases(const std::string& name) {
  const std::string path = std::string(QUOLIN_TEST_DATA_DIR) + "/bessel_k/" + name;
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot open " << path;
  std::vector<Case> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    double zr, zi;
    Case c;
    fields >> zr >> zi >> c.fnu >> c.kode >> c.mr >> c.n;
    c.z = {zr, zi};
    for (int i = 0; i < c.n; ++i) {
      double re, im, kappa;
      fields >> re >> im >> kappa;
      c.expected.push_back({{re, im}, kappa});
    }
    EXPECT_FALSE(fields.fail()) << "bad line in " << path << ": " << line;
    cases.push_back(c);
  }
  EXPECT_FALSE(cases.empty()) << path;
  return cases;
}

std::string describe(const Case& c) {
  char text[160];
  std::snprintf(text, sizeof text, "z = (%.17g, %.17g), fnu = %.17g, kode = %d, mr = %d, n = %d", c.z.real(),
                c.z.imag(), c.fnu, c.kode, c.mr, c.n);
  return text;
}

// Error statistics of one group of members, printed for the record.
struct ErrorStats {
  ErrorStats(std::string group, double scaled_limit) : name(std::move(group)), limit(scaled_limit) {}
  std::string name;
  double limit;  // on the kappa-scaled error
  std::vector<double> raw, scaled;
  double worst_scaled = -1.0;
  std::string worst;  // the member with the largest scaled error

  void add(double rel, double kappa, const std::string& where) {
    const double s = kappa_scaled(rel, kappa);
    if (s > worst_scaled) {
      worst_scaled = s;
      worst = where;
    }
    raw.push_back(rel);
    scaled.push_back(s);
  }
  void print() const {
    if (raw.empty()) return;
    std::printf("%-34s %5zu members  raw median %.2e max %.2e | scaled median %.2e max %.2e\n", name.c_str(),
                raw.size(), median(raw), *std::max_element(raw.begin(), raw.end()), median(scaled), worst_scaled);
    std::printf("    worst at %s\n", worst.c_str());
  }
};

// Compares a computed sequence with its reference. Members that come back as zero must be
// the leading nz ones and must be below the underflow level in the reference.
void check_sequence(const Case& c, const std::vector<cdouble>& y, int nz, ErrorStats& stats) {
  ASSERT_GE(nz, 0) << describe(c);
  for (int i = 0; i < c.n; ++i) {
    const Member& want = c.expected[i];
    if (i < nz) {
      EXPECT_EQ(y[i], cdouble(0.0)) << describe(c) << ", member " << i + 1;
      EXPECT_LT(std::abs(want.value), 1e-300) << describe(c) << ", member " << i + 1;
      continue;
    }
    ASSERT_NE(std::abs(want.value), 0.0) << describe(c) << ", member " << i + 1 << " = " << y[i];
    const double rel = relative_error(y[i], want.value);
    stats.add(rel, want.kappa, describe(c) + ", member " + std::to_string(i + 1));
    EXPECT_LE(kappa_scaled(rel, want.kappa), stats.limit) << describe(c) << ", member " << i + 1 << ": got " << y[i]
                                                          << ", want " << want.value << ", kappa " << want.kappa;
  }
}

bool half_odd_order(double fnu) { return fnu - std::floor(fnu) == 0.5; }

// The Hankel functions of the resonance solvers: K of -i z for z near the real axis.
bool solver_like(const Case& c) {
  return half_odd_order(c.fnu) && c.kode == 1 && std::abs(c.z.real()) <= 0.5 && std::abs(c.z.imag()) >= 20.0;
}

TEST(KRightHalfPlane, MatchesReference) {
  ErrorStats solver{"solver's Hankel orders and region", 1e-13};
  ErrorStats half_odd{"other half-odd orders", 1e-13};
  ErrorStats series{"series, |z| <= 2", 1e-13};
  ErrorStats miller_estimate{"Miller, 2 < |z| < 28.67", 1e-13};
  ErrorStats miller_search{"Miller, |z| >= 28.67", 1e-13};
  ErrorStats unscaling{"kode 1, Re z > alim", 1e-13};
  for (const Case& c : load_cases("cbknu.txt")) {
    std::vector<cdouble> y(c.n, cdouble(-7.0, -7.0));
    int nz = -9;
    cbd::cbknu(c.z, c.fnu, c.kode, c.n, y.data(), nz, mc().tol, mc().elim, mc().alim);
    const double az = std::abs(c.z);
    ErrorStats& stats = c.kode == 1 && c.z.real() > mc().alim ? unscaling
                        : solver_like(c)                      ? solver
                        : half_odd_order(c.fnu)               ? half_odd
                        : az <= 2.0                           ? series
                        : az < 28.66666665740641              ? miller_estimate
                                                              : miller_search;
    check_sequence(c, y, nz, stats);
  }
  for (const ErrorStats* s : {&solver, &half_odd, &series, &miller_estimate, &miller_search, &unscaling}) s->print();
  ASSERT_FALSE(solver.scaled.empty());
  EXPECT_LE(median(solver.scaled), 1e-14);
}

// Beyond alim with kode = 1 the low members of a long sequence underflow: they come back
// as zeros counted in nz, and the members after them carry full precision.
TEST(KRightHalfPlane, LowMembersUnderflowBeyondAlim) {
  for (const cdouble z : {cdouble(700.0, 0.0), cdouble(700.0, 200.0)}) {
    for (const double fnu : {0.0, 0.3, 0.5}) {
      std::vector<cdouble> y(80);
      int nz = -9;
      cbd::cbknu(z, fnu, 1, 80, y.data(), nz, mc().tol, mc().elim, mc().alim);
      EXPECT_GT(nz, 0) << z << ' ' << fnu;
      EXPECT_LT(nz, 80) << z << ' ' << fnu;
      for (int i = 0; i < 80; ++i) EXPECT_EQ(y[i] == cdouble(0.0), i < nz) << z << ' ' << fnu << ' ' << i;
    }
  }
}

TEST(KLeftHalfPlane, ContinuationMatchesReference) {
  ErrorStats solver{"solver's Hankel orders, continued", 1e-13};
  ErrorStats other{"continuation (cacon)", 1e-12};
  for (const Case& c : load_cases("cacon.txt")) {
    ErrorStats& stats = solver_like(c) ? solver : other;
    // On the negative real axis -0 counts as the upper side, as +0 does.
    std::vector<cdouble> zs{c.z};
    if (c.z.imag() == 0.0 && c.mr == 1) zs.push_back(std::conj(c.z));
    for (const cdouble z : zs) {
      std::vector<cdouble> y(c.n, cdouble(-7.0, -7.0));
      int nz = -9;
      cbd::cacon(z, c.fnu, c.kode, c.mr, c.n, y.data(), nz, mc().rl, mc().fnul, mc().tol, mc().elim, mc().alim);
      EXPECT_EQ(nz, 0) << describe(c);
      check_sequence(c, y, nz, stats);
    }
  }
  solver.print();
  other.print();
  ASSERT_FALSE(solver.scaled.empty());
  EXPECT_LE(median(solver.scaled), 1e-14);
}

TEST(KLeftHalfPlane, AiryContinuationMatchesReference) {
  ErrorStats stats{"Airy continuation (cacai)", 1e-12};
  for (const Case& c : load_cases("cacai.txt")) {
    cdouble y(-7.0, -7.0);
    int nz = -9;
    cbd::cacai(c.z, c.fnu, c.kode, c.mr, 1, &y, nz, mc().rl, mc().tol, mc().elim, mc().alim);
    EXPECT_EQ(nz, 0) << describe(c);
    check_sequence(c, {y}, nz, stats);
  }
  stats.print();
}

// cs1s2 turns K(zr) exp(zr) into K(zr) exp(-zr), drops it when that is below exp(-alim),
// and zeroes both terms when neither is above ascle.
TEST(ScaledSumTest, KeepsDropsAndZeroes) {
  struct Row {
    const char* what;
    cdouble zr, s1, s2;
    int iuf_in;
    cdouble s1_out, s2_out;
    int nz, iuf_out;
  };
  const cdouble zr(1.0, 2.0), s1(0.3, 0.1);
  const cdouble kept = s1 * std::exp(-2.0 * zr);
  const Row rows[] = {
      {"K term kept", zr, s1, {0.5, 0.0}, 1, kept, {0.5, 0.0}, 0, 2},
      {"K term dropped", {400.0, 5.0}, {0.05, 0.01}, {0.02, 0.0}, 2, 0.0, {0.02, 0.0}, 0, 2},
      {"both below ascle", {400.0, 5.0}, {0.05, 0.01}, {1e-295, 0.0}, 2, 0.0, 0.0, 1, 0},
      {"I term alone below ascle", zr, s1, {1e-295, 0.0}, 0, kept, {1e-295, 0.0}, 0, 1},
      {"zero K term", zr, 0.0, {0.5, 0.0}, 1, 0.0, {0.5, 0.0}, 0, 1},
  };
  for (const Row& r : rows) {
    cdouble a = r.s1, b = r.s2;
    int nz = -9, iuf = r.iuf_in;
    cbd::cs1s2(r.zr, a, b, nz, mc().ascle, mc().alim, iuf);
    EXPECT_LE(std::abs(a - r.s1_out), 1e-15 * std::abs(r.s1_out)) << r.what << ": " << a;
    EXPECT_EQ(b, r.s2_out) << r.what;
    EXPECT_EQ(nz, r.nz) << r.what;
    EXPECT_EQ(iuf, r.iuf_out) << r.what;
  }
}

TEST(ComplexSinhCosh, AgreesWithTheLibrary) {
  for (const cdouble z :
       {cdouble(0.0, 0.0), cdouble(0.3, -1.2), cdouble(-2.5, 0.7), cdouble(1e-9, 3.0), cdouble(20.0, -40.0)}) {
    cdouble csh, cch;
    cbd::cshch(z, csh, cch);
    EXPECT_LE(std::abs(csh - std::sinh(z)), 4e-16 * std::abs(std::sinh(z)) + 1e-300) << z;
    EXPECT_LE(std::abs(cch - std::cosh(z)), 4e-16 * std::abs(std::cosh(z))) << z;
  }
}

}  // namespace
