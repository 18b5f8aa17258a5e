// The expansion of Lam, Leung and Young (J. Opt. Soc. Am. B 9, 1585 (1992)), written as in
// their paper: with nu = n + 1/2, alpha the Airy zero of the order, p = 1 (TE) or 1/m^2
// (TM),
//   m x = nu + alpha (nu/2)^(1/3) - p m / sqrt(m^2 - 1) + 3 alpha^2 / (10 * 2^(2/3)) nu^(-1/3)
//         + ... (terms to nu^(-2), with the polynomials P6 .. P9 of the paper).
#include "assignment/asymptotic_positions.hpp"

#include <cmath>

#include "assignment/resonance_positions.hpp"

namespace quolin {
namespace {

constexpr real_t cbrt2 = 1.2599210498948732;        // 2^(1/3)
constexpr real_t ten_cbrt4 = 15.874010519681994;    // 10 * 2^(2/3)
constexpr real_t three_cbrt2 = 3.7797631496846193;  // 3 * 2^(1/3)
constexpr real_t cbrt2_126000 = 158750.052286754;   // 126000 * 2^(1/3)
constexpr real_t slope_step = 1e-6;                 // central-difference step in m

real_t ipow(real_t x, int k) {
  real_t result = 1.0;
  for (int i = 0; i < k; ++i) result *= x;
  return result;
}

}  // namespace

real_t asymptotic_index_size(const Mode& mode, real_t m) {
  const real_t v = mode.number + 0.5;
  const real_t a = airy_zero(mode.order);
  const real_t p = mode.polarization == Polarization::te ? 1.0 : 1.0 / (m * m);
  const real_t mm1 = m * m - 1.0;
  const real_t a3 = ipow(a, 3), m2 = ipow(m, 2), m3 = ipow(m, 3), m4 = ipow(m, 4), m6 = ipow(m, 6);
  const real_t p2 = p * p, p3 = p2 * p, p4 = p2 * p2, p6 = p4 * p2;

  const real_t P6 = 10.0 - a3 - 20.0 * m2 + 2.0 * a3 * m2 + 10.0 * m4 - a3 * m4 - 350.0 * m4 * p +
                    700.0 * m4 * p2 - 350.0 * m4 * p4;
  const real_t P7 = 8.0 * p4 * m2 + 3.0 * m2 + 12.0 - 8.0 * p2 - 12.0 * m2 * p2;
  const real_t P8 = -40.0 - 479.0 * a3 + 120.0 * m2 + 1437.0 * a3 * m2 - 120.0 * m4 - 1437.0 * a3 * m4 +
                    40.0 * m6 + 479.0 * a3 * m6 + 189000.0 * m4 * p + 63000.0 * m6 * p - 378000.0 * m4 * p2 -
                    126000.0 * m6 * p2 - 126000.0 * m6 * p3 + 189000.0 * m4 * p4 + 399000.0 * m6 * p4 -
                    196000.0 * m6 * p6;
  const real_t P9 = -195.0 - 768.0 * a3 - 660.0 * m2 - 984.0 * a3 * m2 - 370.0 * m4 + 2.0 * a3 * m4 +
                    2100.0 * m2 * p + 1400.0 * m4 * p + 130.0 * p2 + 512.0 * a3 * p2 - 2360.0 * m2 * p2 +
                    2336.0 * a3 * m2 * p2 - 1270.0 * m4 * p2 + 652.0 * a3 * m4 * p2 - 1400.0 * m4 * p3 +
                    840.0 * m2 * p4 - 1344.0 * a3 * m2 * p4 + 2660.0 * m4 * p4 - 1456.0 * a3 * m4 * p4 -
                    1000.0 * m4 * p6 + 800.0 * a3 * m4 * p6;

  const real_t v13 = std::cbrt(v);
  const real_t v23 = v13 * v13;
  real_t mx = v;
  mx += a * v13 / cbrt2;
  mx += -p * m / std::sqrt(mm1);
  mx += 3.0 * a * a / (ten_cbrt4 * v13);
  mx += (2.0 * p2 - 3.0) * p * m3 * a / (three_cbrt2 * v23 * std::pow(mm1, 1.5));
  mx += P6 / (700.0 * mm1 * mm1 * v);
  mx += -P7 * m3 * a * a * p / (ten_cbrt4 * v * v13 * std::pow(mm1, 2.5));
  mx += -P8 * a / (cbrt2_126000 * v * v23 * ipow(mm1, 3));
  mx += P9 * m3 * p / (1400.0 * std::pow(mm1, 3.5) * v * v);
  return mx;
}

real_t asymptotic_index_size_slope(const Mode& mode, real_t m) {
  return (asymptotic_index_size(mode, m + slope_step) - asymptotic_index_size(mode, m - slope_step)) /
         (2.0 * slope_step);
}

real_t asymptotic_size_parameter_slope(const Mode& mode, real_t m) {
  return (asymptotic_size_parameter(mode, m + slope_step) - asymptotic_size_parameter(mode, m - slope_step)) /
         (2.0 * slope_step);
}

}  // namespace quolin
