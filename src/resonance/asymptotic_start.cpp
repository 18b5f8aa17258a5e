// The large-order asymptotic expansion of the resonance position of a homogeneous sphere
// (Lam, Leung and Young, 1992, to the term in nu^-2), with the Airy-zero table it needs.
// No Bessel function is called: the expansion is closed-form.
#include "resonance/asymptotic_start.hpp"

#include <cmath>

namespace quolin {

namespace {

constexpr real_t cbrt2 = 1.2599210498948732;        // 2^(1/3)
constexpr real_t ten_cbrt4 = 15.874010519681994;    // 10 * 2^(2/3)
constexpr real_t three_cbrt2 = 3.7797631496846193;  // 3 * 2^(1/3)
constexpr real_t cbrt2_126000 = 158750.052286754;   // 126000 * 2^(1/3)

constexpr AiryTable airy_zero_table = {
#include "resonance/airy_zeros.inc"
};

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

}  // namespace quolin
