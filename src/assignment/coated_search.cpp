// The coated search of one frame, in three stages.
//
// 1. Seeds. The homogeneous search (assign_frame) with orders 1-2 and, when more orders are
//    allowed, with all of them, over indices from the shell's lowest to the core's highest:
//    the first orders of a coated particle lie mostly in its shell, so their labels come out
//    of it right where the higher orders' do not. Each seed keeps its lines of orders 1-2.
// 2. Grid. For each seed, ratio on a grid over the ratio range and core-shell contrast on a
//    grid over what the index ranges allow, the radius and the shell's coefficients are
//    fitted to the seed's lines with the coated positions of the resonance engine (the core
//    the shell plus the contrast); the particle's lines of every order are then computed over
//    the frame and matched to its peaks, and the point scored by its squared misfit with the
//    tolerance squared for each unmatched peak.
// 3. Refinement. The best grid points are refitted on all their matched lines with the core
//    index free, the ratio refined on the profile of the fit's sum of squares (parabolas
//    through three ratios), and matched again to the coated lines, until the labels settle.
//    The candidates are ranked by fit error and judged as the homogeneous ones are.
//
// Fits are Levenberg-Marquardt (D. W. Marquardt, J. Soc. Indust. Appl. Math. 11, 431, 1963)
// on the wavenumbers: v_i - Re x_i / (2 pi a), x_i the engine's root of the mode at the
// indices the particle has at v_i, its index derivatives giving the Jacobian.
#include "assignment/coated_search.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numeric>
#include <limits>
#include <tuple>

#include "model/index_range.hpp"
#include "resonance/asymptotic_start.hpp"
#include "resonance/engine.hpp"
#include "resonance/verified_range.hpp"
#include "textio/value_text.hpp"

namespace quolin {
namespace {

constexpr int_t seed_orders = 2;            // the homogeneous seeds' orders
constexpr int_t seeds_per_search = 3;       // candidates taken from each homogeneous search
constexpr real_t seed_index_margin = 0.05;  // the seeds' index range beyond shell and core
constexpr real_t ratio_grid_step = 0.05;
constexpr real_t contrast_grid_step = 0.1;
constexpr int grid_points_refined = 4;
constexpr real_t grid_tolerance = 0.15;   // match tolerance in mode spacings, ratio and contrast on the grid
constexpr real_t match_tolerance = 0.04;  // afterwards (as the homogeneous search)
constexpr int rematch_rounds = 4;
constexpr int ratio_profile_levels = 3;  // parabola steps of the ratio, each half the last
constexpr int max_fit_evaluations = 30;
constexpr real_t index_margin = 0.02;  // fitted indices kept this far outside the ranges
constexpr int max_parameters = 9;      // radius, shell m0..m5, core m0, spare

real_t index_at(const std::vector<real_t>& coefficients, real_t v) {
  real_t sum = 0.0, power = 1.0;
  for (const real_t c : coefficients) {
    sum += c * power;
    power *= v * v;
  }
  return sum;
}

using ModeKey = std::tuple<int_t, int_t, int>;
ModeKey key_of(const Mode& m) { return {m.number, m.order, m.polarization == Polarization::te ? 0 : 1}; }

// The resonances of a coated particle from the engine, each continued from the same mode's
// last root (the engine starts cold when the ratio is another).
class CoatedLines {
 public:
  // The mode's resonance at the optics the particle has at wavenumber v, or none.
  std::optional<Resonance> at(const Mode& mode, const CoatedParticle& p, real_t v) {
    if (!in_verified_range(mode)) return std::nullopt;
    const SphereOptics optics{p.ratio, index_at(p.core_index, v), index_at(p.shell_index, v), 1.0};
    const auto found = roots_.find(key_of(mode));
    const TrackedRoot* previous = found == roots_.end() ? nullptr : &found->second;
    const Resonance r = engine::resonance(mode, optics, previous);
    if (r.status != SolveStatus::converged || !std::isfinite(r.size_parameter.real())) return std::nullopt;
    roots_[key_of(mode)] = TrackedRoot{optics, r};
    return r;
  }

  // The self-consistent wavenumber v = Re x(n(v)) / (2 pi a) of the mode, from one solve at
  // `guess`: the indices' change from the guess to v enters through the root's index
  // derivatives (a few fixed-point steps, which converge fast since the dispersion moves the
  // index little over a mode spacing).
  std::optional<real_t> wavenumber(const Mode& mode, const CoatedParticle& p, real_t guess) {
    const auto r = at(mode, p, guess);
    if (!r) return std::nullopt;
    const real_t core = index_at(p.core_index, guess), shell = index_at(p.shell_index, guess);
    real_t v = r->size_parameter.real() / (two_pi * p.radius);
    for (int k = 0; k < 3; ++k)
      v = (r->size_parameter.real() + r->d_core_index.real() * (index_at(p.core_index, v) - core) +
           r->d_shell_index.real() * (index_at(p.shell_index, v) - shell)) /
          (two_pi * p.radius);
    return v;
  }

 private:
  std::map<ModeKey, TrackedRoot> roots_;
};

struct Labelled {
  std::size_t peak;
  Mode mode;
};

// The frame: wavenumbers, known polarizations and the settings.
struct Frame {
  std::vector<real_t> v;
  std::vector<std::optional<Polarization>> polarizations;
  real_t v_min = 0.0, v_max = 0.0, v_mean = 0.0;
  int_t max_order = 1;
  int_t terms = 1;  // shell coefficients
  CoatedSearch ranges;
};

// Whether the particle's indices at v lie within the search's ranges (widened by the
// margin) and within the largest contrast: the fits do not step beyond them.
bool optics_accepted(const CoatedParticle& p, real_t v, const CoatedSearch& ranges) {
  const real_t core = index_at(p.core_index, v), shell = index_at(p.shell_index, v);
  return p.radius > 0.0 && std::isfinite(p.radius) && core >= ranges.core_index_min - index_margin &&
         core <= ranges.core_index_max + index_margin && shell >= ranges.shell_index_min - index_margin &&
         shell <= ranges.shell_index_max + index_margin && std::abs(core - shell) <= largest_contrast;
}

// Gaussian elimination with partial pivoting of the n x n system a d = b; false when singular.
bool solve_linear(std::array<std::array<real_t, max_parameters>, max_parameters> a,
                  std::array<real_t, max_parameters>& b, int n) {
  for (int k = 0; k < n; ++k) {
    int pivot = k;
    for (int i = k + 1; i < n; ++i)
      if (std::abs(a[i][k]) > std::abs(a[pivot][k])) pivot = i;
    std::swap(a[k], a[pivot]);
    std::swap(b[k], b[pivot]);
    if (!(std::abs(a[k][k]) > 0.0)) return false;
    for (int i = k + 1; i < n; ++i) {
      const real_t f = a[i][k] / a[k][k];
      for (int j = k; j < n; ++j) a[i][j] -= f * a[k][j];
      b[i] -= f * b[k];
    }
  }
  for (int k = n; k-- > 0;) {
    for (int j = k + 1; j < n; ++j) b[k] -= a[k][j] * b[j];
    b[k] /= a[k][k];
    if (!std::isfinite(b[k])) return false;
  }
  return true;
}

struct Fit {
  CoatedParticle particle;
  real_t sum_squares = 0.0;  // in wavenumber
  std::vector<real_t> residuals;
  bool ok = false;
};

// Levenberg-Marquardt at the particle's ratio over the radius, the shell's coefficients and,
// when `free_core`, the core's constant term; otherwise the core is the shell plus its start
// contrast. The core's dispersion terms follow the shell's.
Fit fit_at_ratio(CoatedLines& lines, const Frame& frame, const std::vector<Labelled>& labels,
                 const CoatedParticle& start, bool free_core) {
  const int shell_terms = static_cast<int>(start.shell_index.size());
  const int parameters = 1 + shell_terms + (free_core ? 1 : 0);
  const real_t contrast = start.core_index[0] - start.shell_index[0];
  Fit best;
  if (static_cast<int>(labels.size()) <= parameters) return best;
  const auto with = [&](const std::array<real_t, max_parameters>& q) {
    CoatedParticle p = start;
    p.radius = q[0];
    for (int k = 0; k < shell_terms; ++k) p.shell_index[k] = q[1 + k];
    for (int k = 1; k < shell_terms; ++k) p.core_index[k] = p.shell_index[k];
    p.core_index[0] = free_core ? q[1 + shell_terms] : p.shell_index[0] + contrast;
    return p;
  };
  // Residuals and Jacobian of the calculated wavenumbers at q; false where a mode has no root.
  std::vector<real_t> residuals(labels.size());
  std::vector<std::array<real_t, max_parameters>> jacobian(labels.size());
  const auto evaluate = [&](const std::array<real_t, max_parameters>& q, real_t& s) {
    const CoatedParticle p = with(q);
    if (!optics_accepted(p, frame.v_mean, frame.ranges)) return false;
    s = 0.0;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      const real_t v = frame.v[labels[i].peak];
      const auto r = lines.at(labels[i].mode, p, v);
      if (!r) return false;
      const real_t per_x = 1.0 / (two_pi * p.radius);
      const real_t calculated = r->size_parameter.real() * per_x;
      residuals[i] = v - calculated;
      s += residuals[i] * residuals[i];
      auto& row = jacobian[i];
      row[0] = -calculated / p.radius;
      const real_t d_core = r->d_core_index.real() * per_x, d_shell = r->d_shell_index.real() * per_x;
      row[1] = d_shell + (free_core ? 0.0 : d_core);
      real_t power = 1.0;
      for (int k = 1; k < shell_terms; ++k) {
        power *= v * v;
        row[1 + k] = (d_core + d_shell) * power;
      }
      if (free_core) row[1 + shell_terms] = d_core;
    }
    return std::isfinite(s);
  };
  std::array<real_t, max_parameters> q{};
  q[0] = start.radius;
  for (int k = 0; k < shell_terms; ++k) q[1 + k] = start.shell_index[k];
  if (free_core) q[1 + shell_terms] = start.core_index[0];
  real_t s = 0.0;
  if (!evaluate(q, s)) return best;
  real_t lambda = 1e-3;
  for (int evaluation = 0; evaluation < max_fit_evaluations; ++evaluation) {
    std::array<std::array<real_t, max_parameters>, max_parameters> normal{};
    std::array<real_t, max_parameters> gradient{};
    for (std::size_t i = 0; i < labels.size(); ++i)
      for (int a = 0; a < parameters; ++a) {
        gradient[a] += jacobian[i][a] * residuals[i];
        for (int b = 0; b < parameters; ++b) normal[a][b] += jacobian[i][a] * jacobian[i][b];
      }
    const std::vector<real_t> kept_residuals = residuals;
    const auto kept_jacobian = jacobian;
    bool improved = false, settled = false;
    while (!improved && lambda < 1e12 && evaluation < max_fit_evaluations) {
      auto damped = normal;
      std::array<real_t, max_parameters> step = gradient;
      for (int a = 0; a < parameters; ++a) damped[a][a] *= 1.0 + lambda;
      std::array<real_t, max_parameters> trial = q;
      real_t trial_s = 0.0;
      if (solve_linear(damped, step, parameters)) {
        for (int a = 0; a < parameters; ++a) trial[a] += step[a];
        ++evaluation;
        if (evaluate(trial, trial_s) && trial_s <= s) {
          settled = s - trial_s <= 1e-12 * s || trial_s == 0.0;
          q = trial;
          s = trial_s;
          lambda = std::max(lambda / 10.0, 1e-9);
          improved = true;
          continue;
        }
      }
      residuals = kept_residuals;
      jacobian = kept_jacobian;
      lambda *= 10.0;
    }
    if (!improved || settled) break;
  }
  best.particle = with(q);
  best.sum_squares = s;
  best.residuals = residuals;
  best.ok = true;
  return best;
}

// Spacing of neighbouring mode numbers in wavenumber, 1 / (2 pi a n).
real_t mode_spacing(const CoatedParticle& p, real_t v) {
  return 1.0 / (two_pi * p.radius * index_at(p.shell_index, v));
}

struct Line {
  Mode mode;
  real_t v;
};

// Every line of orders 1 .. max_order of both polarizations within the frame's wavenumbers
// widened by `margin`: from the mode number the expansion places mid-frame at the shell's
// index, up and down until the lines leave (wavenumber rises with the mode number).
std::vector<Line> lines_of(CoatedLines& lines, const Frame& frame, const CoatedParticle& p, real_t margin) {
  std::vector<Line> out;
  const real_t lo = frame.v_min - margin, hi = frame.v_max + margin;
  const real_t mid = 0.5 * (frame.v_min + frame.v_max);
  const real_t m = index_at(p.shell_index, mid);
  const int_t most_steps = static_cast<int_t>((hi - lo) / mode_spacing(p, mid) * 2.0) + 8;
  for (int_t order = 1; order <= frame.max_order; ++order)
    for (const Polarization pol : {Polarization::te, Polarization::tm}) {
      int_t n = std::max<int_t>(min_verified_mode_number, std::lround(two_pi * p.radius * mid * m));
      for (int k = 0; k < 4; ++k) {
        const real_t x = homogeneous_start_value(Mode{n, order, pol}, m).real();
        n = std::max<int_t>(min_verified_mode_number, n + std::lround((two_pi * p.radius * mid - x) * m));
      }
      for (const int_t direction : {1, -1}) {
        real_t guess = mid;
        for (int_t step = 0, number = direction > 0 ? n : n - 1; step < most_steps; ++step, number += direction) {
          const Mode mode{number, order, pol};
          if (!in_verified_range(mode)) {
            if (direction < 0) break;
            continue;
          }
          const auto v = lines.wavenumber(mode, p, guess);
          if (!v) continue;
          guess = *v;
          if ((direction > 0 && *v > hi) || (direction < 0 && *v < lo)) break;
          if (*v >= lo && *v <= hi) out.push_back({mode, *v});
        }
      }
    }
  return out;
}

struct Matching {
  std::vector<std::optional<Mode>> modes;  // per peak
  std::vector<Labelled> labels;            // the matched peaks, in peak order
  real_t misfit_squares = 0.0;             // in wavenumber
  int_t unmatched = 0;
};

// Each peak matched to a line within `tolerance` (wavenumber) of its polarization when
// known, the closest pairs first, one peak per line.
Matching match(const Frame& frame, const std::vector<Line>& lines, real_t tolerance) {
  struct Pair {
    real_t distance;
    std::size_t peak, line;
  };
  std::vector<Pair> pairs;
  for (std::size_t i = 0; i < frame.v.size(); ++i)
    for (std::size_t j = 0; j < lines.size(); ++j) {
      const real_t d = std::abs(frame.v[i] - lines[j].v);
      const auto& known = frame.polarizations.empty() ? std::nullopt : frame.polarizations[i];
      if (d < tolerance && (!known || *known == lines[j].mode.polarization)) pairs.push_back({d, i, j});
    }
  std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
    return std::tie(a.distance, a.peak, a.line) < std::tie(b.distance, b.peak, b.line);
  });
  Matching m;
  m.modes.assign(frame.v.size(), std::nullopt);
  std::vector<bool> line_used(lines.size(), false);
  for (const Pair& p : pairs) {
    if (m.modes[p.peak] || line_used[p.line]) continue;
    m.modes[p.peak] = lines[p.line].mode;
    line_used[p.line] = true;
    m.misfit_squares += p.distance * p.distance;
  }
  for (std::size_t i = 0; i < frame.v.size(); ++i) {
    if (m.modes[i])
      m.labels.push_back({i, *m.modes[i]});
    else
      ++m.unmatched;
  }
  return m;
}

std::vector<real_t> evenly(real_t lo, real_t hi, real_t largest_step) {
  if (!(hi > lo)) return {lo};
  const int steps = static_cast<int>(std::ceil((hi - lo) / largest_step - 1e-9));
  std::vector<real_t> values;
  for (int k = 0; k <= steps; ++k) values.push_back(lo + (hi - lo) * k / steps);
  return values;
}

struct Refined {
  CoatedParticle particle;
  Matching matching;
  Fit fit;
  real_t fit_error = 0.0;
};

// The ratio at the bottom of the fit's sum of squares: with `sweep`, first over the grid of
// ratios (ratio and core index trade off, so the minimum may lie far from the start), then
// by parabolas through three ratios h apart about the best, h halved each level, inside the
// ratio range.
Fit ratio_profile(const Frame& frame, const std::vector<Labelled>& labels, const Fit& at_best,
                  const CoatedSearch& coated, bool sweep) {
  Fit best = at_best;
  if (!(coated.ratio_max > coated.ratio_min)) return best;
  if (sweep)
    for (const real_t ratio : evenly(coated.ratio_min, coated.ratio_max, ratio_grid_step)) {
      if (std::abs(ratio - best.particle.ratio) < 1e-9) continue;
      CoatedParticle start = best.particle;
      start.ratio = ratio;
      CoatedLines fresh;
      const Fit at_ratio = fit_at_ratio(fresh, frame, labels, start, true);
      if (at_ratio.ok && at_ratio.sum_squares < best.sum_squares) best = at_ratio;
    }
  real_t h = 0.5 * ratio_grid_step;
  for (int level = 0; level < ratio_profile_levels; ++level, h *= 0.5) {
    const real_t f0 = best.particle.ratio;
    std::array<Fit, 2> side;
    std::array<real_t, 2> ratios{std::max(coated.ratio_min, f0 - h), std::min(coated.ratio_max, f0 + h)};
    for (int k = 0; k < 2; ++k) {
      CoatedParticle start = best.particle;
      start.ratio = ratios[k];
      CoatedLines fresh;
      side[k] = ratios[k] == f0 ? best : fit_at_ratio(fresh, frame, labels, start, true);
    }
    if (!side[0].ok || !side[1].ok) continue;
    // The parabola through (f-, S-), (f0, S0), (f+, S+).
    const real_t a = ratios[0] - f0, b = ratios[1] - f0;
    const real_t sa = side[0].sum_squares - best.sum_squares, sb = side[1].sum_squares - best.sum_squares;
    const real_t denominator = a * b * (a - b);
    real_t f = f0;
    if (a < 0.0 && b > 0.0 && denominator != 0.0) {
      const real_t curvature = (sa * b - sb * a) / denominator;  // coefficient of t^2
      const real_t slope = (sb * a * a - sa * b * b) / denominator;
      if (curvature > 0.0) f = std::clamp(f0 - slope / (2.0 * curvature), ratios[0], ratios[1]);
    }
    Fit next = side[0].sum_squares < side[1].sum_squares ? side[0] : side[1];
    if (f != f0 && f != ratios[0] && f != ratios[1]) {
      CoatedParticle start = best.particle;
      start.ratio = f;
      CoatedLines fresh;
      const Fit at_f = fit_at_ratio(fresh, frame, labels, start, true);
      if (at_f.ok && at_f.sum_squares < next.sum_squares) next = at_f;
    }
    if (next.sum_squares < best.sum_squares) best = next;
  }
  return best;
}

// The matching's labels with the seed's: the seed's lines keep their modes, the other peaks
// take those the matching gives them.
std::vector<Labelled> with_seed(const std::vector<Labelled>& seed, const Matching& m) {
  std::vector<Labelled> labels = seed;
  for (const Labelled& l : m.labels)
    if (std::none_of(seed.begin(), seed.end(), [&l](const Labelled& s) { return s.peak == l.peak; }))
      labels.push_back(l);
  std::sort(labels.begin(), labels.end(), [](const Labelled& a, const Labelled& b) { return a.peak < b.peak; });
  return labels;
}

bool same_labels(const std::vector<Labelled>& a, const std::vector<Labelled>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const Labelled& x, const Labelled& y) {
           return x.peak == y.peak && key_of(x.mode) == key_of(y.mode);
         });
}

// The fit of a labelling with the core free and the ratio refined, and its fit error: the
// sum of squares with the final tolerance squared for each peak left without a mode.
std::optional<Refined> fitted(const Frame& frame, const CoatedParticle& start, const std::vector<Labelled>& labels,
                              const CoatedSearch& coated, bool sweep) {
  CoatedLines lines;
  Fit fit = fit_at_ratio(lines, frame, labels, start, true);
  if (!fit.ok) return std::nullopt;
  fit = ratio_profile(frame, labels, fit, coated, sweep);
  Refined r;
  r.particle = fit.particle;
  r.matching.modes.assign(frame.v.size(), std::nullopt);
  for (const Labelled& l : labels) r.matching.modes[l.peak] = l.mode;
  r.matching.labels = labels;
  r.matching.unmatched = static_cast<int_t>(frame.v.size() - labels.size());
  r.fit = std::move(fit);
  const real_t tolerance = match_tolerance * mode_spacing(r.particle, frame.v_mean);
  r.fit_error = r.fit.sum_squares + static_cast<real_t>(r.matching.unmatched) * tolerance * tolerance;
  return r;
}

// Refines a labelling: fitted, matched again to the lines of the fit, and the new labels
// taken while they lower the fit error.
std::optional<Refined> refine(const Frame& frame, const CoatedParticle& start, const std::vector<Labelled>& grid_labels,
                              const CoatedSearch& coated) {
  // The seed's lines alone fitted with the core free and the ratio swept place the higher
  // orders closer than the grid point did; matched to those, and shifted by a mode number
  // or two, the whole comb alike (the error a misplaced comb leaves), the labels that fit
  // best (core free, at that ratio) are taken.
  std::vector<Labelled> seed_lines;
  for (const Labelled& l : grid_labels)
    if (l.mode.order <= seed_orders) seed_lines.push_back(l);
  const std::optional<Refined> from_seed = fitted(frame, start, seed_lines, coated, true);
  if (!from_seed) return std::nullopt;
  CoatedLines seed_fit_lines;
  const real_t seed_tolerance = grid_tolerance * mode_spacing(from_seed->particle, frame.v_mean);
  const std::vector<Labelled> matched = with_seed(
      seed_lines, match(frame, lines_of(seed_fit_lines, frame, from_seed->particle, seed_tolerance), seed_tolerance));
  std::vector<Labelled> first = matched;
  real_t least = std::numeric_limits<real_t>::infinity();
  for (const int_t shift : {0, -1, 1, -2, 2}) {
    std::vector<Labelled> shifted = matched;
    bool higher = false;
    for (Labelled& l : shifted)
      if (l.mode.order > seed_orders) {
        l.mode.number += shift;
        higher = true;
      }
    if (!higher && shift != 0) break;
    CoatedLines lines;
    const Fit fit = fit_at_ratio(lines, frame, shifted, from_seed->particle, true);
    if (fit.ok && fit.sum_squares < least) {
      least = fit.sum_squares;
      first = std::move(shifted);
    }
  }
  std::optional<Refined> best = fitted(frame, from_seed->particle, first, coated, true);
  for (int round = 1; best && round < rematch_rounds; ++round) {
    CoatedLines lines;
    const real_t tolerance = match_tolerance * mode_spacing(best->particle, frame.v_mean);
    const Matching next = match(frame, lines_of(lines, frame, best->particle, tolerance), tolerance);
    if (same_labels(next.labels, best->matching.labels)) break;
    const std::optional<Refined> candidate = fitted(frame, best->particle, next.labels, coated, false);
    if (!candidate || !(candidate->fit_error < best->fit_error)) break;
    best = candidate;
  }
  return best;
}

}  // namespace

std::string coated_search_problem(const CoatedSearch& s) {
  const auto range = [](real_t lo, real_t hi) { return value_text(lo) + ":" + value_text(hi); };
  if (!(s.ratio_min >= lowest_coated_ratio && s.ratio_max <= highest_coated_ratio && s.ratio_max >= s.ratio_min))
    return "the ratio " + (s.ratio_min == s.ratio_max ? value_text(s.ratio_min) : range(s.ratio_min, s.ratio_max)) +
           " needs " + value_text(lowest_coated_ratio) + " <= MIN <= MAX <= " + value_text(highest_coated_ratio) +
           " (the coated particles the fit is verified for)";
  for (const auto& [name, lo, hi] : {std::tuple{"core", s.core_index_min, s.core_index_max},
                                     std::tuple{"shell", s.shell_index_min, s.shell_index_max}})
    if (!(lo >= lowest_index && hi > lo && hi <= highest_index))
      return std::string("the ") + name + " index range " + range(lo, hi) + " needs " + value_text(lowest_index) +
             " <= MIN < MAX <= " + value_text(highest_index) + " (the indices the fit accepts)";
  if (s.core_index_min - s.shell_index_max > largest_contrast ||
      s.shell_index_min - s.core_index_max > largest_contrast)
    return "the core index range " + range(s.core_index_min, s.core_index_max) + " and the shell index range " +
           range(s.shell_index_min, s.shell_index_max) + " differ everywhere by more than " +
           value_text(largest_contrast) + ", the largest contrast the fit accepts";
  return "";
}

CoatedAssignmentResult assign_coated_frame(const std::vector<real_t>& wavelengths,
                                           const std::vector<std::optional<Polarization>>& polarizations,
                                           const AssignmentSearch& settings, const CoatedSearch& coated,
                                           const SearchProgress& progress) {
  CoatedAssignmentResult out;
  AssignmentResult& result = out.assignment;
  if (const std::string problem = coated_search_problem(coated); !problem.empty()) {
    result.problem = problem;
    return out;
  }
  Frame frame;
  for (const real_t w : wavelengths) frame.v.push_back(1.0 / w);
  frame.polarizations = polarizations;
  frame.max_order = settings.max_order;
  frame.terms = settings.dispersion_terms + 1;
  frame.ranges = coated;
  if (frame.v.empty() || frame.terms > max_parameters - 3) {
    result.problem = frame.v.empty() ? "the frame has no peaks" : "too many dispersion terms for the coated search";
    return out;
  }
  frame.v_min = *std::min_element(frame.v.begin(), frame.v.end());
  frame.v_max = *std::max_element(frame.v.begin(), frame.v.end());
  frame.v_mean = std::accumulate(frame.v.begin(), frame.v.end(), 0.0) / static_cast<real_t>(frame.v.size());

  // 1. Seeds: the labels of the low orders from the homogeneous search.
  AssignmentSearch seed_search = settings;
  seed_search.index_min = std::max(lowest_index, coated.shell_index_min - seed_index_margin);
  seed_search.index_max =
      std::min(highest_index, std::max(coated.core_index_max, coated.shell_index_max) + seed_index_margin);
  seed_search.candidates_kept = seeds_per_search;
  seed_search.wavelength_sd = 0.0;
  struct Seed {
    HomogeneousParticle particle;
    std::vector<Labelled> labels;
  };
  std::vector<Seed> seeds;
  std::string seed_problem;
  std::vector<int_t> seed_order_choices = {std::min(seed_orders, settings.max_order)};
  if (settings.max_order > seed_orders) seed_order_choices.push_back(settings.max_order);
  for (const int_t orders : seed_order_choices) {
    seed_search.max_order = orders;
    const AssignmentResult homogeneous = assign_frame(wavelengths, polarizations, seed_search, progress);
    if (homogeneous.candidates.empty()) seed_problem = homogeneous.problem;
    for (const AssignmentCandidate& c : homogeneous.candidates) {
      Seed seed{c.particle, {}};
      for (std::size_t i = 0; i < c.modes.size(); ++i)
        if (c.modes[i] && c.modes[i]->order <= seed_orders) seed.labels.push_back({i, *c.modes[i]});
      const bool known = std::any_of(seeds.begin(), seeds.end(), [&seed](const Seed& other) {
        return other.labels.size() == seed.labels.size() &&
               std::equal(other.labels.begin(), other.labels.end(), seed.labels.begin(),
                          [](const Labelled& a, const Labelled& b) {
                            return a.peak == b.peak && key_of(a.mode) == key_of(b.mode);
                          });
      });
      if (!known) seeds.push_back(std::move(seed));
    }
  }
  if (seeds.empty()) {
    result.problem = "the homogeneous search that seeds the coated one found no assignment: " + seed_problem;
    return out;
  }

  // 2. The grid of ratios and contrasts, each seed's fit continued along the contrasts.
  struct GridPoint {
    real_t score;
    std::size_t order;  // of evaluation, for ties
    CoatedParticle particle;
    std::vector<Labelled> labels;  // the seed's with the other peaks' matches
  };
  std::vector<GridPoint> points;
  const std::vector<real_t> ratios = evenly(coated.ratio_min, coated.ratio_max, ratio_grid_step);
  const std::vector<real_t> contrasts =
      evenly(std::max(coated.core_index_min - coated.shell_index_max, -largest_contrast),
             std::min(coated.core_index_max - coated.shell_index_min, largest_contrast), contrast_grid_step);
  for (const Seed& seed : seeds)
    for (const real_t ratio : ratios) {
      CoatedLines lines;
      CoatedParticle start;
      start.radius = seed.particle.radius;
      start.ratio = ratio;
      start.shell_index.assign(static_cast<std::size_t>(frame.terms), 0.0);
      for (std::size_t k = 0; k < start.shell_index.size() && k < seed.particle.index.size(); ++k)
        start.shell_index[k] = seed.particle.index[k];
      start.shell_index[0] = std::clamp(start.shell_index[0], coated.shell_index_min, coated.shell_index_max);
      for (const real_t contrast : contrasts) {
        start.core_index = start.shell_index;
        start.core_index[0] = start.shell_index[0] + contrast;
        const Fit fit = fit_at_ratio(lines, frame, seed.labels, start, false);
        if (!fit.ok) continue;
        start = fit.particle;
        const real_t tolerance = grid_tolerance * mode_spacing(fit.particle, frame.v_mean);
        Matching m = match(frame, lines_of(lines, frame, fit.particle, tolerance), tolerance);
        const real_t score = m.misfit_squares + static_cast<real_t>(m.unmatched) * tolerance * tolerance;
        points.push_back({score, points.size(), fit.particle, with_seed(seed.labels, m)});
      }
    }
  std::sort(points.begin(), points.end(), [](const GridPoint& a, const GridPoint& b) {
    return std::tie(a.score, a.order) < std::tie(b.score, b.order);
  });

  // 3. The best grid points of distinct labels refined.
  std::vector<std::pair<AssignmentCandidate, CoatedParticle>> found;
  const int_t parameters = 1 + frame.terms + 1 + (coated.ratio_max > coated.ratio_min ? 1 : 0);
  // A refined labelling as a candidate, when its particle lies in the ranges.
  const auto add = [&](const Refined& refined) {
    const CoatedParticle& p = refined.particle;
    const real_t core = index_at(p.core_index, frame.v_mean), shell = index_at(p.shell_index, frame.v_mean);
    const real_t radius_lo = settings.radius_min * (1.0 - radius_edge_margin);
    const real_t radius_hi = settings.radius_max * (1.0 + radius_edge_margin);
    if (p.radius < radius_lo || p.radius > radius_hi || core < coated.core_index_min - index_margin ||
        core > coated.core_index_max + index_margin || shell < coated.shell_index_min - index_margin ||
        shell > coated.shell_index_max + index_margin ||
        refined.matching.labels.size() < static_cast<std::size_t>(2 * parameters))
      return;
    AssignmentCandidate c;
    c.modes = refined.matching.modes;
    c.particle = HomogeneousParticle{p.radius, p.shell_index};
    c.matched = static_cast<int_t>(refined.matching.labels.size());
    c.sum_squares_wavenumber = refined.fit.sum_squares;
    c.fit_error = refined.fit_error;
    c.radius_outside_range = p.radius < settings.radius_min || p.radius > settings.radius_max;
    real_t squares = 0.0;
    for (std::size_t i = 0; i < refined.matching.labels.size(); ++i) {
      const real_t v = frame.v[refined.matching.labels[i].peak];
      // Wavelength residual from the wavenumber residual: d lambda = -d v / v^2.
      const real_t residual = refined.fit.residuals[i] / (v * v);
      squares += residual * residual;
      c.largest_residual_wavelength = std::max(c.largest_residual_wavelength, std::abs(residual));
    }
    c.rms_residual_wavelength = std::sqrt(squares / static_cast<real_t>(c.matched));
    const bool known = std::any_of(found.begin(), found.end(), [&c](const auto& other) {
      return assignment_text(other.first.modes) == assignment_text(c.modes);
    });
    if (!known) found.emplace_back(std::move(c), p);
  };
  std::vector<const std::vector<Labelled>*> refined_labels;
  for (std::size_t k = 0; k < points.size() && refined_labels.size() < static_cast<std::size_t>(grid_points_refined);
       ++k) {
    if (std::any_of(refined_labels.begin(), refined_labels.end(),
                    [&](const std::vector<Labelled>* labels) { return same_labels(*labels, points[k].labels); }))
      continue;
    refined_labels.push_back(&points[k].labels);
    if (const auto refined = refine(frame, points[k].particle, points[k].labels, coated)) add(*refined);
  }
  // The best labelling's rivals with every mode number one higher or one lower: the free
  // ratio and core index can make such a comb fit nearly as well, and the clearly-better
  // rule must see them.
  if (!found.empty()) {
    const auto best = std::min_element(
        found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first.fit_error < b.first.fit_error; });
    std::vector<Labelled> labels;
    for (std::size_t i = 0; i < best->first.modes.size(); ++i)
      if (best->first.modes[i]) labels.push_back({i, *best->first.modes[i]});
    const CoatedParticle start = best->second;
    for (const int_t shift : {1, -1}) {
      std::vector<Labelled> shifted = labels;
      for (Labelled& l : shifted) l.mode.number += shift;
      if (const auto rival = fitted(frame, start, shifted, coated, true)) add(*rival);
    }
  }
  if (found.empty()) {
    result.problem = "no coated particle in the ranges given fits the frame's lines";
    return out;
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first.fit_error < b.first.fit_error; });
  for (auto& [candidate, particle] : found) {
    result.candidates.push_back(std::move(candidate));
    out.particles.push_back(std::move(particle));
  }

  // The verdict, as the homogeneous search gives it.
  judge_best(result, settings.wavelength_sd, static_cast<int>(parameters), frame.v_mean);
  const std::size_t kept = static_cast<std::size_t>(std::max<int_t>(settings.candidates_kept, 1));
  if (result.candidates.size() > kept) {
    result.candidates.resize(kept);
    out.particles.resize(kept);
  }
  return out;
}

RatioGrid ratio_grid_around(const std::vector<real_t>& ratios_found) {
  std::vector<real_t> sorted = ratios_found;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t middle = sorted.size() / 2;
  const real_t median = sorted.empty()
                            ? 0.5 * (lowest_coated_ratio + highest_coated_ratio)
                            : (sorted.size() % 2 == 1 ? sorted[middle] : 0.5 * (sorted[middle - 1] + sorted[middle]));
  const real_t centre = std::round(median * 100.0) / 100.0;
  const real_t first = std::max(lowest_coated_ratio, std::round((centre - 0.03) * 100.0) / 100.0);
  const real_t last = std::min(highest_coated_ratio, std::round((centre + 0.03) * 100.0) / 100.0);
  return RatioGrid{first, last, 0.01};
}

}  // namespace quolin
