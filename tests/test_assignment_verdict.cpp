// The verdict on an assignment's residuals: the chi-square quantile against mpmath
// (tools/gen_chi_square_quantiles.py, tests/data/assignment/chi_square_quantiles.txt), and
// the precision and self-consistency rules on residual sets of known origin.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "assignment/residual_verdict.hpp"

namespace {

using quolin::AssignmentResiduals;

AssignmentResiduals residuals(int lines, double sum_squares, double largest) {
  // 3 parameters; a wavelength residual of 1 is 0.001 of the mode spacing.
  return AssignmentResiduals{lines, 3, sum_squares, largest, 1e-3};
}

TEST(PrecisionDoubt, TableOfCases) {
  struct Case {
    const char* what;
    AssignmentResiduals r;
    double sd;
    const char* doubt;  // a part of the message; "" for none
  };
  const Case cases[] = {
      {"noise at the precision", residuals(33, 30.0, 2.5), 1.0, ""},
      {"twice the precision", residuals(33, 120.0, 3.0), 1.0, "more than the wavelength precision allows"},
      {"four deviations on 33 lines: chance", residuals(33, 30.0, 4.0), 1.0, ""},
      {"one line far out", residuals(33, 30.0, 5.0), 1.0, "one line lies 5 wavelength standard deviations"},
      {"no degree of freedom", residuals(3, 0.0, 0.0), 1.0, ""},
  };
  for (const Case& c : cases) {
    const std::string doubt = quolin::precision_doubt(c.r, c.sd);
    if (std::string(c.doubt).empty())
      EXPECT_EQ(doubt, "") << c.what;
    else
      EXPECT_NE(doubt.find(c.doubt), std::string::npos) << c.what << ": " << doubt;
  }
}

TEST(SelfConsistencyDoubt, TableOfCases) {
  struct Case {
    const char* what;
    AssignmentResiduals r;
    const char* doubt;
  };
  const Case cases[] = {
      {"even residuals", residuals(20, 17.0, 2.0), ""},
      {"one line contradicted", residuals(20, 16.0 + 400.0, 20.0), "the other lines contradict it"},
      {"contradicted but below any concern", AssignmentResiduals{20, 3, 16e-6 + 400e-6, 20e-3, 1e-3}, ""},
      {"spread beyond a right comb", residuals(20, 17.0 * 400.0, 40.0), "of the mode spacing"},
      {"too few lines to judge one", residuals(5, 1.0 + 900.0, 30.0), "of the mode spacing"},
      {"too few lines at all", residuals(3, 0.0, 0.0), ""},
  };
  for (const Case& c : cases) {
    const std::string doubt = quolin::self_consistency_doubt(c.r);
    if (std::string(c.doubt).empty())
      EXPECT_EQ(doubt, "") << c.what << ": " << doubt;
    else
      EXPECT_NE(doubt.find(c.doubt), std::string::npos) << c.what << ": " << doubt;
  }
}

}  // namespace
