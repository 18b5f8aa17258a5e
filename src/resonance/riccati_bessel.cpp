// Riccati-Bessel logarithmic derivatives, ratios and products of complex argument; see
// the header for the methods and their sources.
#include "resonance/riccati_bessel.hpp"

#include <cmath>
#include <numbers>
#include <utility>

namespace quolin::riccati_bessel {

namespace {

// 1/w by Smith's method (Smith, CACM 5, 435, 1962): no overflow of |w|^2, and a tiny
// imaginary part of w gives an imaginary part of 1/w of the same relative accuracy.
inline complex_t reciprocal(complex_t w) {
  const real_t re = w.real();
  const real_t im = w.imag();
  if (std::abs(re) >= std::abs(im)) {
    const real_t r = im / re;
    const real_t d = re + im * r;
    return {1.0 / d, -r / d};
  }
  const real_t r = re / im;
  const real_t d = re * r + im;
  return {r / d, -1.0 / d};
}

inline real_t norm_inf(complex_t w) { return std::max(std::abs(w.real()), std::abs(w.imag())); }

complex_t scale_by_power_of_two(complex_t w, int e) { return {std::ldexp(w.real(), e), std::ldexp(w.imag(), e)}; }

constexpr real_t lentz_tiny = 1e-300;
constexpr real_t lentz_tolerance = 2.3e-16;
constexpr int rescale_exponent = 600;      // chi sequences are rescaled by 2^-600 ...
constexpr real_t rescale_above = 0x1p600;  // ... when they grow past 2^600
constexpr real_t phase_rescale_above = 0x1p600;

// One upward pass of chi_k(z), k = 0..n, with the power of 2 taken out: chi_n = value 2^exponent.
struct ChiRun {
  complex_t previous;  // chi_{n-1} (scaled like value), unused for n = 0
  complex_t value;     // chi_n
  int exponent = 0;
};

// The steps of chi_run, so that several passes can share one loop (independent chains
// overlap in the processor) with exactly the operations of a pass on its own.
class ChiWalk {
 public:
  explicit ChiWalk(complex_t z) : inv_z_(1.0 / z) {
    const complex_t c = std::cos(z);
    run_.previous = -c;                      // chi_0 = -cos z
    run_.value = -c * inv_z_ - std::sin(z);  // chi_1 = -cos z / z - sin z
  }
  // chi_k -> chi_{k+1}
  void step(int_t k) {
    const complex_t next = (static_cast<real_t>(2 * k + 1) * inv_z_) * run_.value - run_.previous;
    run_.previous = run_.value;
    run_.value = next;
    if (norm_inf(run_.value) > rescale_above) {
      run_.value = scale_by_power_of_two(run_.value, -rescale_exponent);
      run_.previous = scale_by_power_of_two(run_.previous, -rescale_exponent);
      run_.exponent += rescale_exponent;
    }
  }
  // The run at order n after steps 1..n-1.
  ChiRun run(int_t n) const {
    if (n > 0) return run_;
    ChiRun zeroth = run_;
    zeroth.value = run_.previous;
    return zeroth;
  }

 private:
  complex_t inv_z_;
  ChiRun run_;
};

ChiRun chi_run(int_t n, complex_t z) {
  ChiWalk walk(z);
  for (int_t k = 1; k < n; ++k) walk.step(k);
  return walk.run(n);
}

// chi_run at a and at b, the two passes in one loop.
std::pair<ChiRun, ChiRun> chi_runs(int_t n, complex_t a, complex_t b) {
  ChiWalk walk_a(a);
  ChiWalk walk_b(b);
  for (int_t k = 1; k < n; ++k) {
    walk_a.step(k);
    walk_b.step(k);
  }
  return {walk_a.run(n), walk_b.run(n)};
}

complex_t chi_log_from_run(int_t n, complex_t z, const ChiRun& run) {
  if (n == 0) return -std::tan(z);
  return run.previous / run.value - static_cast<real_t>(n) / z;
}

// The steps of psi_phase (below): u_k = i xi_k(t) = M_k e^{i theta_k}; u_0 = e^{it};
// u_k = u_{k-1} (k/t - xi_{k-1}'/xi_{k-1}). Each factor lies in the lower half plane (its
// imaginary part is -1/M_{k-1}^2), so theta falls by less than pi per step and every sign
// change of Im u is one multiple of pi passed.
class PhaseWalk {
 public:
  explicit PhaseWalk(real_t t) : inv_t_(1.0 / t) {
    constexpr real_t pi = std::numbers::pi;
    turns_ = static_cast<int_t>(std::floor(t / pi));
    const real_t s0 = std::sin(t);
    // Keep the starting count consistent with the sign of sin t near a multiple of pi.
    if (s0 != 0.0 && ((turns_ % 2 == 0) != (s0 > 0.0))) turns_ += (t - turns_ * pi < pi / 2) ? -1 : 1;
    u_ = complex_t(std::cos(t), s0);
    upper_ = (turns_ % 2 == 0);
  }
  // theta_{k-1} -> theta_k
  void step(int_t k) {
    const real_t kt = static_cast<real_t>(k) * inv_t_;
    const complex_t factor = kt - l_;
    u_ *= factor;
    l_ = reciprocal(factor) - kt;
    if (norm_inf(u_) > phase_rescale_above) u_ = scale_by_power_of_two(u_, -rescale_exponent);
    const real_t im = u_.imag();
    if (im != 0.0 && ((im > 0.0) != upper_)) {
      upper_ = !upper_;
      --turns_;
    }
  }
  Phase phase() const {
    Phase phase;
    // Below the turning point theta is tinier than the rounding of u's imaginary part (psi
    // is the recessive solution upward) and may come out just below 0; theta > 0 for t > 0.
    if (turns_ < 0) return phase;
    phase.whole_turns = turns_;
    const real_t sign = (turns_ % 2 == 0) ? 1.0 : -1.0;
    real_t r = std::atan2(sign * u_.imag(), sign * u_.real());
    if (r < 0.0) r = 0.0;  // -0 or a rounding below the axis
    phase.remainder = r;
    return phase;
  }

 private:
  real_t inv_t_;
  int_t turns_;
  complex_t u_;
  complex_t l_{0.0, 1.0};
  bool upper_;
};

complex_t psi_log_derivative_cf(int_t n, complex_t z) {
  // psi_{n-1}/psi_n = b_0 - 1/(b_1 - 1/(b_2 - ...)), b_k = (2n + 1 + 2k)/z (DLMF 10.33.1 with
  // nu = n + 1/2), by the modified Lentz method (Numerical Recipes, 3rd ed., section 5.2).
  const complex_t inv_z = 1.0 / z;
  const real_t n_half = 2.0 * static_cast<real_t>(n) + 1.0;
  complex_t f = n_half * inv_z;
  if (f == 0.0) f = lentz_tiny;
  complex_t c = f;
  complex_t d = 0.0;
  const real_t limit = 10.0 * (std::abs(z) + static_cast<real_t>(n)) + 1000.0;
  for (int k = 1; k < limit; ++k) {
    const complex_t b = (n_half + 2.0 * k) * inv_z;
    d = b - d;
    if (d == 0.0) d = lentz_tiny;
    c = b - 1.0 / c;
    if (c == 0.0) c = lentz_tiny;
    d = reciprocal(d);
    const complex_t delta = c * d;
    f *= delta;
    if (norm_inf(delta - 1.0) <= lentz_tolerance) break;
  }
  return f - static_cast<real_t>(n) * inv_z;
}

// A function real on the real axis, at z = t + i s with |s| tiny against |t|, is
// f(t) + i s f'(t) far below rounding. So tiny an s makes the products of two imaginary
// parts subnormal, each a slow microcode assist (a pass at Im z = 1e-160 took three times
// as long as at Im z = 1e-140). Evaluated at t + i 2^e s instead, with 2^e s about 2^-200 t
// (still of second order far below rounding), the imaginary part of every step is exactly
// 2^e times the one at z (scaling by a power of two is exact and rounding scale-free), and
// the result's imaginary part scaled back by 2^-e is the one at z, to the last bit wherever
// the pass at z keeps its own imaginary parts clear of subnormal numbers.
constexpr int lift_below = 400;  // lift when |s| < 2^-400 |t|
constexpr int lift_to = 200;     // to |2^e s| = 2^-200 |t|

int imaginary_lift(complex_t z) {
  if (z.imag() == 0.0 || z.real() == 0.0) return 0;
  const int gap = std::ilogb(z.real()) - std::ilogb(z.imag());
  return gap > lift_below ? gap - lift_to : 0;
}

complex_t lifted(complex_t z, int e) { return {z.real(), std::ldexp(z.imag(), e)}; }

}  // namespace

complex_t psi_log_derivative(int_t n, complex_t z) {
  const int e = imaginary_lift(z);
  return lifted(psi_log_derivative_cf(n, lifted(z, e)), -e);
}

complex_t xi_log_derivative(int_t n, complex_t z) {
  // xi_k'/xi_k = 1/(k/z - xi_{k-1}'/xi_{k-1}) - k/z, from xi_k/xi_{k-1} = k/z - xi_{k-1}'/xi_{k-1}
  // and xi_{k-1}/xi_k = xi_k'/xi_k + k/z (DLMF 10.51.2); xi_0 = -i e^{iz}, so xi_0'/xi_0 = i.
  const complex_t inv_z = 1.0 / z;
  complex_t l(0.0, 1.0);
  for (int_t k = 1; k <= n; ++k) {
    const complex_t kz = static_cast<real_t>(k) * inv_z;
    l = reciprocal(kz - l) - kz;
  }
  return l;
}

complex_t chi_log_derivative(int_t n, complex_t z) {
  const int e = imaginary_lift(z);
  const complex_t lz = lifted(z, e);
  return lifted(chi_log_from_run(n, lz, chi_run(n, lz)), -e);
}

complex_t psi_xi_product(int_t n, complex_t z) {
  return complex_t(0.0, 1.0) / (xi_log_derivative(n, z) - psi_log_derivative(n, z));
}

complex_t psi_chi_product(int_t n, complex_t z) { return 1.0 / (chi_log_derivative(n, z) - psi_log_derivative(n, z)); }

namespace {

// psi/chi = (psi chi) / chi^2 = 1 / ((C - D) chi^2), chi from the upward pass at t with its
// power of two kept apart.
PsiChiReal psi_chi_from_run(int_t n, real_t t, const ChiRun& run) {
  const complex_t z(t, 0.0);
  PsiChiReal values;
  values.psi_log_derivative = psi_log_derivative(n, z).real();
  values.chi_log_derivative = chi_log_from_run(n, z, run).real();
  const real_t cd = values.chi_log_derivative - values.psi_log_derivative;
  const int e = std::ilogb(run.value.real());
  const real_t c = std::ldexp(run.value.real(), -e);  // in [1, 2)
  values.ratio = std::ldexp(1.0 / (cd * c * c), -2 * (run.exponent + e));
  return values;
}

}  // namespace

PsiChiReal psi_chi_real(int_t n, real_t t) { return psi_chi_from_run(n, t, chi_run(n, complex_t(t, 0.0))); }

PsiChiRealPair psi_chi_real_pair(int_t n, real_t a, real_t b) {
  const auto [run_a, run_b] = chi_runs(n, complex_t(a, 0.0), complex_t(b, 0.0));
  return {psi_chi_from_run(n, a, run_a), psi_chi_from_run(n, b, run_b)};
}

namespace {

ChiPair chi_pair_at(int_t n, complex_t a, complex_t b) {
  const auto [run_a, run_b] = chi_runs(n, a, b);
  ChiPair pair;
  pair.log_derivative_a = chi_log_from_run(n, a, run_a);
  pair.log_derivative_b = chi_log_from_run(n, b, run_b);
  // (chi_b / chi_a)^2 with the powers of two kept apart until the end.
  const complex_t q = run_b.value / run_a.value;
  const real_t size = norm_inf(q);
  if (!(size > 0.0) || !std::isfinite(size)) {
    pair.ratio_squared = q * q;
    return pair;
  }
  const int e = std::ilogb(size);
  const complex_t qm = scale_by_power_of_two(q, -e);
  const long total = 2L * (static_cast<long>(e) + run_b.exponent - run_a.exponent);
  const int clamped = static_cast<int>(std::max(-4000L, std::min(4000L, total)));
  pair.ratio_squared = scale_by_power_of_two(qm * qm, clamped);
  return pair;
}

}  // namespace

ChiPair chi_pair(int_t n, complex_t a, complex_t b) {
  // Both arguments lifted alike: the pair is a function of (a, b) real where both are.
  const int e = std::min(imaginary_lift(a), imaginary_lift(b));
  ChiPair pair = chi_pair_at(n, lifted(a, e), lifted(b, e));
  pair.log_derivative_a = lifted(pair.log_derivative_a, -e);
  pair.log_derivative_b = lifted(pair.log_derivative_b, -e);
  pair.ratio_squared = lifted(pair.ratio_squared, -e);
  return pair;
}

Phase psi_phase(int_t n, real_t t) {
  PhaseWalk walk(t);
  for (int_t k = 1; k <= n; ++k) walk.step(k);
  return walk.phase();
}

int_t psi_zero_count(int_t n, real_t t) {
  // The first zero of psi_n = sqrt(pi t / 2) J_{n+1/2}(t) lies above n + 1/2
  // (j_{nu,1} > j'_{nu,1} >= nu, DLMF 10.21.3): below it no pass is needed.
  if (t <= static_cast<real_t>(n) + 0.5) return 0;
  return psi_phase(n, t).whole_turns;
}

int_t chi_zero_count(int_t n, real_t t) {
  // The first zero of chi_n lies above n + 1/2 as well (y_{nu,1} > j'_{nu,1} >= nu, DLMF 10.21.3).
  if (t <= static_cast<real_t>(n) + 0.5) return 0;
  const Phase phase = psi_phase(n, t);
  return phase.whole_turns + (phase.remainder >= std::numbers::pi / 2.0 ? 1 : 0);
}

ShellSweep shell_sweep(int_t n, real_t a, real_t b) {
  PhaseWalk phase_a(a);
  PhaseWalk phase_b(b);
  ChiWalk chi_a(complex_t(a, 0.0));
  for (int_t k = 1; k <= n; ++k) {
    phase_a.step(k);
    phase_b.step(k);
    if (k < n) chi_a.step(k);
  }
  return {phase_a.phase(), phase_b.phase(), psi_chi_from_run(n, a, chi_a.run(n))};
}

}  // namespace quolin::riccati_bessel
