#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <sstream>
#include <vector>

#include "error_minimization.hpp"
#include "shell_modes.hpp"
#include "ri_functions.hpp"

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

// ---- calc_ad --------------------------------------------------------------------------

// Two modes, one core dispersion term, no shell term: every entry is a small sum that
// can be checked by hand; the first row is weighted by b, the first column by -2 pi v.
TEST(CalcAd, BuildsTheSystemWithItsAsymmetricFirstRow) {
  const int_t k_c = 1;
  const int_t k_s = 0;
  const int_t k = k_c + k_s + 3;
  const Vector<real_t> v_exp = vector_of({1.0, 2.0});
  const Vector<real_t> p = vector_of({1.0, 2.0});
  const Vector<real_t> q = vector_of({3.0, 1.0});
  const Vector<real_t> b = vector_of({2.0, 1.0});
  Matrix<real_t> a(k, k, 99.0);  // stale values must all be replaced
  Vector<real_t> d(k, 99.0);

  calc_ad(a, d, k, p, q, b, v_exp, 2, k_s, k_c);

  const Matrix<real_t> expected_a = matrix_of({
      {-two_pi * 4.0, 4.0, 10.0, 7.0},
      {-two_pi * 5.0, 5.0, 17.0, 5.0},
      {-two_pi * 17.0, 17.0, 65.0, 11.0},
      {-two_pi * 5.0, 5.0, 11.0, 10.0},
  });
  const Vector<real_t> expected_d = vector_of({-5.0, -4.0, -10.0, -7.0});
  for (int_t row = 1; row <= k; ++row) {
    EXPECT_EQ(d(row), expected_d(row)) << "d(" << row << ")";
    for (int_t col = 1; col <= k; ++col) {
      EXPECT_EQ(a(row, col), expected_a(row, col)) << "a(" << row << ", " << col << ")";
    }
  }
}

// ---- lu_decomposition -----------------------------------------------------------------

TEST(LuDecomposition, SolvesWithoutRowExchangesAndLeavesTheRightHandSide) {
  Matrix<real_t> a = matrix_of({{2.0, 1.0, 1.0}, {4.0, 3.0, 3.0}, {8.0, 7.0, 9.0}});
  const Vector<real_t> d = vector_of({7.0, 19.0, 49.0});
  real_t x[3] = {};

  lu_decomposition(a, d, x, 3);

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

TEST(LuDecomposition, SingleUnknownIsTheQuotient) {
  Matrix<real_t> a = matrix_of({{4.0}});
  const Vector<real_t> d = vector_of({3.0});
  real_t x = 0.0;
  lu_decomposition(a, d, &x, 1);
  EXPECT_EQ(x, 0.75);
}

TEST(LuDecomposition, ZeroFirstPivotGivesANonFiniteSolution) {
  Matrix<real_t> a = matrix_of({{0.0, 1.0}, {1.0, 1.0}});
  const Vector<real_t> d = vector_of({1.0, 2.0});
  real_t x[2] = {};
  lu_decomposition(a, d, x, 2);
  EXPECT_FALSE(std::isfinite(x[0]));
}

// ---- find_pars with a fake resonance solver ---------------------------------------------

// One call of the resonance solver as the fit made it.
struct SolverCall {
  int_t n;
  real_t f0, m1, m2, m3;
};

// A frame of `cmodes` modes numbered 21, 22, ... with the fit's output arrays, filled
// with stale values beforehand so that the test sees what the fit overwrites.
struct Frame {
  Frame(int_t k_c_, int_t k_s_, Vector<real_t> v_exp_, std::vector<real_t> ratios)
      : k_c(k_c_), k_s(k_s_), k(k_c_ + k_s_ + 3), cmodes(static_cast<int_t>(v_exp_.size())),
        r_steps(static_cast<int_t>(ratios.size())), v_exp(std::move(v_exp_)), modeset(cmodes, 3),
        r(r_steps), s(r_steps, -1.0), rpar(r_steps, k, -1.0), v_calc(r_steps, cmodes, -1.0),
        y(r_steps, cmodes, -1.0) {
    for (int_t w = 1; w <= cmodes; ++w) {
      modeset(w, 1) = 20 + w;
      modeset(w, 2) = 1;
      modeset(w, 3) = w % 2;
    }
    for (int_t i = 1; i <= r_steps; ++i) r(i) = ratios[static_cast<std::size_t>(i - 1)];
  }

  // Runs the fit; returns the console text. Every solver call is recorded in `calls`, in
  // the order the threads made them.
  template <class Model>
  std::string fit(Model model) {
    std::ostringstream console;
    const ResonanceSolver solver = [&](complex_t& v1, complex_t& p1, complex_t& q1, int_t n, int_t,
                                       int_t, real_t f0, real_t m1, real_t m2, real_t m3) {
      {
        const std::lock_guard<std::mutex> lock(calls_mutex);
        calls.push_back({n, f0, m1, m2, m3});
      }
      model(v1, p1, q1, n - 20, m1, m2);
    };
    find_pars(rpar, k, v_exp, v_calc, cmodes, r, s, r_steps, guess_s, guess_c, k_s, k_c, modeset, y,
              console, solver);
    return console.str();
  }

  int passes() const { return static_cast<int>(calls.size()) / (cmodes * r_steps); }

  // The call for mode w in pass `pass` (from 1) of a grid of one ratio: the passes follow
  // one another, the modes of one pass come in any order.
  const SolverCall& call_of(int pass, int_t w) const {
    const auto first = calls.begin() + static_cast<std::ptrdiff_t>(pass - 1) * cmodes;
    return *std::find_if(first, first + cmodes, [&](const SolverCall& call) { return call.n == 20 + w; });
  }

  int_t k_c, k_s, k, cmodes, r_steps;
  real_t guess_c = 1.4;
  real_t guess_s = 1.3;
  Vector<real_t> v_exp;
  Matrix<int_t> modeset;
  Vector<real_t> r, s;
  Matrix<real_t> rpar, v_calc, y;
  std::vector<SolverCall> calls;
  std::mutex calls_mutex;
};

// Resonances linear in the two indices, Re z = alpha + beta m_c + gamma m_s, with
// alpha chosen so that the parameters `truth` reproduce the observed wavenumbers.
// The solver reports kappa times the true derivatives: with kappa = 2 every update
// goes half the way to the truth, with kappa = -1 twice as far away from it.
struct LinearModel {
  LinearModel(const Frame& frame, std::vector<real_t> truth, real_t kappa_)
      : alpha(frame.cmodes), beta(frame.cmodes), gamma(frame.cmodes), kappa(kappa_) {
    const real_t radius = truth[0];
    const real_t* core = &truth[1];
    const real_t* shell = &truth[static_cast<std::size_t>(frame.k_c) + 2];
    for (int_t w = 1; w <= frame.cmodes; ++w) {
      beta(w) = 30.0 + 3.0 * w;
      gamma(w) = 20.0 - 0.5 * w * w;
      const real_t v = frame.v_exp(w);
      alpha(w) = two_pi * radius * v - beta(w) * cauchy_ri(frame.k_c, core, v) -
                 gamma(w) * cauchy_ri(frame.k_s, shell, v);
    }
  }

  void operator()(complex_t& z, complex_t& p, complex_t& q, int_t w, real_t m_c, real_t m_s) const {
    z = {alpha(w) + beta(w) * m_c + gamma(w) * m_s, -0.01 * w};
    p = {kappa * beta(w), 7.0};
    q = {kappa * gamma(w), -7.0};
  }

  Vector<real_t> alpha, beta, gamma;
  real_t kappa;
};

const std::vector<real_t> fitted_ratios = {0.5, 0.7};

TEST(FindPars, NonFiniteFirstPassKeepsTheStartValues) {
  Frame frame(0, 0, vector_of({1.5, 1.6, 1.7}), {0.5});
  frame.fit([](complex_t& z, complex_t& p, complex_t& q, int_t w, real_t, real_t) {
    z = {std::nan(""), 1.0 * w};
    p = q = 1.0;
  });

  EXPECT_EQ(frame.passes(), 1);
  EXPECT_EQ(frame.s(1), largest_real);
  EXPECT_EQ(frame.rpar(1, 1), 1.0);
  EXPECT_EQ(frame.rpar(1, 2), frame.guess_c);
  EXPECT_EQ(frame.rpar(1, 3), frame.guess_s);
  for (int_t w = 1; w <= 3; ++w) {
    EXPECT_TRUE(std::isnan(frame.v_calc(1, w)));
    EXPECT_EQ(frame.y(1, w), 1.0 * w);
  }
}

TEST(FindPars, SevenImprovingUpdatesMakeEightPassesForEveryRatio) {
  Frame frame(0, 0, vector_of({1.5, 1.6, 1.7, 1.8}), fitted_ratios);
  const LinearModel model(frame, {1.02, 1.6, 1.45}, 2.0);
  frame.fit(model);

  EXPECT_EQ(frame.passes(), 8);
  // Seven halvings of the distance from the start to the truth.
  const real_t remaining = 1.0 / 128.0;
  for (int_t i = 1; i <= 2; ++i) {
    EXPECT_NEAR(frame.rpar(i, 1), 1.02, 1e-8);
    EXPECT_NEAR(frame.rpar(i, 2), 1.6 - (1.6 - frame.guess_c) * remaining, 1e-8);
    EXPECT_NEAR(frame.rpar(i, 3), 1.45 - (1.45 - frame.guess_s) * remaining, 1e-8);
    real_t error = 0.0;
    for (int_t w = 1; w <= frame.cmodes; ++w) {
      error += (frame.v_exp(w) - frame.v_calc(i, w)) * (frame.v_exp(w) - frame.v_calc(i, w));
      EXPECT_EQ(frame.y(i, w), -0.01 * w);
    }
    EXPECT_EQ(frame.s(i), error);
  }
  // The ratios do not influence each other.
  for (int_t c = 1; c <= frame.k; ++c) EXPECT_EQ(frame.rpar(1, c), frame.rpar(2, c));
  // Every call is for one of the two ratios, half of them for each.
  for (const SolverCall& call : frame.calls) EXPECT_EQ(call.m3, 1.0);
  const auto first_ratio_calls = std::count_if(frame.calls.begin(), frame.calls.end(),
                                               [](const SolverCall& call) { return call.f0 == 0.5; });
  const auto second_ratio_calls = std::count_if(frame.calls.begin(), frame.calls.end(),
                                                [](const SolverCall& call) { return call.f0 == 0.7; });
  EXPECT_EQ(first_ratio_calls, second_ratio_calls);
  EXPECT_EQ(first_ratio_calls + second_ratio_calls, static_cast<std::ptrdiff_t>(frame.calls.size()));
}

TEST(FindPars, FirstUpdateNotImprovingKeepsTheStartValues) {
  Frame frame(0, 0, vector_of({1.5, 1.6, 1.7, 1.8}), {0.5});
  const LinearModel model(frame, {1.0, 1.5, 1.33}, -1.0);
  frame.fit(model);

  EXPECT_EQ(frame.passes(), 2);
  EXPECT_EQ(frame.rpar(1, 1), 1.0);
  EXPECT_EQ(frame.rpar(1, 2), frame.guess_c);
  EXPECT_EQ(frame.rpar(1, 3), frame.guess_s);
  real_t error = 0.0;
  for (int_t w = 1; w <= frame.cmodes; ++w) {
    const real_t start = (model.alpha(w) + model.beta(w) * frame.guess_c + model.gamma(w) * frame.guess_s) / two_pi;
    EXPECT_EQ(frame.v_calc(1, w), start);
    error += (frame.v_exp(w) - start) * (frame.v_exp(w) - start);
  }
  EXPECT_EQ(frame.s(1), error);
}

// Resonances at Re z = 0 give calculated wavenumbers of zero whatever the radius, so an
// update with a finite non-zero radius has exactly the error of the start values.
TEST(FindPars, AnUpdateWithEqualErrorEndsThePassesAndIsNotKept) {
  Frame frame(0, 0, vector_of({1.5, 1.6, 1.7, 1.8}), {0.5});
  const auto model = [](complex_t& z, complex_t& p, complex_t& q, int_t w, real_t, real_t) {
    z = {0.0, 0.0};
    p = 1.0 + w;
    q = 10.0 - w * w;
  };
  frame.fit(model);

  // The update the fit computes from the start values: a finite, non-zero radius.
  Matrix<real_t> a(3, 3);
  Vector<real_t> d(3);
  const Vector<real_t> p = vector_of({2.0, 3.0, 4.0, 5.0});
  const Vector<real_t> q = vector_of({9.0, 6.0, 1.0, -6.0});
  Vector<real_t> b(4);
  for (int_t w = 1; w <= 4; ++w) b(w) = 0.0 - p(w) * frame.guess_c - q(w) * frame.guess_s;
  calc_ad(a, d, 3, p, q, b, frame.v_exp, 4, 0, 0);
  real_t update[3];
  lu_decomposition(a, d, update, 3);
  ASSERT_TRUE(std::isfinite(update[0]) && update[0] != 0.0);

  EXPECT_EQ(frame.passes(), 2);
  EXPECT_EQ(frame.rpar(1, 1), 1.0);
  EXPECT_EQ(frame.s(1), 1.5 * 1.5 + 1.6 * 1.6 + 1.7 * 1.7 + 1.8 * 1.8);
}

// The first update puts the core index below 1.25 at the third mode only: the core model
// goes back to its start, and the modes before are evaluated again with it.
TEST(FindPars, CoreIndexOutOfRangeResetsTheCoreModelForThePass) {
  Frame frame(2, 1, vector_of({1.0, 1.1, 1.5, 1.05, 1.15, 1.2, 0.95, 1.25}), {0.5});
  frame.guess_c = 1.5;
  const LinearModel model(frame, {2.0, 1.5, 0.0, -0.1, 1.4, 0.05}, 2.0);
  frame.fit(model);

  ASSERT_GE(frame.passes(), 2);
  for (int_t w = 1; w <= frame.cmodes; ++w) {
    const SolverCall& call = frame.call_of(2, w);
    EXPECT_EQ(call.m1, frame.guess_c) << "mode " << w;
    // The shell model is not touched: half way between its start and the truth.
    const real_t v = frame.v_exp(w);
    EXPECT_NEAR(call.m2, 1.35 + 0.025 * v * v, 1e-9) << "mode " << w;
  }
}

// A system built so that the first update gives a core index of exactly 1.25 and a shell
// index of exactly 10.0: both are inside the accepted range, so no model is reset.
TEST(FindPars, IndicesOnTheBoundsAreAccepted) {
  Frame frame(0, 0, vector_of({1.0, 1.0, 2.0, 2.0}), {0.5});
  frame.guess_c = 1.5;
  frame.guess_s = 2.0;
  const Vector<real_t> p = vector_of({2.0, -2.0, 1.0, -1.0});
  const Vector<real_t> q = vector_of({2.0, 2.0, -1.0, -1.0});
  const Vector<real_t> b = vector_of({-21.5, -16.5, 10.75, 13.25});
  frame.fit([&](complex_t& z, complex_t& p1, complex_t& q1, int_t w, real_t, real_t) {
    z = b(w) + p(w) * 1.5 + q(w) * 2.0;
    p1 = p(w);
    q1 = q(w);
  });

  ASSERT_GE(frame.passes(), 2);
  for (int_t w = 1; w <= frame.cmodes; ++w) {
    const SolverCall& call = frame.call_of(2, w);
    EXPECT_EQ(call.m1, 1.25);
    EXPECT_EQ(call.m2, 10.0);
  }
}

// One message per ratio, in grid order, each ending in a carriage return and no line end.
TEST(FindPars, PrintsOneProgressMessagePerRatio) {
  const auto model = [](complex_t& z, complex_t& p, complex_t& q, int_t, real_t, real_t) {
    z = {std::nan(""), 0.0};
    p = q = 1.0;
  };
  Frame grid(0, 0, vector_of({1.5, 1.6, 1.7}), {0.5, 0.65, 0.8, 0.95});
  EXPECT_EQ(grid.fit(model),
            "Fitting ratio 0.500000 of 0.950000,   0.0 percent complete\r"
            "Fitting ratio 0.650000 of 0.950000,  33.3 percent complete\r"
            "Fitting ratio 0.800000 of 0.950000,  66.7 percent complete\r"
            "Fitting ratio 0.950000 of 0.950000, 100.0 percent complete\r");
  // A single ratio is the whole grid.
  Frame single(0, 0, vector_of({1.5, 1.6, 1.7}), {0.6});
  EXPECT_EQ(single.fit(model), "Fitting ratio 0.600000 of 0.600000, 100.0 percent complete\r");
}

// ---- find_pars with the core-shell resonance solver -------------------------------------

// Modes of a particle of outer radius 4 with a thin shell (ratio 0.9), core index 1.5 and
// shell index 1.35, calculated by the solver itself: the fit from the start values 1.45
// and 1.3 finds the particle again.
TEST(FindPars, FindsTheParticleBehindResonancesOfTheSolver) {
  const real_t radius = 4.0;
  const real_t f0 = 0.9;
  Frame frame(0, 0, Vector<real_t>(6), {f0});
  frame.guess_c = 1.45;
  frame.guess_s = 1.3;
  for (int_t w = 1; w <= frame.cmodes; ++w) {
    frame.modeset(w, 1) = 38 + w;
    frame.modeset(w, 2) = (w + 1) / 2;
    complex_t z;
    complex_t p;
    complex_t q;
    shres(z, p, q, frame.modeset(w, 1), frame.modeset(w, 2), frame.modeset(w, 3), f0, 1.5, 1.35, 1.0);
    frame.v_exp(w) = z.real() / (two_pi * radius);
  }
  std::ostringstream console;
  find_pars(frame.rpar, frame.k, frame.v_exp, frame.v_calc, frame.cmodes, frame.r, frame.s, 1,
            frame.guess_s, frame.guess_c, 0, 0, frame.modeset, frame.y, console);

  EXPECT_NEAR(frame.rpar(1, 1), radius, 1e-9);
  EXPECT_NEAR(frame.rpar(1, 2), 1.5, 1e-9);
  EXPECT_NEAR(frame.rpar(1, 3), 1.35, 1e-9);
  EXPECT_LT(frame.s(1), 1e-20);
}

}  // namespace
}  // namespace quolin
