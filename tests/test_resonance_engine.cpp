// The resonance engine against resonances computed independently with mpmath from the
// Mie boundary conditions (tests/data/engine/homogeneous.txt and coated.txt, written by
// tools/gen_engine_refs.py): the right mode in every case, Re x to 1e-13, Im x to 1e-8
// relative, index derivatives to 1e-8 of the gradient's norm; cold and warm solves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "resonance/engine.hpp"
#include "resonance/verified_range.hpp"
#include "reference_table.hpp"

namespace {

using quolin::complex_t;
using quolin::Mode;
using quolin::Polarization;
using quolin::Resonance;
using quolin::SolveStatus;
using quolin::SphereOptics;
using quolin::TrackedRoot;
namespace engine = quolin::engine;

std::vector<std::vector<double>> read_table(const std::string& name) {
  return quolin::test::read_reference_table("engine/" + name);
}

// A reference case in the engine's terms.
struct Case {
  Mode mode;
  SphereOptics optics;
  complex_t x, d_core, d_shell;
};

std::vector<Case> homogeneous_cases() {
  std::vector<Case> cases;
  for (const auto& r : read_table("homogeneous.txt")) {
    Case c;
    c.mode = {static_cast<int>(r[0]), static_cast<int>(r[1]), r[2] == 0.0 ? Polarization::te : Polarization::tm};
    c.optics = {1.0, r[3], r[3], 1.0};
    c.x = {r[4], r[5]};
    c.d_core = {r[6], r[7]};
    c.d_shell = 0.0;
    cases.push_back(c);
  }
  return cases;
}

std::vector<Case> coated_cases(const std::string& table = "coated.txt") {
  std::vector<Case> cases;
  for (const auto& r : read_table(table)) {
    Case c;
    c.mode = {static_cast<int>(r[0]), static_cast<int>(r[1]), r[2] == 0.0 ? Polarization::te : Polarization::tm};
    c.optics = {r[3], r[4], r[5], 1.0};
    c.x = {r[6], r[7]};
    c.d_core = {r[8], r[9]};
    c.d_shell = {r[10], r[11]};
    cases.push_back(c);
  }
  return cases;
}

struct Errors {
  std::vector<double> re, im, grad;
  void print(const char* what) {
    auto stats = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return std::make_pair(v.empty() ? 0.0 : v[v.size() / 2], v.empty() ? 0.0 : v.back());
    };
    const auto a = stats(re), b = stats(im), c = stats(grad);
    std::printf(
        "%s (%zu cases): Re x median %.1e worst %.1e | Im x median %.1e worst %.1e | "
        "derivatives median %.1e worst %.1e\n",
        what, re.size(), a.first, a.second, b.first, b.second, c.first, c.second);
  }
};

std::string describe(const Case& c) {
  std::ostringstream s;
  s << "n=" << c.mode.number << " l=" << c.mode.order << (c.mode.polarization == Polarization::te ? " TE" : " TM")
    << " ratio=" << c.optics.ratio << " mc=" << c.optics.core_index << " ms=" << c.optics.shell_index;
  return s.str();
}

// Checks one solved resonance against its reference.
void check(const Case& c, const Resonance& r, Errors& errors, const char* how) {
  ASSERT_EQ(r.status, SolveStatus::converged) << how << " " << describe(c);
  const double re = std::abs(r.size_parameter.real() - c.x.real()) / c.x.real();
  EXPECT_LE(re, 1e-13) << how << " Re x " << describe(c) << " got " << r.size_parameter << " want " << c.x;
  EXPECT_LE(r.size_parameter.imag(), 0.0) << how << " " << describe(c);
  // An imaginary part below the smallest normal double cannot be held to 1e-8.
  double im = 0.0;
  if (std::abs(c.x.imag()) > 1e-290) {
    im = std::abs(r.size_parameter.imag() - c.x.imag()) / std::abs(c.x.imag());
    EXPECT_LE(im, 1e-8) << how << " Im x " << describe(c) << " got " << r.size_parameter.imag() << " want "
                        << c.x.imag();
  } else {
    EXPECT_LE(std::abs(r.size_parameter.imag()), 1e-280) << how << " " << describe(c);
  }
  const double norm = std::hypot(std::abs(c.d_core), std::abs(c.d_shell));
  const double grad = std::max(std::abs(r.d_core_index - c.d_core), std::abs(r.d_shell_index - c.d_shell)) / norm;
  EXPECT_LE(grad, 1e-8) << how << " derivatives " << describe(c) << " got " << r.d_core_index << " " << r.d_shell_index
                        << " want " << c.d_core << " " << c.d_shell;
  errors.re.push_back(re);
  errors.im.push_back(im);
  errors.grad.push_back(grad);
}

TEST(ResonanceEngine, HomogeneousColdMatchesMpmath) {
  Errors errors;
  for (const Case& c : homogeneous_cases()) {
    check(c, engine::homogeneous_resonance(c.mode, c.optics, nullptr), errors, "cold");
    // The same through the dispatcher at ratio 1 (shell index ignored, its derivative 0).
    SphereOptics other_shell = c.optics;
    other_shell.shell_index += 0.1;
    const Resonance d = engine::resonance(c.mode, other_shell, nullptr);
    EXPECT_EQ(d.size_parameter, engine::homogeneous_resonance(c.mode, c.optics, nullptr).size_parameter);
    EXPECT_EQ(d.d_shell_index, complex_t(0.0));
  }
  errors.print("homogeneous, cold");
}

// Warm: from the root at indices moved by 1e-4 (and by 0.03, a fit's first passes).
TEST(ResonanceEngine, HomogeneousWarmMatchesMpmath) {
  Errors errors;
  for (const Case& c : homogeneous_cases()) {
    for (double shift : {1e-4, -0.03}) {
      SphereOptics near = c.optics;
      near.core_index += shift;
      near.shell_index = near.core_index;
      const TrackedRoot previous{near, engine::homogeneous_resonance(c.mode, near, nullptr)};
      check(c, engine::homogeneous_resonance(c.mode, c.optics, &previous), errors, "warm");
    }
  }
  errors.print("homogeneous, warm");
}

TEST(ResonanceEngine, CoatedColdAndWarmMatchMpmath) {
  Errors cold, warm;
  for (const Case& c : coated_cases()) {
    check(c, engine::resonance(c.mode, c.optics, nullptr), cold, "cold");
    SphereOptics near = c.optics;
    near.core_index += 1e-4;
    near.shell_index -= 1e-4;
    const TrackedRoot previous{near, engine::resonance(c.mode, near, nullptr)};
    check(c, engine::resonance(c.mode, c.optics, &previous), warm, "warm");
  }
  cold.print("coated, cold");
  warm.print("coated, warm");
}

// Whether the zero count at a coated root x gives the mode's order, read below the root or,
// for a root at the count's step from the order below, above it.
testing::AssertionResult has_count_of_order(const Mode& mode, const SphereOptics& o, complex_t x) {
  const auto below = engine::coated_mode_order(mode, o.ratio, o.core_index, o.shell_index, x);
  const auto above = engine::coated_order_above(mode, o.ratio, o.core_index, o.shell_index, x);
  if (below == mode.order || (below == mode.order - 1 && above == mode.order)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "count below gives order " << below << ", above " << above;
}

// A coated case whose reference root has the zero count of its order, solved cold and
// warm from the same mode's root at optics moved by 1e-4 and by 0.02 in contrast (the core
// index by core_direction times the move, the shell index against it).
void check_order_case(const Case& c, double core_direction, Errors& cold, Errors& warm) {
  EXPECT_TRUE(has_count_of_order(c.mode, c.optics, c.x)) << describe(c);
  check(c, engine::resonance(c.mode, c.optics, nullptr), cold, "cold");
  for (double shift : {1e-4, 0.02}) {
    SphereOptics near = c.optics;
    near.core_index += core_direction * shift;
    near.shell_index -= core_direction * shift;
    const TrackedRoot previous{near, engine::resonance(c.mode, near, nullptr)};
    check(c, engine::resonance(c.mode, c.optics, &previous), warm, "warm");
  }
}

// Every case of a table of orders, cold and warm, with the worst errors of each printed.
void check_order_cases(const std::vector<Case>& cases, double core_direction, const std::string& what) {
  Errors cold, warm;
  for (const Case& c : cases) check_order_case(c, core_direction, cold, warm);
  cold.print((what + ", cold").c_str());
  warm.print((what + ", warm").c_str());
}

// Core 2.0 in a shell of 1.5 at ratio 0.8, n = 80: on the way from the sphere of core
// material a mode of the shell passes the sharp l = 1 mode of the core, and the branch a
// continuation follows there ends on the root of order 2 (both orders came back as one
// root). The references hold l = 1 to 3 of both polarizations by the zero count of the
// radial function; every order must be found cold and warm, and the zero count of each
// reference root must be its order. With them the sharp l = 1 modes of a core 1.6 in a
// shell 1.3 at ratio 0.9, n = 150, which the walk from the core-material sphere does not
// reach (the bracketed solve finds them); and sharp modes of thick shells (n = 1000 and
// 1500, l = 5 and 10) whose bracket by the phase holds poles of the condition beside the
// root, where Newton from the bracket's starts settled on a pole or left the bracket, or
// where a pole shares the cell of the root on the grid the bracket is scanned on (their
// sign changes cancel); at n = 1000, l = 10, TM, ratio 0.9, core 1.4, shell 1.9 and at
// n = 600, l = 3, TM, ratio 0.95, core 2.2, shell 2.0, beside another root or pole, Newton's
// last step had also left Im x 2.7e-8 and 6.5e-9 off. Last, two roots of one zero count
// (n = 300 and 1000, ratio 0.8, core 1.5, shell 1.2): a mode of the shell and above it a
// sharp mode of the core whose count steps up at its own root; the order's root is the
// lower, where cold solves had returned the other (a warm solve from 0.02 away at n = 1000
// reaches the other too unless its branch is checked after so long a move). And the upper
// of two such roots as the next order's, which has no root of its own (n = 300, l = 2, TE
// and n = 1000, l = 10, TM, the same optics), where the solve had failed; and a pair of
// that kind 0.14 apart in one cell of the bracket's grid (n = 1181, l = 8 and 9, TM), where
// l = 8 had returned the step root and l = 9 had failed. And a step root that is not sharp
// (n = 100, l = 10, TE, ratio 0.7, core 1.7, shell 1.2: linewidth 0.0027, the count
// stepping up 3.7 linewidths below it, l = 9 the broad 108.29 - 0.71i), which had failed.
TEST(ResonanceEngine, CoatedOrdersPastAnAvoidedCrossing) {
  const std::vector<Case> cases = coated_cases("coated_orders.txt");
  ASSERT_EQ(cases.size(), 23u);
  check_order_cases(cases, -1.0, "coated orders");
}

// Broad TM modes of n = 21 to 66 above the outer radius's barrier (linewidths about a third
// of the order spacing), from a random scan of the coated range: the root of the order lies
// below the axis between the neighbouring orders' roots, where Newton from real starts did
// not reach it and the solve failed. The references are, of the roots mpmath finds from a
// grid of complex starts about the order's count interval, the one of the order nearest the
// real axis (coated_broad.txt); each must be found cold and warm.
TEST(ResonanceEngine, CoatedBroadModesBelowTheAxis) {
  const std::vector<Case> cases = coated_cases("coated_broad.txt");
  ASSERT_EQ(cases.size(), 3u);
  check_order_cases(cases, -1.0, "broad coated modes");
}

// Roots at their zero count's step, from scans of the verified range (coated_identity.txt,
// orders by the count at each root's own Re x). Narrow roots (Q 1600 to 5700, n = 34 to 67,
// core 0.3 to 0.5 above the shell) whose count, read 1 % of an order spacing below, gives
// the order below, within their linewidth of the step: each had failed. And a broad root
// (n = 47, l = 9, TM, ratio 0.918869, core 1.220406, shell 1.622755; Q 40) whose count steps
// from 8 to 9 0.014 below Re x: read at 1 % of the spacing of the order asked for, it had
// come back for l = 8 and l = 9 alike. Each must be found cold and warm, and neither
// neighbouring order may return the same root.
TEST(ResonanceEngine, CoatedRootsAtTheirCountsStep) {
  const std::vector<Case> cases = coated_cases("coated_identity.txt");
  ASSERT_EQ(cases.size(), 8u);
  check_order_cases(cases, -1.0, "coated roots at their count's step");
  for (const Case& c : cases) {
    const Resonance own = engine::resonance(c.mode, c.optics, nullptr);
    for (int l : {c.mode.order - 1, c.mode.order + 1}) {
      const Resonance other = engine::resonance({c.mode.number, l, c.mode.polarization}, c.optics, nullptr);
      if (other.status == SolveStatus::converged) {
        EXPECT_GT(std::abs(other.size_parameter - own.size_parameter), 1e-9 * std::abs(own.size_parameter))
            << "l=" << l << " " << describe(c);
      }
    }
  }
}

// Where a sharp mode of the core lies among the shell's (contrast 0.3 to 0.5), every order
// of a mode number is either its own root, above the lower orders' and of its own zero
// count (or at the step of that count from the order below), or a failure status: two
// orders never share a root (at n = 600, core 2.2, shell 1.7, ratio 0.8, TE, l = 2 and
// l = 3 once did). At n = 300, TE, core 1.5, shell 1.2, ratio 0.8 the four orders are a
// mode of the shell and above it a sharp mode of the core whose count steps up at its own
// root, twice: l = 2 and l = 4 are those modes of the core (they had failed).
TEST(ResonanceEngine, CoatedOrdersNeverShareARoot) {
  struct Row {
    int n;
    Polarization polarization;
    SphereOptics optics;
  };
  const Row rows[] = {{600, Polarization::te, {0.8, 2.2, 1.7, 1.0}},     {600, Polarization::tm, {0.8, 1.6, 1.3, 1.0}},
                      {1200, Polarization::tm, {0.95, 1.33, 1.23, 1.0}}, {150, Polarization::te, {0.9, 2.5, 2.0, 1.0}},
                      {300, Polarization::tm, {0.8, 2.0, 1.5, 1.0}},     {300, Polarization::te, {0.8, 1.5, 1.2, 1.0}}};
  for (const Row& row : rows) {
    double last = 0.0;
    for (int l = 1; l <= 4; ++l) {
      const Mode mode{row.n, l, row.polarization};
      const Resonance r = engine::resonance(mode, row.optics, nullptr);
      const std::string where = "n=" + std::to_string(row.n) + " l=" + std::to_string(l);
      if (r.status != SolveStatus::converged) {
        EXPECT_TRUE(std::isnan(r.size_parameter.real())) << where;
        continue;
      }
      EXPECT_GT(r.size_parameter.real(), last * (1.0 + 1e-12)) << where;
      EXPECT_TRUE(has_count_of_order(mode, row.optics, r.size_parameter)) << where;
      last = r.size_parameter.real();
    }
  }
}

// Modes of a core that a shell of lower index confines, the whole shell below the turning
// point (thin shells, n = 100 to 1500, from a scan of the verified range where 1.7 % of the
// coated cases came back as a root of another order, or as none): the radial function's
// phase at the interface comes within 1e-36 of pi there, and whether it has a zero in the
// shell rests on that and on a sweep of the same size. With them such modes whose
// linewidth (1e-75 to 1e-293 of Re x) lies so far below the rounding of the condition's
// terms that Newton's Im x was noise, off by factors up to 1e92 or of the wrong sign.
// References at 90 digits or more (coated_confined.txt, orders by the zero count); every
// one must be found cold and warm.
TEST(ResonanceEngine, CoatedModesOfACoreTheShellConfines) {
  const std::vector<Case> cases = coated_cases("coated_confined.txt");
  ASSERT_FALSE(cases.empty());
  check_order_cases(cases, 1.0, "confined coated modes");
}

// Equal indices at a ratio below 1: the homogeneous root, with the coated split of its
// derivative, whose sum is the homogeneous derivative. Tiny ratios: the homogeneous sphere
// of shell material.
TEST(ResonanceEngine, EqualIndicesAndTinyRatios) {
  const Mode mode{60, 2, Polarization::tm};
  const Resonance h = engine::homogeneous_resonance(mode, {1.0, 1.45, 1.45, 1.0}, nullptr);
  const Resonance e = engine::resonance(mode, {0.8, 1.45, 1.45, 1.0}, nullptr);
  ASSERT_EQ(e.status, SolveStatus::converged);
  EXPECT_EQ(e.size_parameter, h.size_parameter);
  EXPECT_LE(std::abs(e.d_core_index + e.d_shell_index - h.d_core_index), 1e-10 * std::abs(h.d_core_index));
  EXPECT_GT(std::abs(e.d_core_index), 0.0);
  const Resonance shell = engine::homogeneous_resonance(mode, {1.0, 1.40, 1.40, 1.0}, nullptr);
  for (double ratio : {1e-3, 1e-8}) {
    const Resonance t = engine::resonance(mode, {ratio, 1.46, 1.40, 1.0}, nullptr);
    ASSERT_EQ(t.status, SolveStatus::converged) << ratio;
    EXPECT_LE(std::abs(t.size_parameter - shell.size_parameter), 1e-12 * std::abs(shell.size_parameter));
  }
}

TEST(ResonanceEngine, VerifiedRangeAndRefusals) {
  struct Row {
    Mode mode;
    bool in_range;
  };
  const Row rows[] = {{{20, 5, Polarization::te}, true},    {{20, 6, Polarization::te}, false},
                      {{19, 1, Polarization::tm}, false},   {{1500, 10, Polarization::tm}, true},
                      {{1501, 1, Polarization::te}, false}, {{100, 11, Polarization::te}, false},
                      {{100, 0, Polarization::te}, false}};
  for (const Row& row : rows) {
    EXPECT_EQ(quolin::in_verified_range(row.mode), row.in_range) << row.mode.number << " " << row.mode.order;
    if (!row.in_range) {
      const Resonance r = engine::resonance(row.mode, {0.8, 1.46, 1.40, 1.0}, nullptr);
      EXPECT_EQ(r.status, SolveStatus::outside_range);
    }
  }
  const Mode mode{60, 1, Polarization::te};
  EXPECT_TRUE(engine::in_verified_range(mode, {0.8, 1.46, 1.40, 1.0}));
  EXPECT_FALSE(engine::in_verified_range(mode, {0.2, 1.46, 1.40, 1.0}));
  EXPECT_FALSE(engine::in_verified_range(mode, {0.8, 2.2, 1.40, 1.0}));
  // A coated sphere of contrast above 1 (twice the verified one): outside the solver's
  // range, as a status with NaN values, not a long walk.
  const Resonance far = engine::resonance(mode, {0.76, 3.7, 1.41, 1.0}, nullptr);
  EXPECT_EQ(far.status, SolveStatus::outside_range);
  EXPECT_TRUE(std::isnan(far.size_parameter.real()));
  EXPECT_EQ(engine::resonance(mode, {0.76, 2.39, 1.40, 1.0}, nullptr).status, SolveStatus::converged);
  // Not physical: refused by the solvers, never a NaN with status converged.
  for (const SphereOptics& o : {SphereOptics{0.8, 0.9, 1.4, 1.0}, SphereOptics{1.5, 1.46, 1.4, 1.0},
                                SphereOptics{0.8, std::nan(""), 1.4, 1.0}}) {
    EXPECT_EQ(engine::resonance(mode, o, nullptr).status, SolveStatus::outside_range);
    EXPECT_EQ(engine::coated_resonance(mode, o, nullptr).status, SolveStatus::outside_range);
    EXPECT_EQ(engine::homogeneous_resonance(mode, o, nullptr).status, SolveStatus::outside_range);
  }
}

// A previous root that failed, or one at another ratio, is not continued from.
TEST(ResonanceEngine, UnusablePreviousFallsBackToColdStart) {
  const Mode mode{56, 1, Polarization::te};
  const SphereOptics optics{0.8, 1.46, 1.40, 1.0};
  const Resonance cold = engine::resonance(mode, optics, nullptr);
  TrackedRoot failed_root{optics, cold};
  failed_root.resonance.status = SolveStatus::not_converged;
  failed_root.resonance.size_parameter = {1e3, 0.0};
  EXPECT_EQ(engine::resonance(mode, optics, &failed_root).size_parameter, cold.size_parameter);
  TrackedRoot other_ratio{{0.7, 1.46, 1.40, 1.0}, engine::resonance(mode, {0.7, 1.46, 1.40, 1.0}, nullptr)};
  const Resonance r = engine::resonance(mode, optics, &other_ratio);
  EXPECT_EQ(r.status, SolveStatus::converged);
  EXPECT_LE(std::abs(r.size_parameter - cold.size_parameter), 1e-13 * cold.size_parameter.real());
}

// Distinct orders of one mode number give distinct, increasing roots (no order returned
// as another), over the low mode numbers where the asymptotic start is poorest.
TEST(ResonanceEngine, OrdersAreDistinctAtLowModeNumbers) {
  for (int n : {20, 24, 32, 40}) {
    for (Polarization p : {Polarization::te, Polarization::tm}) {
      for (double m : {1.2, 1.47, 2.5}) {
        double last = 0.0;
        for (int l = 1; 4 * l <= n && l <= 10; ++l) {
          const Resonance r = engine::homogeneous_resonance({n, l, p}, {1.0, m, m, 1.0}, nullptr);
          ASSERT_EQ(r.status, SolveStatus::converged) << n << " " << l << " " << m;
          EXPECT_GT(r.size_parameter.real(), last + 0.1) << n << " " << l << " " << m;
          last = r.size_parameter.real();
        }
      }
    }
  }
}

}  // namespace
