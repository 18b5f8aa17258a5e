// The update step's linear system and its Doolittle solve.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "fit/normal_equations.hpp"
#include "model/dispersion.hpp"
#include "model/parameter_row.hpp"

namespace quolin {
namespace {

Vector<real_t> vector_of(std::initializer_list<real_t> values) {
  Vector<real_t> v(static_cast<std::int64_t>(values.size()));
  std::int64_t i = 1;
  for (real_t value : values) v(i++) = value;
  return v;
}

Matrix<real_t> matrix_of(std::initializer_list<std::initializer_list<real_t>> rows) {
  Matrix<real_t> m(static_cast<std::int64_t>(rows.size()), static_cast<std::int64_t>(rows.begin()->size()));
  std::int64_t i = 1;
  for (const auto& row : rows) {
    std::int64_t j = 1;
    for (real_t value : row) m(i, j++) = value;
    ++i;
  }
  return m;
}

// ---- build_normal_equations -------------------------------------------------------------

// Two modes, one core dispersion term, no shell term: every entry is a small sum that
// can be checked by hand; the first row is weighted by the offsets, the first column by
// -2 pi v.
TEST(NormalEquations, BuildsTheSystemWithItsAsymmetricFirstRow) {
  const ParameterRow layout(1, 0);
  const auto k = static_cast<std::int64_t>(layout.size());
  const std::vector<LinearizedMode> modes = {
      {.wavenumber = 1.0, .d_core = 1.0, .d_shell = 3.0, .offset = 2.0},
      {.wavenumber = 2.0, .d_core = 2.0, .d_shell = 1.0, .offset = 1.0},
  };
  Matrix<real_t> a(k, k, 99.0);  // stale values must all be replaced
  Vector<real_t> d(k, 99.0);

  build_normal_equations(modes, layout, cauchy_model(), a, d);

  const Matrix<real_t> expected_a = matrix_of({
      {-two_pi * 4.0, 4.0, 10.0, 7.0},
      {-two_pi * 5.0, 5.0, 17.0, 5.0},
      {-two_pi * 17.0, 17.0, 65.0, 11.0},
      {-two_pi * 5.0, 5.0, 11.0, 10.0},
  });
  const Vector<real_t> expected_d = vector_of({-5.0, -4.0, -10.0, -7.0});
  for (std::int64_t row = 1; row <= k; ++row) {
    EXPECT_EQ(d(row), expected_d(row)) << "d(" << row << ")";
    for (std::int64_t col = 1; col <= k; ++col) {
      EXPECT_EQ(a(row, col), expected_a(row, col)) << "a(" << row << ", " << col << ")";
    }
  }
}

// ---- solve_doolittle --------------------------------------------------------------------

TEST(SolveDoolittle, SolvesWithoutRowExchangesAndLeavesTheRightHandSide) {
  Matrix<real_t> a = matrix_of({{2.0, 1.0, 1.0}, {4.0, 3.0, 3.0}, {8.0, 7.0, 9.0}});
  const Vector<real_t> d = vector_of({7.0, 19.0, 49.0});
  real_t x[3] = {};

  solve_doolittle(a, d, x);

  EXPECT_EQ(x[0], 1.0);
  EXPECT_EQ(x[1], 2.0);
  EXPECT_EQ(x[2], 3.0);
  EXPECT_EQ(d(1), 7.0);
  EXPECT_EQ(d(2), 19.0);
  EXPECT_EQ(d(3), 49.0);
  // The upper factor stays in a; the column being eliminated keeps its entries.
  const Matrix<real_t> upper = matrix_of({{2.0, 1.0, 1.0}, {0.0, 1.0, 1.0}, {0.0, 0.0, 2.0}});
  for (int_t i = 1; i <= 3; ++i) {
    for (int_t j = i; j <= 3; ++j) EXPECT_EQ(a(i, j), upper(i, j)) << "a(" << i << ", " << j << ")";
  }
  EXPECT_EQ(a(2, 1), 4.0);
  EXPECT_EQ(a(3, 1), 8.0);
}

TEST(SolveDoolittle, SingleUnknownIsTheQuotient) {
  Matrix<real_t> a = matrix_of({{4.0}});
  const Vector<real_t> d = vector_of({3.0});
  real_t x[1] = {};
  solve_doolittle(a, d, x);
  EXPECT_EQ(x[0], 0.75);
}

TEST(SolveDoolittle, ZeroFirstPivotGivesANonFiniteSolution) {
  Matrix<real_t> a = matrix_of({{0.0, 1.0}, {1.0, 1.0}});
  const Vector<real_t> d = vector_of({1.0, 2.0});
  real_t x[2] = {};
  solve_doolittle(a, d, x);
  EXPECT_FALSE(std::isfinite(x[0]));
}

}  // namespace
}  // namespace quolin
