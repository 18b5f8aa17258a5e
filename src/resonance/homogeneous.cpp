// Resonances of a homogeneous sphere: the large-order asymptotic expansion of the
// resonance position (Lam, Leung and Young, 1992, to the term in nu^-2) and Newton's
// method on the exact condition written with spherical Bessel and Hankel functions.
#include "resonance/homogeneous.hpp"

#include <cmath>

#include "resonance/bessel_arrays.hpp"
#include "complexbessel.hpp"

namespace quolin {

namespace {

constexpr real_t cbrt2 = 1.2599210498948732;        // 2^(1/3)
constexpr real_t ten_cbrt4 = 15.874010519681994;    // 10 * 2^(2/3)
constexpr real_t three_cbrt2 = 3.7797631496846193;  // 3 * 2^(1/3)
constexpr real_t cbrt2_126000 = 158750.052286754;   // 126000 * 2^(1/3)
constexpr real_t sf = 1.2533141373155001;           // sqrt(pi/2)
constexpr real_t min_diff = 1e-9;                   // Newton tolerance on z
constexpr int_t max_cycle = 1000;                   // Newton corrections stay below this

constexpr AiryTable airy_zero_table = {
#include "resonance/airy_zeros.inc"
};

// Spherical functions of orders n-2..n+2 formed from the cylinder functions of
// orders n-3/2..n+5/2: f_k(rho) = sqrt(pi/2) * sqrt(1/rho) * C_{n+k+1/2}(rho).
using SphericalOrders = BesselArray<-2, 2>;
using BesselOutput = BesselArray<1, 5>;

void spherical_from_cylinder(SphericalOrders& f, const BesselOutput& btmp, complex_t rho) {
  const complex_t scale = sf * std::sqrt(1.0 / rho);
  for (int k = -2; k <= 2; ++k) f(k) = scale * btmp(k + 3);
}

}  // namespace

const AiryTable& airy_zeros() { return airy_zero_table; }

real_t polarization_factor(Polarization polarization, real_t relative_index) {
  return polarization == Polarization::te ? 1.0 : 1.0 / (relative_index * relative_index);
}

// Lam, Leung and Young, J. Opt. Soc. Am. B 9, 1585 (1992), eq. (11): the resonance of m x
// in powers of nu^(-1/3), nu = n + 1/2, to the term in nu^-2.
complex_t homogeneous_start_value(const Mode& mode, real_t relative_index) {
  const real_t m = relative_index;
  const real_t v = mode.number + 0.5;
  const real_t a = airy_zero_table[static_cast<std::size_t>(mode.order - 1)];
  const real_t p = polarization_factor(mode.polarization, m);
  const real_t mm1 = m * m - 1.0;

  // Powers by repeated multiplication, left to right.
  const real_t a2 = a * a, a3 = a2 * a;
  const real_t m2 = m * m, m3 = m2 * m, m4 = m3 * m, m6 = m4 * m * m;
  const real_t p2 = p * p, p3 = p2 * p, p4 = p3 * p, p6 = p4 * p * p;
  const real_t mm1_2 = mm1 * mm1, mm1_3 = mm1_2 * mm1;

  const real_t c6 =
      10.0 - a3 - 20.0 * m2 + 2.0 * a3 * m2 + 10.0 * m4 - a3 * m4 - 350.0 * m4 * p + 700.0 * m4 * p2 - 350.0 * m4 * p4;
  const real_t c7 = 8.0 * p4 * m2 + 3.0 * m2 + 12.0 - 8.0 * p2 - 12.0 * m2 * p2;
  const real_t c8 = -40.0 - 479.0 * a3 + 120.0 * m2 + 1437.0 * a3 * m2 - 120.0 * m4 - 1437.0 * a3 * m4 + 40.0 * m6 +
                    479.0 * a3 * m6 + 189000.0 * m4 * p + 63000.0 * m6 * p - 378000.0 * m4 * p2 - 126000.0 * m6 * p2 -
                    126000.0 * m6 * p3 + 189000.0 * m4 * p4 + 399000.0 * m6 * p4 - 196000.0 * m6 * p6;
  const real_t c9 = -195.0 - 768.0 * a3 - 660.0 * m2 - 984.0 * a3 * m2 - 370.0 * m4 + 2.0 * a3 * m4 + 2100.0 * m2 * p +
                    1400.0 * m4 * p + 130.0 * p2 + 512.0 * a3 * p2 - 2360.0 * m2 * p2 + 2336.0 * a3 * m2 * p2 -
                    1270.0 * m4 * p2 + 652.0 * a3 * m4 * p2 - 1400.0 * m4 * p3 + 840.0 * m2 * p4 -
                    1344.0 * a3 * m2 * p4 + 2660.0 * m4 * p4 - 1456.0 * a3 * m4 * p4 - 1000.0 * m4 * p6 +
                    800.0 * a3 * m4 * p6;

  // The sum is the resonance value of m*x.
  complex_t mx = 0.0;
  mx += v;
  mx += a * std::pow(v, 1.0 / 3.0) / cbrt2;
  mx += -p * m / std::sqrt(mm1);
  mx += 3.0 * a2 / (ten_cbrt4 * std::pow(v, 1.0 / 3.0));
  mx += (2.0 * p2 - 3.0) * p * m3 * a / (three_cbrt2 * std::pow(v, 2.0 / 3.0) * std::pow(mm1, 1.5));
  mx += c6 / (700.0 * mm1_2 * v);
  mx += -c7 * m3 * a2 * p / (ten_cbrt4 * std::pow(v, 4.0 / 3.0) * std::pow(mm1, 2.5));
  mx += -c8 * a / (cbrt2_126000 * std::pow(v, 5.0 / 3.0) * mm1_3);
  mx += c9 * m3 * p / (1400.0 * std::pow(mm1, 3.5) * (v * v));

  return mx / m;
}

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
