// Helpers of the complex Bessel tests: the machine constants, the error measures and one
// call of an entry point by the name of its function.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "complexbessel.hpp"
#include "internal.hpp"

namespace complexbessel::test {

// The machine constants the entry points pass to the methods.
inline const detail::MachineConstants& mc() { return detail::machine_constants(); }

inline double relative_error(cdouble value, cdouble reference) {
  return std::abs(value - reference) / std::abs(reference);
}

// An error divided by max(1, kappa), kappa = |z f'(z)/f(z)|: rounding z by half an ulp
// already moves f by about kappa ulps.
inline double kappa_scaled(double error, double kappa) { return error / std::max(1.0, kappa); }

// The middle value (the upper one of an even count); 0 for no value.
inline double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const auto middle = values.begin() + values.size() / 2;
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Calls the entry point of `function` (i, j, k, y, h1, h2, ai or aid); returns ierr.
inline int call_entry(const std::string& function, cdouble z, double fnu, int kode, int n, cdouble* cy, int& nz) {
  int ierr = -99;
  if (function == "i")
    cbesi(z, fnu, kode, n, cy, nz, ierr);
  else if (function == "j")
    cbesj(z, fnu, kode, n, cy, nz, ierr);
  else if (function == "k")
    cbesk(z, fnu, kode, n, cy, nz, ierr);
  else if (function == "y")
    cbesy(z, fnu, kode, n, cy, nz, ierr);
  else if (function == "h1")
    cbesh(z, fnu, kode, 1, n, cy, nz, ierr);
  else if (function == "h2")
    cbesh(z, fnu, kode, 2, n, cy, nz, ierr);
  else if (function == "ai")
    cairy(z, 0, kode, cy[0], nz, ierr);
  else if (function == "aid")
    cairy(z, 1, kode, cy[0], nz, ierr);
  else
    ADD_FAILURE() << "no entry point computes " << function;
  return ierr;
}

}  // namespace complexbessel::test
