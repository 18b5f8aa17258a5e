// Riccati-Bessel functions of complex argument by continued fractions and ratio
// recurrences: psi_n(z) = z j_n(z), chi_n(z) = z y_n(z), xi_n(z) = psi_n(z) + i chi_n(z)
// = z h_n^(1)(z) (DLMF 10.47, 10.49). Only logarithmic derivatives, ratios and products
// are formed, never the functions themselves, so nothing over- or underflows at orders up
// to a few thousand and |z| up to ~1e4: each is computed in the direction in which its
// recurrence is stable.
//
//   psi'/psi   continued fraction of psi_{n-1}/psi_n (DLMF 10.33.1, 10.51.1), modified
//              Lentz evaluation; psi is the minimal solution of the order recurrence.
//   xi'/xi     upward ratio recurrence from xi_0'/xi_0 = i; xi is dominant (or of
//              constant modulus) upward. On the real axis Im(xi'/xi) = 1/|xi|^2 (from the
//              Wronskian psi chi' - psi' chi = 1, DLMF 10.50.1) and the recurrence carries
//              that imaginary part multiplicatively, so it keeps its full relative
//              accuracy however small it is.
//   chi'/chi   upward three-term recurrence of chi (DLMF 10.51.1), rescaled by powers of 2.
//
// Every logarithmic derivative L = R'/R obeys dL/dz = n(n+1)/z^2 - 1 - L^2 (the
// Riccati-Bessel equation, DLMF 10.47.2 times z).
#pragma once

#include "working_precision.hpp"

namespace quolin::riccati_bessel {

// psi_n'(z)/psi_n(z), n >= 0, z != 0.
complex_t psi_log_derivative(int_t n, complex_t z);

// chi_n'(z)/chi_n(z), n >= 0, z != 0.
complex_t chi_log_derivative(int_t n, complex_t z);

// xi_n'(z)/xi_n(z), n >= 0, z != 0.
complex_t xi_log_derivative(int_t n, complex_t z);

// d/dz of a logarithmic derivative L of order n at z.
inline complex_t log_derivative_slope(int_t n, complex_t z, complex_t l) {
  const real_t nn = static_cast<real_t>(n) * (static_cast<real_t>(n) + 1.0);
  return nn / (z * z) - 1.0 - l * l;
}

// psi_n(z) xi_n(z) = i / (xi'/xi - psi'/psi) and psi_n(z) chi_n(z) = 1 / (chi'/chi - psi'/psi),
// both from the Wronskians (DLMF 10.50.1).
complex_t psi_xi_product(int_t n, complex_t z);
complex_t psi_chi_product(int_t n, complex_t z);

// psi_n and chi_n at real t > 0 from one upward pass of chi and one continued fraction:
// both logarithmic derivatives and psi_n(t) / chi_n(t), the ratio to full relative accuracy
// however small (below the turning point, where psi is tiny against chi); it underflows to
// 0 gracefully.
struct PsiChiReal {
  real_t psi_log_derivative;
  real_t chi_log_derivative;
  real_t ratio;  // psi_n(t) / chi_n(t)
};
PsiChiReal psi_chi_real(int_t n, real_t t);

// psi_chi_real at a and at b, the two chi passes in one loop.
struct PsiChiRealPair {
  PsiChiReal at_a;
  PsiChiReal at_b;
};
PsiChiRealPair psi_chi_real_pair(int_t n, real_t a, real_t b);

// chi_n at two arguments a and b in one upward pass: the two logarithmic derivatives and
// (chi_n(b) / chi_n(a))^2, which underflows to 0 gracefully when the ratio is tiny.
struct ChiPair {
  complex_t log_derivative_a;
  complex_t log_derivative_b;
  complex_t ratio_squared;
};
ChiPair chi_pair(int_t n, complex_t a, complex_t b);

// The Pruefer phase theta_n(t) of (psi_n, chi_n) at real t > 0: psi_n = M sin theta,
// chi_n = -M cos theta, theta continuous from theta(0+) = 0 and increasing (theta' = 1/M^2).
// The zeros of psi_n in (0, t) number floor(theta / pi). Formed as
// theta_0 = t and theta_k - theta_{k-1} = Arg(k/t - xi_{k-1}'/xi_{k-1}) in (-pi, 0).
struct Phase {
  int_t whole_turns = 0;   // floor(theta / pi): the zeros of psi_n in (0, t)
  real_t remainder = 0.0;  // theta - pi * whole_turns, in [0, pi)
};
Phase psi_phase(int_t n, real_t t);

// floor(theta_n(t) / pi), the zeros of psi_n in (0, t), without a pass where t is below the
// first zero.
int_t psi_zero_count(int_t n, real_t t);

// The zeros of chi_n in (0, t), where theta passes pi/2 + k pi: floor(theta / pi + 1/2),
// without a pass where t is below the first zero.
int_t chi_zero_count(int_t n, real_t t);

// What the zero count of a coated sphere's shell (a < b) needs, in one upward pass whose
// independent recurrences share the loop: psi_phase at a and at b and psi_chi_real at a,
// each to the last bit as on its own.
struct ShellSweep {
  Phase inner;
  Phase outer;
  PsiChiReal inner_psi_chi;
};
ShellSweep shell_sweep(int_t n, real_t a, real_t b);

}  // namespace quolin::riccati_bessel
