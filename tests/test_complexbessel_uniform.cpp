// Parameters of the uniform asymptotic expansions for large order, checked against
// mpmath references (tools/gen_uniform_cases.py writes tests/data/bessel_uniform/).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <iostream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "bessel_test_support.hpp"
#include "internal.hpp"
#include "tables.hpp"

namespace {

using complexbessel::cdouble;
namespace cb = complexbessel::detail;
using complexbessel::test::kappa_scaled;
using complexbessel::test::mc;
using complexbessel::test::relative_error;

// Rows of a data file as vectors of numbers (the first field may be a text tag).
struct Row {
  std::string tag;
  // The tests pick columns by fixed position, so this order must match the column order of the
  // data file.
  std::vector<double> v;
};

// A missing file or an empty table is recorded as a failure but does not stop the test, because
// the ASSERT macros need a void function; callers then loop over no rows.
std::vector<Row> read_rows(const std::string& name, bool tagged) {
  std::ifstream in(std::string(QUOLIN_TEST_DATA_DIR) + "/bessel_uniform/" + name);
  EXPECT_TRUE(in.good()) << name;
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Row row;
    // The tag has to come off first: a word read as a double would fail the stream and leave v
    // empty.
    if (tagged) fields >> row.tag;
    double x;
    while (fields >> x) row.v.push_back(x);
    rows.push_back(row);
  }
  // Without this check a file of comments alone would let the loops over its rows pass with
  // nothing tested.
  EXPECT_FALSE(rows.empty()) << name;
  return rows;
}

// The real part is column i and the imaginary part column i + 1, so complex_at(row, 3) takes
// columns 3 and 4.
cdouble complex_at(const Row& row, int i) { return {row.v[i], row.v[i + 1]}; }

// Difference of two logarithms with the imaginary part reduced to (-pi, pi].
double log_difference(cdouble a, cdouble b) {
  const cdouble d = a - b;
  // Sums of principal logarithms can be off by whole turns: an imaginary difference of 6.3 reduces
  // to about 0.017 here. A small difference of logarithms equals the relative error of the
  // function to first order, so it compares with the tolerance directly.
  return std::abs(cdouble(d.real(), std::remainder(d.imag(), 2.0 * std::numbers::pi)));
}

// Largest raw and condition-scaled errors of a group, printed for the record.
struct ErrorRecord {
  std::string name;
  double raw = 0.0;
  double scaled = 0.0;
  void add(double error, double kappa) {
    // std::max keeps its first argument when the second is NaN, so a NaN error does not appear in
    // the record; the EXPECT_LT checks in the tests fail on it instead.
    raw = std::max(raw, error);
    scaled = std::max(scaled, kappa_scaled(error, kappa));
  }
  ~ErrorRecord() { std::cout << name << ": max error " << raw << ", divided by max(1, kappa) " << scaled << "\n"; }
};

// The comparisons are exact, so a table entry must be the very double that its literal here rounds
// to.
TEST(UniformTables, FirstValuesAreThePublishedOnes) {
  const double c_first[] = {1.0, -0.20833333333333334, 0.125, 0.3342013888888889, -0.4010416666666667, 0.0703125};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(cb::debye_c[i], c_first[i]) << i;
  EXPECT_EQ(cb::uniform_ar[0], 1.0);
  EXPECT_EQ(cb::uniform_br[0], 1.0);
  EXPECT_EQ(cb::uniform_ar[1], 0.10416666666666667);
  EXPECT_EQ(cb::uniform_br[1], -0.14583333333333334);
  EXPECT_EQ(cb::uniform_gama[0], 0.6299605249474366);
  EXPECT_EQ(cb::uniform_gama[1], 0.25198420997897464);
  EXPECT_EQ(cb::uniform_alfa[0], -0.0044444444444444444);
  EXPECT_EQ(cb::uniform_alfa[1], -0.000922077922077922);
  EXPECT_EQ(cb::uniform_beta[0], 0.01799887214135533);
  EXPECT_EQ(cb::uniform_beta[1], 0.005599649110643881);
}

// ---- Debye form ------------------------------------------------------------------------

struct DebyeResult {
  cdouble phi, zeta1, zeta2, total;
  // Zero makes cunik compute the terms afresh; a value left by a full call, passed back with the
  // same work array, makes it reuse them.
  int init = 0;
};

DebyeResult debye(cdouble zr, double fnu, int ikflg, int ipmtr, cdouble* cwrk) {
  DebyeResult r;
  cb::cunik(zr, fnu, ikflg, ipmtr, mc().tol, r.init, r.phi, r.zeta1, r.zeta2, r.total, cwrk);
  return r;
}

TEST(Cunik, TinyArgumentGivesAnExponentFarBelowUnderflow) {
  cdouble cwrk[cb::cunik_work_size];
  const DebyeResult r = debye(cdouble(1e-310, 0.0), 100.0, 1, 0, cwrk);
  EXPECT_EQ(r.zeta1, cdouble(2.0 * std::abs(std::log(mc().ufl)) + 100.0, 0.0));
  EXPECT_EQ(r.zeta2, cdouble(100.0, 0.0));
  EXPECT_EQ(r.phi, cdouble(1.0, 0.0));
  EXPECT_EQ(r.init, 0);
  // The order 100 cancels in the difference, leaving -2 |ln ufl| as the exponent of I, which must
  // lie beyond the underflow limit.
  EXPECT_LT((r.zeta2 - r.zeta1).real(), -mc().elim);
}

// A second call on the same work array re-forms the sum with the other sign pattern.
TEST(Cunik, ReusedTermsGiveTheOtherFunction) {
  const cdouble zr(150.0, 60.0);
  const double fnu = 120.5;
  cdouble shared[cb::cunik_work_size];
  cdouble fresh[cb::cunik_work_size];
  // Both directions are run, so that each function is once computed first and once rebuilt from
  // the other's terms.
  for (const auto& [first, second] : {std::pair{1, 2}, std::pair{2, 1}}) {
    DebyeResult a = debye(zr, fnu, first, 0, shared);
    // With init still 0 the second call would compute everything anew, and the test would show
    // nothing about reuse.
    ASSERT_GT(a.init, 1);
    const int init = a.init;
    // Calls cunik directly because debye would reset init to 0.
    cb::cunik(zr, fnu, second, 0, mc().tol, a.init, a.phi, a.zeta1, a.zeta2, a.total, shared);
    EXPECT_EQ(a.init, init);
    const DebyeResult b = debye(zr, fnu, second, 0, fresh);
    EXPECT_EQ(a.phi, b.phi);
    EXPECT_EQ(a.total, b.total);
  }
}

// I(nu, zr) = phi exp(zeta2 - zeta1) sum and K(nu, zr) = phi exp(zeta1 - zeta2) sum.
TEST(Cunik, MatchesBesselIAndK) {
  ErrorRecord record_i{"Debye form, ln I"};
  ErrorRecord record_k{"Debye form, ln K"};
  for (const Row& row : read_rows("debye_form.txt", false)) {
    const double fnu = row.v[0];
    const cdouble zr = complex_at(row, 1);
    const cdouble ln_i = complex_at(row, 3);
    const cdouble ln_k = complex_at(row, 5);
    const double kappa_i = row.v[7];
    const double kappa_k = row.v[8];
    cdouble cwrk[cb::cunik_work_size];
    SCOPED_TRACE(testing::Message() << "fnu " << fnu << " zr " << zr);

    const DebyeResult i = debye(zr, fnu, 1, 0, cwrk);
    const double error_i = log_difference(std::log(i.phi) + i.zeta2 - i.zeta1 + std::log(i.total), ln_i);
    record_i.add(error_i, kappa_i);
    EXPECT_LT(kappa_scaled(error_i, kappa_i), 4 * mc().tol);

    const DebyeResult k = debye(zr, fnu, 2, 0, cwrk);
    const double error_k = log_difference(std::log(k.phi) + k.zeta1 - k.zeta2 + std::log(k.total), ln_k);
    record_k.add(error_k, kappa_k);
    EXPECT_LT(kappa_scaled(error_k, kappa_k), 4 * mc().tol);

    // The leading-terms mode stops before the series with the same parameters.
    const DebyeResult lead = debye(zr, fnu, 2, 1, cwrk);
    EXPECT_EQ(lead.phi, k.phi);
    EXPECT_EQ(lead.zeta1, k.zeta1);
    EXPECT_EQ(lead.zeta2, k.zeta2);
    EXPECT_EQ(lead.init, 0);
  }
}

// ---- Airy form -------------------------------------------------------------------------

struct AiryResult {
  cdouble phi, arg, zeta1, zeta2, asum, bsum;
};

AiryResult airy(cdouble z, double fnu, int ipmtr) {
  AiryResult r;
  cb::cunhj(z, fnu, ipmtr, mc().tol, r.phi, r.arg, r.zeta1, r.zeta2, r.asum, r.bsum);
  return r;
}

TEST(Cunhj, AtTheTurningPoint) {
  for (double fnu : {86.0, 100.5, 400.0}) {
    const AiryResult r = airy(cdouble(fnu, 0.0), fnu, 0);
    EXPECT_EQ(r.arg, cdouble(0.0, 0.0));
    EXPECT_EQ(r.zeta1, cdouble(0.0, 0.0));
    EXPECT_EQ(r.zeta2, cdouble(0.0, 0.0));
    // At z = fnu phi has the finite limit (2/fnu)^(1/3), about 0.171 for fnu = 400.
    EXPECT_NEAR(std::abs(r.phi - std::cbrt(2.0 / fnu)), 0.0, 4 * mc().tol);
  }
}

TEST(Cunhj, TinyArgumentGivesAnExponentFarBelowUnderflow) {
  // phi and arg are expected to be plain ones here, so the size rests entirely on zeta2 - zeta1 =
  // -2 |ln ufl|.
  const AiryResult r = airy(cdouble(1e-310, -1e-310), 100.0, 0);
  EXPECT_EQ(r.zeta1, cdouble(2.0 * std::abs(std::log(mc().ufl)) + 100.0, 0.0));
  EXPECT_EQ(r.zeta2, cdouble(100.0, 0.0));
  EXPECT_EQ(r.phi, cdouble(1.0, 0.0));
  EXPECT_EQ(r.arg, cdouble(1.0, 0.0));
}

// The parameters against their exact values; the "join" rows lie on both sides of
// |w2| = 0.25, where the power series in w2 hands over to the closed form.
TEST(Cunhj, MatchesExactParameters) {
  ErrorRecord phi_record{"Airy form, phi (relative)"};
  ErrorRecord arg_record{"Airy form, arg (relative, kappa of zeta)"};
  ErrorRecord zeta_record{"Airy form, zeta1 and zeta2 (relative, kappa of w)"};
  ErrorRecord asum_record{"Airy form, asum (absolute)"};
  ErrorRecord bsum_relative_record{"Airy form, bsum (relative)"};
  ErrorRecord bsum_record{"Airy form, bsum (absolute, weighted by max(1, sqrt|arg|))"};
  int join_rows = 0;
  for (const Row& row : read_rows("airy_form.txt", true)) {
    const double fnu = row.v[0];
    const cdouble z = complex_at(row, 1);
    const cdouble phi = complex_at(row, 3);
    const cdouble arg = complex_at(row, 5);
    const cdouble zeta1 = complex_at(row, 7);
    const cdouble zeta2 = complex_at(row, 9);
    const cdouble asum = complex_at(row, 11);
    const cdouble bsum = complex_at(row, 13);
    const double kappa_zeta = row.v[15];
    const cdouble zb = z / fnu;
    // This is the condition number of w = sqrt(1 - zb^2) with respect to zb. At zb = 0.9 it is
    // 0.81 / 0.19, about 4.3; towards the turning point zb = 1 it grows without bound.
    const double kappa_w = std::norm(zb) / std::abs(1.0 - zb * zb);
    if (row.tag == "join") ++join_rows;
    SCOPED_TRACE(testing::Message() << row.tag << " fnu " << fnu << " z " << z);

    const AiryResult r = airy(z, fnu, 0);
    phi_record.add(relative_error(r.phi, phi), 1.0);
    EXPECT_LT(relative_error(r.phi, phi), 8 * mc().tol);
    asum_record.add(std::abs(r.asum - asum), 1.0);
    EXPECT_LT(std::abs(r.asum - asum), 4 * mc().tol);
    // bsum enters beside asum weighted by |Ai'(arg)/Ai(arg)|, about max(1, sqrt|arg|); just
    // above |w2| = 0.25 the closed form loses a few digits of bsum to cancellation (its
    // relative error is printed), which that small weight makes harmless.
    bsum_relative_record.add(relative_error(r.bsum, bsum), 1.0);
    const double bsum_weighted = std::abs(r.bsum - bsum) * std::max(1.0, std::sqrt(std::abs(arg)));
    bsum_record.add(bsum_weighted, 1.0);
    EXPECT_LT(bsum_weighted, 4 * mc().tol);
    // At the turning point arg, zeta1 and zeta2 are zero, so a relative error has no meaning;
    // AtTheTurningPoint checks those zeros.
    if (arg != 0.0) {
      arg_record.add(relative_error(r.arg, arg), kappa_zeta);
      EXPECT_LT(kappa_scaled(relative_error(r.arg, arg), kappa_zeta), 8 * mc().tol);
      zeta_record.add(relative_error(r.zeta1, zeta1), kappa_w);
      zeta_record.add(relative_error(r.zeta2, zeta2), kappa_w);
      EXPECT_LT(kappa_scaled(relative_error(r.zeta1, zeta1), kappa_w), 8 * mc().tol);
      EXPECT_LT(kappa_scaled(relative_error(r.zeta2, zeta2), kappa_w), 8 * mc().tol);
    }

    const AiryResult lead = airy(z, fnu, 1);
    EXPECT_EQ(lead.phi, r.phi);
    EXPECT_EQ(lead.arg, r.arg);
    EXPECT_EQ(lead.zeta1, r.zeta1);
    EXPECT_EQ(lead.zeta2, r.zeta2);
  }
  // Guards the data file: without join rows the handover would go unchecked.
  EXPECT_GT(join_rows, 0);
}

// ---- over/underflow pre-test -------------------------------------------------------------

TEST(Cuoik, DecidesOverAndUnderflowLikeTheExactValues) {
  const cdouble untouched(7.0, 7.0);
  for (const Row& row : read_rows("overflow_test.txt", false)) {
    const cdouble z = complex_at(row, 0);
    const double fnu = row.v[2];
    const int kode = static_cast<int>(row.v[3]);
    const int ikflg = static_cast<int>(row.v[4]);
    const int n = static_cast<int>(row.v[5]);
    const int expected = static_cast<int>(row.v[6]);
    SCOPED_TRACE(testing::Message() << "z " << z << " fnu " << fnu << " kode " << kode << " ikflg " << ikflg << " n "
                                    << n);
    std::vector<cdouble> y(n, untouched);
    int nuf = 99;
    cb::cuoik(z, fnu, kode, ikflg, n, y.data(), nuf, mc().tol, mc().elim, mc().alim);
    EXPECT_EQ(nuf, expected);
    if (ikflg == 2) {
      EXPECT_TRUE(nuf == -1 || nuf == 0 || nuf == n);
    }
    const int zeroed = std::max(nuf, 0);
    for (int i = 0; i < n; ++i) EXPECT_EQ(y[i], i < n - zeroed ? untouched : cdouble(0.0)) << i;
  }
}

}  // namespace
