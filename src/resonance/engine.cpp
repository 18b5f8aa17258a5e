// The resonance engine; see engine.hpp for what it solves and how.
#include "resonance/engine.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>

#include "model/index_range.hpp"
#include "resonance/asymptotic_start.hpp"
#include "resonance/riccati_bessel.hpp"
#include "resonance/verified_range.hpp"

namespace quolin::engine {

namespace rb = riccati_bessel;

namespace {

// The phase of the radial function of a coated sphere at real x, in parts (below, with
// coated_mode_order): pi (zeros in the core) + the shell's sweep + delta.
struct RadialPhase {
  int_t core_zeros = 0;
  real_t sweep = 0.0;  // theta_n(b) - theta_n(a), the Pruefer phase across the shell
  real_t delta = 0.0;  // the shell solution's phase at the interface, in [0, pi]
  real_t rest = 0.0;   // pi - delta
  // Sweep, delta and rest each to full relative accuracy however small (a shell below the
  // first zeros of psi_n and chi_n), so that the zeros count exactly.
  bool small_angles_exact = false;
  real_t value() const { return std::numbers::pi * static_cast<real_t>(core_zeros) + sweep + delta; }
};
RadialPhase radial_phase(const Mode& mode, real_t f, real_t mc, real_t ms, real_t x);
// Whether a root's linewidth is small against Re x, and whether the zero count of a sharp
// root of the mode's order steps up within the few linewidths above it (below, with
// coated_mode_order).
bool sharp(complex_t x);
bool at_count_step(const Mode& mode, real_t f, real_t mc, real_t ms, complex_t x);
// Whether x, a root whose count read below gives order_below (coated_mode_order), is at
// the count's step into the mode's order: order_below is the order below the mode's, the
// count read above gives the mode's order, and those readings enclose x's linewidth.
bool steps_into_order(const Mode& mode, real_t f, real_t mc, real_t ms, complex_t x, int_t order_below);
// How far from a root x its zero count is read (below, with coated_mode_order).
real_t count_offset(const Mode& mode, real_t f, real_t mc, real_t ms, complex_t x);

constexpr real_t final_tolerance = 1e-13;               // Newton step / |x| at the accepted root
constexpr real_t path_tolerance = 1e-10;                // ... at the intermediate points of a path
constexpr int max_newton = 40;                          // Newton corrections of one solve
constexpr int max_path_newton = 12;                     // ... of one corrector step
constexpr real_t correction_share = 0.1;                // correction / predicted move of an accepted step
constexpr real_t correction_of_spacing = 0.1;           // correction / spacing of neighbouring orders
constexpr real_t newton_step_of_spacing = 0.25;         // largest Newton step / spacing
constexpr real_t tangent_turn = 0.25;                   // relative change of the path tangent in one step
constexpr real_t move_of_spacing = 0.25;                // largest predicted move of one path step / spacing
constexpr real_t smallest_path_step = 1.0 / 1048576.0;  // of the whole path, 2^-20
constexpr int max_identity_retries = 6;
// Condition evaluations a continuation may spend: from the previous root (beyond them the
// indices moved so far that the cold start is cheaper, and it is taken), and from the
// sphere of core material (beyond them the solve has not converged).
constexpr int max_warm_evaluations = 64;
constexpr int max_cold_evaluations = 1024;
constexpr real_t phase_allowance = 1e-6;  // of the zero-count phase, below a multiple of pi
constexpr int max_search_attempts = 24;   // Newton solves of one search for an order
constexpr int max_search_newton = 16;     // ... and Newton corrections of each
constexpr real_t pole_growth = 1e6;       // |h| at a Newton "root" / |h| at its start that marks a pole
constexpr real_t branch_move = 0.1;       // warm move of Re x / order spacing beyond which the root's branch is checked

bool finite(complex_t z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }

Resonance failed(SolveStatus status) {
  const real_t nan = std::numeric_limits<real_t>::quiet_NaN();
  Resonance r;
  r.size_parameter = r.d_core_index = r.d_shell_index = complex_t(nan, nan);
  r.status = status;
  return r;
}

// Distance in x between order l and its nearer neighbouring order of the same mode number
// and polarization, from the leading term of the large-order expansion:
// m x ~ nu + a_l (nu/2)^(1/3), nu = n + 1/2.
real_t order_spacing(const Mode& mode, real_t largest_index) {
  const std::size_t l = static_cast<std::size_t>(mode.order);
  const AiryTable& zeros = airy_zeros();
  real_t gap = zeros[l] - zeros[l - 1];
  if (l >= 2) gap = std::min(gap, zeros[l - 1] - zeros[l - 2]);
  const real_t nu = static_cast<real_t>(mode.number) + 0.5;
  return gap * std::cbrt(nu / 2.0) / largest_index;
}

// A complex number with its derivatives in x, mc and ms (forward-mode differentiation of
// the coated condition).
struct Jet {
  complex_t v, dx, dc, ds;
};
Jet operator+(const Jet& a, const Jet& b) { return {a.v + b.v, a.dx + b.dx, a.dc + b.dc, a.ds + b.ds}; }
Jet operator-(const Jet& a, const Jet& b) { return {a.v - b.v, a.dx - b.dx, a.dc - b.dc, a.ds - b.ds}; }
Jet operator*(const Jet& a, const Jet& b) {
  return {a.v * b.v, a.dx * b.v + a.v * b.dx, a.dc * b.v + a.v * b.dc, a.ds * b.v + a.v * b.ds};
}
Jet operator/(const Jet& a, const Jet& b) {
  const complex_t inv = 1.0 / b.v;
  const complex_t q = a.v * inv;
  return {q, (a.dx - q * b.dx) * inv, (a.dc - q * b.dc) * inv, (a.ds - q * b.ds) * inv};
}
Jet operator-(const Jet& a) { return {-a.v, -a.dx, -a.dc, -a.ds}; }

// An argument m x (or m f x) of the conditions as the double nearest it and the rounding
// error left over, exactly: a logarithmic derivative is then corrected to first order,
// L(rho + e) = L(rho) + e L'(rho), so that the rounding of the argument, which the
// function's conditioning |rho L'/L| amplifies (up to ~1e3 above the turning point at
// n ~ 1500), does not enter the condition. Products by Dekker's exact multiplication with
// Veltkamp's splitting (Dekker, Numer. Math. 18, 224 (1971)); no fused multiply-add.
struct Argument {
  complex_t value;
  complex_t error;
};

struct ExactProduct {
  real_t value, error;
};

ExactProduct exact_product(real_t a, real_t b) {
  constexpr real_t splitter = 134217729.0;  // 2^27 + 1
  const real_t p = a * b;
  const real_t ca = splitter * a;
  const real_t a_hi = ca - (ca - a);
  const real_t a_lo = a - a_hi;
  const real_t cb = splitter * b;
  const real_t b_hi = cb - (cb - b);
  const real_t b_lo = b - b_hi;
  return {p, a_lo * b_lo - (((p - a_hi * b_hi) - a_lo * b_hi) - a_hi * b_lo)};
}

// m x for real m and complex x.
Argument exact_argument(real_t m, complex_t x) {
  const ExactProduct re = exact_product(m, x.real());
  const ExactProduct im = exact_product(m, x.imag());
  return {{re.value, im.value}, {re.error, im.error}};
}

// m (f x): the rounding of f x carried through the second product.
Argument exact_argument(real_t m, real_t f, complex_t x) {
  const Argument fx = exact_argument(f, x);
  const Argument mfx = exact_argument(m, fx.value);
  return {mfx.value, mfx.error + m * fx.error};
}

// A logarithmic derivative L of order n at the argument rho (a jet): dL = L'(rho) drho;
// `error` is the part of the argument rho.v does not hold.
Jet log_derivative_jet(int_t n, const Jet& rho, complex_t l, complex_t error = 0.0) {
  const complex_t s = rb::log_derivative_slope(n, rho.v, l);
  return {l + error * s, s * rho.dx, s * rho.dc, s * rho.ds};
}

// Newton's method on one condition from x. Steps are capped at max_step so that a poor
// start cannot leap across neighbouring roots.
struct Solved {
  complex_t x;
  ConditionValue at_root;
  bool ok = false;
  int evaluations = 0;
  real_t linewidth_error = 0.0;  // of Im x, relative, as the last steps estimate it
};

// The relative error of Im x that Newton's last step s leaves. With the complex error e of
// x before a step the error after it is C e^2, C = h''/(2 h') (e ~ s), whose imaginary
// part against Im x is about 2 |C| |Re s| |Im s| / |Im x| where h is nearly real (the part
// in Im C is of second order in Re s). |C| is |s| / |s_before|^2 from the last two steps
// (an overestimate where s is at the rounding, which only errs on the safe side); after a
// single step it is taken as 1 / |Re s|, the most Newton's convergence there allows.
// Beside another root or pole (|C| ~ 2e5 within 6e-6 of one) a last step from a real start
// that moved Re x by less than an ulp left Im x 2.7e-8 off.
real_t linewidth_error(complex_t step, complex_t step_before, complex_t x) {
  const real_t re = std::abs(step.real());
  if (re == 0.0 || x.imag() == 0.0) return 0.0;
  const real_t c = step_before == 0.0 ? 1.0 / re : std::abs(step) / std::norm(step_before);
  return 2.0 * std::min(c * re, 1.0) * std::abs(step.imag()) / std::abs(x.imag());
}

template <class Condition>
Solved newton(const Condition& condition, complex_t x, real_t max_step, real_t tolerance, int max_iterations) {
  Solved s;
  s.x = x;
  real_t first_value = 0.0;
  complex_t step_before = 0.0;
  for (int it = 0; it < max_iterations; ++it) {
    const ConditionValue c = condition(x);
    ++s.evaluations;
    if (!finite(c.value) || !finite(c.d_size) || c.d_size == 0.0) return s;
    if (it == 0) first_value = std::abs(c.value);
    complex_t step = c.value / c.d_size;
    const real_t size = std::abs(step);
    if (!std::isfinite(size)) return s;
    if (size > max_step) step *= max_step / size;
    x -= step;
    s.x = x;
    s.at_root = c;
    // Once the step is below tolerance * |x| the error left is of the order of its square
    // (the imaginary part included: see the accuracy note in engine.hpp's tests). Beside a
    // pole the step shrinks as well (h / h' is the distance to it), but |h| grows: a value
    // far above the first one is a pole, not a root.
    if (size <= tolerance * std::abs(x)) {
      s.ok = finite(x) && std::abs(c.value) <= pole_growth * first_value;
      s.linewidth_error = linewidth_error(step, step_before, x);
      return s;
    }
    step_before = step;
  }
  return s;
}

// A point of a continuation path with the root and its tangent.
struct PathPoint {
  real_t core = 0.0;
  real_t shell = 0.0;
  complex_t x;
  complex_t d_core;
  complex_t d_shell;
  real_t linewidth_error = 0.0;  // of the Newton solve x came from
};

// Index derivatives of the root from the condition's partial derivatives.
void set_index_derivatives(PathPoint& p, const ConditionValue& c) {
  p.d_core = -c.d_core / c.d_size;
  p.d_shell = -c.d_shell / c.d_size;
}

// The root of a Newton solve with its index derivatives.
void set_root(PathPoint& p, const Solved& s) {
  p.x = s.x;
  p.linewidth_error = s.linewidth_error;
  set_index_derivatives(p, s.at_root);
}

// ... at the relative indices (core, shell).
void set_root(PathPoint& p, real_t core, real_t shell, const Solved& s) {
  p.core = core;
  p.shell = shell;
  set_root(p, s);
}

// Predictor-corrector continuation of a root from `from` to the indices (core, shell) along
// the straight line in the relative indices, with step halving whenever the Newton
// correction is not small against the predicted move or against the order spacing.
template <class ConditionAt>
bool continue_root(const ConditionAt& condition_at, PathPoint& point, real_t core, real_t shell, real_t spacing,
                   int max_evaluations) {
  int evaluations = 0;
  const real_t core0 = point.core;
  const real_t shell0 = point.shell;
  const real_t d_core = core - core0;
  const real_t d_shell = shell - shell0;
  real_t s = 0.0;
  real_t h = 1.0;
  while (s < 1.0) {
    h = std::min(h, 1.0 - s);
    const bool last = (s + h >= 1.0);
    const real_t c_t = last ? core : core0 + (s + h) * d_core;
    const real_t s_t = last ? shell : shell0 + (s + h) * d_shell;
    const complex_t move = (point.d_core * (c_t - point.core)) + (point.d_shell * (s_t - point.shell));
    if (std::abs(move) > move_of_spacing * spacing && h > smallest_path_step) {
      h /= 2.0;
      continue;
    }
    const complex_t predicted = point.x + move;
    const auto condition = [&](complex_t x) { return condition_at(c_t, s_t, x); };
    const Solved solved = newton(condition, predicted, newton_step_of_spacing * spacing,
                                 last ? final_tolerance : path_tolerance, last ? max_newton : max_path_newton);
    evaluations += solved.evaluations;
    if (evaluations > max_evaluations) return false;
    const real_t correction = std::abs(solved.x - predicted);
    const bool accepted = solved.ok && correction <= correction_share * std::abs(move) + 1e-9 * std::abs(point.x) &&
                          correction <= correction_of_spacing * spacing;
    // The tangent may not turn much within one step either: at an avoided crossing it
    // swings from one branch's slope to the other's, which a step must resolve.
    bool smooth = accepted;
    PathPoint next = point;
    if (accepted) {
      set_index_derivatives(next, solved.at_root);
      const complex_t t_old = point.d_core * d_core + point.d_shell * d_shell;
      const complex_t t_new = next.d_core * d_core + next.d_shell * d_shell;
      smooth = std::abs(t_new - t_old) <=
               tangent_turn * std::abs(t_old) + 1e-3 * std::abs(point.x) * std::hypot(d_core, d_shell);
    }
    if (smooth) {
      s = last ? 1.0 : s + h;
      point.core = c_t;
      point.shell = s_t;
      point.x = solved.x;
      point.linewidth_error = solved.linewidth_error;
      point.d_core = next.d_core;
      point.d_shell = next.d_shell;
      if (!finite(point.d_core) || !finite(point.d_shell)) return false;
      if (correction <= 0.25 * correction_share * std::abs(move)) h *= 2.0;
    } else {
      h /= 2.0;
      if (h < smallest_path_step) return false;
    }
  }
  return true;
}

Resonance from_point(const PathPoint& p, bool homogeneous) {
  Resonance r;
  r.size_parameter = p.x;
  r.d_core_index = p.d_core;
  r.d_shell_index = homogeneous ? complex_t(0.0) : p.d_shell;
  // A decaying mode has Im x <= 0; an imaginary part that underflowed may come back as
  // a denormal of either sign.
  if (r.size_parameter.imag() > 0.0) {
    if (r.size_parameter.imag() < 1e-300) {
      r.size_parameter.imag(-0.0);
    } else {
      return failed(SolveStatus::not_converged);
    }
  }
  r.status = SolveStatus::converged;
  return r;
}

// Largest |core - shell| relative index a coated solve takes on: twice the verified
// contrast. A fit that wanders further (at a ratio far from the particle's) is told the
// optics are outside the solver's range rather than made to follow its modes through
// crossings it cannot resolve.
constexpr real_t largest_solved_contrast = 2.0 * largest_contrast;

real_t relative_core(const SphereOptics& o) { return o.core_index / o.medium_index; }
real_t relative_shell(const SphereOptics& o) { return o.shell_index / o.medium_index; }

bool physical(const SphereOptics& o) {
  const real_t mc = relative_core(o);
  const real_t ms = relative_shell(o);
  return std::isfinite(mc) && std::isfinite(ms) && mc > 1.0 && ms > 1.0 && o.ratio > 0.0 && o.ratio <= 1.0 &&
         o.medium_index > 0.0;
}

bool usable(const TrackedRoot* previous) {
  return previous != nullptr && previous->resonance.status == SolveStatus::converged &&
         finite(previous->resonance.size_parameter) && finite(previous->resonance.d_core_index) &&
         finite(previous->resonance.d_shell_index) && physical(previous->optics);
}

// Cold homogeneous solve: asymptotic start, capped Newton, zero-count identity; a root of
// another order moves the start by the order difference times the spacing and tries again.
bool solve_homogeneous_cold(const Mode& mode, real_t m, PathPoint& point) {
  const real_t spacing = order_spacing(mode, m);
  const auto condition = [&](complex_t x) { return homogeneous_condition(mode, m, x); };
  // The large-order expansion of Lam, Leung and Young (J. Opt. Soc. Am. B 9, 1585 (1992)).
  complex_t start = homogeneous_start_value(mode, m);
  for (int attempt = 0; attempt < max_identity_retries; ++attempt) {
    const Solved s = newton(condition, start, newton_step_of_spacing * spacing, final_tolerance, max_newton);
    if (!s.ok) {
      start += 0.1 * spacing;  // a pole of psi'/psi in the way: move the start a little
      continue;
    }
    const int_t found = homogeneous_mode_order(mode, m, s.x);
    if (found == mode.order) {
      point.core = point.shell = m;
      set_root(point, s);
      return true;
    }
    start = complex_t(s.x.real() + static_cast<real_t>(mode.order - found) * spacing, s.x.imag());
  }
  return false;
}

// The coated condition in parts: h = P (v D_b - X) - Q (v C_b - X), P = pc - w C_a,
// Q = R (pc - w D_a) (the quantities of engine.hpp; X here is xi'/xi / ms). pc, w C_a and
// w D_a are kept apart for the cancellation in P and in pc - w D_a.
struct CoatedParts {
  Jet pc, w_ca, w_da, r;
  Jet v_db, v_cb, xs;
  Jet p() const { return pc - w_ca; }
  Jet q() const { return r * (pc - w_da); }
  // The condition as coated_condition gives it, or (pole_free) multiplied by
  // pc - w chi'/chi(ms f x): P (v D_b - X) - Q (v C_b - X). The second form has no pole
  // where pc = w C_a, beside which the zero of a mode of the core lies when the shell
  // confines it (a zero whose Newton basin is then as narrow as the mode is sharp).
  ConditionValue condition(bool pole_free) const {
    const Jet h = pole_free ? p() * (v_db - xs) - q() * (v_cb - xs) : -(q() / p()) * (v_cb - xs) + (v_db - xs);
    return {h.v, h.dx, h.dc, h.ds};
  }
};

CoatedParts coated_parts(const Mode& mode, real_t f, real_t mc, real_t ms, complex_t x) {
  const int_t n = mode.number;
  const bool te = mode.polarization == Polarization::te;
  const Jet jx{x, 1.0, 0.0, 0.0};
  const Jet jmc{mc, 0.0, 1.0, 0.0};
  const Jet jms{ms, 0.0, 0.0, 1.0};
  const Argument arg_c = exact_argument(mc, f, x);
  const Argument arg_a = exact_argument(ms, f, x);
  const Argument arg_b = exact_argument(ms, x);
  const Jet core_arg{arg_c.value, mc * f, f * x, 0.0};
  const Jet a{arg_a.value, ms * f, 0.0, f * x};
  const Jet b{arg_b.value, ms, 0.0, x};

  const Jet dc = log_derivative_jet(n, core_arg, rb::psi_log_derivative(n, core_arg.v), arg_c.error);
  const Jet da = log_derivative_jet(n, a, rb::psi_log_derivative(n, a.v), arg_a.error);
  const Jet db = log_derivative_jet(n, b, rb::psi_log_derivative(n, b.v), arg_b.error);
  const rb::ChiPair chi = rb::chi_pair(n, a.v, b.v);
  const Jet ca = log_derivative_jet(n, a, chi.log_derivative_a, arg_a.error);
  const Jet cb = log_derivative_jet(n, b, chi.log_derivative_b, arg_b.error);
  const Jet xi = log_derivative_jet(n, jx, rb::xi_log_derivative(n, x));

  // R = psi(a) chi(b) / (chi(a) psi(b)) = (C_b - D_b)/(C_a - D_a) (chi(b)/chi(a))^2, from
  // psi chi = 1/(C - D) (the Wronskian); d ln R = (D_a - C_a) da - (D_b - C_b) db.
  // (chi(b)/chi(a))^2 was taken at the rounded arguments: d ln chi^2 = 2 C d rho.
  const complex_t chi_shift = 1.0 + 2.0 * (chi.log_derivative_b * arg_b.error - chi.log_derivative_a * arg_a.error);
  const complex_t r = (cb.v - db.v) / (ca.v - da.v) * chi.ratio_squared * chi_shift;
  const complex_t ga = r * (da.v - ca.v);
  const complex_t gb = -r * (db.v - cb.v);

  const Jet one{1.0, 0.0, 0.0, 0.0};
  const Jet w = te ? one : (jmc / jms) * (jmc / jms);
  const Jet v = te ? one : one / (jms * jms);
  CoatedParts parts;
  parts.pc = jmc / jms * dc;
  parts.w_ca = w * ca;
  parts.w_da = w * da;
  parts.r = {r, ga * a.dx + gb * b.dx, ga * a.dc + gb * b.dc, ga * a.ds + gb * b.ds};
  parts.v_db = v * db;
  parts.v_cb = v * cb;
  parts.xs = xi / jms;
  return parts;
}

// The coated condition at fixed optics (pole-free form), each evaluation's parts kept in
// `last` for the linewidth checks after the solve.
auto recording_condition(const Mode& mode, real_t f, real_t mc, real_t ms, CoatedParts& last) {
  return [&mode, f, mc, ms, &last](complex_t x) {
    last = coated_parts(mode, f, mc, ms, x);
    return last.condition(true);
  };
}

// A root of the real function g in [a, b], g(a) and g(b) of opposite signs, by the Illinois
// variant of regula falsi (Dowell and Jarratt, BIT 11, 168 (1971)), to a few units in the
// last place or 64 steps: the point last evaluated, with its value.
struct RealRoot {
  real_t x;
  real_t value;
};

template <class Function>
RealRoot illinois_root(const Function& g, real_t a, real_t g_a, real_t b, real_t g_b) {
  int side = 0;
  RealRoot last{a, g_a};
  for (int it = 0; it < 64 && std::abs(b - a) > 4.0 * std::numeric_limits<real_t>::epsilon() * std::abs(b); ++it) {
    real_t c = (a * g_b - b * g_a) / (g_b - g_a);
    if (!(c > std::min(a, b) && c < std::max(a, b))) c = 0.5 * (a + b);
    const real_t g_c = g(c);
    last = {c, g_c};
    if (g_c == 0.0 || !std::isfinite(g_c)) return last;
    if (std::signbit(g_c) == std::signbit(g_b)) {
      b = c;
      g_b = g_c;
      if (side == -1) g_a /= 2.0;
      side = -1;
    } else {
      a = c;
      g_a = g_c;
      if (side == 1) g_b /= 2.0;
      side = 1;
    }
  }
  return last;
}

// What a bracketed solve does with a root at its count's step (a sharp mode of the core at
// the bracket's upper end, which shares the count with any root inside the bracket, the
// order's): takes it when no root inside turns up, or refuses it.
enum class StepRoot { fallback, refused };

// The x where the radial function's phase reaches `level`, by expansion from below the
// turning point of the larger index and bisection (the phase rises with x: Sturm's
// comparison theorem).
real_t phase_reaches(const Mode& mode, real_t f, real_t mc, real_t ms, real_t level) {
  const auto phase = [&](real_t x) { return radial_phase(mode, f, mc, ms, x).value(); };
  real_t lo = 0.5 * static_cast<real_t>(mode.number) / std::max(mc, ms);
  real_t hi = lo;
  for (int i = 0; i < 200 && phase(hi) < level; ++i) {
    lo = hi;
    hi *= 1.05;
  }
  for (int i = 0; i < 40; ++i) {
    const real_t mid = 0.5 * (lo + hi);
    (phase(mid) < level ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

// The real x where the radial function's phase lies between (l - 1) pi and l pi: there its
// zero count gives order l, and the root of order l lies within its linewidth of it.
struct PhaseBracket {
  real_t lower, upper;
};

PhaseBracket phase_bracket(const Mode& mode, real_t f, real_t mc, real_t ms) {
  constexpr real_t pi = std::numbers::pi;
  return {phase_reaches(mode, f, mc, ms, pi * static_cast<real_t>(mode.order - 1)),
          phase_reaches(mode, f, mc, ms, pi * static_cast<real_t>(mode.order))};
}

// The coated root of the requested order without a path to it, in the order's phase
// bracket: Newton on the pole-free condition from where the phase is (l - 1/2) pi and then
// from points across the bracket, each root taken only with the right zero count.
bool bracketed_coated_solve(const Mode& mode, real_t f, real_t mc, real_t ms, const PhaseBracket& bracket,
                            StepRoot step_root, PathPoint& point, CoatedParts& last) {
  const real_t x1 = bracket.lower;
  const real_t x2 = bracket.upper;
  if (!(x2 > x1)) return false;
  // First from where the phase is half-way: a sharp mode's phase climbs its pi within a
  // width of the order of its linewidth, and that is where its root lies.
  const real_t x_half = phase_reaches(mode, f, mc, ms, std::numbers::pi * (static_cast<real_t>(mode.order) - 0.5));
  const auto condition = recording_condition(mode, f, mc, ms, last);
  const auto take = [&](const Solved& s) { set_root(point, mc, ms, s); };
  std::optional<std::pair<Solved, CoatedParts>> at_step;  // the first root at the step, with its parts
  const auto accept = [&](const Solved& s) {
    if (!s.ok || coated_mode_order(mode, f, mc, ms, s.x) != mode.order) return false;
    if (at_count_step(mode, f, mc, ms, s.x)) {
      if (!at_step) at_step.emplace(s, last);
      return false;
    }
    take(s);
    return true;
  };
  for (int k = 0; k < 8; ++k) {
    const complex_t start(k == 0 ? x_half : x1 + (x2 - x1) * k / 8.0, 0.0);
    if (accept(newton(condition, start, 0.25 * (x2 - x1), final_tolerance, max_newton))) return true;
  }
  // Newton from those starts can leave the bracket, or settle beside a pole of h, where its
  // step shrinks as it would at a root. A sharp root lies within its linewidth of a real
  // root of Re h. On the real axis h has simple poles where psi_n(mc f x), chi_n(ms f x) or
  // psi_n(ms x) vanish (in pc, in C_a and R, in D_b and R); Re h times those three functions
  // has none, and its sign is that of Re h times -1 to the number of their zeros below x.
  // Its sign changes on a grid across the bracket (a root and a pole in one cell no longer
  // cancel), each narrowed by the Illinois method and taken where |h| falls there, start
  // Newton there instead.
  const auto cleared_h = [&](real_t x) {
    const int_t n = mode.number;
    const int_t zeros =
        rb::psi_zero_count(n, mc * f * x) + rb::chi_zero_count(n, ms * f * x) + rb::psi_zero_count(n, ms * x);
    const real_t h = condition(complex_t(x, 0.0)).value.real();
    return zeros % 2 == 0 ? h : -h;
  };
  // A root in [lo, hi] where cleared_h changes sign.
  const auto root_between = [&](real_t lo, real_t h_lo, real_t hi, real_t h_hi) {
    if (std::signbit(h_lo) == std::signbit(h_hi) || !std::isfinite(h_lo) || !std::isfinite(h_hi)) return false;
    const RealRoot root = illinois_root(cleared_h, lo, h_lo, hi, h_hi);
    return std::abs(root.value) <= std::min(std::abs(h_lo), std::abs(h_hi)) &&
           accept(newton(condition, complex_t(root.x, 0.0), 0.25 * (hi - lo), final_tolerance, max_newton));
  };
  constexpr int grid = 32;
  const real_t cell = (x2 - x1) / grid;
  real_t lo = x1;
  real_t h_lo = cleared_h(lo);
  for (int k = 1; k <= grid; ++k) {
    const real_t hi = k == grid ? x2 : x1 + (x2 - x1) * k / grid;
    const real_t h_hi = cleared_h(hi);
    if (root_between(lo, h_lo, hi, h_hi)) return true;
    lo = hi;
    h_lo = h_hi;
  }
  if (!at_step) return false;
  // A root inside may share its cell with the step root, their sign changes cancelling
  // there: the cell's width below the step root, up to where its count is read.
  const complex_t x_step = at_step->first.x;
  const real_t below_step = x_step.real() - count_offset(mode, f, mc, ms, x_step);
  const real_t cell_below = std::max(x1, x_step.real() - cell);
  if (below_step > cell_below && root_between(cell_below, cleared_h(cell_below), below_step, cleared_h(below_step)))
    return true;
  if (step_root == StepRoot::refused) return false;
  take(at_step->first);
  last = at_step->second;
  return true;
}

// An order whose count's interval holds no root of its own may still have one: the mode of
// the core at the interval's lower end (sharp, or narrow against the order spacing), whose
// count steps up there from the order below. Read below, that root shares the lower
// order's count with any root inside the lower interval; where there is one, that is the
// lower order's root, and the step root is the l-th root in Re x (Sturm's ordering) and the
// only root of order l. Where the order below has no other root, the step root is that
// order's and order l has none. The step root lies within its linewidth of the lower end
// of the order's phase bracket, where the phase reaches (l - 1) pi.
bool step_root_of_empty_order(const Mode& mode, real_t f, real_t mc, real_t ms, const PhaseBracket& bracket,
                              PathPoint& point, CoatedParts& last) {
  if (mode.order == 1) return false;
  const auto condition = recording_condition(mode, f, mc, ms, last);
  const real_t spacing = order_spacing(mode, std::max(mc, ms));
  const Solved s =
      newton(condition, complex_t(bracket.lower, 0.0), newton_step_of_spacing * spacing, final_tolerance, max_newton);
  if (!s.ok || !steps_into_order(mode, f, mc, ms, s.x, coated_mode_order(mode, f, mc, ms, s.x))) return false;
  // The lower order's own solve (its bracketed solve alone can miss a root that shares a
  // cell of its grid with this one, whose sign changes cancel there); it keeps the parts
  // of its evaluations to itself, so `last` stays at this root.
  const Mode lower{mode.number, mode.order - 1, mode.polarization};
  const Resonance below = coated_resonance(lower, {f, mc, ms, 1.0}, nullptr);
  if (below.status != SolveStatus::converged || !(below.size_parameter.real() < s.x.real()) ||
      coated_order_above(lower, f, mc, ms, below.size_parameter) != lower.order)
    return false;
  set_root(point, mc, ms, s);
  return true;
}

// A broad mode (a linewidth comparable with the order spacing, above the outer radius's
// barrier at small mode numbers) may lie too far below the real axis for Newton from real
// starts, or between roots of the neighbouring orders that draw those starts away. Newton
// from a grid of complex starts a third of an order spacing apart, over the order's phase
// bracket widened by a spacing at each end and down to 1.5 spacings below the axis; of the
// roots of the order found, the one nearest the real axis (the sharpest, the one a spectrum
// shows) is taken.
bool broad_root_of_order(const Mode& mode, real_t f, real_t mc, real_t ms, const PhaseBracket& bracket,
                         PathPoint& point, CoatedParts& last) {
  const real_t x1 = bracket.lower;
  const real_t x2 = bracket.upper;
  if (!(x2 > x1)) return false;
  const real_t spacing = order_spacing(mode, std::max(mc, ms));
  const real_t start_step = spacing / 3.0;
  const real_t lowest = x1 - spacing;
  const int columns = static_cast<int>(std::floor((x2 - x1 + 2.0 * spacing) / start_step)) + 1;
  constexpr int rows = 5;  // Im x = 0 down to -4/3 spacings
  const auto condition = recording_condition(mode, f, mc, ms, last);
  std::optional<std::pair<Solved, CoatedParts>> best;  // with the parts of its last evaluation
  for (int column = 0; column < columns; ++column) {
    for (int row = 0; row < rows; ++row) {
      const complex_t start(lowest + column * start_step, -row * start_step);
      const Solved s = newton(condition, start, newton_step_of_spacing * spacing, final_tolerance, max_search_newton);
      if (!s.ok || !(s.x.imag() <= 0.0) || coated_mode_order(mode, f, mc, ms, s.x) != mode.order ||
          at_count_step(mode, f, mc, ms, s.x))
        continue;
      if (!best || std::abs(s.x.imag()) < std::abs(best->first.x.imag())) best.emplace(s, last);
    }
  }
  if (!best) return false;
  set_root(point, mc, ms, best->first);
  last = best->second;
  return true;
}

// A coated root whose zero count gives another order (found, the order of point.x): the
// roots of one mode number ascend in Re x with their order (Sturm), so Newton solves started
// ever further below (above) the root in hand reach the lower (higher) orders one by one
// until the requested one.
template <class Condition, class Order>
bool search_order(const Condition& condition, const Order& order_of, int_t order, int_t found, real_t spacing,
                  PathPoint& point) {
  if (found == order) return true;
  complex_t x = point.x;
  real_t offset = 0.25 * spacing;
  for (int attempt = 0; attempt < max_search_attempts; ++attempt) {
    const real_t direction = order > found ? 1.0 : -1.0;
    const complex_t start(x.real() + direction * offset, x.imag());
    if (!(start.real() > 0.0)) return false;
    const Solved s = newton(condition, start, 0.5 * offset, final_tolerance, max_search_newton);
    const int_t at = s.ok ? order_of(s.x) : found;
    if (s.ok && at == order) {
      set_root(point, s);
      return true;
    }
    if (s.ok && direction * (s.x.real() - x.real()) > 1e-9 * std::abs(x)) {
      x = s.x;
      found = at;
      offset = 0.25 * spacing;
    } else {
      offset *= 1.5;
    }
  }
  return false;
}

Resonance homogeneous_solve(const Mode& mode, real_t m, const TrackedRoot* previous) {
  PathPoint point;
  bool solved = false;
  if (usable(previous)) {
    point.core = point.shell = relative_core(previous->optics);
    point.x = previous->resonance.size_parameter;
    point.d_core = previous->resonance.d_core_index + previous->resonance.d_shell_index;
    point.d_shell = 0.0;
    const auto condition_at = [&](real_t c, real_t, complex_t x) { return homogeneous_condition(mode, c, x); };
    solved =
        continue_root(condition_at, point, m, m, order_spacing(mode, std::max(m, point.core)), max_warm_evaluations) &&
        homogeneous_mode_order(mode, m, point.x) == mode.order;
  }
  if (!solved) solved = solve_homogeneous_cold(mode, m, point);
  if (!solved) return failed(SolveStatus::wrong_mode);
  return from_point(point, true);
}

}  // namespace

bool in_verified_range(const Mode& mode, const SphereOptics& optics) {
  if (!quolin::in_verified_range(mode) || !physical(optics)) return false;
  const real_t mc = relative_core(optics);
  const real_t ms = relative_shell(optics);
  const bool indices = mc >= lowest_index && mc <= highest_index && ms >= lowest_index && ms <= highest_index &&
                       std::abs(mc - ms) <= largest_contrast;
  const bool ratio =
      optics.ratio == 1.0 || mc == ms || (optics.ratio >= lowest_coated_ratio && optics.ratio <= highest_coated_ratio);
  return indices && ratio;
}

ConditionValue homogeneous_condition(const Mode& mode, real_t m, complex_t x) {
  const int_t n = mode.number;
  const bool te = mode.polarization == Polarization::te;
  const real_t pm = te ? m : 1.0 / m;             // p m
  const real_t d_pm = te ? 1.0 : -1.0 / (m * m);  // d(p m)/dm
  const Argument arg = exact_argument(m, x);
  const complex_t mx = arg.value;
  const complex_t d_rounded = rb::psi_log_derivative(n, mx);
  const complex_t d_slope = rb::log_derivative_slope(n, mx, d_rounded);
  const complex_t d = d_rounded + arg.error * d_slope;
  const complex_t xi = rb::xi_log_derivative(n, x);
  const complex_t xi_slope = rb::log_derivative_slope(n, x, xi);
  ConditionValue c;
  c.value = xi - pm * d;
  c.d_size = xi_slope - pm * m * d_slope;
  c.d_core = -d_pm * d - pm * x * d_slope;
  c.d_shell = 0.0;
  return c;
}

ConditionValue coated_condition(const Mode& mode, real_t f, real_t mc, real_t ms, complex_t x) {
  return coated_parts(mode, f, mc, ms, x).condition(false);
}

namespace {

// How much a difference a - b of real numbers cancels: (|a| + |b|) / |a - b|.
real_t cancellation(real_t a, real_t b) { return (std::abs(a) + std::abs(b)) / std::abs(a - b); }

// Linewidths of sharp coated modes. At real x0 every part of h but X is real, so
// Im h(x0) = -Im X (P - Q). Where the shell confines a mode of the core, P and Q at the root
// are of the order of R, far below the rounding of pc - w C_a; that rounding times Im X
// then swamps Im h, and with it Newton's Im x, which is good to about
// eps (|pc| + |w C_a|) Im X / |h'| only.
constexpr real_t sharp_linewidth = 1e-12;  // |Im x| / Re x below which that may be so
constexpr real_t unresolved_share = 1e9 * std::numeric_limits<real_t>::epsilon();  // |P| / (|pc| + |w C_a|)

bool sharp(complex_t x) { return std::abs(x.imag()) <= sharp_linewidth * x.real(); }

// Where Newton's last steps leave Im x of a sharp mode more than 1e-10 off (linewidth_error),
// the imaginary part of one more Newton step from the converged root settles it; Re x is
// kept (the real part of that step is at the rounding of the condition, and the fits see
// Re x alone).
constexpr real_t settled_linewidth = 1e-10;

bool linewidth_unsettled(const PathPoint& root) { return sharp(root.x) && root.linewidth_error > settled_linewidth; }

template <class Condition>
void polish_linewidth(const Condition& condition, complex_t& x) {
  const ConditionValue c = condition(x);
  const complex_t step = c.value / c.d_size;
  if (finite(step) && std::abs(step) <= final_tolerance * std::abs(x)) x.imag(x.imag() - step.imag());
}

// Whether Newton's linewidth at x may be unresolved, from the parts of its last evaluation.
bool linewidth_unresolved(const CoatedParts& at_root, complex_t x) {
  return sharp(x) && cancellation(at_root.pc.v.real(), at_root.w_ca.v.real()) * unresolved_share >= 1.0;
}

// The root x with its linewidth resolved. At the real root of Re h,
// P (v D_b - Re X) = Q (v C_b - Re X), whence
//   P - Q = Q (v C_b - v D_b) / (v D_b - Re X),
// from factors that vary slowly and (checked here) do not cancel; first-order perturbation
// from the real root x0 then gives Im x = -Im h(x0) Re h'(x0) / |h'(x0)|^2. Where those
// factors cancel after all, x is kept.
complex_t with_resolved_linewidth(const Mode& mode, real_t f, real_t mc, real_t ms, complex_t x) {
  constexpr real_t most_cancellation = 1e6;
  const real_t x0 = x.real();
  const CoatedParts parts = coated_parts(mode, f, mc, ms, x0);
  const real_t pc = parts.pc.v.real();
  const real_t v_db = parts.v_db.v.real();
  const real_t xs = parts.xs.v.real();
  if (cancellation(pc, parts.w_da.v.real()) > most_cancellation || cancellation(v_db, xs) > most_cancellation) return x;
  const real_t p_minus_q = parts.q().v.real() * (parts.v_cb.v.real() - v_db) / (v_db - xs);
  const complex_t slope = parts.condition(true).d_size;
  const real_t im_h = -parts.xs.v.imag() * p_minus_q;
  const real_t linewidth = -im_h * slope.real() / std::norm(slope);
  if (!(std::abs(linewidth) <= sharp_linewidth * x0)) return x;
  return {x0, linewidth};
}

RadialPhase radial_phase(const Mode& mode, real_t f, real_t mc, real_t ms, real_t xr) {
  // The radial function u(r) of the mode at real x = Re x: psi_n(mc x r) in the core and
  // psi_n(t) + beta chi_n(t), t = ms x r, in the shell, beta from the interface condition:
  // the shell solution's log-derivative in t at a = ms f x is L = (mc/ms) D for TE and
  // (ms/mc) D for TM, D = psi'/psi(mc f x) (Aden and Kerker 1951). With the Pruefer phase
  // theta of (psi_n, chi_n) (psi = M sin theta, chi = -M cos theta, theta' = 1/M^2) the
  // shell solution is proportional to sin(theta - phi); its phase at a, delta in (0, pi),
  // has cot delta = cot theta_a + (L - D_a) M_a^2, which with r = psi/chi(a) = -tan theta_a
  // (formed from chi and the Wronskian, not from theta_a, which rounding may put on the
  // wrong side of 0 where psi is tiny against chi)
  // and M^2 = psi chi (r + 1/r), psi chi = 1/(C_a - D_a) (Wronskian, DLMF 10.50.1) is
  //   cot delta = -(C_a - L)/(C_a - D_a) / r + (L - D_a)/(C_a - D_a) r,
  // free of cancellation where u is mostly chi. The zeros in the shell are the multiples of
  // pi that theta - theta_a + delta passes up to b = ms x. The order is the number of zeros
  // of u in (0, outer radius) plus 1: by Sturm's oscillation theorem the l-th resonance of
  // a mode number in increasing Re x. The phase, pi (zeros in the core) + the shell's
  // sweep, is continuous in x (delta passes 0 as a zero of the core crosses the interface)
  // and counts the zeros as its whole multiples of pi.
  //
  // A shell below n + 1/2 (b <= n + 1/2) lies below the first zeros of psi_n and chi_n
  // (j_{nu,1} > y_{nu,1} > j'_{nu,1} >= nu, DLMF 10.21.3), where theta = atan(-psi/chi) in
  // (0, pi/2) is tiny and the Pruefer passes give it only to rounding. Around a mode of the
  // core the shell confines, delta there comes within 1e-36 of pi (or far closer) while the
  // sweep may be as small: whether u has a zero in the shell rests on those two tiny
  // angles, taken there from psi/chi at a and b and from atan(1/|cot delta|) to full
  // relative accuracy.
  constexpr real_t pi = std::numbers::pi;
  const int_t n = mode.number;
  const bool te = mode.polarization == Polarization::te;
  const real_t core_arg = mc * f * xr;
  RadialPhase phase;
  phase.core_zeros = rb::psi_zero_count(n, core_arg);
  const real_t d_core = rb::psi_log_derivative(n, core_arg).real();
  const real_t target = (te ? mc / ms : ms / mc) * d_core;
  const real_t a = ms * f * xr;
  const real_t b = ms * xr;
  const auto cot_delta_at = [&](const rb::PsiChiReal& at_a) {
    const real_t d_a = at_a.psi_log_derivative;
    const real_t c_a = at_a.chi_log_derivative;
    const real_t r = at_a.ratio;
    return (-(c_a - target) / r + (target - d_a) * r) / (c_a - d_a);  // cot delta
  };
  if (b <= static_cast<real_t>(n) + 0.5) {
    const rb::PsiChiRealPair shell = rb::psi_chi_real_pair(n, a, b);
    const real_t cot_delta = cot_delta_at(shell.at_a);
    phase.sweep = std::max(std::atan(-shell.at_b.ratio) - std::atan(-shell.at_a.ratio), 0.0);
    if (cot_delta >= 0.0) {
      phase.delta = std::atan(1.0 / cot_delta);
      phase.rest = pi - phase.delta;
    } else {
      phase.rest = std::atan(-1.0 / cot_delta);
      phase.delta = pi - phase.rest;
    }
    phase.small_angles_exact = true;
    return phase;
  }
  const rb::ShellSweep sweep = rb::shell_sweep(n, a, b);
  phase.delta = pi / 2.0 - std::atan(cot_delta_at(sweep.inner_psi_chi));
  phase.rest = pi - phase.delta;
  phase.sweep = pi * static_cast<real_t>(sweep.outer.whole_turns - sweep.inner.whole_turns) +
                (sweep.outer.remainder - sweep.inner.remainder);
  return phase;
}

}  // namespace

namespace {

constexpr real_t count_linewidths = 4.0;  // linewidths from a root to where its count is read
constexpr real_t count_guard = 0.01;      // at most this share of the order spacing

int_t order_at(const Mode& mode, real_t f, real_t mc, real_t ms, real_t xr);

// How far from a root x its zero count is read: a few linewidths (at least 64 units in the
// last place, at most 1 % of the spacing of the orders about the count at Re x itself).
// The offset depends on the root alone, not on the order asked for, so that a root's
// reading, and with it its order, is one for every order asked.
real_t count_offset(const Mode& mode, real_t f, real_t mc, real_t ms, complex_t x) {
  const real_t xr = x.real();
  const int_t at_root = std::clamp<int_t>(order_at(mode, f, mc, ms, xr), 1, airy_zero_count - 1);
  const Mode own{mode.number, at_root, mode.polarization};
  const real_t guard = count_guard * order_spacing(own, std::max(mc, ms));
  return std::min(std::max(count_linewidths * std::abs(x.imag()), 64.0 * (std::nextafter(xr, 2.0 * xr) - xr)), guard);
}

int_t order_at(const Mode& mode, real_t f, real_t mc, real_t ms, real_t xr) {
  const RadialPhase phase = radial_phase(mode, f, mc, ms, xr);
  if (std::isnan(phase.value()) || std::isnan(phase.rest)) return 0;
  if (phase.small_angles_exact) {
    // The multiples of pi in (delta, delta + sweep] are the zeros in the shell.
    const int_t shell_zeros = phase.sweep < phase.rest
                                  ? 0
                                  : 1 + static_cast<int_t>(std::floor((phase.sweep - phase.rest) / std::numbers::pi));
    return phase.core_zeros + shell_zeros + 1;
  }
  return static_cast<int_t>(std::floor((phase.value() + phase_allowance) / std::numbers::pi)) + 1;
}

// A sharp mode of the core that the shell confines climbs its pi of phase within its
// linewidth, so its count steps up at the root itself: read below, it shares the count of
// the interval it ends with whatever root lies inside that interval. x is a root of the
// mode's order (its count read below gives it); the count is read as far above.
bool at_count_step(const Mode& mode, real_t f, real_t mc, real_t ms, complex_t x) {
  return sharp(x) && coated_order_above(mode, f, mc, ms, x) != mode.order;
}

// The count steps from order_below to the order above it between Re x - d and Re x + d
// (d = count_offset, at most 4 linewidths or 64 units in the last place): the step lies
// within d of the root. It is the root's own step where those readings enclose the root's
// linewidth, d >= |Im x| (the phase of a resonance climbs its pi within a few linewidths
// about Re x); a broad root, wider than d, need not own a step read so near it.
bool steps_into_order(const Mode& mode, real_t f, real_t mc, real_t ms, complex_t x, int_t order_below) {
  return order_below == mode.order - 1 && count_offset(mode, f, mc, ms, x) >= std::abs(x.imag()) &&
         coated_order_above(mode, f, mc, ms, x) == mode.order;
}

}  // namespace

int_t coated_mode_order(const Mode& mode, real_t f, real_t mc, real_t ms, complex_t x) {
  // Across a resonance the phase climbs: for a sharp mode of the core (the shell a barrier)
  // by nearly pi within its linewidth, so at Re x itself it may already stand past l pi. It
  // is read a few linewidths below, where it has just passed (l - 1) pi; the small
  // allowance keeps a phase that rounding puts just below a multiple of pi on its side.
  const real_t xr = x.real();
  if (!(xr > 0.0)) return 0;  // no resonance: a search that wandered past x = 0
  return order_at(mode, f, mc, ms, xr - count_offset(mode, f, mc, ms, x));
}

int_t coated_order_above(const Mode& mode, real_t f, real_t mc, real_t ms, complex_t x) {
  const real_t xr = x.real();
  if (!(xr > 0.0)) return 0;
  return order_at(mode, f, mc, ms, xr + count_offset(mode, f, mc, ms, x));
}

int_t homogeneous_mode_order(const Mode& mode, real_t m, complex_t x) {
  if (!(x.real() > 0.0)) return 0;
  const rb::Phase phase = rb::psi_phase(mode.number, m * x.real());
  return phase.whole_turns + 1;
}

Resonance homogeneous_resonance(const Mode& mode, const SphereOptics& optics, const TrackedRoot* previous) {
  if (!quolin::in_verified_range(mode) || !physical(optics)) return failed(SolveStatus::outside_range);
  return homogeneous_solve(mode, relative_core(optics), previous);
}

Resonance coated_resonance(const Mode& mode, const SphereOptics& optics, const TrackedRoot* previous) {
  if (!quolin::in_verified_range(mode) || !physical(optics)) return failed(SolveStatus::outside_range);
  const real_t f = optics.ratio;
  const real_t mc = relative_core(optics);
  const real_t ms = relative_shell(optics);
  if (std::abs(mc - ms) > largest_solved_contrast) return failed(SolveStatus::outside_range);
  const real_t spacing = order_spacing(mode, std::max(mc, ms));
  CoatedParts last;  // of the last evaluation
  const auto condition_at = [&](real_t c, real_t s, complex_t x) {
    last = coated_parts(mode, f, c, s, x);
    return last.condition(false);
  };
  PathPoint point;
  bool solved = false;
  bool warm = false;
  if (usable(previous) && std::abs(previous->optics.ratio - f) <= 1e-12 * f) {
    point.core = relative_core(previous->optics);
    point.shell = relative_shell(previous->optics);
    point.x = previous->resonance.size_parameter;
    point.d_core = previous->resonance.d_core_index;
    point.d_shell = previous->resonance.d_shell_index;
    const real_t largest = std::max({mc, ms, point.core, point.shell});
    solved = warm = continue_root(condition_at, point, mc, ms, order_spacing(mode, largest), max_warm_evaluations);
  }
  if (!solved) {
    if (!solve_homogeneous_cold(mode, mc, point)) return failed(SolveStatus::wrong_mode);
    // The coated condition at equal indices has the homogeneous root; its split of the
    // index derivatives is the tangent of the walk in the shell index.
    set_index_derivatives(point, coated_condition(mode, f, mc, mc, point.x));
    solved = continue_root(condition_at, point, mc, ms, spacing, max_cold_evaluations);
  }
  // Continuation keeps a root on its branch, but where a mode of the shell passes one of
  // the core the branch that is followed can change its character: the zero count decides.
  // A walk that did not arrive, or a search that does not reach the order, leaves the
  // bracketed solve.
  const auto condition = recording_condition(mode, f, mc, ms, last);
  const auto order_of = [&](complex_t x) { return coated_mode_order(mode, f, mc, ms, x); };
  const auto near_previous = [&] {
    return warm && std::abs(point.x.real() - previous->resonance.size_parameter.real()) <= branch_move * spacing;
  };
  bool on_path = false;
  if (solved) {
    const int_t found = order_of(point.x);
    // A small warm move from a root that took its order at the count's step from below
    // (step_root_of_empty_order) stays on that root's branch.
    on_path = (near_previous() && steps_into_order(mode, f, mc, ms, point.x, found)) ||
              search_order(condition, order_of, mode.order, found, spacing, point);
  }
  if (!on_path) {
    const PhaseBracket bracket = phase_bracket(mode, f, mc, ms);
    if (!bracketed_coated_solve(mode, f, mc, ms, bracket, StepRoot::fallback, point, last) &&
        !step_root_of_empty_order(mode, f, mc, ms, bracket, point, last) &&
        !broad_root_of_order(mode, f, mc, ms, bracket, point, last))
      return failed(SolveStatus::wrong_mode);
  }
  // A sharp mode of the core at the upper end of the count's interval shares the count
  // with a root inside the interval, if there is one: the lower of the two in Re x is the
  // order's (Sturm's ordering), the other is the next order's if that has no root of its
  // own (step_root_of_empty_order). The bracketed solve prefers the root inside itself; a
  // path that ends at the step looks for it there, cold or after a warm move far enough to
  // have passed from one branch to the other (a small warm move stays on its previous
  // root's branch).
  if (on_path && !near_previous() && at_count_step(mode, f, mc, ms, point.x)) {
    PathPoint inside;
    CoatedParts at_inside;
    if (bracketed_coated_solve(mode, f, mc, ms, phase_bracket(mode, f, mc, ms), StepRoot::refused, inside, at_inside)) {
      point = inside;
      last = at_inside;
    }
  }
  if (linewidth_unsettled(point)) polish_linewidth(condition, point.x);
  if (linewidth_unresolved(last, point.x)) point.x = with_resolved_linewidth(mode, f, mc, ms, point.x);
  return from_point(point, false);
}

Resonance resonance(const Mode& mode, const SphereOptics& optics, const TrackedRoot* previous) {
  // Both solvers refuse a mode or optics outside their range themselves.
  if (optics.ratio == 1.0) return homogeneous_resonance(mode, optics, previous);
  if (optics.core_index == optics.shell_index) {
    Resonance r = homogeneous_resonance(mode, optics, previous);
    if (r.status != SolveStatus::converged) return r;
    const ConditionValue c =
        coated_condition(mode, optics.ratio, relative_core(optics), relative_shell(optics), r.size_parameter);
    r.d_core_index = -c.d_core / c.d_size;
    r.d_shell_index = -c.d_shell / c.d_size;
    return r;
  }
  return coated_resonance(mode, optics, previous);
}

}  // namespace quolin::engine
