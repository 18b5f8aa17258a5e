// The update step's linear system and its Doolittle solve.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "array_literals.hpp"
#include "fit/normal_equations.hpp"
#include "model/dispersion.hpp"
#include "model/parameter_row.hpp"

namespace quolin {
namespace {

using test::matrix_of;
using test::vector_of;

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

// At ratio 1 the shell does not reach any mode (its index derivatives are exactly 0): the
// shell coefficient's row and column are empty, and the update keeps its current value
// rather than dividing by a zero pivot.
TEST(NormalEquations, AnUnknownNoModeDependsOnKeepsItsValue) {
  ParameterRow parameters(1, 0);
  parameters.outer_radius() = 4.5;
  parameters.core()[0] = 1.46;
  parameters.core()[1] = 0.003;
  parameters.shell()[0] = 1.9;
  const auto k = static_cast<std::int64_t>(parameters.size());
  const std::vector<LinearizedMode> modes = {
      {.wavenumber = 1.6, .d_core = -30.0, .d_shell = 0.0, .offset = 90.0},
      {.wavenumber = 1.7, .d_core = -31.0, .d_shell = 0.0, .offset = 95.0},
      {.wavenumber = 1.8, .d_core = -32.0, .d_shell = 0.0, .offset = 100.0},
  };
  Matrix<real_t> a(k, k);
  Vector<real_t> d(k);
  build_normal_equations(modes, parameters, cauchy_model(), a, d);
  std::vector<real_t> solution(static_cast<std::size_t>(k));
  solve_doolittle(a, d, solution);
  for (real_t v : solution) EXPECT_TRUE(std::isfinite(v));
  EXPECT_EQ(solution.back(), 1.9);  // the shell constant, last in the row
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
