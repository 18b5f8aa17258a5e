// The distributions of the verdict's tests against mpmath at 40 digits
// (tools/gen_statistics_refs.py, tests/data/statistics/distributions.csv).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "statistics/distributions.hpp"

namespace quolin {
namespace {

struct Reference {
  std::string kind;
  real_t a = 0.0, b = 0.0, x = 0.0, value = 0.0;
};

std::vector<Reference> references() {
  std::ifstream file(QUOLIN_TEST_DATA_DIR "/statistics/distributions.csv");
  std::vector<Reference> rows;
  std::string line;
  std::getline(file, line);  // heading
  while (std::getline(file, line)) {
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
    if (cells.size() != 5) continue;
    // strtod: a reference below the smallest double reads as 0.
    const auto number = [](const std::string& text) { return std::strtod(text.c_str(), nullptr); };
    rows.push_back({cells[0], number(cells[1]), number(cells[2]), number(cells[3]), number(cells[4])});
  }
  return rows;
}

TEST(Statistics, DistributionsAndQuantilesMatchMpmath) {
  const std::vector<Reference> rows = references();
  ASSERT_GT(rows.size(), 100u);
  for (const Reference& r : rows) {
    SCOPED_TRACE(r.kind + " a " + std::to_string(r.a) + " b " + std::to_string(r.b) + " x " + std::to_string(r.x));
    real_t got = 0.0, tolerance = 0.0;
    if (r.kind == "gamma_p") {
      got = regularized_gamma_p(r.a, r.x);
      tolerance = 1e-13;
    } else if (r.kind == "beta") {
      got = regularized_beta(r.a, r.b, r.x);
      tolerance = 1e-13;
    } else if (r.kind == "chi2_q") {
      got = chi_square_quantile(r.x, r.a);
      tolerance = 1e-12;
    } else if (r.kind == "t_q") {
      got = student_t_two_sided_quantile(r.x, r.a);
      tolerance = 1e-12;
    } else {
      FAIL() << "unknown kind";
    }
    // Relative to the value; values below the smallest normal double underflow to 0.
    EXPECT_LE(std::abs(got - r.value), tolerance * std::abs(r.value) + 1e-300) << got << " against " << r.value;
  }
}

// The upper quantiles at small tails (tools/gen_chi_square_quantiles.py, mpmath), where the
// lower quantile of 1 - tail would lose digits.
TEST(ChiSquareQuantile, UpperTailsAgainstMpmath) {
  std::ifstream in(QUOLIN_TEST_DATA_DIR "/assignment/chi_square_quantiles.txt");
  ASSERT_TRUE(in);
  std::string line;
  int rows = 0;
  double worst = 0.0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    int k = 0;
    double p = 0, exact = 0;
    s >> k >> p >> exact;
    const double error = std::abs(chi_square_upper_quantile(p, k) / exact - 1.0);
    worst = std::max(worst, error);
    EXPECT_LT(error, 1e-12) << "k " << k << ", p " << p;
    ++rows;
  }
  std::printf("largest relative error: %.3g\n", worst);
  EXPECT_EQ(rows, 44);
}

}  // namespace
}  // namespace quolin
