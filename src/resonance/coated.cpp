// Resonances of a core-shell sphere. The resonance function g is the determinant of
// the boundary conditions at the core and the outer radius, written with logarithmic
// derivatives of Riccati-Bessel functions; its derivatives in the size parameter and
// in the two indices are closed forms built on d(R'/R)/drho = N/rho^2 - 1 - (R'/R)^2.
// A resonance is followed from the homogeneous sphere of core material by stepping
// the shell index, with a re-walk in finer steps wherever a step jumps to another mode.
#include "resonance/coated.hpp"

#include <cmath>
#include <limits>
#include <numbers>

#include "complexbessel.hpp"
#include "resonance/bessel_arrays.hpp"
#include "resonance/homogeneous.hpp"

namespace quolin {

namespace {

constexpr real_t maxtol = 1e-8;      // Newton tolerance on the size parameter
constexpr int_t maxiter = 1000;      // Newton corrections stay below this
constexpr real_t index_step = 0.01;  // shell-index step of the continuation
constexpr real_t thresh_del1 = 1.0;  // a step moving farther than this from its prediction jumped
constexpr real_t thresh_del2 = 0.0;  // a step moving against the predicted direction jumped
constexpr int_t rewalk_steps = 10;   // sub-steps of one re-walk
constexpr real_t thresh = 1e-4;      // smallest step that is still subdivided

// Orders n-1/2 (index -1) and n+1/2 (index 0).
using TwoOrders = BesselArray<-1, 0>;

// Logarithmic derivative R'/R of the Riccati-Bessel function sqrt(pi rho/2) C_{n+1/2}(rho).
complex_t logderiv(const TwoOrders& c, int_t n, complex_t rho) { return c(-1) / c(0) - static_cast<real_t>(n) / rho; }

// The quantities of the resonance function shared by g, its derivatives and the index
// derivatives; the names are those of the formulas.
struct CoatedTerms {
  real_t nn;  // n(n+1)
  real_t mc, ms, v, w;
  int delta;  // 0 TE, 1 TM
  complex_t mczc, mszc, mszs;
  complex_t psi_cc, psi_sc, chi_sc, psi_ss, chi_ss, xi_s;
  complex_t ricjsc, ricysc, ricjss, ricyss;
  complex_t aw, bv, ga, gv;
};

CoatedTerms coated_terms(Polarization polarization, int_t n, complex_t v1, const SphereOptics& optics) {
  const real_t f0 = optics.ratio, m1 = optics.core_index, m2 = optics.shell_index, m3 = optics.medium_index;
  const bool te = polarization == Polarization::te;
  CoatedTerms t;
  const real_t bord = static_cast<real_t>(n - 1) + 0.5;
  // In double: n + 1 overflows an int when n is the largest one.
  t.nn = static_cast<real_t>(n) * (static_cast<real_t>(n) + 1.0);
  t.mc = m1 / m3;
  t.ms = m2 / m3;
  t.delta = te ? 0 : 1;
  t.v = te ? 1.0 : 1.0 / (t.ms * t.ms);
  t.w = te ? 1.0 : (t.mc / t.ms) * (t.mc / t.ms);
  const complex_t zc = f0 * v1;
  const complex_t zs = v1;
  t.mczc = t.mc * zc;
  t.mszc = t.ms * zc;
  t.mszs = t.ms * zs;
  const complex_t ric_mszc = std::sqrt(std::numbers::pi * t.mszc / 2.0);
  const complex_t ric_mszs = std::sqrt(std::numbers::pi * t.mszs / 2.0);

  // J and Y of one argument come from one call, which forms the I sequence they share once.
  TwoOrders jcc, jsc, ysc, jss, yss, hs;
  int nz = 0, nzy = 0;
  int ierr = 0, ierry = 0;
  complexbessel::cbesj(t.mczc, bord, 1, TwoOrders::count, jcc.data(), nz, ierr);
  complexbessel::cbesjy(t.mszc, bord, 1, TwoOrders::count, jsc.data(), ysc.data(), nz, ierr, nzy, ierry);
  complexbessel::cbesjy(t.mszs, bord, 1, TwoOrders::count, jss.data(), yss.data(), nz, ierr, nzy, ierry);
  complexbessel::cbesh(zs, bord, 1, 1, TwoOrders::count, hs.data(), nz, ierr);

  t.psi_cc = (t.mc / t.ms) * logderiv(jcc, n, t.mczc);
  t.psi_sc = logderiv(jsc, n, t.mszc);
  t.chi_sc = logderiv(ysc, n, t.mszc);
  t.psi_ss = logderiv(jss, n, t.mszs);
  t.chi_ss = logderiv(yss, n, t.mszs);
  t.xi_s = logderiv(hs, n, zs) / t.ms;

  t.ricjsc = jsc(0) * ric_mszc;
  t.ricysc = ysc(0) * ric_mszc;
  t.ricjss = jss(0) * ric_mszs;
  t.ricyss = yss(0) * ric_mszs;

  const real_t mcms2 = (t.mc / t.ms) * (t.mc / t.ms);
  t.aw = (1.0 - t.w) * t.nn / (t.mszc * t.mszc) + t.w - mcms2;
  t.bv = (1.0 - t.v) * t.nn / (t.mszs * t.mszs) + t.v - 1.0 / (t.ms * t.ms);

  t.ga = t.ms * (((t.psi_sc - t.psi_cc) * t.psi_cc + t.aw) * t.ricjsc * (t.xi_s - t.v * t.chi_ss) * t.ricyss -
                 ((t.chi_sc - t.psi_cc) * t.psi_cc + t.aw) * t.ricysc * (t.xi_s - t.v * t.psi_ss) * t.ricjss);
  t.gv = t.ms * (((t.chi_ss - t.xi_s) * t.xi_s + t.bv) * t.ricyss * (t.psi_cc - t.w * t.psi_sc) * t.ricjsc -
                 ((t.psi_ss - t.xi_s) * t.xi_s + t.bv) * t.ricjss * (t.psi_cc - t.w * t.chi_sc) * t.ricysc);
  return t;
}

// dg/dmc, the derivative of g in the relative core index.
complex_t core_index_derivative(const CoatedTerms& t) {
  const complex_t bc = (1.0 - t.mszc * t.psi_cc) * t.psi_cc + t.nn / t.mszc - (t.mc / t.ms) * t.mczc;
  return ((bc - 2.0 * t.delta * t.w * t.psi_sc) * t.ricjsc * t.ricyss * (t.xi_s - t.v * t.chi_ss) -
          (bc - 2.0 * t.delta * t.w * t.chi_sc) * t.ricysc * t.ricjss * (t.xi_s - t.v * t.psi_ss)) /
         t.mc;
}

// dg/dms, the derivative of g in the relative shell index.
complex_t shell_index_derivative(const CoatedTerms& t) {
  const real_t d2 = 2.0 * t.delta;
  return (t.ricjsc * t.ricyss *
              ((t.psi_cc - t.w * t.psi_sc) *
                   ((d2 * t.chi_ss + t.mszs - t.nn / t.mszs) * t.v + (t.mszs * t.chi_ss - 1.0) * t.xi_s) +
               ((d2 * t.psi_sc + t.mszc - t.nn / t.mszc) * t.w + (t.mszc * t.psi_sc - 1.0) * t.psi_cc) *
                   (t.xi_s - t.v * t.chi_ss)) -
          t.ricysc * t.ricjss *
              ((t.psi_cc - t.w * t.chi_sc) *
                   ((d2 * t.psi_ss + t.mszs - t.nn / t.mszs) * t.v + (t.mszs * t.psi_ss - 1.0) * t.xi_s) +
               ((d2 * t.chi_sc + t.mszc - t.nn / t.mszc) * t.w + (t.mszc * t.chi_sc - 1.0) * t.psi_cc) *
                   (t.xi_s - t.v * t.psi_ss))) /
         t.ms;
}

// Whether the solve of one index step of size dm left the mode: v1 is the solution,
// v0 its prediction, v2 the last accepted resonance and q0 its shell-index derivative.
// del1: distance from the prediction; del2: the real move times the predicted one.
bool jumped(complex_t v1, complex_t v0, complex_t v2, complex_t q0, real_t dm) {
  const real_t del1 = std::abs(v1 - v0);
  const real_t del2 = (v1 - v2).real() * (q0.real() * dm);
  return del1 > thresh_del1 || del2 < thresh_del2;
}

}  // namespace

int_t continuation_steps(const SphereOptics& optics) {
  const real_t steps =
      std::abs(std::trunc((optics.shell_index - optics.core_index) / (index_step * optics.medium_index)));
  // An index that is not a number (a diverged fit pass), or a difference of more steps
  // than a 32-bit count holds, takes no full step: the final solve then starts from the
  // homogeneous resonance and hands the impossible input on.
  if (!(steps <= static_cast<real_t>(std::numeric_limits<int_t>::max()))) return 0;
  return static_cast<int_t>(steps);
}

CoatedStep coated_newton_step(Polarization polarization, int_t mode_number, complex_t x, const SphereOptics& optics,
                              IndexDerivatives derivatives) {
  const CoatedTerms t = coated_terms(polarization, mode_number, x, optics);
  const complex_t g = (t.psi_cc - t.w * t.psi_sc) * t.ricjsc * (t.xi_s - t.v * t.chi_ss) * t.ricyss -
                      (t.psi_cc - t.w * t.chi_sc) * t.ricysc * (t.xi_s - t.v * t.psi_ss) * t.ricjss;
  const complex_t dg = optics.ratio * t.ga + t.gv;
  CoatedStep step{g / dg, 0.0, 0.0};
  if (derivatives == IndexDerivatives::core_and_shell) step.d_core_index = -core_index_derivative(t) / dg;
  if (derivatives != IndexDerivatives::none) step.d_shell_index = -shell_index_derivative(t) / dg;
  return step;
}

CoatedStep coated_index_derivatives(Polarization polarization, int_t mode_number, complex_t x,
                                    const SphereOptics& optics) {
  const CoatedTerms t = coated_terms(polarization, mode_number, x, optics);
  const complex_t dg = optics.ratio * t.ga + t.gv;
  return CoatedStep{0.0, -core_index_derivative(t) / dg, -shell_index_derivative(t) / dg};
}

CoatedStep solve_coated_condition(Polarization polarization, int_t mode_number, complex_t& x,
                                  const SphereOptics& optics, IndexDerivatives derivatives) {
  int_t iter = 1;
  complex_t x_last(largest_real, 0.0);
  while (std::abs(x - x_last) > maxtol && iter < maxiter) {
    x_last = x;
    x = x_last - coated_newton_step(polarization, mode_number, x_last, optics, IndexDerivatives::none).correction;
    ++iter;
  }
  // The derivatives at the root, when asked for.
  if (derivatives == IndexDerivatives::none) return CoatedStep{0.0, 0.0, 0.0};
  return coated_newton_step(polarization, mode_number, x, optics, derivatives);
}

namespace {

struct ContinuationStep {
  complex_t root;
  complex_t d_shell_index;
};

// One step of the continuation to along.shell_index, of size `step` from the accepted root
// `last` with shell-index derivative q_last: the solve from the prediction and, where it
// jumped to another mode, the step walked again in ten sub-steps when `subdivide`, or
// else the prediction kept.
ContinuationStep continuation_step(Polarization polarization, int_t mode_number, const SphereOptics& along,
                                   complex_t prediction, complex_t last, complex_t q_last, real_t step,
                                   bool subdivide) {
  complex_t x = prediction;
  CoatedStep root = solve_coated_condition(polarization, mode_number, x, along, IndexDerivatives::shell_only);
  if (jumped(x, prediction, last, q_last, step)) {
    x = subdivide ? rewalk_index_interval(polarization, mode_number, last, q_last, along, step) : prediction;
    root = coated_index_derivatives(polarization, mode_number, x, along);
  }
  return ContinuationStep{x, root.d_shell_index};
}

}  // namespace

Resonance coated_resonance(const Mode& mode, const SphereOptics& optics, const TrackedRoot* /*previous*/) {
  // A mode outside the Airy table or below the lowest Bessel order has no resonance:
  // give non-finite values, which the fit rejects, rather than read past the table.
  if (mode.order < 1 || mode.order > airy_zero_count || mode.number < 2) {
    const complex_t nan(std::numeric_limits<real_t>::quiet_NaN(), std::numeric_limits<real_t>::quiet_NaN());
    return Resonance{nan, nan, nan, SolveStatus::outside_range};
  }
  const Polarization polarization = mode.polarization;
  const int_t n = mode.number;
  const real_t m1 = optics.core_index;

  real_t dm = index_step;
  const int_t steps = continuation_steps(optics);
  if (optics.shell_index - m1 < 0.0) dm = -index_step;

  complex_t v0 = homogeneous_resonance(mode, m1 / optics.medium_index);  // the prediction
  complex_t v1 = v0;                                                     // the root of the current step
  complex_t q0 = 0.0;
  SphereOptics along = optics;  // the optics of the current step
  along.shell_index = m1;

  for (int_t j = 1; j <= steps; ++j) {
    along.shell_index = m1 + j * dm;
    const ContinuationStep step = continuation_step(polarization, n, along, v0, v1, q0, dm, true);
    v1 = step.root;
    q0 = step.d_shell_index;
    v0 = v1 + dm * q0;
  }

  dm = optics.shell_index - along.shell_index;
  v1 = v1 + dm * q0;
  const CoatedStep root = solve_coated_condition(polarization, n, v1, optics, IndexDerivatives::core_and_shell);
  return Resonance{v1, root.d_core_index, root.d_shell_index, SolveStatus::converged};
}

complex_t rewalk_index_interval(Polarization polarization, int_t mode_number, complex_t x0, complex_t q0,
                                const SphereOptics& optics, real_t step) {
  const real_t mi = optics.shell_index - step;
  const real_t dma = step / rewalk_steps;
  complex_t v1 = x0;
  complex_t prediction = x0 + dma * q0;
  SphereOptics along = optics;

  for (int_t j = 1; j <= rewalk_steps; ++j) {
    along.shell_index = mi + j * dma;
    // An interval no longer than the smallest subdivided step is not walked again.
    const ContinuationStep sub_step =
        continuation_step(polarization, mode_number, along, prediction, v1, q0, dma, std::abs(step) > thresh);
    v1 = sub_step.root;
    q0 = sub_step.d_shell_index;
    prediction = v1 + dma * q0;
  }

  solve_coated_condition(polarization, mode_number, v1, optics, IndexDerivatives::none);
  return v1;
}

}  // namespace quolin
