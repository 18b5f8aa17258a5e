// Least squares by Householder QR of the Jacobian (Golub and Van Loan, Matrix
// Computations, section 5.3), which keeps the strongly correlated radius and constant index
// term apart better than the normal equations.
#include "assignment/dispersion_fit.hpp"

#include <cmath>
#include <cstddef>

#include "assignment/asymptotic_positions.hpp"
#include "assignment/resonance_positions.hpp"

namespace quolin {
namespace {

constexpr int max_outer_passes = 6;             // refreshes of the exact corrections
constexpr int max_inner_steps = 30;             // Gauss-Newton steps on the corrected expansion
constexpr real_t step_tolerance = 1e-14;        // relative size of a negligible step
constexpr real_t correction_tolerance = 1e-11;  // settled exact corrections, in x

// Solves min |A d - b| for the columns of A (rows x cols, column-major), by Householder QR.
// Returns false for a rank-deficient A.
bool least_squares(std::vector<real_t>& a, std::vector<real_t>& b, std::size_t rows, std::size_t cols,
                   std::vector<real_t>& d) {
  for (std::size_t k = 0; k < cols; ++k) {
    real_t* col = &a[k * rows];
    real_t norm2 = 0.0;
    for (std::size_t i = k; i < rows; ++i) norm2 += col[i] * col[i];
    const real_t norm = std::sqrt(norm2);
    if (norm == 0.0) return false;
    const real_t alpha = col[k] > 0.0 ? -norm : norm;
    col[k] -= alpha;  // v = x - alpha e_k, stored in place
    real_t vnorm2 = 0.0;
    for (std::size_t i = k; i < rows; ++i) vnorm2 += col[i] * col[i];
    for (std::size_t j = k + 1; j < cols; ++j) {
      real_t* other = &a[j * rows];
      real_t dot = 0.0;
      for (std::size_t i = k; i < rows; ++i) dot += col[i] * other[i];
      const real_t f = 2.0 * dot / vnorm2;
      for (std::size_t i = k; i < rows; ++i) other[i] -= f * col[i];
    }
    real_t dot = 0.0;
    for (std::size_t i = k; i < rows; ++i) dot += col[i] * b[i];
    const real_t f = 2.0 * dot / vnorm2;
    for (std::size_t i = k; i < rows; ++i) b[i] -= f * col[i];
    col[k] = alpha;  // R's diagonal
  }
  d.assign(cols, 0.0);
  for (std::size_t k = cols; k-- > 0;) {
    real_t sum = b[k];
    for (std::size_t j = k + 1; j < cols; ++j) sum -= a[j * rows + k] * d[j];
    d[k] = sum / a[k * rows + k];
    if (!std::isfinite(d[k])) return false;
  }
  return true;
}

real_t size_parameter(const Mode& mode, real_t m, bool exact) {
  return exact ? exact_size_parameter(mode, m).real() : asymptotic_size_parameter(mode, m);
}

}  // namespace

real_t HomogeneousParticle::index_at(real_t wavenumber) const {
  const real_t v2 = wavenumber * wavenumber;
  real_t value = 0.0;
  for (std::size_t k = index.size(); k-- > 0;) value = value * v2 + index[k];
  return value;
}

std::vector<real_t> calculated_wavenumbers(const std::vector<AssignedResonance>& resonances,
                                           const HomogeneousParticle& particle, bool exact) {
  std::vector<real_t> v(resonances.size());
  for (std::size_t i = 0; i < resonances.size(); ++i) {
    const real_t m = particle.index_at(resonances[i].wavenumber);
    v[i] = size_parameter(resonances[i].mode, m, exact) / (two_pi * particle.radius);
  }
  return v;
}

HomogeneousFit fit_homogeneous(const std::vector<AssignedResonance>& resonances, const HomogeneousParticle& start) {
  const std::size_t rows = resonances.size();
  const std::size_t terms = start.index.size();
  const std::size_t cols = terms + 1;
  HomogeneousFit fit;
  fit.particle = start;
  if (rows < cols || terms == 0) return fit;

  HomogeneousParticle& p = fit.particle;
  std::vector<real_t> correction(rows, 0.0);  // exact minus closed-form size parameter
  std::vector<real_t> jac(rows * cols), rhs(rows), step;
  bool settled = false;
  for (int pass = 0; pass < max_outer_passes && !settled; ++pass) {
    real_t largest_change = 0.0;
    for (std::size_t i = 0; i < rows; ++i) {
      const real_t m = p.index_at(resonances[i].wavenumber);
      const real_t c = size_parameter(resonances[i].mode, m, true) - asymptotic_size_parameter(resonances[i].mode, m);
      if (!std::isfinite(c)) return fit;
      largest_change = std::max(largest_change, std::abs(c - correction[i]));
      correction[i] = c;
    }
    bool inner_settled = false;
    for (int it = 0; it < max_inner_steps && !inner_settled; ++it) {
      for (std::size_t i = 0; i < rows; ++i) {
        const real_t v = resonances[i].wavenumber;
        const real_t m = p.index_at(v);
        const real_t x = asymptotic_size_parameter(resonances[i].mode, m) + correction[i];
        const real_t dxdm = asymptotic_size_parameter_slope(resonances[i].mode, m);
        const real_t v_calc = x / (two_pi * p.radius);
        rhs[i] = v - v_calc;
        jac[i] = -v_calc / p.radius;
        real_t power = 1.0;
        for (std::size_t k = 0; k < terms; ++k) {
          jac[(k + 1) * rows + i] = dxdm * power / (two_pi * p.radius);
          power *= v * v;
        }
      }
      if (!least_squares(jac, rhs, rows, cols, step)) return fit;
      p.radius += step[0];
      real_t relative = std::abs(step[0]) / std::abs(p.radius);
      for (std::size_t k = 0; k < terms; ++k) {
        p.index[k] += step[k + 1];
        relative = std::max(relative, std::abs(step[k + 1]) / std::max(std::abs(p.index[0]), 1.0));
      }
      if (!std::isfinite(relative) || !(p.radius > 0.0)) return fit;
      inner_settled = relative < step_tolerance;
    }
    // The corrections move by about dx/dm times the index change of the inner fit; once they
    // no longer move, the last inner fit is the fit on the exact positions.
    settled = pass > 0 && largest_change < correction_tolerance;
  }

  fit.calculated_wavenumbers = calculated_wavenumbers(resonances, p, true);
  real_t s = 0.0, sl = 0.0;
  for (std::size_t i = 0; i < rows; ++i) {
    const real_t dv = resonances[i].wavenumber - fit.calculated_wavenumbers[i];
    const real_t dl = 1.0 / resonances[i].wavenumber - 1.0 / fit.calculated_wavenumbers[i];
    s += dv * dv;
    sl += dl * dl;
  }
  fit.sum_squares_wavenumber = s;
  fit.rms_residual_wavelength = std::sqrt(sl / static_cast<real_t>(rows));
  fit.converged = std::isfinite(s);
  return fit;
}

}  // namespace quolin
