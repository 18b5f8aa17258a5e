// Resonances of a core-shell sphere. The resonance function g is the determinant of
// the boundary conditions at the core and the outer radius, written with logarithmic
// derivatives of Riccati-Bessel functions; its derivatives in the size parameter and
// in the two indices are closed forms built on d(R'/R)/drho = N/rho^2 - 1 - (R'/R)^2.
// A resonance is followed from the homogeneous sphere of core material by stepping
// the shell index, with a re-walk in finer steps wherever a step jumps to another mode.
#include "shell_modes.hpp"

#include <cmath>
#include <limits>
#include <numbers>

#include "bessel_arrays.hpp"
#include "complexbessel.hpp"
#include "sphere_modes.hpp"

namespace quolin {

namespace {

constexpr real_t maxtol = 1e-8;        // Newton tolerance on the size parameter
constexpr int_t maxiter = 1000;        // Newton corrections stay below this
constexpr real_t index_step = 0.01;    // shell-index step of the continuation
constexpr real_t thresh_del1 = 1.0;    // a step moving farther than this from its prediction jumped
constexpr real_t thresh_del2 = 0.0;    // a step moving against the predicted direction jumped
constexpr int_t backitup_steps = 10;   // sub-steps of one re-walk
constexpr real_t thresh = 1e-4;        // smallest step that is still subdivided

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

CoatedTerms coated_terms(int_t n, int_t ptype, complex_t v1, real_t f0, real_t m1, real_t m2, real_t m3) {
  CoatedTerms t;
  const real_t bord = static_cast<real_t>(n - 1) + 0.5;
  // In double: n + 1 overflows an int when n is the largest one.
  t.nn = static_cast<real_t>(n) * (static_cast<real_t>(n) + 1.0);
  t.mc = m1 / m3;
  t.ms = m2 / m3;
  t.delta = (ptype == 0) ? 0 : 1;
  t.v = (ptype == 0) ? 1.0 : 1.0 / (t.ms * t.ms);
  t.w = (ptype == 0) ? 1.0 : (t.mc / t.ms) * (t.mc / t.ms);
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

int_t continuation_steps(real_t m1, real_t m2, real_t m3) {
  const real_t steps = std::abs(std::trunc((m2 - m1) / (index_step * m3)));
  // An index that is not a number (a diverged fit pass), or a difference of more steps
  // than a 32-bit count holds, takes no full step: the final solve then starts from the
  // homogeneous resonance and hands the impossible input on.
  if (!(steps <= static_cast<real_t>(std::numeric_limits<int_t>::max()))) return 0;
  return static_cast<int_t>(steps);
}

void reseq(complex_t& ratio, complex_t& p, complex_t& q, int_t n, int_t ptype, complex_t v1, real_t f0,
           real_t m1, real_t m2, real_t m3, int_t par) {
  const CoatedTerms t = coated_terms(n, ptype, v1, f0, m1, m2, m3);
  const complex_t g = (t.psi_cc - t.w * t.psi_sc) * t.ricjsc * (t.xi_s - t.v * t.chi_ss) * t.ricyss -
                      (t.psi_cc - t.w * t.chi_sc) * t.ricysc * (t.xi_s - t.v * t.psi_ss) * t.ricjss;
  const complex_t dg = f0 * t.ga + t.gv;
  ratio = g / dg;
  p = (par == 2) ? -core_index_derivative(t) / dg : complex_t(0.0);
  q = (par == 1 || par == 2) ? -shell_index_derivative(t) / dg : complex_t(0.0);
}

void reseqderri(complex_t& p, complex_t& q, int_t n, int_t ptype, complex_t v1, real_t f0, real_t m1, real_t m2,
                real_t m3) {
  const CoatedTerms t = coated_terms(n, ptype, v1, f0, m1, m2, m3);
  const complex_t dg = f0 * t.ga + t.gv;
  p = -core_index_derivative(t) / dg;
  q = -shell_index_derivative(t) / dg;
}

void nr_iteration_1d(int_t n, int_t ptype, complex_t& v1, complex_t& p1, complex_t& q1, real_t f0, real_t m1,
                     real_t m2, real_t m3, int_t par) {
  complex_t ratio;
  int_t iter = 1;
  complex_t v0(largest_real, 0.0);
  while (std::abs(v1 - v0) > maxtol && iter < maxiter) {
    v0 = v1;
    reseq(ratio, p1, q1, n, ptype, v0, f0, m1, m2, m3, 0);
    v1 = v0 - ratio;
    ++iter;
  }
  // The derivatives at the root; without them (par 0) the evaluation would be discarded.
  if (par == 0) {
    p1 = q1 = 0.0;
    return;
  }
  reseq(ratio, p1, q1, n, ptype, v1, f0, m1, m2, m3, par);
}

void shres(complex_t& v1, complex_t& p1, complex_t& q1, int_t n, int_t l, int_t ptype, real_t f0, real_t m1,
           real_t m2, real_t m3) {
  shresri(v1, p1, q1, n, l, ptype, f0, m1, m2, m3);
}

void shresri(complex_t& v1, complex_t& p1, complex_t& q1, int_t n, int_t l, int_t ptype, real_t f0, real_t m1,
             real_t m2, real_t m3) {
  // A mode outside the Airy table or below the lowest Bessel order has no resonance:
  // give non-finite values, which the fit rejects, rather than read past the table.
  if (l < 1 || l > airy_zero_count || n < 2) {
    v1 = p1 = q1 = complex_t(std::numeric_limits<real_t>::quiet_NaN(), std::numeric_limits<real_t>::quiet_NaN());
    return;
  }

  AiryTable airy;
  airyroots(airy);

  real_t dm = index_step;
  const int_t steps = continuation_steps(m1, m2, m3);
  if (m2 - m1 < 0.0) dm = -index_step;

  complex_t v0 = mieres(n, airy[static_cast<std::size_t>(l - 1)], m1 / m3, ptype);
  v1 = v0;
  complex_t v2 = v0;
  complex_t q0 = 0.0;
  real_t m = m1;

  for (int_t j = 1; j <= steps; ++j) {
    m = m1 + j * dm;
    v1 = v0;
    nr_iteration_1d(n, ptype, v1, p1, q1, f0, m1, m, m3, 1);
    if (jumped(v1, v0, v2, q0, dm)) {
      v1 = shresribackitup(n, ptype, v2, q0, f0, m1, m, m3, dm);
      reseqderri(p1, q1, n, ptype, v1, f0, m1, m, m3);
    }
    v0 = v1 + dm * q1;
    v2 = v1;
    q0 = q1;
  }

  dm = m2 - m;
  v1 = v1 + dm * q0;
  nr_iteration_1d(n, ptype, v1, p1, q1, f0, m1, m2, m3, 2);
}

complex_t shresribackitup(int_t n, int_t ptype, complex_t v0, complex_t q0, real_t f0, real_t m1, real_t m2,
                          real_t m3, real_t dm) {
  const real_t mi = m2 - dm;
  const real_t dma = dm / backitup_steps;
  complex_t v1 = v0;
  complex_t v2 = v0;
  complex_t prediction = v0 + dma * q0;
  complex_t p1;
  complex_t q1;
  real_t m = mi;

  for (int_t j = 1; j <= backitup_steps; ++j) {
    m = mi + j * dma;
    v1 = prediction;
    nr_iteration_1d(n, ptype, v1, p1, q1, f0, m1, m, m3, 1);
    if (jumped(v1, prediction, v2, q0, dma)) {
      if (std::abs(dm) > thresh) {
        v1 = shresribackitup(n, ptype, v2, q0, f0, m1, m, m3, dma);
      } else {
        v1 = prediction;
      }
      reseqderri(p1, q1, n, ptype, v1, f0, m1, m, m3);
    }
    v2 = v1;
    prediction = v1 + dma * q1;
    q0 = q1;
  }

  nr_iteration_1d(n, ptype, v1, p1, q1, f0, m1, m2, m3, 0);
  return v1;
}

}  // namespace quolin
