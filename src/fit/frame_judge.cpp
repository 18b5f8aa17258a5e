// The joint fit's answer written into the verdict, and the statistical tests behind `ok`.
#include "fit/frame_judge.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

#include "model/assignment_rule.hpp"
#include "statistics/distributions.hpp"
#include "textio/value_text.hpp"

namespace quolin {
namespace {

constexpr real_t not_a_number = std::numeric_limits<real_t>::quiet_NaN();

// A number with `digits` significant digits, for messages.
std::string short_text(real_t value, int digits = 3) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

std::string line_name(const Mode& mode) {
  return "n " + std::to_string(mode.number) + " l " + std::to_string(mode.order) +
         (mode.polarization == Polarization::te ? " TE" : " TM");
}

void set_residuals(std::span<const Peak> peaks, FrameVerdict& verdict) {
  real_t sum = 0.0, largest = 0.0;
  for (std::size_t w = 0; w < peaks.size(); ++w) {
    const real_t residual = std::abs(1.0 / peaks[w].wavenumber - 1.0 / verdict.calculated_wavenumbers[w]);
    sum += residual * residual;
    if (!(residual <= largest)) largest = residual;
  }
  verdict.rms_residual_wavelength = std::sqrt(sum / static_cast<real_t>(peaks.size()));
  verdict.max_residual_wavelength = largest;
}

// The reciprocal of the wavelength spacing of neighbouring mode numbers at the fitted modes,
// averaged over the lines. A mode of number n lies at m x = nu + 1.856 nu^(1/3) + ...,
// nu = n + 1/2 (Lam, Leung and Young, J. Opt. Soc. Am. B 9, 1585 (1992)), so one mode
// number spans about lambda / (m x), the free spectral range lambda^2 / (2 pi a m); nu /
// lambda, taken here since it needs no index (any layers), is below m x / lambda, so the
// share of the spacing computed with it errs low.
real_t size_parameter_per_wavelength(std::span<const Peak> peaks, const std::vector<real_t>& calculated_wavenumbers) {
  real_t sum = 0.0;
  for (std::size_t w = 0; w < peaks.size(); ++w)
    sum += (static_cast<real_t>(peaks[w].mode.number) + 0.5) * calculated_wavenumbers[w];
  return sum / static_cast<real_t>(peaks.size());
}

// Why the residuals of a converged joint fit are not those of a right model and assignment:
// a line the others contradict, residuals beyond the given precision, or (without one)
// residuals too large a share of the mode spacing; empty when none of these.
std::string residual_problem(std::span<const Peak> peaks, const JointFit& joint, real_t wavelength_sd,
                             real_t rms_residual) {
  const bool sigma_given = std::isfinite(wavelength_sd);
  // With a precision given, residuals beyond it are either one line's (the outlier test
  // without the precision finds it) or the whole frame's; within it, a single line is
  // tested against the precision itself.
  bool beyond_precision = false;
  real_t limit = 0.0;
  if (sigma_given && joint.degrees_of_freedom > 0) {
    limit = chi_square_quantile(ResidualTests::chi_square_confidence, static_cast<real_t>(joint.degrees_of_freedom));
    beyond_precision = joint.sum_of_squares > limit;
  }
  real_t statistic = 0.0, threshold = 0.0;
  const std::size_t line = outlier_line(joint, sigma_given && !beyond_precision, statistic, threshold);
  if (line < peaks.size())
    return "the line " + line_name(peaks[line].mode) + " lies " + short_text(statistic) +
           " sd from the others (studentized residual, limit " + short_text(threshold) +
           "): check its assignment or leave it out";
  if (beyond_precision)
    return "the rms wavelength residual " + short_text(rms_residual) + " exceeds the given precision " +
           short_text(wavelength_sd) + " (chi-square " + short_text(joint.sum_of_squares) + " on " +
           std::to_string(joint.degrees_of_freedom) + " degrees of freedom, above its " +
           short_text(100.0 * ResidualTests::chi_square_confidence) + " % point " + short_text(limit) +
           "): check the assignment or the precision";
  // Every line equally wrong (a whole comb of shifted mode numbers) leaves no outlier, and
  // without a given precision the residual variance stands in for it; residuals this large
  // a share of the mode spacing no right assignment leaves. With a given precision the
  // chi-square test judges them against it instead.
  if (const real_t spread = comb_spread(joint.sum_of_squares, static_cast<int_t>(joint.degrees_of_freedom),
                                        size_parameter_per_wavelength(peaks, joint.calculated_wavenumbers));
      !sigma_given && spread > comb_spread_limit)
    return "the rms wavelength residual " + short_text(rms_residual) + " is " + short_text(spread) +
           " of the mode spacing (a right assignment leaves below " + short_text(comb_spread_limit) +
           "): check the assignment, the particle model and the starts of any unknown held";
  return {};
}

void add_note(std::string& message, const std::string& note) { message += (message.empty() ? "" : "; ") + note; }

}  // namespace

// The relative rounding of a calculated wavelength the outlier test allows: a hundred times
// the engine's accuracy in Re x (1e-15 relative).
constexpr real_t rounding_floor = 1e-13;

std::size_t outlier_line(const JointFit& fit, bool sigma_given, real_t& statistic, real_t& threshold) {
  const std::size_t n = fit.residuals.size();
  const std::size_t k = n - fit.degrees_of_freedom;
  statistic = threshold = not_a_number;
  // Without a given sd the line left out must leave a spare degree of freedom.
  if (fit.degrees_of_freedom == 0 || (!sigma_given && fit.degrees_of_freedom < 2)) return n;
  const real_t tail = ResidualTests::outlier_false_alarm / static_cast<real_t>(n);
  const real_t others = static_cast<real_t>(n - k - 1);
  threshold =
      sigma_given ? std::sqrt(chi_square_quantile(1.0 - tail, 1.0)) : student_t_two_sided_quantile(tail, others);
  std::size_t worst = n;
  statistic = 0.0;
  for (std::size_t w = 0; w < n; ++w) {
    const real_t e = fit.residuals[w], spare = 1.0 - fit.leverages[w];
    // A line its own unknown fits exactly tells nothing about the others.
    if (!(spare > 1e-9)) continue;
    real_t t = 0.0;
    if (sigma_given) {
      t = std::abs(e) / std::sqrt(spare);
    } else {
      // The residual variance without line w: (S - e^2 / (1 - h)) / (n - k - 1), at least
      // the square of the rounding a calculated wavelength carries (rounding_floor of it):
      // residuals of exact peaks are rounding, which says nothing about the assignment.
      const real_t rounding = rounding_floor / fit.calculated_wavenumbers[w];
      const real_t variance = std::max((fit.sum_of_squares - e * e / spare) / others, rounding * rounding);
      t = std::abs(e) / std::sqrt(variance * spare);
    }
    if (t > statistic) {
      statistic = t;
      worst = w;
    }
  }
  return statistic > threshold ? worst : n;
}

FrameJudge::FrameJudge(const FitSettings& settings, std::size_t max_modes, ResonanceSolver solver, real_t wavelength_sd)
    : settings_(settings),
      wavelength_sd_(wavelength_sd),
      joint_(settings, solver),
      assignment_check_(settings, max_modes, solver) {}

FrameVerdict FrameJudge::answer(std::span<const Peak> peaks, const FrameFit& grid) {
  real_t sum_of_squares = 0.0;
  return answer(peaks, grid, sum_of_squares);
}

FrameVerdict FrameJudge::answer(std::span<const Peak> peaks, const FrameFit& grid, real_t& sum_of_squares) {
  sum_of_squares = not_a_number;
  // The grid's deviations are computed only where the joint fit gives none.
  FrameVerdict verdict = judge_frame(peaks, grid, *settings_.dispersion, GridDeviations::left_out);
  bool joint_answered = false;
  const bool sigma_given = std::isfinite(wavelength_sd_);
  const RatioFit& best = grid.ratios[grid.best()];
  const bool grid_failed = verdict.status == FitStatus::solver_failed || verdict.status == FitStatus::unphysical;
  bool ratio_determined = false;
  if (!grid_failed && std::isfinite(best.error)) {
    const JointFit joint = joint_.fit(peaks, grid, wavelength_sd_);
    if (joint.status != FitStatus::solver_failed) {
      joint_answered = true;
      const std::size_t unknowns = joint.determined.size();
      const auto variance = [&](std::size_t u) { return joint.covariance[u * unknowns + u]; };
      verdict.parameters = joint.parameters;
      verdict.ratio_refined = joint.ratio;
      verdict.ratio_sd = std::sqrt(variance(joint_ratio_position));
      for (std::size_t p = 0; p < verdict.sd.size(); ++p) verdict.sd[p] = std::sqrt(variance(joint_position(p)));
      verdict.covariance = joint.covariance;
      verdict.inner_radius = joint.ratio * joint.parameters.outer_radius();
      verdict.calculated_wavenumbers = joint.calculated_wavenumbers;
      set_residuals(peaks, verdict);
      verdict.chi_square = sigma_given ? joint.sum_of_squares : not_a_number;
      verdict.degrees_of_freedom = static_cast<real_t>(joint.degrees_of_freedom);
      sum_of_squares = joint.sum_of_squares;
      verdict.status = joint.status;
      verdict.message = joint.problem;
      ratio_determined = joint.determined[joint_ratio_position] != 0;

      if (verdict.status == FitStatus::ok) {
        const std::string problem = residual_problem(peaks, joint, wavelength_sd_, verdict.rms_residual_wavelength);
        if (!problem.empty()) {
          verdict.status = FitStatus::poor_fit;
          verdict.message = problem;
        }
      }
      if (verdict.status == FitStatus::ok && ratio_determined) {
        const real_t first = std::min(grid.ratios.front().ratio, grid.ratios.back().ratio);
        const real_t last = std::max(grid.ratios.front().ratio, grid.ratios.back().ratio);
        const std::size_t at = grid.best();
        if (at == 0 || at + 1 == grid.ratios.size() || joint.ratio < first || joint.ratio > last) {
          verdict.status = FitStatus::ratio_at_edge;
          verdict.message = "the fitted ratio " + short_text(joint.ratio, 5) + " (best of the grid " +
                            short_text(best.ratio, 5) + ") lies at or beyond the edge of the grid " +
                            short_text(first, 5) + " to " + short_text(last, 5) +
                            ": extend the grid past it and fit again";
        }
      }
      std::string held;
      const std::vector<std::string> names = joint_unknown_names(joint.parameters);
      for (std::size_t u = 0; u < unknowns; ++u)
        if (!joint.determined[u] && (u != joint_ratio_position || grid.ratios.size() > 1))
          held += (held.empty() ? "" : ", ") + names[u];
      if (!held.empty()) add_note(verdict.message, "not determined by the peaks, held at the start: " + held);
    }
  }
  if (!joint_answered) verdict.sd = judge_frame(peaks, grid, *settings_.dispersion).sd;
  return verdict;
}

FrameVerdict FrameJudge::judge(std::span<const Peak> peaks, const FrameFit& grid, bool marked_ambiguous) {
  real_t sum_of_squares = 0.0;
  FrameVerdict verdict = answer(peaks, grid, sum_of_squares);
  const bool open = verdict.status == FitStatus::ok && std::isfinite(sum_of_squares);
  assignment_check_.check(peaks, grid, verdict,
                          open ? comparable_error(peaks, grid, verdict, sum_of_squares) : not_a_number);
  if (verdict.status == FitStatus::ok) {
    for (const ComparableAssignment& comparable : assignment_check_.comparable()) {
      const std::string reason = also_fits(peaks, grid, comparable, sum_of_squares);
      if (reason.empty()) continue;
      verdict.status = FitStatus::ambiguous_assignment;
      std::string notes = std::move(verdict.message);
      verdict.message = comparable.alternative->name + " " + reason +
                        ": the peaks do not decide between the two assignments; give more peaks "
                        "(more lines or another mode order)";
      if (!notes.empty()) add_note(verdict.message, notes);
      break;
    }
  }
  if (marked_ambiguous && verdict.status == FitStatus::ok) {
    verdict.status = FitStatus::ambiguous_assignment;
    add_note(verdict.message,
             "quolin assign marked the assignment ambiguous (the next assignment fits almost as well): "
             "check it in the candidates file, or give more peaks");
  }
  return verdict;
}

// The largest chi-square of an alternative that is not clearly worse than the given
// assignment's with the precision given: the rule of assignment_rule.hpp with the known
// variance, an excess of clearly_better_margin (25 sigma^2).
namespace {
real_t not_clearly_worse_chi_square(real_t chi_square) { return chi_square + clearly_better_margin; }
}  // namespace

// The largest S at the best ratio (in wavenumbers squared) of an alternative that might
// pass the frame's acceptance: with a given precision, the larger of the chi-square
// quantile at the frame's degrees of freedom and the chi-square not clearly worse than the
// given assignment's, with every residual weighted as the least precise line's (a
// wavelength residual is the wavenumber's divided by v^2); without, the error not clearly
// worse than the given assignment's.
real_t FrameJudge::comparable_error(std::span<const Peak> peaks, const FrameFit& grid, const FrameVerdict& verdict,
                                    real_t sum_of_squares) const {
  const real_t given = grid.ratios[grid.best()].error;
  const auto n = static_cast<real_t>(peaks.size());
  if (!std::isfinite(wavelength_sd_)) return given * (1.0 + clearly_better_margin / std::max(n, 1.0));
  if (!(verdict.degrees_of_freedom > 0.0)) return not_a_number;
  real_t largest = 0.0;
  for (const Peak& peak : peaks) largest = std::max(largest, peak.wavenumber * peak.wavenumber);
  const real_t limit = std::max(chi_square_quantile(ResidualTests::chi_square_confidence, verdict.degrees_of_freedom),
                                not_clearly_worse_chi_square(sum_of_squares));
  return limit * wavelength_sd_ * wavelength_sd_ * largest * largest;
}

// Whether an alternative assignment fits about as well as the given one: its joint fit,
// started from its screened parameters at the best ratio, converges, and it is not clearly worse than the
// given assignment's (assignment_rule.hpp; with a given precision an excess chi-square of at
// most clearly_better_margin) or, with a given precision, its residuals pass the frame's own
// tests. The reason, for the message, or empty when it does not.
std::string FrameJudge::also_fits(std::span<const Peak> peaks, const FrameFit& grid,
                                  const ComparableAssignment& comparable, real_t sum_of_squares) {
  const std::size_t best = grid.best();
  FrameFit start;
  start.ratios.resize(grid.ratios.size());
  for (std::size_t i = 0; i < grid.ratios.size(); ++i) start.ratios[i].ratio = grid.ratios[i].ratio;
  start.ratios[best] = comparable.start;
  const std::span<const Peak> alternative = comparable.alternative->peaks;
  const JointFit joint = joint_.fit(alternative, start, wavelength_sd_);
  if (joint.status != FitStatus::ok || !std::isfinite(joint.sum_of_squares)) return {};
  const auto lines = static_cast<int>(peaks.size());
  if (!std::isfinite(wavelength_sd_)) {
    if (clearly_better(sum_of_squares, joint.sum_of_squares, lines)) return {};
    real_t sum = 0.0;
    for (std::size_t w = 0; w < peaks.size(); ++w) {
      const real_t residual = 1.0 / peaks[w].wavenumber - 1.0 / joint.calculated_wavenumbers[w];
      sum += residual * residual;
    }
    return "fits about as well (rms wavelength residual " +
           short_text(std::sqrt(sum / static_cast<real_t>(peaks.size()))) + ", S " +
           short_text(joint.sum_of_squares / sum_of_squares) + " times the given assignment's)";
  }
  const std::string chi_squares = "chi-square " + short_text(joint.sum_of_squares) + " on " +
                                  std::to_string(joint.degrees_of_freedom) +
                                  " degrees of freedom, the given assignment's " + short_text(sum_of_squares);
  if (joint.sum_of_squares <= not_clearly_worse_chi_square(sum_of_squares))
    return "fits about as well (" + chi_squares + ")";
  // The rms residual only enters the message of a failed test, which is not used here.
  if (residual_problem(alternative, joint, wavelength_sd_, 0.0).empty())
    return "also fits within the given precision (" + chi_squares + ")";
  return {};
}

}  // namespace quolin
