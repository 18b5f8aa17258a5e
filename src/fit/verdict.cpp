// Standard deviations by the linearization of the fit at its best ratio, the refined
// ratio by a parabola through the S-versus-r curve, and the frame's status.
#include "fit/verdict.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/index_range.hpp"
#include "textio/value_text.hpp"

namespace quolin {
namespace {

constexpr real_t not_a_number = std::numeric_limits<real_t>::quiet_NaN();
constexpr real_t infinity = std::numeric_limits<real_t>::infinity();

// Eigenvalues and eigenvectors of the symmetric matrix a (n x n, row-major) by cyclic
// Jacobi rotations (Golub and Van Loan, Matrix Computations, 4th ed., section 8.5).
// a becomes diagonal; v holds the eigenvectors as columns.
void symmetric_eigen(std::vector<real_t>& a, std::vector<real_t>& v, std::size_t n) {
  v.assign(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) v[i * n + i] = 1.0;
  for (int sweep = 0; sweep < 100; ++sweep) {
    real_t off = 0.0;
    for (std::size_t p = 0; p < n; ++p)
      for (std::size_t q = p + 1; q < n; ++q) off += a[p * n + q] * a[p * n + q];
    if (off == 0.0) return;
    for (std::size_t p = 0; p < n; ++p) {
      for (std::size_t q = p + 1; q < n; ++q) {
        const real_t apq = a[p * n + q];
        if (apq == 0.0) continue;
        const real_t theta = (a[q * n + q] - a[p * n + p]) / (2.0 * apq);
        const real_t t = std::copysign(1.0, theta) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
        const real_t c = 1.0 / std::sqrt(t * t + 1.0);
        const real_t s = t * c;
        for (std::size_t k = 0; k < n; ++k) {  // columns p and q
          const real_t akp = a[k * n + p], akq = a[k * n + q];
          a[k * n + p] = c * akp - s * akq;
          a[k * n + q] = s * akp + c * akq;
        }
        for (std::size_t k = 0; k < n; ++k) {  // rows p and q
          const real_t apk = a[p * n + k], aqk = a[q * n + k];
          a[p * n + k] = c * apk - s * aqk;
          a[q * n + k] = s * apk + c * aqk;
        }
        for (std::size_t k = 0; k < n; ++k) {
          const real_t vkp = v[k * n + p], vkq = v[k * n + q];
          v[k * n + p] = c * vkp - s * vkq;
          v[k * n + q] = s * vkp + c * vkq;
        }
      }
    }
  }
}

// The parabola through (r, S) at the best grid point and its two neighbours: its vertex and
// the distance from it at which S rises by s^2 = S_min / (N - k), the residual variance
// (one standard deviation for Gaussian errors). Not a number at the edge of the grid, where
// a neighbour's fit did not end ok (its S is not the minimum at its ratio, and a parabola
// through it would claim a precision it does not have) or where the three points are not
// convex.
void refine_ratio(const FrameFit& fit, std::size_t best, real_t variance, FrameVerdict& verdict) {
  verdict.ratio_refined = fit.ratios[best].ratio;
  verdict.ratio_sd = not_a_number;
  if (best == 0 || best + 1 >= fit.ratios.size()) return;
  const RatioFit &left = fit.ratios[best - 1], &middle = fit.ratios[best], &right = fit.ratios[best + 1];
  if (left.status != FitStatus::ok || right.status != FitStatus::ok) return;
  const real_t h = middle.ratio - left.ratio;                                          // the grid is evenly spaced
  const real_t curvature = (left.error - 2.0 * middle.error + right.error) / (h * h);  // S''
  if (!(curvature > 0.0)) return;
  const real_t slope = (right.error - left.error) / (2.0 * h);  // S' at the middle point
  verdict.ratio_refined = middle.ratio - slope / curvature;
  verdict.ratio_sd = std::sqrt(2.0 * variance / curvature);
}

// s^2 = S / (N - k), the residual variance of a fit of N peaks with k unknowns; not a
// number without a spare degree of freedom.
real_t residual_variance(const RatioFit& fit, std::size_t peaks) {
  const std::size_t k = fit.parameters.size();
  return peaks > k ? fit.error / static_cast<real_t>(peaks - k) : not_a_number;
}

}  // namespace

std::vector<real_t> parameter_deviations(std::span<const Peak> peaks, const RatioFit& fit,
                                         const DispersionModel& model) {
  const ParameterRow& parameters = fit.parameters;
  const std::size_t k = parameters.size();
  const std::size_t n = peaks.size();
  std::vector<real_t> sd(k, not_a_number);
  if (n <= k || !std::isfinite(fit.error) || fit.linearization.size() != n) return sd;
  const real_t variance = residual_variance(fit, n);

  // J: the derivatives of the calculated wavenumbers Re x / (2 pi a) by the parameters.
  const real_t a = parameters.outer_radius();
  std::vector<real_t> jacobian(n * k, 0.0);
  std::vector<real_t> core_gradient(parameters.core().size()), shell_gradient(parameters.shell().size());
  for (std::size_t i = 0; i < n; ++i) {
    const LinearizedMode& mode = fit.linearization[i];
    real_t* row = &jacobian[i * k];
    row[ParameterRow::radius_position] = -fit.calculated_wavenumbers[i] / a;
    model.gradient(parameters.core(), peaks[i].wavenumber, core_gradient);
    model.gradient(parameters.shell(), peaks[i].wavenumber, shell_gradient);
    for (int_t j = 0; j <= parameters.core_terms(); ++j)
      row[parameters.core_position(j)] = mode.d_core * core_gradient[static_cast<std::size_t>(j)] / (two_pi * a);
    for (int_t j = 0; j <= parameters.shell_terms(); ++j)
      row[parameters.shell_position(j)] = mode.d_shell * shell_gradient[static_cast<std::size_t>(j)] / (two_pi * a);
  }
  // J^T J with its columns scaled to unit norm, so that its eigenvalues compare with 1.
  std::vector<real_t> scale(k, 0.0);
  for (std::size_t c = 0; c < k; ++c) {
    for (std::size_t i = 0; i < n; ++i) scale[c] += jacobian[i * k + c] * jacobian[i * k + c];
    scale[c] = std::sqrt(scale[c]);
  }
  std::vector<real_t> normal(k * k, 0.0);
  for (std::size_t r = 0; r < k; ++r)
    for (std::size_t c = 0; c < k; ++c) {
      if (scale[r] == 0.0 || scale[c] == 0.0) continue;
      for (std::size_t i = 0; i < n; ++i) normal[r * k + c] += jacobian[i * k + r] * jacobian[i * k + c];
      normal[r * k + c] /= scale[r] * scale[c];
    }
  std::vector<real_t> vectors;
  symmetric_eigen(normal, vectors, k);
  // Directions with an eigenvalue below the rounding level are not determined by the data:
  // a parameter with a share in one has an infinite deviation.
  const real_t floor = 64.0 * std::numeric_limits<real_t>::epsilon() * static_cast<real_t>(k);
  for (std::size_t p = 0; p < k; ++p) {
    if (scale[p] == 0.0 || !std::isfinite(scale[p])) {
      sd[p] = infinity;
      continue;
    }
    real_t sum = 0.0;
    for (std::size_t e = 0; e < k; ++e) {
      const real_t weight = vectors[p * k + e] * vectors[p * k + e];
      const real_t eigenvalue = normal[e * k + e];
      if (weight == 0.0) continue;
      sum += eigenvalue > floor ? weight / eigenvalue : infinity;
    }
    sd[p] = std::sqrt(variance * sum) / scale[p];
  }
  return sd;
}

FrameVerdict skipped_frame(std::size_t modes, const ParameterRow& layout) {
  FrameVerdict verdict;
  verdict.status = FitStatus::too_few_modes;
  verdict.modes = modes;
  verdict.message = std::to_string(modes) + " peaks for " + std::to_string(layout.size()) + " unknowns";
  verdict.parameters = layout;
  std::fill(verdict.parameters.values().begin(), verdict.parameters.values().end(), not_a_number);
  verdict.grid_parameters = verdict.parameters;
  verdict.sd.assign(layout.size(), not_a_number);
  verdict.covariance.assign((layout.size() + 1) * (layout.size() + 1), not_a_number);
  verdict.ratio = verdict.ratio_refined = verdict.ratio_sd = not_a_number;
  verdict.inner_radius = verdict.rms_residual_wavelength = verdict.max_residual_wavelength = not_a_number;
  verdict.chi_square = verdict.degrees_of_freedom = not_a_number;
  return verdict;
}

FrameVerdict judge_frame(std::span<const Peak> peaks, const FrameFit& fit, const DispersionModel& model,
                         GridDeviations deviations) {
  const std::size_t best = fit.best();
  const RatioFit& at_best = fit.ratios[best];
  FrameVerdict verdict;
  verdict.modes = peaks.size();
  verdict.ratio = at_best.ratio;
  verdict.parameters = at_best.parameters;
  verdict.status = at_best.status;

  // A mode without a finite resonance at every ratio: the solver cannot handle it.
  for (std::size_t w = 0; w < peaks.size(); ++w) {
    const bool finite_somewhere = std::any_of(fit.ratios.begin(), fit.ratios.end(), [&](const RatioFit& r) {
      return std::isfinite(r.calculated_wavenumbers[w]);
    });
    if (!finite_somewhere) {
      const Mode& mode = peaks[w].mode;
      verdict.status = FitStatus::solver_failed;
      verdict.message = "mode " + std::to_string(mode.number) + " order " + std::to_string(mode.order) +
                        (mode.polarization == Polarization::te ? " TE" : " TM") + " has no finite resonance";
      break;
    }
  }
  const bool every_ratio_failed = std::all_of(fit.ratios.begin(), fit.ratios.end(),
                                              [](const RatioFit& r) { return r.status == FitStatus::solver_failed; });
  if (every_ratio_failed) {
    verdict.status = FitStatus::solver_failed;
    if (verdict.message.empty()) verdict.message = "no ratio gave a finite fit";
    std::fill(verdict.parameters.values().begin(), verdict.parameters.values().end(), not_a_number);
  }

  verdict.sd = every_ratio_failed || deviations == GridDeviations::left_out
                   ? std::vector<real_t>(at_best.parameters.size(), not_a_number)
                   : parameter_deviations(peaks, at_best, model);
  refine_ratio(fit, best, residual_variance(at_best, peaks.size()), verdict);
  verdict.inner_radius = verdict.ratio * verdict.parameters.outer_radius();
  verdict.grid_parameters = verdict.parameters;
  verdict.calculated_wavenumbers = at_best.calculated_wavenumbers;
  verdict.covariance.assign((at_best.parameters.size() + 1) * (at_best.parameters.size() + 1), not_a_number);
  verdict.chi_square = not_a_number;
  verdict.degrees_of_freedom =
      peaks.size() > at_best.parameters.size() ? static_cast<real_t>(peaks.size() - at_best.parameters.size()) : 0.0;

  real_t sum = 0.0, largest = 0.0;
  for (std::size_t w = 0; w < peaks.size(); ++w) {
    const real_t residual = std::abs(1.0 / peaks[w].wavenumber - 1.0 / at_best.calculated_wavenumbers[w]);
    sum += residual * residual;
    if (!(residual <= largest)) largest = residual;  // a residual that is not a number stays
  }
  verdict.rms_residual_wavelength = std::sqrt(sum / static_cast<real_t>(peaks.size()));
  verdict.max_residual_wavelength = largest;

  if (verdict.message.empty()) {
    switch (verdict.status) {
      case FitStatus::not_converged:
        verdict.message = at_best.solves_converged
                              ? "the last update still moved the parameters: start the indices nearer the "
                                "particle's (quolin assign finds the index) or check the assignment"
                              : "a resonance solve did not converge";
        break;
      case FitStatus::index_reset:
        verdict.message = "an index left " + value_text(lowest_index) + " to " + value_text(highest_index) +
                          " and was set back to its start: start the indices (lines 12 and 13 of "
                          "parameters.in) nearer the index the modes see (quolin assign finds it), or "
                          "check the assignment";
        break;
      case FitStatus::unphysical:
        verdict.message =
            "the fitted outer radius is not positive: the mode numbers or the starting "
            "indices do not fit the peaks; check the assignment and start the indices near "
            "the index quolin assign finds";
        break;
      case FitStatus::solver_failed:
        verdict.message = "a mode had no finite resonance at the best ratio";
        break;
      default:
        break;
    }
  }
  return verdict;
}

}  // namespace quolin
