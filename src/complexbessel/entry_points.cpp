// The public entry points: argument checks, range tests, the scaling option and the
// reductions of J to I, H to K and Y to I and K; the Airy function Ai and ln Gamma.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "internal.hpp"
#include "tables.hpp"

namespace complexbessel::detail {

namespace {

MachineConstants compute_machine_constants() {
  using limits = std::numeric_limits<double>;
  MachineConstants c{};
  c.tol = limits::epsilon();
  const int k1 = limits::min_exponent;
  const int k2 = limits::max_exponent;
  c.r1m5 = std::log10(static_cast<double>(limits::radix));
  const int k = std::min(std::abs(k1), std::abs(k2));
  c.elim = 2.303 * (k * c.r1m5 - 3.0);
  const double aa = c.r1m5 * (limits::digits - 1);
  c.dig = std::min(aa, 18.0);
  c.alim = c.elim + std::max(-2.303 * aa, -41.45);
  c.rl = 1.2 * c.dig + 3.0;
  c.fnul = 10.0 + 6.0 * (c.dig - 3.0);
  c.range_limit = std::min(0.5 / c.tol, 0.5 * INT_MAX);
  c.range_sqrt = std::sqrt(c.range_limit);
  c.airy_range_limit = std::pow(c.range_limit, 0.6666666666666666);  // to the power 2/3
  c.airy_range_sqrt = std::sqrt(c.airy_range_limit);
  c.ufl = 1.0e3 * limits::min();
  c.sqrt_ufl = std::sqrt(c.ufl);
  c.ascle = c.ufl / c.tol;
  c.huge = limits::max();
  // The number of bits of precision, kept within [12, 60].
  const double bits = (limits::digits - 1) * c.r1m5 * 3.321928094;
  c.miller_r2 = (2.0 / 3.0) * std::clamp(bits, 12.0, 60.0) - 6.0;
  c.gamln_wdtol = std::max(limits::epsilon(), 0.5e-18);
  const double rln = c.r1m5 * limits::digits;
  double fln = std::min(rln, 20.0);
  fln = std::max(fln, 3.0);
  fln = fln - 3.0;
  const double zm = 1.8 + 0.3875 * fln;
  const int mz = static_cast<int>(zm) + 1;
  c.gamln_zmin = mz;
  return c;
}

}  // namespace

const MachineConstants& machine_constants() {
  static const MachineConstants constants = compute_machine_constants();
  return constants;
}

}  // namespace complexbessel::detail

namespace complexbessel {

using detail::hpi;
using detail::MachineConstants;
using detail::OneBased;
using detail::pi;

namespace {

// The checks of the order, the scaling option and the member count; ierr 1 when any fails.
// An order that is not a number fails too.
bool invalid_sequence_arguments(double fnu, int kode, int n) {
  return !(fnu >= 0.0) || kode < 1 || kode > 2 || n < 1;
}

// An argument with a part that is not a number is an input error: no method is defined
// for it, and their integer conversions of |z| would be undefined.
bool is_nan(cdouble z) { return std::isnan(z.real()) || std::isnan(z.imag()); }

// Start of a Bessel entry: nz = 0; ierr 1 for bad arguments (nothing computed); then the
// range test on |z| and the top order: ierr 4 beyond the range limit (nothing computed),
// ierr 3 beyond its square root (computed with reduced precision).
// Returns false when the entry must stop; az is |z| when it goes on.
bool entry_prologue(bool bad_arguments, cdouble z, double fnu, int n, int& nz, int& ierr,
                    double& az) {
  nz = 0;
  ierr = 0;
  if (bad_arguments || is_nan(z)) {
    ierr = 1;
    return false;
  }
  const MachineConstants& mc = detail::machine_constants();
  az = std::abs(z);
  const double fn = fnu + (n - 1);
  if (az > mc.range_limit || fn > mc.range_limit) {
    ierr = 4;
    return false;
  }
  if (az > mc.range_sqrt || fn > mc.range_sqrt) ierr = 3;
  return true;
}

// A method's negative report: -1 is overflow (ierr 2), -2 non-convergence (ierr 5); the
// methods report no others.
void report_failure(int nw, int& nz, int& ierr) {
  nz = 0;
  ierr = (nw == -2) ? 5 : 2;
}

// The I sequence of zn (Re zn >= 0) for cbesj and cbesi. A method's failure gives
// ierr 2 or 5 and false.
bool i_sequence(cdouble zn, double fnu, int kode, int n, cdouble* cy, int& nz, int& ierr) {
  const MachineConstants& mc = detail::machine_constants();
  int nw = 0;
  detail::cbinu(zn, fnu, kode, n, cy, nw, mc.rl, mc.fnul, mc.tol, mc.elim, mc.alim);
  if (nw < 0) {
    report_failure(nw, nz, ierr);
    return false;
  }
  nz = nw;
  return true;
}

// exp(+-i pi fnu / 2) = (-1)^inuh exp(+-i pi r / 2), inuh = floor(fnu) / 2, which keeps the
// argument of cos and sin small. Returns r = fnu - (inu - ir); negate is set when inuh is odd.
double quarter_turn_order(double fnu, bool& negate) {
  const int inu = static_cast<int>(fnu);
  const int inuh = inu / 2;
  const int ir = inu - 2 * inuh;
  negate = inuh % 2 == 1;
  return fnu - (inu - ir);
}

// J(fnu + k - 1, z) = csgn ci^(k-1) I(fnu + k - 1, zn) with zn in the right half plane.
struct JFromI {
  cdouble zn, csgn, ci;
};

// The argument of J's I sequence: -i z, or i z when Im z < 0, so that Re zn >= 0.
cdouble j_argument(cdouble z) {
  const cdouble zn(z.imag(), -z.real());  // -i z
  return z.imag() < 0.0 ? -zn : zn;
}

JFromI j_from_i(cdouble z, double fnu) {
  // csgn = exp(i pi fnu / 2) from the fractional part and the parity.
  bool negate;
  const double arg = quarter_turn_order(fnu, negate) * hpi;
  JFromI j{j_argument(z), cdouble(std::cos(arg), std::sin(arg)), cdouble(0.0, 1.0)};
  if (negate) j.csgn = -j.csgn;
  // Rotate into the right half plane (zn is i z then).
  if (z.imag() < 0.0) {
    j.csgn = std::conj(j.csgn);
    j.ci = std::conj(j.ci);
  }
  return j;
}

// Multiplies member i = 1..nl by csgn * step^(i-1), with the guarded product.
void rotate_members(cdouble* cy, int nl, cdouble csgn, cdouble step) {
  const MachineConstants& mc = detail::machine_constants();
  OneBased<cdouble> y(cy);
  for (int i = 1; i <= nl; ++i) {
    y(i) = detail::guarded_product(y(i), csgn, mc.ascle, mc.tol);
    csgn = csgn * step;
  }
}

// On the positive real axis J and Y of real order are real (DLMF 10.2(ii)), and so are
// their scaled forms (exp(-|Im z|) = 1 there); the imaginary parts the complex rotations
// leave, some ulps of the members, are set to zero. Members are valid for ierr 0 and 3.
void real_on_positive_axis(cdouble z, int n, int ierr, cdouble* cy) {
  if (z.imag() != 0.0 || !(z.real() > 0.0) || (ierr != 0 && ierr != 3)) return;
  for (int i = 0; i < n; ++i) cy[i] = cdouble(cy[i].real(), 0.0);
}

// Overflow pre-test of the K sequence on its last member, shared by cbesk and cbesh.
// Reduces nn by the members found to underflow. Returns false when the entry must stop.
bool k_overflow_pretest(cdouble zn, double fnu, int kode, int n, cdouble* cy, double az,
                        const MachineConstants& mc, int& nn, int& nz, int& ierr) {
  const double fn = fnu + (n - 1);
  if (fn <= 1.0) return true;
  if (fn <= 2.0) {
    if (az > mc.tol) return true;
    if (-fn * std::log(az * 0.5) > mc.elim) {
      nz = 0;
      ierr = 2;
      return false;
    }
    return true;
  }
  int nuf = 0;
  detail::cuoik(zn, fnu, kode, 2, nn, cy, nuf, mc.tol, mc.elim, mc.alim);
  if (nuf < 0) {
    nz = 0;
    ierr = 2;
    return false;
  }
  nz += nuf;
  nn -= nuf;
  return true;
}

// Steps 4 and 5 of cbesk's outline (and of cbesh's): the overflow pre-test on the last member,
// then the
// nn members left of the K sequence of zn, by continuation (cacon, with mr) when left,
// otherwise directly. Returns false when the entry must stop.
bool k_sequence(cdouble zn, double fnu, int kode, int mr, bool left, int n, cdouble* cy, double az,
                int& nn, int& nz, int& ierr) {
  const MachineConstants& mc = detail::machine_constants();
  nn = n;
  if (!k_overflow_pretest(zn, fnu, kode, n, cy, az, mc, nn, nz, ierr)) return false;
  if (nn == 0) {
    if (zn.real() < 0.0) {
      nz = 0;
      ierr = 2;
    }
    return false;
  }
  int nw = 0;
  if (left) {
    detail::cacon(zn, fnu, kode, mr, nn, cy, nw, mc.rl, mc.fnul, mc.tol, mc.elim, mc.alim);
  } else {
    detail::cbknu(zn, fnu, kode, nn, cy, nw, mc.tol, mc.elim, mc.alim);
  }
  if (nw < 0) {
    report_failure(nw, nz, ierr);
    return false;
  }
  nz = nw;
  return true;
}

// The argument zn = -i zz of the I and K sequences of Y(z), with zz = z or, when Im z < 0,
// its conjugate, so that zz is in the upper half plane and Re zn >= 0.
cdouble y_argument(cdouble z) {
  const cdouble zz = (z.imag() < 0.0) ? std::conj(z) : z;
  return cdouble(zz.imag(), -zz.real());
}

// Y(z) from the I sequence of y_argument(z) in cy (with nz1 members underflowed), which
// it overwrites: the K sequence of the same argument, then the combination. ierr comes in
// as the I sequence left it; on a failure of K it is K's, with nz = 0.
void y_from_i(cdouble z, double fnu, int kode, int n, cdouble* cy, int nz1, int& nz, int& ierr) {
  const cdouble zn = y_argument(z);
  // The K sequence goes to the stack when it is short, as the callers' usually are.
  constexpr int stack_members = 8;
  cdouble stack_work[stack_members];
  std::vector<cdouble> heap_work(n > stack_members ? static_cast<std::size_t>(n) : 0);
  cdouble* const work = n > stack_members ? heap_work.data() : stack_work;
  int nz2 = 0;
  cbesk(zn, fnu, kode, n, work, nz2, ierr);
  if (ierr != 0 && ierr != 3) {
    nz = 0;
    return;
  }

  // Step 5 of cbesy's outline: csgn = i exp(i pi fnu/2), cspn = (2/pi) exp(-i pi fnu/2).
  nz = std::min(nz1, nz2);
  const int ifnu = static_cast<int>(fnu);
  const double arg = hpi * (fnu - ifnu);
  cdouble csgn = cdouble(std::cos(arg), std::sin(arg)) * detail::i_power(ifnu);
  cdouble cspn = std::conj(csgn) * 0.6366197723675814;
  const cdouble ci(0.0, 1.0);
  csgn = csgn * ci;

  const MachineConstants& mc = detail::machine_constants();
  OneBased<cdouble> y(cy);
  OneBased<cdouble> cwrk(work);
  if (kode == 1) {
    // Step 6 of cbesy's outline.
    for (int i = 1; i <= n; ++i) {
      y(i) = csgn * y(i) - cspn * cwrk(i);
      csgn = ci * csgn;
      cspn = -ci * cspn;
    }
    if (z.imag() < 0.0) {
      for (int i = 1; i <= n; ++i) y(i) = std::conj(y(i));
    }
    return;
  }

  // Step 7 of cbesy's outline: kode = 2, the K term carries exp(i Re z - 2 |Im z|) relative to
  // the I term.
  const cdouble ex(std::cos(z.real()), std::sin(z.real()));
  const double two_y = std::abs(2.0 * z.imag());
  const double ey = (two_y < mc.elim) ? std::exp(-two_y) : 0.0;
  cspn = ex * ey * cspn;
  nz = 0;
  for (int i = 1; i <= n; ++i) {
    const cdouble zv = detail::guarded_product(cwrk(i), cspn, mc.ascle, mc.tol);
    const cdouble zu = detail::guarded_product(y(i), csgn, mc.ascle, mc.tol);
    y(i) = zu - zv;
    if (z.imag() < 0.0) y(i) = std::conj(y(i));
    if (y(i) == cdouble(0.0, 0.0) && ey == 0.0) ++nz;
    csgn = ci * csgn;
    cspn = -ci * cspn;
  }
}

}  // namespace

// cbesj's outline:
//   1. Check the arguments; range test of |z| and the top order (ierr 1, 3, 4).
//   2. zn = -i z, or i z when Im z < 0, so that Re zn >= 0.
//   3. csgn = exp(+-i pi fnu / 2) from the fractional part and the parity of the order.
//   4. The I sequence of zn (cbinu).
//   5. J(fnu + k - 1, z) = csgn (+-i)^(k-1) I(fnu + k - 1, zn) for every member that did not
//      underflow (DLMF 10.27.6).
//   6. On the positive real axis the members are made real (DLMF 10.2(ii)).
void cbesj(cdouble z, double fnu, int kode, int n, cdouble* cy, int& nz, int& ierr) {
  // Step 1 of cbesj's outline.
  double az;
  if (!entry_prologue(invalid_sequence_arguments(fnu, kode, n), z, fnu, n, nz, ierr, az)) return;

  // Steps 2 and 3 of cbesj's outline.
  const JFromI j = j_from_i(z, fnu);

  // Step 4 of cbesj's outline.
  if (!i_sequence(j.zn, fnu, kode, n, cy, nz, ierr)) return;

  // Step 5 of cbesj's outline: rotate every member that did not underflow.
  rotate_members(cy, n - nz, j.csgn, j.ci);

  // Step 6 of cbesj's outline.
  real_on_positive_axis(z, n, ierr, cy);
}

void cbesi(cdouble z, double fnu, int kode, int n, cdouble* cy, int& nz, int& ierr) {
  double az;
  if (!entry_prologue(invalid_sequence_arguments(fnu, kode, n), z, fnu, n, nz, ierr, az)) return;
  if (z.real() >= 0.0) {
    i_sequence(z, fnu, kode, n, cy, nz, ierr);
    return;
  }

  // Left half plane: I(nu, z) = exp(+-i pi nu) I(nu, -z), the sign alternating by member.
  const int inu = static_cast<int>(fnu);
  double arg = (fnu - inu) * pi;
  if (z.imag() < 0.0) arg = -arg;
  cdouble csgn(std::cos(arg), std::sin(arg));
  if (inu % 2 == 1) csgn = -csgn;
  if (!i_sequence(-z, fnu, kode, n, cy, nz, ierr)) return;
  rotate_members(cy, n - nz, csgn, cdouble(-1.0, 0.0));
}

// cbesk's outline:
//   1. Check the arguments (z = 0 is refused); range test of |z| and the top order.
//   2. |z| below the underflow limit: overflow (ierr 2).
//   3. Orders above fnul: the uniform expansions (cbunk).
//   4. Overflow pre-test of the last member (cuoik), dropping members that underflow.
//   5. The members left: directly in the right half plane (cbknu), by analytic
//      continuation in the left half plane (cacon, DLMF 10.34.2).
void cbesk(cdouble z, double fnu, int kode, int n, cdouble* cy, int& nz, int& ierr) {
  // Step 1 of cbesk's outline.
  const bool bad_arguments = z == cdouble(0.0, 0.0) || invalid_sequence_arguments(fnu, kode, n);
  double az;
  if (!entry_prologue(bad_arguments, z, fnu, n, nz, ierr, az)) return;
  const MachineConstants& mc = detail::machine_constants();

  // Step 2 of cbesk's outline.
  if (az < mc.ufl) {
    nz = 0;
    ierr = 2;
    return;
  }

  const int mr = (z.real() >= 0.0) ? 0 : (z.imag() >= 0.0 ? 1 : -1);

  // Step 3 of cbesk's outline: large orders.
  if (fnu > mc.fnul) {
    int nw = 0;
    detail::cbunk(z, fnu, kode, mr, n, cy, nw, mc.tol, mc.elim, mc.alim);
    if (nw < 0) {
      report_failure(nw, nz, ierr);
      return;
    }
    nz += nw;
    return;
  }

  // Steps 4 and 5 of cbesk's outline: right half plane directly, left half plane by continuation.
  int nn = 0;
  k_sequence(z, fnu, kode, mr, z.real() < 0.0, n, cy, az, nn, nz, ierr);
}

// cbesh's outline:
//   1. Check the arguments; range test; zn = -i fmm z with fmm = 1 for H(1), -1 for H(2).
//   2. |z| below the underflow limit: overflow (ierr 2).
//   3. Orders above fnul: the K sequence of zn by the uniform expansions (cbunk).
//   4. Otherwise the overflow pre-test of the last member, as step 4 of cbesk's outline,
//   5. and the K sequence of zn, as step 5 of cbesk's outline.
//   6. H(m)(fnu + k - 1, z) = fmm (2/(i pi)) exp(-i fmm pi fnu/2) (-i fmm)^(k-1) K(fnu + k - 1, zn)
//      (DLMF 10.27.8).
void cbesh(cdouble z, double fnu, int kode, int m, int n, cdouble* cy, int& nz, int& ierr) {
  // Step 1 of cbesh's outline: H(m)(nu, z) from K(nu, zn), zn = -i fmm z.
  const bool bad_arguments =
      z == cdouble(0.0, 0.0) || m < 1 || m > 2 || invalid_sequence_arguments(fnu, kode, n);
  double az;
  if (!entry_prologue(bad_arguments, z, fnu, n, nz, ierr, az)) return;
  const MachineConstants& mc = detail::machine_constants();
  const int fmm = 3 - 2 * m;
  cdouble zn = cdouble(fmm * z.imag(), -fmm * z.real());
  const double xn = zn.real();
  const double yn = zn.imag();
  const bool left_half_plane = xn < 0.0 || (xn == 0.0 && yn < 0.0 && m == 2);

  // Step 2 of cbesh's outline.
  if (az < mc.ufl) {
    nz = 0;
    ierr = 2;
    return;
  }

  int nn = n;
  if (fnu > mc.fnul) {
    // Step 3 of cbesh's outline: large orders.
    int mr = 0;
    if (left_half_plane) {
      mr = -fmm;
      if (xn == 0.0 && yn < 0.0) zn = -zn;
    }
    int nw = 0;
    detail::cbunk(zn, fnu, kode, mr, nn, cy, nw, mc.tol, mc.elim, mc.alim);
    if (nw < 0) {
      report_failure(nw, nz, ierr);
      return;
    }
    nz += nw;
  } else {
    // Steps 4 and 5 of cbesh's outline: continuation in the left half plane, otherwise K directly.
    if (!k_sequence(zn, fnu, kode, -fmm, left_half_plane, n, cy, az, nn, nz, ierr)) return;
  }

  // Step 6 of cbesh's outline: phase fmm (2/(i pi)) exp(-i fmm pi nu / 2), stepped by -i fmm
  // per member.
  const double sgn = (fmm < 0) ? hpi : -hpi;
  bool negate;
  const double arg = quarter_turn_order(fnu, negate) * sgn;
  const double rhpi = 1.0 / sgn;
  const double cpn = rhpi * std::cos(arg);
  const double spn = rhpi * std::sin(arg);
  cdouble csgn(-spn, cpn);
  if (negate) csgn = -csgn;
  rotate_members(cy, nn, csgn, cdouble(0.0, -fmm));
}

// cbesy's outline:
//   1. Check the arguments (z = 0 is refused); cbesi and cbesk make the range tests.
//   2. zn = -i zz in the right half plane, zz = z or, when Im z < 0, its conjugate.
//   3. The I sequence of zn, as cbesj forms it (conjugated when Im z < 0).
//   4. The K sequence of zn (cbesk).
//   5. csgn = i exp(i pi fnu/2), cspn = (2/pi) exp(-i pi fnu/2).
//   6. kode 1: Y(fnu + k - 1, zz) = csgn i^(k-1) I - cspn (-i)^(k-1) K (DLMF 10.27.11),
//      conjugated back when Im z < 0.
//   7. kode 2: the same with the K term weighted by exp(i Re z - 2 |Im z|); nz counts the
//      members that come out zero.
//   8. On the positive real axis the members are made real (DLMF 10.2(ii)).
void cbesy(cdouble z, double fnu, int kode, int n, cdouble* cy, int& nz, int& ierr) {
  // Step 1 of cbesy's outline: checks only; cbesi and cbesk make the constants and range tests.
  nz = 0;
  ierr = 0;
  if (z == cdouble(0.0, 0.0) || invalid_sequence_arguments(fnu, kode, n)) {
    ierr = 1;
    return;
  }

  // Steps 2 and 3 of cbesy's outline: the I sequence at y_argument(z) in the right half plane.
  // It is J's own
  // (at j_from_i's zn, conjugated when Im z < 0: I of a conjugate argument is the
  // conjugate), so that cbesy and cbesjy share every rounding and every underflow decision
  // of the members near the end of the exponent range.
  int nz1 = 0;
  cbesi(j_argument(z), fnu, kode, n, cy, nz1, ierr);
  if (ierr != 0 && ierr != 3) {
    nz = 0;
    return;
  }
  if (z.imag() < 0.0) {
    for (int i = 0; i < n; ++i) cy[i] = std::conj(cy[i]);
  }

  // Steps 4 to 7 of cbesy's outline.
  y_from_i(z, fnu, kode, n, cy, nz1, nz, ierr);

  // Step 8 of cbesy's outline.
  real_on_positive_axis(z, n, ierr, cy);
}

void cbesjy(cdouble z, double fnu, int kode, int n, cdouble* cyj, cdouble* cyy, int& nzj,
            int& ierrj, int& nzy, int& ierry) {
  // Y is not defined at z = 0, where J is.
  if (z == cdouble(0.0, 0.0)) {
    cbesj(z, fnu, kode, n, cyj, nzj, ierrj);
    cbesy(z, fnu, kode, n, cyy, nzy, ierry);
    return;
  }
  // The checks and range tests, the same for both: |y_argument(z)| = |z|.
  double az;
  const bool go_on =
      entry_prologue(invalid_sequence_arguments(fnu, kode, n), z, fnu, n, nzj, ierrj, az);
  nzy = nzj;
  ierry = ierrj;
  if (!go_on) return;

  // The I sequence of J at j.zn; that of Y is at y_argument(z), which is j.zn or, when
  // Im z < 0, its conjugate, and the I function of a conjugate argument is the conjugate.
  // cbesy forms it the same way, so both give the same members, nz and ierr.
  const JFromI j = j_from_i(z, fnu);
  if (!i_sequence(j.zn, fnu, kode, n, cyj, nzj, ierrj)) {
    nzy = nzj;
    ierry = ierrj;
    return;
  }
  for (int i = 0; i < n; ++i) cyy[i] = z.imag() < 0.0 ? std::conj(cyj[i]) : cyj[i];
  rotate_members(cyj, n - nzj, j.csgn, j.ci);
  y_from_i(z, fnu, kode, n, cyy, nzj, nzy, ierry);
  // The last steps of cbesj's and cbesy's outlines.
  real_on_positive_axis(z, n, ierrj, cyj);
  real_on_positive_axis(z, n, ierry, cyy);
}

// cairy's outline:
//   |z| <= 1, the Maclaurin series (DLMF 9.4.1, 9.4.2):
//   1. |z| below tol: the leading terms alone.
//   2. The two series in z^3.
//   3. Ai or Ai' from them and Ai(0), Ai'(0).
//   4. kode 2: times exp(zeta), zeta = (2/3) z^(3/2).
//   |z| > 1, through K of order 1/3 (Ai) or 2/3 (Ai') (DLMF 9.6.1, 9.6.2):
//   5. Range test with the 2/3-power limits.
//   6. zeta = (2/3) z^(3/2), with Re zeta <= 0 in the left half plane.
//   7. Re zeta >= 0 and Re z > 0: K(zeta) directly (cbknu), scaled near the end of range.
//   8. Otherwise K by analytic continuation (cacai, DLMF 10.34.2).
//   9. Ai = sqrt(z) K / (pi sqrt 3), Ai' = -z K / (pi sqrt 3), brought back by the scale.
void cairy(cdouble z, int id, int kode, cdouble& ai, int& nz, int& ierr) {
  constexpr double tth = 0.6666666666666666;    // 2/3
  constexpr double c1 = 0.3550280538878172;     // Ai(0)
  constexpr double c2 = 0.2588194037928068;     // -Ai'(0)
  constexpr double coef = 0.18377629847393068;  // 1/(pi sqrt 3)

  nz = 0;
  ierr = 0;
  if (id < 0 || id > 1) ierr = 1;
  if (kode < 1 || kode > 2) ierr = 1;
  if (is_nan(z)) ierr = 1;
  if (ierr != 0) return;

  const MachineConstants& mc = detail::machine_constants();
  const double az = std::abs(z);
  const double tol = mc.tol;
  const double fid = id;

  if (az <= 1.0) {
    // Power series. Step 1 of cairy's outline: tiny |z|.
    if (az < tol) {
      if (id == 0) {
        const cdouble s1 = (az > mc.ufl) ? c2 * z : cdouble(0.0, 0.0);
        ai = c1 - s1;
      } else {
        ai = cdouble(-c2, 0.0);
        if (az > mc.sqrt_ufl) ai += c1 * (z * z * 0.5);
      }
      return;
    }
    // Step 2 of cairy's outline: the two series in z^3.
    cdouble s1(1.0, 0.0);
    cdouble s2(1.0, 0.0);
    const double aa = az * az;
    if (aa >= tol / az) {
      cdouble trm1(1.0, 0.0);
      cdouble trm2(1.0, 0.0);
      double atrm = 1.0;
      const cdouble z3 = z * z * z;
      const double az3 = az * aa;
      double d1 = (2.0 + fid) * (3.0 + fid + fid);
      double d2 = (3.0 - fid - fid) * (4.0 - fid);
      double ad = std::min(d1, d2);
      double ak = 24.0 + 9.0 * fid;
      double bk = 30.0 - 9.0 * fid;
      for (int k = 1; k <= 25; ++k) {
        trm1 = trm1 * z3 / d1;
        s1 += trm1;
        trm2 = trm2 * z3 / d2;
        s2 += trm2;
        atrm = atrm * az3 / ad;
        d1 += ak;
        d2 += bk;
        ad = std::min(d1, d2);
        if (atrm < tol * ad) break;
        ak += 18.0;
        bk += 18.0;
      }
    }
    // Step 3 of cairy's outline.
    if (id == 0) {
      ai = s1 * c1 - z * s2 * c2;
    } else {
      ai = -s2 * c2;
      if (az > tol) ai += z * z * s1 * (c1 / (1.0 + fid));
    }
    // Step 4 of cairy's outline.
    if (kode == 2) ai *= std::exp(z * std::sqrt(z) * tth);
    return;
  }

  // |z| > 1: through K of order 1/3 or 2/3. Step 5 of cairy's outline: range test with the
  // 2/3-power limits.
  const double fnu = (1.0 + fid) / 3.0;
  if (az > mc.airy_range_limit) {
    nz = 0;
    ierr = 4;
    return;
  }
  if (az > mc.airy_range_sqrt) ierr = 3;

  // Step 6 of cairy's outline.
  const cdouble csq = std::sqrt(z);
  const cdouble zta = detail::airy_scale_exponent(z);
  int iflag = 0;
  double sfac = 1.0;
  double aa = zta.real();
  cdouble cy[1];

  if (aa >= 0.0 && z.real() > 0.0) {
    // Step 7 of cairy's outline: right case, K directly.
    if (kode == 1 && aa >= mc.alim) {
      aa = -aa - 0.25 * std::log(az);
      iflag = 2;
      sfac = 1.0 / tol;
      if (aa < -mc.elim) {
        ai = 0.0;
        nz = 1;
        return;
      }
    }
    int nw = 0;
    detail::cbknu(zta, fnu, kode, 1, cy, nw, tol, mc.elim, mc.alim);
    if (nw < 0) {
      report_failure(nw, nz, ierr);
      return;
    }
    nz = nw;
  } else {
    // Step 8 of cairy's outline: left case, by continuation.
    if (kode == 1 && aa <= -mc.alim) {
      aa = -aa + 0.25 * std::log(az);
      iflag = 1;
      sfac = tol;
      if (aa > mc.elim) {
        nz = 0;
        ierr = 2;
        return;
      }
    }
    const int mr = (z.imag() >= 0.0) ? 1 : -1;
    int nn = 0;
    detail::cacai(zta, fnu, kode, mr, 1, cy, nn, mc.rl, tol, mc.elim, mc.alim);
    if (nn < 0) {
      report_failure(nn, nz, ierr);
      return;
    }
    nz += nn;
  }

  // Step 9 of cairy's outline.
  cdouble s1 = cy[0] * coef;
  if (iflag == 0) {
    ai = (id == 0) ? csq * s1 : -z * s1;
    return;
  }
  s1 = s1 * sfac;
  ai = ((id == 0) ? csq * s1 : -z * s1) / sfac;
}

// gamln's outline:
//   1. A non-positive argument: message and NaN.
//   2. Whole numbers up to 100: ln((z-1)!) from the table.
//   3. Arguments below zmin are shifted up to it (Gamma(z+1) = z Gamma(z), DLMF 5.5.1).
//   4. The Stirling series of the shifted argument (DLMF 5.11.1).
//   5. ln Gamma from it, less the log of the shift's product.
double gamln(double z) {
  using detail::gln_table;
  using detail::stirling_cf;
  constexpr double con = 1.8378770664093456;  // ln(2 pi)

  // Step 1 of gamln's outline.
  if (z <= 0.0) {
    std::fputs(" ** ERROR: Zero or -ve argument for function GAMLN **\r\n", stdout);
    return std::numeric_limits<double>::quiet_NaN();
  }

  // Step 2 of gamln's outline: whole numbers up to 100 from the table.
  if (z <= 101.0) {
    const int whole = static_cast<int>(z);
    const double fz = z - whole;
    if (fz <= 0.0 && whole <= 100) return gln_table[whole - 1];
  }

  // Step 3 of gamln's outline: shift small arguments up to zmin.
  const MachineConstants& mc = detail::machine_constants();
  const double wdtol = mc.gamln_wdtol;
  const double zmin = mc.gamln_zmin;
  double zdmy = z;
  double zinc = 0.0;
  if (z < zmin) {
    zinc = zmin - static_cast<int>(z);
    zdmy = z + zinc;
  }

  // Step 4 of gamln's outline: Stirling series.
  double zp = 1.0 / zdmy;
  const double t1 = stirling_cf[0] * zp;
  double s = t1;
  if (zp >= wdtol) {
    const double zsq = zp * zp;
    const double tst = t1 * wdtol;
    for (int k = 2; k <= 22; ++k) {
      zp = zp * zsq;
      const double trm = stirling_cf[k - 1] * zp;
      if (std::abs(trm) < tst) break;
      s = s + trm;
    }
  }

  // Step 5 of gamln's outline.
  if (zinc == 0.0) {
    const double tlg = std::log(z);
    return z * (tlg - 1.0) + 0.5 * (con - tlg) + s;
  }
  double p = 1.0;
  const int nzinc = static_cast<int>(zinc);
  for (int i = 0; i < nzinc; ++i) p = p * (z + i);
  const double tlg = std::log(zdmy);
  return zdmy * (tlg - 1.0) - std::log(p) + 0.5 * (con - tlg) + s;
}

}  // namespace complexbessel
