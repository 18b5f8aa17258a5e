// The update step's linear system and its Doolittle solve.
#include "fit/normal_equations.hpp"

#include <algorithm>
#include <vector>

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

  // Each material's index linearized in its coefficients c at the current ones c0
  // (Gauss-Newton): n(c) ~ n(c0) + g . (c - c0), g the model's gradient. The mode equation
  // becomes offset + d_core (n_core(c0) - g . c0) + d_core g . c + (shell alike) = 2 pi a v,
  // so the gradient takes the place of a linear model's basis and the remainder
  // n(c0) - g . c0, exactly 0 for a linear model, joins the offset.
  const std::size_t count = modes.size();
  const auto core_count = static_cast<std::size_t>(k_c) + 1, shell_count = static_cast<std::size_t>(k_s) + 1;
  std::vector<real_t> core_gradients(count * core_count), shell_gradients(count * shell_count), offsets(count);
  const auto remainder = [](real_t index, std::span<const real_t> gradient, std::span<const real_t> coefficients) {
    real_t linear = 0.0;
    for (std::size_t j = 0; j < coefficients.size(); ++j) linear += coefficients[j] * gradient[j];
    return index - linear;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const LinearizedMode& m = modes[i];
    const std::span<real_t> g_c(&core_gradients[i * core_count], core_count);
    const std::span<real_t> g_s(&shell_gradients[i * shell_count], shell_count);
    model.gradient(layout.core(), m.wavenumber, g_c);
    model.gradient(layout.shell(), m.wavenumber, g_s);
    offsets[i] = m.offset;
    const real_t core_rest = remainder(model.index(layout.core(), m.wavenumber), g_c, layout.core());
    const real_t shell_rest = remainder(model.index(layout.shell(), m.wavenumber), g_s, layout.shell());
    if (core_rest != 0.0) offsets[i] += m.d_core * core_rest;
    if (shell_rest != 0.0) offsets[i] += m.d_shell * shell_rest;
  }
  const auto core_gradient = [&](int_t j, std::size_t i) {
    return core_gradients[i * core_count + static_cast<std::size_t>(j)];
  };
  const auto shell_gradient = [&](int_t j, std::size_t i) {
    return shell_gradients[i * shell_count + static_cast<std::size_t>(j)];
  };

  // Right-hand side: the radius equation weighted by the offsets, the others by their
  // gradients times the index sensitivities.
  for (std::size_t i = 0; i < count; ++i) d(radius) += offsets[i] * offsets[i];
  for (int_t j = 0; j <= k_c; ++j)
    for (std::size_t i = 0; i < count; ++i) d(core(j)) += core_gradient(j, i) * (offsets[i] * modes[i].d_core);
  for (int_t j = 0; j <= k_s; ++j)
    for (std::size_t i = 0; i < count; ++i) d(shell(j)) += shell_gradient(j, i) * (offsets[i] * modes[i].d_shell);
  for (std::int64_t r = 1; r <= d.size(); ++r) d(r) = -d(r);

  // The radius row (weights: offsets) and the radius column (2 pi v times the weights).
  real_t sum = 0.0;
  for (std::size_t i = 0; i < count; ++i) sum += offsets[i] * modes[i].wavenumber;
  a(radius, radius) = -two_pi * sum;
  for (int_t j = 0; j <= k_c; ++j)
    for (std::size_t i = 0; i < count; ++i) a(radius, core(j)) += core_gradient(j, i) * (offsets[i] * modes[i].d_core);
  for (int_t j = 0; j <= k_s; ++j)
    for (std::size_t i = 0; i < count; ++i)
      a(radius, shell(j)) += shell_gradient(j, i) * (offsets[i] * modes[i].d_shell);
  for (int_t j = 0; j <= k_c; ++j) {
    sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) sum += core_gradient(j, i) * modes[i].wavenumber * modes[i].d_core;
    a(core(j), radius) = -two_pi * sum;
  }
  for (int_t j = 0; j <= k_s; ++j) {
    sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) sum += shell_gradient(j, i) * modes[i].wavenumber * modes[i].d_shell;
    a(shell(j), radius) = -two_pi * sum;
  }

  // Core block, shell block and the core-shell cross block with its mirror.
  for (int_t j = 0; j <= k_c; ++j)
    for (int_t jp = 0; jp <= k_c; ++jp)
      for (std::size_t i = 0; i < count; ++i)
        a(core(j), core(jp)) += core_gradient(j, i) * core_gradient(jp, i) * (modes[i].d_core * modes[i].d_core);
  for (int_t j = 0; j <= k_s; ++j)
    for (int_t jp = 0; jp <= k_s; ++jp)
      for (std::size_t i = 0; i < count; ++i)
        a(shell(j), shell(jp)) += shell_gradient(j, i) * shell_gradient(jp, i) * (modes[i].d_shell * modes[i].d_shell);
  for (int_t j = 0; j <= k_c; ++j) {
    for (int_t jp = 0; jp <= k_s; ++jp) {
      for (std::size_t i = 0; i < count; ++i)
        a(core(j), shell(jp)) += core_gradient(j, i) * shell_gradient(jp, i) * (modes[i].d_shell * modes[i].d_core);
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
