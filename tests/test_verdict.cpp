// The ratio refined between the grid points: the vertex of the parabola through S at the
// best ratio and its neighbours, only where those three fits can be trusted.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fit/verdict.hpp"

namespace quolin {
namespace {

// A fitted frame of four peaks over the grid 0.7, 0.8, 0.9 with the given S and statuses
// (one core and one shell constant, radius 1).
FrameFit grid_fit(const std::vector<real_t>& errors, const std::vector<FitStatus>& statuses) {
  FrameFit fit;
  for (std::size_t i = 0; i < errors.size(); ++i) {
    RatioFit ratio;
    ratio.ratio = 0.7 + 0.1 * static_cast<real_t>(i);
    ratio.parameters = ParameterRow(0, 0);
    ratio.parameters.outer_radius() = 1.0;
    ratio.error = errors[i];
    ratio.status = statuses[i];
    ratio.calculated_wavenumbers = {1.5, 1.6, 1.7, 1.8};
    ratio.imaginary_parts.assign(4, -1e-9);
    ratio.linearization = {{1.5, 10.0, 5.0, 0.0}, {1.6, 11.0, 4.0, 0.0}, {1.7, 12.0, 3.0, 0.0}, {1.8, 14.0, 1.0, 0.0}};
    fit.ratios.push_back(ratio);
  }
  return fit;
}

TEST(Verdict, RefinesTheRatioOnlyBetweenNeighboursThatEndedOk) {
  const std::vector<Peak> peaks = {{1.5, Mode{30, 1, Polarization::te}},
                                   {1.6, Mode{31, 1, Polarization::te}},
                                   {1.7, Mode{32, 1, Polarization::te}},
                                   {1.8, Mode{33, 1, Polarization::te}}};
  constexpr FitStatus ok = FitStatus::ok;
  struct Case {
    const char* name;
    std::vector<real_t> errors;
    std::vector<FitStatus> statuses;
    bool refined;
  };
  // S = (r - 0.78)^2 + 1e-6 sampled at 0.7, 0.8, 0.9: the vertex is 0.78.
  const std::vector<real_t> parabola = {0.0064 + 1e-6, 0.0004 + 1e-6, 0.0144 + 1e-6};
  const Case cases[] = {
      {"three fits ok", parabola, {ok, ok, ok}, true},
      {"left neighbour not converged", parabola, {FitStatus::not_converged, ok, ok}, false},
      {"right neighbour set an index back", parabola, {ok, ok, FitStatus::index_reset}, false},
      {"best ratio at the grid's edge", {1e-6, 0.0004, 0.0144}, {ok, ok, ok}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FrameVerdict verdict = judge_frame(peaks, grid_fit(c.errors, c.statuses), cauchy_model());
    if (c.refined) {
      EXPECT_NEAR(verdict.ratio_refined, 0.78, 1e-12);
      EXPECT_TRUE(std::isfinite(verdict.ratio_sd));
    } else {
      EXPECT_EQ(verdict.ratio_refined, verdict.ratio);
      EXPECT_TRUE(std::isnan(verdict.ratio_sd));
    }
  }
}

// A frame whose best fit failed says what went wrong and what to try.
TEST(Verdict, AFailedFitSaysWhatToTry) {
  const std::vector<Peak> peaks = {{1.5, Mode{30, 1, Polarization::te}},
                                   {1.6, Mode{31, 1, Polarization::te}},
                                   {1.7, Mode{32, 1, Polarization::te}},
                                   {1.8, Mode{33, 1, Polarization::te}}};
  const std::vector<real_t> parabola = {0.0064 + 1e-6, 0.0004 + 1e-6, 0.0144 + 1e-6};
  struct Case {
    FitStatus status;
    const char* what;
    const char* to_try;
  };
  const Case cases[] = {
      {FitStatus::not_converged, "the last update still moved the parameters", "start the indices nearer"},
      {FitStatus::index_reset, "an index left 1.2 to 2.5 and was set back to its start", "start the indices"},
      {FitStatus::unphysical, "the fitted outer radius is not positive", "check the assignment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameFit fit = grid_fit(parabola, {c.status, c.status, c.status});
    for (RatioFit& ratio : fit.ratios) ratio.solves_converged = true;
    const FrameVerdict verdict = judge_frame(peaks, fit, cauchy_model());
    EXPECT_EQ(verdict.status, c.status);
    EXPECT_NE(verdict.message.find(c.what), std::string::npos) << verdict.message;
    EXPECT_NE(verdict.message.find(c.to_try), std::string::npos) << verdict.message;
    EXPECT_NE(verdict.message.find("quolin assign"), std::string::npos) << verdict.message;
  }
}

}  // namespace
}  // namespace quolin
