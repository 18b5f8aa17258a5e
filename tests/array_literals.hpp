// 1-based arrays written as lists of their values, for the tests of the numeric kernels.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "arrays.hpp"
#include "working_precision.hpp"

namespace quolin::test {

inline Vector<real_t> vector_of(std::initializer_list<real_t> values) {
  Vector<real_t> v(static_cast<std::int64_t>(values.size()));
  std::int64_t i = 1;
  for (real_t value : values) v(i++) = value;
  return v;
}

inline Matrix<real_t> matrix_of(std::initializer_list<std::initializer_list<real_t>> rows) {
  Matrix<real_t> m(static_cast<std::int64_t>(rows.size()), static_cast<std::int64_t>(rows.begin()->size()));
  std::int64_t i = 1;
  for (const auto& row : rows) {
    std::int64_t j = 1;
    for (real_t value : row) m(i, j++) = value;
    ++i;
  }
  return m;
}

}  // namespace quolin::test
