// Resonances of a homogeneous sphere by Newton's method on the exact condition written with
// spherical Bessel and Hankel functions of the Bessel library, from the large-order start
// value of asymptotic_start.hpp.
#include "resonance/homogeneous.hpp"

#include <cmath>

#include "resonance/bessel_arrays.hpp"
#include "complexbessel.hpp"

namespace quolin {

namespace {

constexpr real_t sf = 1.2533141373155001;  // sqrt(pi/2)
constexpr real_t min_diff = 1e-9;          // Newton tolerance on z
constexpr int_t max_cycle = 1000;          // Newton corrections stay below this

// Spherical functions of orders n-2..n+2 formed from the cylinder functions of
// orders n-3/2..n+5/2: f_k(rho) = sqrt(pi/2) * sqrt(1/rho) * C_{n+k+1/2}(rho).
using SphericalOrders = BesselArray<-2, 2>;
using BesselOutput = BesselArray<1, 5>;

void spherical_from_cylinder(SphericalOrders& f, const BesselOutput& btmp, complex_t rho) {
  const complex_t scale = sf * std::sqrt(1.0 / rho);
  for (int k = -2; k <= 2; ++k) f(k) = scale * btmp(k + 3);
}

}  // namespace

complex_t homogeneous_resonance(const Mode& mode, real_t relative_index) {
  complex_t x = homogeneous_start_value(mode, relative_index);
  refine_homogeneous_resonance(x, mode.number, relative_index, polarization_factor(mode.polarization, relative_index));
  return x;
}

// Newton's method on the resonance condition of a TE (p = 1) or TM (p = 1/m^2) mode,
// the continuity of the tangential fields at the surface, with the derivatives of the
// spherical functions written through the orders n - 1 and n + 1 (DLMF 10.51.2).
void refine_homogeneous_resonance(complex_t& z, int_t n, real_t m, real_t p) {
  SphericalOrders jmz;  // j_{n+k}(m z)
  SphericalOrders hz;   // h_{n+k}(z), first kind
  BesselOutput btmp;
  int nz = 0;
  int ierr = 0;
  const real_t bord = static_cast<real_t>(n - 2) + 0.5;

  complex_t z_last = 0.0;
  int_t cycle = 1;
  while (std::abs(z - z_last) > min_diff && cycle < max_cycle) {
    z_last = z;
    const complex_t mz = m * z;
    complexbessel::cbesj(mz, bord, 1, BesselOutput::count, btmp.data(), nz, ierr);
    spherical_from_cylinder(jmz, btmp, mz);
    complexbessel::cbesh(z, bord, 1, 1, BesselOutput::count, btmp.data(), nz, ierr);
    spherical_from_cylinder(hz, btmp, z);

    // Derivatives in z of J_k = j_{n+k}(m z) and H_k = h_{n+k}(z).
    auto djmz = [&](int k) { return m * (jmz(k - 1) - jmz(k + 1)) / 2.0 - jmz(k) / (2.0 * z); };
    auto dhz = [&](int k) { return (hz(k - 1) - hz(k + 1)) / 2.0 - hz(k) / (2.0 * z); };

    const complex_t g = p * m * (jmz(1) - jmz(-1)) / jmz(0) + (hz(-1) - hz(1)) / hz(0) + (1.0 - p) / z;
    const complex_t dg = p * m * ((djmz(1) - djmz(-1)) * jmz(0) - (jmz(1) - jmz(-1)) * djmz(0)) / (jmz(0) * jmz(0)) +
                         ((dhz(-1) - dhz(1)) * hz(0) - (hz(-1) - hz(1)) * dhz(0)) / (hz(0) * hz(0)) -
                         (1.0 - p) / (z * z);
    const complex_t ratio = g / dg;
    z = z - ratio;
    ++cycle;
  }
}

}  // namespace quolin
