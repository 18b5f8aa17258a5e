// Resonances of a homogeneous sphere: the large-order asymptotic expansion of the
// resonance position (Lam, Leung and Young, 1992, to the term in nu^-2) and Newton's
// method on the exact condition written with spherical Bessel and Hankel functions.
#include "sphere_modes.hpp"

#include <cmath>

#include "bessel_arrays.hpp"
#include "complexbessel.hpp"

namespace quolin {

namespace {

constexpr real_t cbrt2 = 1.2599210498948732;               // 2^(1/3)
constexpr real_t ten_cbrt4 = 15.874010519681994;           // 10 * 2^(2/3)
constexpr real_t three_cbrt2 = 3.7797631496846193;         // 3 * 2^(1/3)
constexpr real_t cbrt2_126000 = 158750.052286754;          // 126000 * 2^(1/3)
constexpr real_t sf = 1.2533141373155001;                  // sqrt(pi/2)
constexpr real_t min_diff = 1e-9;                          // Newton tolerance on z
constexpr int_t max_cycle = 1000;                          // Newton corrections stay below this

constexpr AiryTable airy_zeros = {
#include "airy_zeros.inc"
};

// x^k for a small non-negative integer k, by repeated multiplication.
real_t ipow(real_t x, int k) {
  real_t result = 1.0;
  for (int i = 0; i < k; ++i) result *= x;
  return result;
}

// Spherical functions of orders n-2..n+2 formed from the cylinder functions of
// orders n-3/2..n+5/2: f_k(rho) = sqrt(pi/2) * sqrt(1/rho) * C_{n+k+1/2}(rho).
using SphericalOrders = BesselArray<-2, 2>;
using BesselOutput = BesselArray<1, 5>;

void spherical_from_cylinder(SphericalOrders& f, const BesselOutput& btmp, complex_t rho) {
  const complex_t scale = sf * std::sqrt(1.0 / rho);
  for (int k = -2; k <= 2; ++k) f(k) = scale * btmp(k + 3);
}

}  // namespace

void airyroots(AiryTable& airy) { airy = airy_zeros; }

complex_t mieres(int_t n, real_t ar, real_t m, int_t t) {
  const real_t v = n + 0.5;
  const real_t a = ar;
  const real_t p = (t == 0) ? 1.0 : 1.0 / (m * m);
  const real_t mm1 = m * m - 1.0;

  const real_t a3 = ipow(a, 3);
  const real_t m2 = ipow(m, 2);
  const real_t m3 = ipow(m, 3);
  const real_t m4 = ipow(m, 4);
  const real_t m6 = ipow(m, 6);

  const real_t p6 = 10.0 - a3 - 20.0 * m2 + 2.0 * a3 * m2 + 10.0 * m4 - a3 * m4 - 350.0 * m4 * p +
                    700.0 * m4 * ipow(p, 2) - 350.0 * m4 * ipow(p, 4);
  const real_t p7 = 8.0 * ipow(p, 4) * m2 + 3.0 * m2 + 12.0 - 8.0 * ipow(p, 2) - 12.0 * m2 * ipow(p, 2);
  const real_t p8 = -40.0 - 479.0 * a3 + 120.0 * m2 + 1437.0 * a3 * m2 - 120.0 * m4 - 1437.0 * a3 * m4 +
                    40.0 * m6 + 479.0 * a3 * m6 + 189000.0 * m4 * p + 63000.0 * m6 * p -
                    378000.0 * m4 * ipow(p, 2) - 126000.0 * m6 * ipow(p, 2) - 126000.0 * m6 * ipow(p, 3) +
                    189000.0 * m4 * ipow(p, 4) + 399000.0 * m6 * ipow(p, 4) - 196000.0 * m6 * ipow(p, 6);
  const real_t p9 = -195.0 - 768.0 * a3 - 660.0 * m2 - 984.0 * a3 * m2 - 370.0 * m4 + 2.0 * a3 * m4 +
                    2100.0 * m2 * p + 1400.0 * m4 * p + 130.0 * ipow(p, 2) + 512.0 * a3 * ipow(p, 2) -
                    2360.0 * m2 * ipow(p, 2) + 2336.0 * a3 * m2 * ipow(p, 2) - 1270.0 * m4 * ipow(p, 2) +
                    652.0 * a3 * m4 * ipow(p, 2) - 1400.0 * m4 * ipow(p, 3) + 840.0 * m2 * ipow(p, 4) -
                    1344.0 * a3 * m2 * ipow(p, 4) + 2660.0 * m4 * ipow(p, 4) - 1456.0 * a3 * m4 * ipow(p, 4) -
                    1000.0 * m4 * ipow(p, 6) + 800.0 * a3 * m4 * ipow(p, 6);

  // The sum is the resonance value of m*x.
  complex_t mx = 0.0;
  mx += v;
  mx += a * std::pow(v, 1.0 / 3.0) / cbrt2;
  mx += -p * m / std::sqrt(mm1);
  mx += 3.0 * ipow(a, 2) / (ten_cbrt4 * std::pow(v, 1.0 / 3.0));
  mx += (2.0 * ipow(p, 2) - 3.0) * p * m3 * a / (three_cbrt2 * std::pow(v, 2.0 / 3.0) * std::pow(mm1, 1.5));
  mx += p6 / (700.0 * ipow(mm1, 2) * v);
  mx += -p7 * m3 * ipow(a, 2) * p / (ten_cbrt4 * std::pow(v, 4.0 / 3.0) * std::pow(mm1, 2.5));
  mx += -p8 * a / (cbrt2_126000 * std::pow(v, 5.0 / 3.0) * ipow(mm1, 3));
  mx += p9 * m3 * p / (1400.0 * std::pow(mm1, 3.5) * ipow(v, 2));

  complex_t z = mx / m;
  newton(z, n, m, p);
  return z;
}

void newton(complex_t& z, int_t n, real_t m, real_t p) {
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
