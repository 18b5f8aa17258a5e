// The joint fit: Levenberg-Marquardt in the outer radius, the ratio and the dispersion
// coefficients, bounded to ratios in (0, 1] and indices in the accepted range.
#include "fit/joint_fit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "model/assignment_rule.hpp"
#include "model/index_range.hpp"
#include "resonance/engine.hpp"
#include "textio/value_text.hpp"

namespace quolin {
namespace {

constexpr real_t not_a_number = std::numeric_limits<real_t>::quiet_NaN();
constexpr real_t epsilon = std::numeric_limits<real_t>::epsilon();

// The step of the central difference of the condition in the ratio: the cube root of the
// rounding level, which balances the truncation error (h^2 F''' / 6) against rounding
// (epsilon F / h) for a condition varying on the scale of the ratio itself (Press et al.,
// Numerical Recipes, 3rd ed., section 5.7).
const real_t ratio_step = std::cbrt(epsilon);

// The smallest ratio the fit moves to: a core of a thousandth of the radius is beyond any
// whispering-gallery mode's field.
constexpr real_t smallest_ratio = 1e-3;

// Converged: the Gauss-Newton step from the point moves every unknown by less than this
// share of its standard deviation, or by less than relative_rounding of its scale (where
// the deviations themselves lie at the solver's rounding level).
constexpr real_t converged_share = 1e-3;
constexpr real_t relative_rounding = 1e-10;

// An unknown is held only where its start lies within this many of its sd of its fit.
constexpr real_t start_consistency = 2.0;

// How near the edge of the accepted range an index counts as held there.
constexpr real_t range_edge = 1e-4;

constexpr int max_evaluations = 60;
constexpr int max_rejections = 12;  // in a row, each raising the damping tenfold

// Newton's method on the resonance condition in x: at most this many steps, to a step
// below newton_tolerance |x|.
constexpr int newton_steps = 20;
constexpr real_t newton_tolerance = 1e-14;

// Solves the small symmetric positive definite system m x = b (n x n, row-major) by
// Cholesky's method; false where m is not positive definite.
bool cholesky_solve(std::vector<real_t> m, std::size_t n, std::span<const real_t> b, std::span<real_t> x) {
  for (std::size_t j = 0; j < n; ++j) {
    real_t d = m[j * n + j];
    for (std::size_t k = 0; k < j; ++k) d -= m[j * n + k] * m[j * n + k];
    if (!(d > 0.0)) return false;
    m[j * n + j] = std::sqrt(d);
    for (std::size_t i = j + 1; i < n; ++i) {
      real_t s = m[i * n + j];
      for (std::size_t k = 0; k < j; ++k) s -= m[i * n + k] * m[j * n + k];
      m[i * n + j] = s / m[j * n + j];
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    real_t s = b[i];
    for (std::size_t k = 0; k < i; ++k) s -= m[i * n + k] * x[k];
    x[i] = s / m[i * n + i];
  }
  for (std::size_t i = n; i-- > 0;) {
    real_t s = x[i];
    for (std::size_t k = i + 1; k < n; ++k) s -= m[k * n + i] * x[k];
    x[i] = s / m[i * n + i];
  }
  return true;
}

// The inverse of a symmetric positive definite matrix, column by column; empty where it
// is not positive definite.
std::vector<real_t> spd_inverse(const std::vector<real_t>& m, std::size_t n) {
  std::vector<real_t> inverse(n * n), unit(n), column(n);
  for (std::size_t c = 0; c < n; ++c) {
    std::fill(unit.begin(), unit.end(), 0.0);
    unit[c] = 1.0;
    if (!cholesky_solve(m, n, unit, column)) return {};
    for (std::size_t r = 0; r < n; ++r) inverse[r * n + c] = column[r];
  }
  return inverse;
}

bool coated(const SphereOptics& optics) { return optics.ratio < 1.0 && optics.core_index != optics.shell_index; }

// The root of the condition at `optics` continued from `from` (a root at other optics with
// its derivatives, d_ratio its derivative by the ratio) by Newton's method from the linear
// prediction; false where Newton's method does not settle.
bool continued_root(const Mode& mode, const TrackedRoot& from, complex_t d_ratio, const SphereOptics& optics,
                    TrackedRoot& root) {
  const real_t mc = optics.core_index / optics.medium_index, ms = optics.shell_index / optics.medium_index;
  const real_t mc0 = from.optics.core_index / from.optics.medium_index;
  const real_t ms0 = from.optics.shell_index / from.optics.medium_index;
  complex_t x = from.resonance.size_parameter + d_ratio * (optics.ratio - from.optics.ratio) +
                from.resonance.d_core_index * (mc - mc0) + from.resonance.d_shell_index * (ms - ms0);
  for (int step = 0; step < newton_steps; ++step) {
    const engine::ConditionValue f = engine::coated_condition(mode, optics.ratio, mc, ms, x);
    const complex_t move = f.value / f.d_size;
    if (!std::isfinite(move.real()) || !std::isfinite(move.imag())) return false;
    x -= move;
    if (std::abs(move) <= newton_tolerance * std::abs(x)) {
      const engine::ConditionValue g = engine::coated_condition(mode, optics.ratio, mc, ms, x);
      root = TrackedRoot{optics, Resonance{x, -g.d_core / g.d_size, -g.d_shell / g.d_size, SolveStatus::converged}};
      return true;
    }
  }
  return false;
}

// dx/df = -F_f / F_x at the root, F_f by a central difference (one-sided of second order
// where the step would pass ratio 1).
complex_t ratio_derivative(const Mode& mode, const SphereOptics& optics, complex_t x) {
  if (!coated(optics)) return 0.0;
  const real_t mc = optics.core_index / optics.medium_index, ms = optics.shell_index / optics.medium_index;
  const real_t f = optics.ratio, h = ratio_step * f;
  const auto condition = [&](real_t ratio) { return engine::coated_condition(mode, ratio, mc, ms, x).value; };
  const complex_t f_x = engine::coated_condition(mode, f, mc, ms, x).d_size;
  const complex_t f_f = f + h <= 1.0
                            ? (condition(f + h) - condition(f - h)) / (2.0 * h)
                            : (3.0 * condition(f) - 4.0 * condition(f - h) + condition(f - 2.0 * h)) / (2.0 * h);
  return -f_f / f_x;
}

}  // namespace

std::vector<std::string> joint_unknown_names(const ParameterRow& layout) {
  std::vector<std::string> names = {"outer_radius", "ratio"};
  for (int_t j = 0; j <= layout.core_terms(); ++j) names.push_back("mc" + std::to_string(j));
  for (int_t j = 0; j <= layout.shell_terms(); ++j) names.push_back("ms" + std::to_string(j));
  return names;
}

// A trial point of the joint fit with its resonances and residuals.
struct JointFitter::Point {
  real_t ratio = 0.0;
  ParameterRow row;
  std::vector<real_t> core_index, shell_index;  // per peak
  std::vector<TrackedRoot> roots;
  std::vector<complex_t> d_ratio;
  std::vector<real_t> residuals;
  real_t sum_of_squares = not_a_number;
};

JointFitter::JointFitter(FitSettings settings, ResonanceSolver solver)
    : settings_(std::move(settings)), solver_(std::move(solver)) {}

// The indices, resonances and residuals at the point; false where an index leaves the
// accepted range, the radius is not positive or a resonance has no finite solve.
bool JointFitter::evaluate(std::span<const Peak> frame, Point& point, const Point* previous, bool with_ratio_derivative,
                           real_t sigma) const {
  const std::size_t n = frame.size();
  const DispersionModel& model = *settings_.dispersion;
  point.core_index.resize(n);
  point.shell_index.resize(n);
  point.roots.resize(n);
  point.d_ratio.assign(n, 0.0);
  point.residuals.assign(n, not_a_number);
  point.sum_of_squares = not_a_number;
  if (!(point.row.outer_radius() > 0.0) || !(point.ratio > 0.0 && point.ratio <= 1.0)) return false;
  for (std::size_t w = 0; w < n; ++w) {
    point.core_index[w] = refractive_index(model, point.row.core(), frame[w].wavenumber);
    point.shell_index[w] = refractive_index(model, point.row.shell(), frame[w].wavenumber);
    for (const real_t index : {point.core_index[w], point.shell_index[w]})
      if (!(index >= lowest_index && index <= highest_index)) return false;
  }
  const auto solve = [&](std::size_t w) {
    const Mode& mode = frame[w].mode;
    const SphereOptics optics{point.ratio, point.core_index[w], point.shell_index[w], settings_.medium_index};
    Resonance resonance;
    const TrackedRoot* from = previous == nullptr ? nullptr : &previous->roots[w];
    const bool usable = from != nullptr && from->resonance.status == SolveStatus::converged;
    TrackedRoot bridge;
    // A root at these very optics (the grid's, at the start) is the solve's result already.
    const bool same_optics =
        usable && from->optics.ratio == optics.ratio && from->optics.core_index == optics.core_index &&
        from->optics.shell_index == optics.shell_index && from->optics.medium_index == optics.medium_index;
    if (same_optics)
      resonance = from->resonance;
    else if (usable && from->optics.ratio != optics.ratio && coated(optics) && coated(from->optics) &&
             continued_root(mode, *from, previous->d_ratio[w], optics, bridge))
      resonance = solver_(mode, optics, &bridge);
    else
      resonance = solver_(mode, optics, usable ? from : nullptr);
    point.roots[w] = TrackedRoot{optics, resonance};
    if (with_ratio_derivative && resonance.status == SolveStatus::converged)
      point.d_ratio[w] = ratio_derivative(mode, optics, resonance.size_parameter);
  };
  // Inside a run's parallel region (frames fitted side by side) the modes' solves are tasks,
  // for the threads that have no frame left; otherwise a team of the fit's own.
#ifdef _OPENMP
  if (omp_in_parallel()) {
#pragma omp taskgroup
    {
      for (std::size_t w = 0; w < n; ++w) {
#pragma omp task default(shared) firstprivate(w)
        solve(w);
      }
    }
  } else
#endif
  {
    const auto count = static_cast<std::int64_t>(n);
#pragma omp parallel for schedule(dynamic, 1)
    for (std::int64_t t = 0; t < count; ++t) solve(static_cast<std::size_t>(t));
  }
  real_t sum = 0.0;
  for (std::size_t w = 0; w < n; ++w) {
    const Resonance& resonance = point.roots[w].resonance;
    if (resonance.status != SolveStatus::converged) return false;
    const real_t v = frame[w].wavenumber;
    const real_t calculated = resonance.size_parameter.real() / (two_pi * point.row.outer_radius());
    point.residuals[w] = (v - calculated) / (v * v * sigma);
    sum += point.residuals[w] * point.residuals[w];
  }
  point.sum_of_squares = sum;
  return std::isfinite(sum);
}

JointFit JointFitter::fit(std::span<const Peak> frame, const FrameFit& grid, real_t wavelength_sd) {
  const std::size_t best = grid.best();
  const auto peaks = static_cast<int>(frame.size());
  // The starts: the best ratio, then the other local minima of S not clearly worse.
  std::vector<std::size_t> starts = {best};
  const std::vector<RatioFit>& ratios = grid.ratios;
  for (std::size_t i = 0; i < ratios.size(); ++i) {
    if (i == best || !std::isfinite(ratios[i].error) || !(ratios[i].error < largest_real)) continue;
    const bool below_left = i == 0 || !(ratios[i - 1].error <= ratios[i].error);
    const bool below_right = i + 1 == ratios.size() || !(ratios[i + 1].error <= ratios[i].error);
    if (below_left && below_right && !clearly_better(ratios[best].error, ratios[i].error, peaks)) starts.push_back(i);
  }
  const bool ratio_free = ratios.size() > 1;
  JointFit answer;
  bool have_answer = false;
  for (const std::size_t i : starts) {
    JointFit attempt = fit_from(frame, ratios[i], ratio_free, wavelength_sd);
    const bool attempt_ok = attempt.status == FitStatus::ok;
    const bool answer_ok = have_answer && answer.status == FitStatus::ok;
    const bool lower =
        !have_answer || attempt.sum_of_squares < answer.sum_of_squares || std::isnan(answer.sum_of_squares);
    if (!have_answer || (attempt_ok && !answer_ok) || (attempt_ok == answer_ok && lower)) {
      answer = std::move(attempt);
      have_answer = true;
    }
  }
  return answer;
}

JointFit JointFitter::fit_from(std::span<const Peak> frame, const RatioFit& start, bool ratio_free,
                               real_t wavelength_sd) {
  const std::size_t n = frame.size();
  const DispersionModel& model = *settings_.dispersion;
  const bool sigma_given = std::isfinite(wavelength_sd);
  const real_t sigma = sigma_given ? wavelength_sd : 1.0;
  const std::size_t unknowns = start.parameters.size() + 1;

  JointFit result;
  result.ratio = start.ratio;
  result.parameters = start.parameters;
  result.determined.assign(unknowns, 0);
  result.covariance.assign(unknowns * unknowns, not_a_number);
  result.calculated_wavenumbers.assign(n, not_a_number);
  result.residuals.assign(n, not_a_number);
  result.leverages.assign(n, not_a_number);
  result.sum_of_squares = not_a_number;

  // The scale of each unknown: the radius itself, the ratio's range 1, and the coefficient
  // that moves its material's index by 1 at the frame's wavenumbers (by the model's
  // gradient at the start).
  std::vector<real_t> scale(unknowns, 1.0);
  const auto set_coefficient_scales = [&](std::span<const real_t> coefficients, int_t terms, bool core) {
    std::vector<real_t> largest(coefficients.size(), 0.0), gradient(coefficients.size());
    for (const Peak& peak : frame) {
      model.gradient(coefficients, peak.wavenumber, gradient);
      for (std::size_t j = 0; j < gradient.size(); ++j) largest[j] = std::max(largest[j], std::abs(gradient[j]));
    }
    for (int_t j = 0; j <= terms; ++j) {
      const real_t g = largest[static_cast<std::size_t>(j)];
      scale[joint_position(core ? start.parameters.core_position(j) : start.parameters.shell_position(j))] =
          g > 0.0 ? 1.0 / g : 1.0;
    }
  };
  set_coefficient_scales(start.parameters.core(), start.parameters.core_terms(), true);
  set_coefficient_scales(start.parameters.shell(), start.parameters.shell_terms(), false);
  // Each material's start coefficients of the model: where the fit starts when the grid's
  // fit is out of range, and what an unknown held is set to.
  const std::vector<real_t> core_start =
      start_coefficients(model, settings_.start_core_index, start.parameters.core_terms());
  const std::vector<real_t> shell_start =
      start_coefficients(model, settings_.start_shell_index, start.parameters.shell_terms());

  Point point;
  point.ratio = start.ratio;
  point.row = start.parameters;
  // Where the grid's fit left the accepted range or gave no positive radius, the starting
  // indices and radius 1 stand instead (the radius is set from the peaks below).
  const auto start_values = [&](Point& p) {
    std::fill(p.row.values().begin(), p.row.values().end(), 0.0);
    p.row.outer_radius() = 1.0;
    std::copy(core_start.begin(), core_start.end(), p.row.core().begin());
    std::copy(shell_start.begin(), shell_start.end(), p.row.shell().begin());
  };
  // The grid's resonances at the start: at the same optics they are the start's resonances,
  // elsewhere the roots its solves continue from. The grid keeps Re x through the
  // calculated wavenumbers, Im x and the real parts of the index derivatives (the parts
  // the fit uses).
  Point grid_point;
  grid_point.roots.resize(n);
  grid_point.d_ratio.assign(n, 0.0);
  const bool grid_solved =
      start.calculated_wavenumbers.size() == n && start.imaginary_parts.size() == n && start.linearization.size() == n;
  for (std::size_t w = 0; w < n && grid_solved; ++w) {
    const real_t v = frame[w].wavenumber;
    const SphereOptics optics{start.ratio, refractive_index(model, start.parameters.core(), v),
                              refractive_index(model, start.parameters.shell(), v), settings_.medium_index};
    const complex_t x(two_pi * start.parameters.outer_radius() * start.calculated_wavenumbers[w],
                      start.imaginary_parts[w]);
    const bool finite = std::isfinite(x.real()) && std::isfinite(x.imag());
    grid_point.roots[w] =
        TrackedRoot{optics, Resonance{x, start.linearization[w].d_core, start.linearization[w].d_shell,
                                      finite ? SolveStatus::converged : SolveStatus::not_converged}};
  }
  if (!evaluate(frame, point, grid_solved ? &grid_point : nullptr, ratio_free, sigma)) {
    start_values(point);
    if (!evaluate(frame, point, nullptr, ratio_free, sigma)) {
      result.status = FitStatus::solver_failed;
      result.problem = "the joint fit found no finite resonance at its start";
      return result;
    }
  }

  // The least-squares radius of the point's resonances: with X = Re x, minimizing
  // sum ((v - X / (2 pi a)) / v^2)^2 over 1 / a.
  const auto set_radius = [&](Point& p) {
    real_t xv = 0.0, xx = 0.0;
    for (std::size_t w = 0; w < n; ++w) {
      const real_t v = frame[w].wavenumber, x = p.roots[w].resonance.size_parameter.real();
      xv += x / (v * v * v);
      xx += x * x / (v * v * v * v);
    }
    const real_t radius = xx / (two_pi * xv);
    if (!(std::isfinite(radius) && radius > 0.0)) return;
    p.row.outer_radius() = radius;
    real_t sum = 0.0;
    for (std::size_t w = 0; w < n; ++w) {
      const real_t v = frame[w].wavenumber;
      p.residuals[w] = (v - p.roots[w].resonance.size_parameter.real() / (two_pi * radius)) / (v * v * sigma);
      sum += p.residuals[w] * p.residuals[w];
    }
    p.sum_of_squares = sum;
  };
  set_radius(point);

  // The Jacobian of the residuals by every unknown (peaks x unknowns, row-major).
  std::vector<real_t> jacobian(n * unknowns);
  std::vector<real_t> core_gradient(core_start.size()), shell_gradient(shell_start.size());
  const auto build_jacobian = [&](const Point& p) {
    const real_t a = p.row.outer_radius();
    for (std::size_t w = 0; w < n; ++w) {
      const real_t v = frame[w].wavenumber, weight = 1.0 / (v * v * sigma);
      const Resonance& r = p.roots[w].resonance;
      real_t* row = &jacobian[w * unknowns];
      row[joint_radius_position] = weight * r.size_parameter.real() / (two_pi * a * a);
      row[joint_ratio_position] = -weight * p.d_ratio[w].real() / (two_pi * a);
      const real_t core = r.d_core_index.real() / settings_.medium_index;
      const real_t shell = r.d_shell_index.real() / settings_.medium_index;
      model.gradient(p.row.core(), v, core_gradient);
      model.gradient(p.row.shell(), v, shell_gradient);
      for (int_t j = 0; j <= p.row.core_terms(); ++j)
        row[joint_position(p.row.core_position(j))] =
            -weight * core * core_gradient[static_cast<std::size_t>(j)] / (two_pi * a);
      for (int_t j = 0; j <= p.row.shell_terms(); ++j)
        row[joint_position(p.row.shell_position(j))] =
            -weight * shell * shell_gradient[static_cast<std::size_t>(j)] / (two_pi * a);
    }
  };
  // J^T J and J^T r over the free unknowns, and the residual variance.
  std::vector<std::size_t> free;
  const auto normal_matrix = [&](std::vector<real_t>& a, std::vector<real_t>& g, const Point& p) {
    const std::size_t k = free.size();
    a.assign(k * k, 0.0);
    g.assign(k, 0.0);
    for (std::size_t w = 0; w < n; ++w) {
      const real_t* row = &jacobian[w * unknowns];
      for (std::size_t r = 0; r < k; ++r) {
        g[r] += row[free[r]] * p.residuals[w];
        for (std::size_t c = 0; c < k; ++c) a[r * k + c] += row[free[r]] * row[free[c]];
      }
    }
  };
  const auto variance_of = [&](const Point& p) {
    if (sigma_given) return 1.0;
    if (n > free.size()) return p.sum_of_squares / static_cast<real_t>(n - free.size());
    return not_a_number;
  };
  // The covariance of the free unknowns, variance (J^T J)^-1, in the unknowns' scale-free
  // form (unit diagonal of J^T J) and back; empty where J^T J is singular.
  const auto free_covariance = [&](const Point& p, real_t variance) {
    std::vector<real_t> a, g;
    normal_matrix(a, g, p);
    const std::size_t k = free.size();
    std::vector<real_t> d(k);
    for (std::size_t r = 0; r < k; ++r) d[r] = std::sqrt(a[r * k + r]);
    for (std::size_t r = 0; r < k; ++r)
      for (std::size_t c = 0; c < k; ++c) a[r * k + c] /= d[r] * d[c];
    std::vector<real_t> inverse = spd_inverse(a, k);
    for (std::size_t r = 0; r < inverse.size() / std::max<std::size_t>(k, 1); ++r)
      for (std::size_t c = 0; c < k; ++c) inverse[r * k + c] *= variance / (d[r] * d[c]);
    return inverse;
  };

  // Which unknowns the data determine: of those free, the least determined is held while
  // any has a deviation beyond undetermined_spread of its scale, for the noise given. At the
  // start the noise is the given sd, else the rounding level of the wavelengths (an unknown
  // the resonances hardly depend on); after a converged fit without a given sd, the
  // residual variance, and the fit is repeated with what it holds then.
  for (std::size_t u = 0; u < unknowns; ++u)
    if (u != joint_ratio_position || ratio_free) free.push_back(u);
  const auto ratio_moves = [&] { return std::find(free.begin(), free.end(), joint_ratio_position) != free.end(); };
  // The value of an unknown at a point, and its start: the grid's ratio, the model's start
  // coefficients.
  const auto value_of = [](const Point& p, std::size_t u) {
    return u == joint_ratio_position ? p.ratio : p.row.values()[u == 0 ? 0 : u - 1];
  };
  const auto start_value = [&](std::size_t u) {
    if (u == joint_ratio_position) return start.ratio;
    const std::size_t position = u - 1;
    if (position >= start.parameters.shell_position(0))
      return shell_start[position - start.parameters.shell_position(0)];
    return core_start[position - start.parameters.core_position(0)];
  };
  const auto hold_undetermined = [&](const Point& p, real_t noise) {
    bool held = false;
    while (free.size() > 1) {
      const std::vector<real_t> covariance = free_covariance(p, noise);
      std::size_t worst = free.size();
      real_t worst_spread = undetermined_spread;
      real_t least_sensitivity = std::numeric_limits<real_t>::infinity();
      for (std::size_t r = 0; r < free.size(); ++r) {
        if (free[r] == joint_radius_position) continue;
        if (covariance.empty()) {
          // J^T J singular: the unknown the residuals depend on least (column norm times
          // scale) goes first.
          real_t norm = 0.0;
          for (std::size_t w = 0; w < n; ++w) norm += std::pow(jacobian[w * unknowns + free[r]], 2);
          const real_t sensitivity = std::sqrt(norm) * scale[free[r]];
          if (worst == free.size() || !(sensitivity >= least_sensitivity)) {
            worst = r;
            least_sensitivity = std::isnan(sensitivity) ? 0.0 : sensitivity;
          }
          continue;
        }
        // An unknown whose fitted value lies more than start_consistency sd from its start
        // is determined by the data however wide its deviation: holding it would move it.
        const real_t sd = std::sqrt(covariance[r * free.size() + r]);
        const real_t spread = sd / scale[free[r]];
        if (std::abs(value_of(p, free[r]) - start_value(free[r])) > start_consistency * sd) continue;
        if (!(spread <= worst_spread)) {
          worst = r;
          worst_spread = std::isnan(spread) ? std::numeric_limits<real_t>::infinity() : spread;
        }
      }
      if (worst == free.size()) break;
      free.erase(free.begin() + static_cast<std::ptrdiff_t>(worst));
      held = true;
    }
    return held;
  };
  // Sets the unknowns held to their start values (the model's start coefficients; the
  // ratio stays where it is) and evaluates the point again where that moved it.
  int evaluations = 1;
  const auto apply_holds = [&](Point& p) {
    bool changed = false;
    const auto hold_material = [&](std::span<real_t> coefficients, int_t terms, bool core,
                                   const std::vector<real_t>& held_values) {
      for (int_t j = 0; j <= terms; ++j) {
        const std::size_t u = joint_position(core ? p.row.core_position(j) : p.row.shell_position(j));
        if (std::find(free.begin(), free.end(), u) != free.end()) continue;
        const real_t value = held_values[static_cast<std::size_t>(j)];
        if (coefficients[static_cast<std::size_t>(j)] != value) changed = true;
        coefficients[static_cast<std::size_t>(j)] = value;
      }
    };
    hold_material(p.row.core(), p.row.core_terms(), true, core_start);
    hold_material(p.row.shell(), p.row.shell_terms(), false, shell_start);
    if (changed) {
      Point moved = p;
      ++evaluations;
      if (evaluate(frame, moved, &p, ratio_moves(), sigma)) {
        p = std::move(moved);
        set_radius(p);
      }
    }
    if (!ratio_moves()) std::fill(p.d_ratio.begin(), p.d_ratio.end(), 0.0);
  };

  // Levenberg-Marquardt from the point over the free unknowns other than the radius, which
  // is eliminated: at every point it is the least-squares radius of the point's resonances
  // (set_radius), and the normal equations of the others are those of their columns with
  // the radius column projected out (the Schur complement of J^T J; variable projection,
  // Golub and Pereyra, SIAM J. Numer. Anal. 10, 413 (1973), in Kaufman's form, BIT 15, 49
  // (1975)). The radius and the indices of a sphere are nearly degenerate (a n nearly fixed),
  // a curved valley that steps in both together follow only slowly.
  bool converged = false;
  bool left_range = false;
  std::string left_material;
  const auto minimize = [&](Point& point) {
    const std::size_t k = free.size() - 1;  // free[0] is the radius
    converged = left_range = false;
    if (k == 0) {
      converged = true;
      return;
    }
    const auto moved_point = [&](const Point& p, std::span<const real_t> step) {
      Point q;
      q.ratio = p.ratio;
      q.row = p.row;
      for (std::size_t r = 0; r < k; ++r) {
        const std::size_t u = free[r + 1];
        if (u == joint_ratio_position)
          q.ratio = std::clamp(p.ratio + step[r], smallest_ratio, 1.0);
        else
          q.row.values()[u - 1] += step[r];
      }
      return q;
    };
    real_t damping = 1e-3;
    std::vector<real_t> a, g, d(k), scaled(k * k), rhs(k), step(k);
    build_jacobian(point);
    while (evaluations < max_evaluations) {
      normal_matrix(a, g, point);
      const std::size_t m = k + 1;
      const real_t radius_term = a[0];
      for (std::size_t r = 0; r < k; ++r) {
        const real_t reduced_diagonal = a[(r + 1) * m + r + 1] - a[(r + 1) * m] * a[r + 1] / radius_term;
        d[r] = std::sqrt(reduced_diagonal);
      }
      for (std::size_t r = 0; r < k; ++r) {
        rhs[r] = -(g[r + 1] - a[(r + 1) * m] * g[0] / radius_term) / d[r];
        for (std::size_t c = 0; c < k; ++c)
          scaled[r * k + c] = (a[(r + 1) * m + c + 1] - a[(r + 1) * m] * a[c + 1] / radius_term) / (d[r] * d[c]);
      }
      // Converged where the Gauss-Newton step is negligible against the deviations.
      const std::vector<real_t> covariance = free_covariance(point, variance_of(point));
      if (cholesky_solve(scaled, k, rhs, step)) {
        bool negligible = true;
        for (std::size_t r = 0; r < k; ++r) {
          const real_t move = std::abs(step[r] / d[r]);
          const real_t sd = covariance.empty() ? not_a_number : std::sqrt(covariance[(r + 1) * m + r + 1]);
          if (!(move <= converged_share * sd || move <= relative_rounding * scale[free[r + 1]])) negligible = false;
        }
        if (negligible) {
          converged = true;
          return;
        }
      }
      bool accepted = false;
      for (int rejection = 0; rejection < max_rejections && evaluations < max_evaluations; ++rejection) {
        std::vector<real_t> damped = scaled;
        for (std::size_t r = 0; r < k; ++r) damped[r * k + r] += damping;
        if (cholesky_solve(damped, k, rhs, step)) {
          for (std::size_t r = 0; r < k; ++r) step[r] /= d[r];
          Point trial = moved_point(point, step);
          ++evaluations;
          const bool evaluated = evaluate(frame, trial, &point, ratio_moves(), sigma);
          if (evaluated) set_radius(trial);
          if (evaluated && trial.sum_of_squares < point.sum_of_squares) {
            point = std::move(trial);
            damping = std::max(damping / 10.0, 1e-12);
            accepted = true;
            left_range = false;
            break;
          }
          if (!evaluated) {
            // The step would take an index out of the accepted range (no resonance was
            // solved there): the material is named for the message.
            left_range = false;
            for (std::size_t w = 0; w < n && !left_range; ++w) {
              for (const bool core : {true, false}) {
                const real_t index =
                    refractive_index(model, core ? trial.row.core() : trial.row.shell(), frame[w].wavenumber);
                if (left_range || (index >= lowest_index && index <= highest_index)) continue;
                left_range = true;
                left_material = core ? "core" : "shell";
              }
            }
          }
        }
        damping *= 10.0;
      }
      if (!accepted) return;
      build_jacobian(point);
    }
  };

  build_jacobian(point);
  real_t mean_wavelength = 0.0;
  for (const Peak& peak : frame) mean_wavelength += 1.0 / peak.wavenumber / static_cast<real_t>(n);
  hold_undetermined(point, sigma_given ? 1.0 : std::pow(1e-12 * mean_wavelength, 2));
  apply_holds(point);
  for (std::size_t round = 0; round < unknowns; ++round) {
    minimize(point);
    if (sigma_given || !converged || !hold_undetermined(point, variance_of(point))) break;
    apply_holds(point);
  }
  const std::size_t k = free.size();
  for (std::size_t u : free) result.determined[u] = 1;

  result.iterations = evaluations;
  result.ratio = point.ratio;
  result.parameters = point.row;
  result.sum_of_squares = point.sum_of_squares;
  result.degrees_of_freedom = n > k ? n - k : 0;
  for (std::size_t w = 0; w < n; ++w) {
    result.residuals[w] = point.residuals[w];
    result.calculated_wavenumbers[w] =
        point.roots[w].resonance.size_parameter.real() / (two_pi * point.row.outer_radius());
  }
  const std::vector<real_t> covariance = free_covariance(point, variance_of(point));
  if (!covariance.empty()) {
    for (std::size_t r = 0; r < k; ++r)
      for (std::size_t c = 0; c < k; ++c) result.covariance[free[r] * unknowns + free[c]] = covariance[r * k + c];
  }
  // Leverages: h = J_w (J^T J)^-1 J_w^T.
  if (const std::vector<real_t> inverse = free_covariance(point, 1.0); !inverse.empty()) {
    for (std::size_t w = 0; w < n; ++w) {
      const real_t* row = &jacobian[w * unknowns];
      real_t h = 0.0;
      for (std::size_t r = 0; r < k; ++r)
        for (std::size_t c = 0; c < k; ++c) h += row[free[r]] * inverse[r * k + c] * row[free[c]];
      result.leverages[w] = h;
    }
  }
  // A fit that did not settle with an index at the edge of the accepted range was held
  // there by the range.
  for (std::size_t w = 0; w < n && !converged && !left_range; ++w) {
    for (const bool core : {true, false}) {
      const real_t index = core ? point.core_index[w] : point.shell_index[w];
      if (left_range || (index > lowest_index + range_edge && index < highest_index - range_edge)) continue;
      left_range = true;
      left_material = core ? "core" : "shell";
    }
  }
  if (converged) {
    result.status = FitStatus::ok;
  } else if (left_range) {
    result.status = FitStatus::index_reset;
    const real_t start_index = left_material == "core" ? settings_.start_core_index : settings_.start_shell_index;
    result.problem = "the " + left_material + " index would leave " + value_text(lowest_index) + " to " +
                     value_text(highest_index) + " from a start of " + value_text(start_index) +
                     "; start nearer the particle's index or check the assignment";
  } else {
    result.status = FitStatus::not_converged;
    result.problem = "the joint fit of radius, ratio and dispersion did not settle in " + std::to_string(evaluations) +
                     " evaluations";
  }
  return result;
}

}  // namespace quolin
