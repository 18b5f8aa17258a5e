// The update step's linear system and its Doolittle solve.
#include "fit/normal_equations.hpp"

#include <algorithm>

namespace quolin {

void build_normal_equations(std::span<const LinearizedMode> modes, const ParameterRow& layout,
                            const DispersionModel& model, Matrix<real_t>& a, Vector<real_t>& d) {
  a.fill(0.0);
  d.fill(0.0);
  const int_t k_c = layout.core_terms();
  const int_t k_s = layout.shell_terms();
  // Matrix positions are 1-based: row/column 1 + position in the parameter row.
  const auto radius = static_cast<std::int64_t>(ParameterRow::radius_position) + 1;
  const auto core = [&](int_t j) { return static_cast<std::int64_t>(layout.core_position(j)) + 1; };
  const auto shell = [&](int_t j) { return static_cast<std::int64_t>(layout.shell_position(j)) + 1; };
  const auto basis = [&](int_t j, const LinearizedMode& m) { return model.basis(j, m.wavenumber); };

  // Right-hand side: the radius equation weighted by the offsets, the others by their
  // basis functions times the index sensitivities.
  for (const LinearizedMode& m : modes) d(radius) += m.offset * m.offset;
  for (int_t j = 0; j <= k_c; ++j)
    for (const LinearizedMode& m : modes) d(core(j)) += basis(j, m) * (m.offset * m.d_core);
  for (int_t j = 0; j <= k_s; ++j)
    for (const LinearizedMode& m : modes) d(shell(j)) += basis(j, m) * (m.offset * m.d_shell);
  for (std::int64_t r = 1; r <= d.size(); ++r) d(r) = -d(r);

  // The radius row (weights: offsets) and the radius column (2 pi v times the weights).
  real_t sum = 0.0;
  for (const LinearizedMode& m : modes) sum += m.offset * m.wavenumber;
  a(radius, radius) = -two_pi * sum;
  for (int_t j = 0; j <= k_c; ++j)
    for (const LinearizedMode& m : modes) a(radius, core(j)) += basis(j, m) * (m.offset * m.d_core);
  for (int_t j = 0; j <= k_s; ++j)
    for (const LinearizedMode& m : modes) a(radius, shell(j)) += basis(j, m) * (m.offset * m.d_shell);
  for (int_t j = 0; j <= k_c; ++j) {
    sum = 0.0;
    for (const LinearizedMode& m : modes) sum += basis(j, m) * m.wavenumber * m.d_core;
    a(core(j), radius) = -two_pi * sum;
  }
  for (int_t j = 0; j <= k_s; ++j) {
    sum = 0.0;
    for (const LinearizedMode& m : modes) sum += basis(j, m) * m.wavenumber * m.d_shell;
    a(shell(j), radius) = -two_pi * sum;
  }

  // Core block, shell block and the core-shell cross block with its mirror.
  for (int_t j = 0; j <= k_c; ++j)
    for (int_t jp = 0; jp <= k_c; ++jp)
      for (const LinearizedMode& m : modes) a(core(j), core(jp)) += basis(j, m) * basis(jp, m) * (m.d_core * m.d_core);
  for (int_t j = 0; j <= k_s; ++j)
    for (int_t jp = 0; jp <= k_s; ++jp)
      for (const LinearizedMode& m : modes)
        a(shell(j), shell(jp)) += basis(j, m) * basis(jp, m) * (m.d_shell * m.d_shell);
  for (int_t j = 0; j <= k_c; ++j) {
    for (int_t jp = 0; jp <= k_s; ++jp) {
      for (const LinearizedMode& m : modes)
        a(core(j), shell(jp)) += basis(j, m) * basis(jp, m) * (m.d_shell * m.d_core);
      a(shell(jp), core(j)) = a(core(j), shell(jp));
    }
  }

  // An unknown that no mode depends on (the shell of a sphere the core fills, ratio 1, has
  // index derivatives exactly 0) has an empty row and column: it keeps its current value
  // instead of making the system singular.
  for (std::int64_t r = 1; r <= d.size(); ++r) {
    bool empty = d(r) == 0.0;
    for (std::int64_t c = 1; c <= d.size() && empty; ++c) empty = a(r, c) == 0.0 && a(c, r) == 0.0;
    if (!empty) continue;
    a(r, r) = 1.0;
    d(r) = layout.values()[static_cast<std::size_t>(r - 1)];
  }
}

void solve_doolittle(Matrix<real_t>& a, const Vector<real_t>& d, std::span<real_t> x) {
  const auto k = static_cast<int_t>(x.size());
  Matrix<real_t> l(k, k);
  Matrix<real_t> u(k, k);
  Vector<real_t> y(k);
  Vector<real_t> solution(k);

  for (int_t m = 1; m <= k - 1; ++m) {
    for (int_t i = m + 1; i <= k; ++i) {
      const real_t c = a(i, m) / a(m, m);
      l(i, m) = c;
      for (int_t j = m + 1; j <= k; ++j) a(i, j) = a(i, j) - a(m, j) * c;
    }
  }
  for (int_t i = 1; i <= k; ++i) l(i, i) = 1.0;
  for (int_t i = 1; i <= k; ++i)
    for (int_t j = i; j <= k; ++j) u(i, j) = a(i, j);

  y(1) = d(1) / l(1, 1);
  for (int_t i = 2; i <= k; ++i) {
    real_t accumulator = 0.0;
    for (int_t j = 1; j <= i - 1; ++j) accumulator -= l(i, j) * y(j);
    y(i) = (d(i) + accumulator) / l(i, i);
  }

  solution(k) = y(k) / u(k, k);
  for (int_t i = k - 1; i >= 1; --i) {
    real_t accumulator = 0.0;
    for (int_t j = k; j >= i + 1; --j) accumulator -= u(i, j) * solution(j);
    solution(i) = (y(i) + accumulator) / u(i, i);
  }
  std::copy(solution.data(), solution.data() + k, x.begin());
}

}  // namespace quolin
