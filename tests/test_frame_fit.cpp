// The fit of one frame: the passes of every ratio, the reset of an index that leaves the
// accepted range, the progress reports, and the particle found again behind resonances
// of the coated-sphere solver.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <span>
#include <sstream>
#include <vector>

#include "fit/frame_fit.hpp"
#include "array_literals.hpp"
#include "fit/normal_equations.hpp"
#include "model/dispersion.hpp"
#include "resonance/coated.hpp"
#include "resonance/engine.hpp"
#include "textio/textio.hpp"

namespace quolin {
namespace {

using test::vector_of;

// ---- FrameFitter with a fake resonance solver ------------------------------------------

// One call of the resonance solver as the fit made it.
struct SolverCall {
  int_t number;
  real_t ratio, core_index, shell_index, medium_index;
};

// A fake solver's answer for mode w (1, 2, ...) at the core and shell indices.
using FakeModel = std::function<void(complex_t& x, complex_t& d_core, complex_t& d_shell, int_t w, real_t core_index,
                                     real_t shell_index)>;

// A frame of peaks of modes numbered 21, 22, ... (mode w is number 20 + w) of alternating
// polarization, and the grid of ratios it is fitted over.
struct Frame {
  Frame(int_t core_terms_, int_t shell_terms_, std::vector<real_t> wavenumbers, std::vector<real_t> ratios_)
      : core_terms(core_terms_), shell_terms(shell_terms_), ratios(std::move(ratios_)) {
    for (std::size_t i = 0; i < wavenumbers.size(); ++i) {
      const auto w = static_cast<int_t>(i + 1);
      peaks.push_back({wavenumbers[i], Mode{20 + w, 1, polarization_of_column(w % 2)}});
    }
  }

  FitSettings settings() const {
    return FitSettings{.ratios = ratios,
                       .core_terms = core_terms,
                       .shell_terms = shell_terms,
                       .start_core_index = guess_c,
                       .start_shell_index = guess_s,
                       .wider_search = wider_search};
  }

  // Runs the fit with the solver; returns the console text of its progress reports,
  // written as the driver writes them.
  std::string fit_with(const ResonanceSolver& solver) {
    std::ostringstream console;
    FrameFitter fitter(settings(), peaks.size(), solver);
    result = fitter.fit(
        peaks, [&](const FitProgress& p) { textio::write_progress(console, p.ratio, p.last_ratio, p.percent); });
    return console.str();
  }

  // Runs the fit with the fake model. Every solver call is recorded in `calls`, in the
  // order the threads made them.
  std::string fit(const FakeModel& model) {
    return fit_with([&](const Mode& mode, const SphereOptics& optics, const TrackedRoot*) {
      {
        const std::lock_guard<std::mutex> lock(calls_mutex);
        calls.push_back({mode.number, optics.ratio, optics.core_index, optics.shell_index, optics.medium_index});
      }
      Resonance resonance;
      model(resonance.size_parameter, resonance.d_core_index, resonance.d_shell_index, mode.number - 20,
            optics.core_index, optics.shell_index);
      return resonance;
    });
  }

  int_t mode_count() const { return static_cast<int_t>(peaks.size()); }
  real_t wavenumber(int_t w) const { return peaks[static_cast<std::size_t>(w - 1)].wavenumber; }
  int passes() const { return static_cast<int>(calls.size() / (peaks.size() * ratios.size())); }

  // The fit of ratio i (from 1) and its values of mode w (from 1).
  const RatioFit& ratio(int_t i) const { return result.ratios[static_cast<std::size_t>(i - 1)]; }
  real_t calculated(int_t i, int_t w) const { return ratio(i).calculated_wavenumbers[static_cast<std::size_t>(w - 1)]; }
  real_t imaginary(int_t i, int_t w) const { return ratio(i).imaginary_parts[static_cast<std::size_t>(w - 1)]; }

  // The call for mode w in pass `pass` (from 1) of a grid of one ratio: the passes follow
  // one another, the modes of one pass come in any order.
  const SolverCall& call_of(int pass, int_t w) const {
    const auto first = calls.begin() + static_cast<std::ptrdiff_t>(pass - 1) * mode_count();
    return *std::find_if(first, first + mode_count(), [&](const SolverCall& call) { return call.number == 20 + w; });
  }

  int_t core_terms, shell_terms;
  real_t guess_c = 1.4;
  real_t guess_s = 1.3;
  // The tests of the passes fit without the wider search, which a fake particle whose
  // passes end not converged would set off.
  bool wider_search = false;
  std::vector<real_t> ratios;
  std::vector<Peak> peaks;
  FrameFit result;
  std::vector<SolverCall> calls;
  std::mutex calls_mutex;
};

// The parameters of a particle: outer radius, core and shell coefficients.
ParameterRow particle(real_t radius, std::vector<real_t> core, std::vector<real_t> shell) {
  ParameterRow row(static_cast<int_t>(core.size()) - 1, static_cast<int_t>(shell.size()) - 1);
  row.outer_radius() = radius;
  std::copy(core.begin(), core.end(), row.core().begin());
  std::copy(shell.begin(), shell.end(), row.shell().begin());
  return row;
}

// Resonances linear in the two indices, Re z = alpha + beta m_c + gamma m_s, with
// alpha chosen so that the parameters `truth` reproduce the observed wavenumbers.
// The solver reports kappa times the true derivatives: with kappa = 2 every update
// goes half the way to the truth, with kappa = -1 twice as far away from it. core_weight
// scales beta, the core's share in the resonances.
struct LinearModel {
  LinearModel(const Frame& frame, const ParameterRow& truth, real_t kappa_, real_t core_weight = 1.0)
      : alpha(frame.mode_count()), beta(frame.mode_count()), gamma(frame.mode_count()), kappa(kappa_) {
    for (int_t w = 1; w <= frame.mode_count(); ++w) {
      beta(w) = core_weight * (30.0 + 3.0 * w);
      gamma(w) = 20.0 - 0.5 * w * w;
      const real_t v = frame.wavenumber(w);
      alpha(w) = two_pi * truth.outer_radius() * v - beta(w) * refractive_index(cauchy_model(), truth.core(), v) -
                 gamma(w) * refractive_index(cauchy_model(), truth.shell(), v);
    }
  }

  void operator()(complex_t& z, complex_t& p, complex_t& q, int_t w, real_t m_c, real_t m_s) const {
    z = {alpha(w) + beta(w) * m_c + gamma(w) * m_s, -0.01 * w};
    p = {kappa * beta(w), 7.0};
    q = {kappa * gamma(w), -7.0};
  }

  Vector<real_t> alpha, beta, gamma;
  real_t kappa;
};

const std::vector<real_t> fitted_ratios = {0.5, 0.7};

TEST(FrameFit, NonFiniteFirstPassKeepsTheStartValues) {
  Frame frame(0, 0, {1.5, 1.6, 1.7}, {0.5});
  frame.fit([](complex_t& z, complex_t& p, complex_t& q, int_t w, real_t, real_t) {
    z = {std::nan(""), 1.0 * w};
    p = q = 1.0;
  });

  EXPECT_EQ(frame.passes(), 1);
  EXPECT_EQ(frame.ratio(1).error, largest_real);
  EXPECT_EQ(frame.ratio(1).parameters.outer_radius(), 1.0);
  EXPECT_EQ(frame.ratio(1).parameters.core()[0], frame.guess_c);
  EXPECT_EQ(frame.ratio(1).parameters.shell()[0], frame.guess_s);
  for (int_t w = 1; w <= 3; ++w) {
    EXPECT_TRUE(std::isnan(frame.calculated(1, w)));
    EXPECT_EQ(frame.imaginary(1, w), 1.0 * w);
  }
}

TEST(FrameFit, SevenImprovingUpdatesMakeEightPassesForEveryRatio) {
  Frame frame(0, 0, {1.5, 1.6, 1.7, 1.8}, fitted_ratios);
  const LinearModel model(frame, particle(1.02, {1.6}, {1.45}), 2.0);
  frame.fit(model);

  EXPECT_EQ(frame.passes(), 8);
  // Seven halvings of the distance from the start to the truth.
  const real_t remaining = 1.0 / 128.0;
  for (int_t i = 1; i <= 2; ++i) {
    EXPECT_NEAR(frame.ratio(i).parameters.outer_radius(), 1.02, 1e-8);
    EXPECT_NEAR(frame.ratio(i).parameters.core()[0], 1.6 - (1.6 - frame.guess_c) * remaining, 1e-8);
    EXPECT_NEAR(frame.ratio(i).parameters.shell()[0], 1.45 - (1.45 - frame.guess_s) * remaining, 1e-8);
    real_t error = 0.0;
    for (int_t w = 1; w <= frame.mode_count(); ++w) {
      error += (frame.wavenumber(w) - frame.calculated(i, w)) * (frame.wavenumber(w) - frame.calculated(i, w));
      EXPECT_EQ(frame.imaginary(i, w), -0.01 * w);
    }
    EXPECT_EQ(frame.ratio(i).error, error);
  }
  // The ratios do not influence each other.
  const std::span<const real_t> first = frame.ratio(1).parameters.values(), second = frame.ratio(2).parameters.values();
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t c = 0; c < first.size(); ++c) EXPECT_EQ(first[c], second[c]);
  // Every call is for one of the two ratios, half of them for each.
  for (const SolverCall& call : frame.calls) EXPECT_EQ(call.medium_index, 1.0);
  const auto first_ratio_calls =
      std::count_if(frame.calls.begin(), frame.calls.end(), [](const SolverCall& call) { return call.ratio == 0.5; });
  const auto second_ratio_calls =
      std::count_if(frame.calls.begin(), frame.calls.end(), [](const SolverCall& call) { return call.ratio == 0.7; });
  EXPECT_EQ(first_ratio_calls, second_ratio_calls);
  EXPECT_EQ(first_ratio_calls + second_ratio_calls, static_cast<std::ptrdiff_t>(frame.calls.size()));
}

TEST(FrameFit, FirstUpdateNotImprovingKeepsTheStartValues) {
  Frame frame(0, 0, {1.5, 1.6, 1.7, 1.8}, {0.5});
  const LinearModel model(frame, particle(1.0, {1.5}, {1.33}), -1.0);
  frame.fit(model);

  EXPECT_EQ(frame.passes(), 2);
  EXPECT_EQ(frame.ratio(1).parameters.outer_radius(), 1.0);
  EXPECT_EQ(frame.ratio(1).parameters.core()[0], frame.guess_c);
  EXPECT_EQ(frame.ratio(1).parameters.shell()[0], frame.guess_s);
  real_t error = 0.0;
  for (int_t w = 1; w <= frame.mode_count(); ++w) {
    const real_t start = (model.alpha(w) + model.beta(w) * frame.guess_c + model.gamma(w) * frame.guess_s) / two_pi;
    EXPECT_EQ(frame.calculated(1, w), start);
    error += (frame.wavenumber(w) - start) * (frame.wavenumber(w) - start);
  }
  EXPECT_EQ(frame.ratio(1).error, error);
}

// Resonances at Re z = 0 give calculated wavenumbers of zero whatever the radius, so an
// update with a finite non-zero radius has exactly the error of the start values.
TEST(FrameFit, AnUpdateWithEqualErrorEndsThePassesAndIsNotKept) {
  Frame frame(0, 0, {1.5, 1.6, 1.7, 1.8}, {0.5});
  const auto model = [](complex_t& z, complex_t& p, complex_t& q, int_t w, real_t, real_t) {
    z = {0.0, 0.0};
    p = 1.0 + w;
    q = 10.0 - w * w;
  };
  frame.fit(model);

  // The update the fit computes from the start values: a finite, non-zero radius.
  const ParameterRow layout(0, 0);
  Matrix<real_t> a(3, 3);
  Vector<real_t> d(3);
  const Vector<real_t> p = vector_of({2.0, 3.0, 4.0, 5.0});
  const Vector<real_t> q = vector_of({9.0, 6.0, 1.0, -6.0});
  std::vector<LinearizedMode> modes;
  for (int_t w = 1; w <= 4; ++w)
    modes.push_back({frame.wavenumber(w), p(w), q(w), 0.0 - p(w) * frame.guess_c - q(w) * frame.guess_s});
  build_normal_equations(modes, layout, cauchy_model(), a, d);
  real_t update[3];
  solve_doolittle(a, d, update);
  ASSERT_TRUE(std::isfinite(update[0]) && update[0] != 0.0);

  EXPECT_EQ(frame.passes(), 2);
  EXPECT_EQ(frame.ratio(1).parameters.outer_radius(), 1.0);
  EXPECT_EQ(frame.ratio(1).error, 1.5 * 1.5 + 1.6 * 1.6 + 1.7 * 1.7 + 1.8 * 1.8);
}

// The first update puts the core index below 1.2 at the third mode only: the core model
// goes back to its start, and the modes before are evaluated again with it.
TEST(FrameFit, CoreIndexOutOfRangeResetsTheCoreModelForThePass) {
  Frame frame(2, 1, {1.0, 1.1, 1.5, 1.05, 1.15, 1.2, 0.95, 1.25}, {0.5});
  frame.guess_c = 1.5;
  const LinearModel model(frame, particle(2.0, {1.5, 0.0, -0.14}, {1.4, 0.05}), 2.0);
  frame.fit(model);

  ASSERT_GE(frame.passes(), 2);
  for (int_t w = 1; w <= frame.mode_count(); ++w) {
    const SolverCall& call = frame.call_of(2, w);
    EXPECT_EQ(call.core_index, frame.guess_c) << "mode " << w;
    // The shell model is not touched: half way between its start and the truth.
    const real_t v = frame.wavenumber(w);
    EXPECT_NEAR(call.shell_index, 1.35 + 0.025 * v * v, 1e-9) << "mode " << w;
  }
}

// Systems built so that the first update gives the core and shell indices asked for: a
// core index of 1.2 (to the last bit or two: 1.2 has no exact binary form) and a shell
// index of exactly 2.5 at ratio 1, where the contrast does not count, are inside the
// accepted range and no model is reset; a contrast of 0.6 at ratio 0.5 sets both back to
// their starts.
TEST(FrameFit, IndicesOnTheBoundsAreAcceptedAndAContrastBeyondThemIsSetBack) {
  const struct {
    real_t ratio, core, shell;  // the first update's indices
    real_t core_called, shell_called;
  } cases[] = {{1.0, 1.2, 2.5, 1.2, 2.5}, {0.5, 2.0, 1.4, 1.5, 2.0}, {0.5, 1.9, 1.4, 1.9, 1.4}};
  for (const auto& c : cases) {
    SCOPED_TRACE("ratio " + std::to_string(c.ratio) + ", core " + std::to_string(c.core) + ", shell " +
                 std::to_string(c.shell));
    Frame frame(0, 0, {1.0, 1.0, 2.0, 2.0}, {c.ratio});
    frame.guess_c = 1.5;
    frame.guess_s = 2.0;
    const Vector<real_t> p = vector_of({2.0, -2.0, 1.0, -1.0});
    const Vector<real_t> q = vector_of({2.0, 2.0, -1.0, -1.0});
    // The observed wavenumbers times 2 pi a with 2 pi a = 1, less the index terms.
    const Vector<real_t> b = vector_of({1.0 - 2.0 * c.core - 2.0 * c.shell, 1.0 + 2.0 * c.core - 2.0 * c.shell,
                                        2.0 - c.core + c.shell, 2.0 + c.core + c.shell});
    frame.fit([&](complex_t& z, complex_t& p1, complex_t& q1, int_t w, real_t, real_t) {
      z = b(w) + p(w) * 1.5 + q(w) * 2.0;
      p1 = p(w);
      q1 = q(w);
    });

    ASSERT_GE(frame.passes(), 2);
    for (int_t w = 1; w <= frame.mode_count(); ++w) {
      const SolverCall& call = frame.call_of(2, w);
      EXPECT_DOUBLE_EQ(call.core_index, c.core_called);
      EXPECT_DOUBLE_EQ(call.shell_index, c.shell_called);
    }
  }
}

// One message per ratio, in grid order, each ending in a carriage return and no line end.
TEST(FrameFit, PrintsOneProgressMessagePerRatio) {
  const auto model = [](complex_t& z, complex_t& p, complex_t& q, int_t, real_t, real_t) {
    z = {std::nan(""), 0.0};
    p = q = 1.0;
  };
  Frame grid(0, 0, {1.5, 1.6, 1.7}, {0.5, 0.65, 0.8, 0.95});
  EXPECT_EQ(grid.fit(model),
            "Fitting ratio 0.500000 of 0.950000,   0.0 percent complete\r"
            "Fitting ratio 0.650000 of 0.950000,  33.3 percent complete\r"
            "Fitting ratio 0.800000 of 0.950000,  66.7 percent complete\r"
            "Fitting ratio 0.950000 of 0.950000, 100.0 percent complete\r");
  // A single ratio is the whole grid.
  Frame single(0, 0, {1.5, 1.6, 1.7}, {0.6});
  EXPECT_EQ(single.fit(model), "Fitting ratio 0.600000 of 0.600000, 100.0 percent complete\r");
}

// The wider search: a ratio whose plain passes end not converged is fitted again with
// damped passes, silently, if the resonances depend on both materials; a fit that
// converges only far from the start, or nowhere, leaves the plain fit.
TEST(FrameFit, WiderSearchRefitsFailedRatiosOfParticlesWithBothMaterialsSeen) {
  struct Case {
    const char* name;
    real_t kappa;        // 1.5: each update two thirds of the way to the truth; -1: every update away from it
    real_t core_weight;  // the core's share in the resonances
    real_t start_core, start_shell;
    bool searched;  // whether the search solves resonances
    bool refitted;  // whether it takes a fit of its own
    FitStatus status;
  };
  const Case cases[] = {
      {"slow updates: the damped passes converge", 1.5, 1.0, 1.55, 1.40, true, true, FitStatus::ok},
      {"converged 0.2 from the start: not taken", 1.5, 1.0, 1.40, 1.30, true, false, FitStatus::not_converged},
      {"core not seen by the modes: no search", 1.5, 1e-9, 1.55, 1.40, false, false, FitStatus::not_converged},
      {"updates away from the truth: the plain fit stays", -1.0, 1.0, 1.55, 1.40, true, false,
       FitStatus::not_converged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame plain(0, 0, {1.5, 1.6, 1.7, 1.8}, fitted_ratios);
    plain.guess_c = c.start_core;
    plain.guess_s = c.start_shell;
    const ParameterRow truth = particle(1.02, {1.6}, {1.45});
    const LinearModel model(plain, truth, c.kappa, c.core_weight);
    const std::string plain_console = plain.fit(model);
    Frame searched(0, 0, {1.5, 1.6, 1.7, 1.8}, fitted_ratios);
    searched.guess_c = c.start_core;
    searched.guess_s = c.start_shell;
    searched.wider_search = true;
    EXPECT_EQ(searched.fit(model), plain_console);
    for (int_t i = 1; i <= 2; ++i) {
      EXPECT_EQ(plain.ratio(i).status, FitStatus::not_converged);
      EXPECT_EQ(searched.ratio(i).status, c.status);
      EXPECT_EQ(searched.calls.size() > plain.calls.size(), c.searched);
      const std::span<const real_t> found = searched.ratio(i).parameters.values();
      const std::span<const real_t> before = plain.ratio(i).parameters.values();
      if (c.refitted) {
        EXPECT_LT(searched.ratio(i).error, plain.ratio(i).error);
        for (std::size_t k = 0; k < found.size(); ++k) EXPECT_NEAR(found[k], truth.values()[k], 1e-6);
      } else {
        EXPECT_EQ(searched.ratio(i).error, plain.ratio(i).error);
        EXPECT_EQ(searched.ratio(i).passes, plain.ratio(i).passes);
        for (std::size_t k = 0; k < found.size(); ++k) EXPECT_EQ(found[k], before[k]);
      }
    }
  }
}

// ---- FrameFitter with the core-shell resonance solver ----------------------------------

// Modes of a particle of outer radius 4 with a thin shell (ratio 0.9), core index 1.5 and
// shell index 1.35, calculated by the solver itself: the fit from the start values 1.45
// and 1.3 finds the particle again.
TEST(FrameFit, FindsTheParticleBehindResonancesOfTheSolver) {
  const real_t radius = 4.0;
  const real_t f0 = 0.9;
  Frame frame(0, 0, std::vector<real_t>(6), {f0});
  frame.guess_c = 1.45;
  frame.guess_s = 1.3;
  for (int_t w = 1; w <= frame.mode_count(); ++w) {
    Peak& peak = frame.peaks[static_cast<std::size_t>(w - 1)];
    peak.mode.number = 38 + w;
    peak.mode.order = (w + 1) / 2;
    const SphereOptics optics{.ratio = f0, .core_index = 1.5, .shell_index = 1.35, .medium_index = 1.0};
    const complex_t z = coated_resonance(peak.mode, optics, nullptr).size_parameter;
    peak.wavenumber = z.real() / (two_pi * radius);
  }
  frame.fit_with(coated_resonance);

  EXPECT_NEAR(frame.ratio(1).parameters.outer_radius(), radius, 1e-9);
  EXPECT_NEAR(frame.ratio(1).parameters.core()[0], 1.5, 1e-9);
  EXPECT_NEAR(frame.ratio(1).parameters.shell()[0], 1.35, 1e-9);
  EXPECT_LT(frame.ratio(1).error, 1e-20);
}

// ---- One fitter, frame after frame ---------------------------------------------------------

// Every frame's first pass starts from the same values, so a fitter takes the first-pass
// solves of the frames before where mode and optics repeat. The fit must be the one a fresh
// fitter makes, to the last bit, and only new modes (or new optics) may cost a cold solve.
TEST(FrameFit, FirstPassSolvesOfEarlierFramesLeaveTheFitAsAFreshFitterMakesIt) {
  const std::vector<real_t> ratios = {0.88, 0.9};
  // An evaporating droplet: the radius changes from frame to frame.
  const auto frame_of = [](real_t radius, int_t last_number) {
    std::vector<Peak> peaks;
    for (int_t number = 39; number <= last_number; ++number) {
      const Mode mode{number, 1, number % 2 == 0 ? Polarization::tm : Polarization::te};
      const SphereOptics optics{.ratio = 0.9, .core_index = 1.5, .shell_index = 1.35, .medium_index = 1.0};
      peaks.push_back({coated_resonance(mode, optics, nullptr).size_parameter.real() / (two_pi * radius), mode});
    }
    return peaks;
  };
  const std::vector<Peak> first = frame_of(4.0, 44);
  const std::vector<Peak> second = frame_of(4.05, 44);
  const std::vector<Peak> third = frame_of(4.1, 45);  // one mode more
  const FitSettings settings{.ratios = ratios, .start_core_index = 1.49, .start_shell_index = 1.34};
  // The cold solves at the start values (the wider search, which ratio 0.88 sets off,
  // makes others from starts that move with the frame's fit).
  std::atomic<int> cold_solves{0};
  const ResonanceSolver counting = [&](const Mode& mode, const SphereOptics& optics, const TrackedRoot* previous) {
    if (previous == nullptr && optics.core_index == settings.start_core_index &&
        optics.shell_index == settings.start_shell_index)
      ++cold_solves;
    return engine::resonance(mode, optics, previous);
  };
  const auto expect_same_fit = [](const FrameFit& got, const FrameFit& want) {
    ASSERT_EQ(got.ratios.size(), want.ratios.size());
    for (std::size_t i = 0; i < got.ratios.size(); ++i) {
      SCOPED_TRACE(i);
      const RatioFit& g = got.ratios[i];
      const RatioFit& w = want.ratios[i];
      EXPECT_EQ(g.status, w.status);
      EXPECT_EQ(g.passes, w.passes);
      EXPECT_EQ(g.error, w.error);
      EXPECT_TRUE(std::ranges::equal(g.parameters.values(), w.parameters.values()));
      EXPECT_EQ(g.calculated_wavenumbers, w.calculated_wavenumbers);
      EXPECT_EQ(g.imaginary_parts, w.imaginary_parts);
    }
  };
  const auto no_progress = [](const FitProgress&) {};

  FrameFitter reused(settings, 7, counting);
  reused.fit(first, no_progress);
  EXPECT_EQ(cold_solves.load(), static_cast<int>(ratios.size() * first.size()));
  cold_solves = 0;
  const FrameFit second_fit = reused.fit(second, no_progress);
  EXPECT_EQ(cold_solves.load(), 0);
  cold_solves = 0;
  const FrameFit third_fit = reused.fit(third, no_progress);
  EXPECT_EQ(cold_solves.load(), static_cast<int>(ratios.size()));

  for (const auto& [frame, fit] : {std::pair{&second, &second_fit}, std::pair{&third, &third_fit}}) {
    FrameFitter fresh(settings, 7, counting);
    expect_same_fit(*fit, fresh.fit(*frame, no_progress));
  }
  EXPECT_NEAR(third_fit.ratios.back().parameters.outer_radius(), 4.1, 1e-8);
}

}  // namespace
}  // namespace quolin
