// I sequences of large order from the uniform asymptotic expansions: the Debye form
// away from the imaginary axis (cuni1), the Airy form through J(nu, -i z) near it
// (cuni2). Only the top two members come from an expansion; the others follow by
// backward recurrence in the order, run on values kept on one of three scaling levels.
#include <algorithm>
#include <cmath>

#include "internal.hpp"
#include "scale_levels.hpp"

namespace complexbessel::detail {
namespace {

// Members nd-2 down to 1 from the scaled top two, cy(1) (order fnu+nd-1) and cy(2).
void recur_down(cdouble z, double fnu, int nd, OneBased<cdouble> y, OneBased<const cdouble> cy,
                int iflag, const ScaleLevels& levels) {
  const cdouble rz = 2.0 / z;
  cdouble s1 = cy(1);
  cdouble s2 = cy(2);
  for (int k = nd - 2; k >= 1; --k) {
    const double fn = k;
    const cdouble c2 = s2;
    s2 = s1 + (fnu + fn) * rz * s2;
    s1 = c2;
    y(k) = bring_back(s1, s2, iflag, levels);
  }
}

// The first member's exponent s1 beyond elim: the sequence overflows (nz = -1) or
// underflows as a whole (all members zero, nz = n). Returns whether either happened.
bool sequence_off_scale(cdouble s1, int n, OneBased<cdouble> y, int& nz, double elim) {
  if (std::abs(s1.real()) <= elim) return false;
  if (s1.real() > 0.0) {
    nz = -1;
    return true;
  }
  nz = n;
  for (int i = 1; i <= n; ++i) y(i) = 0.0;
  return true;
}

// The top member y(nd) is off scale with exponent rs1: an overflow sets nz = -1; an
// underflow zeroes it, and with it the top members that the pre-test finds off scale.
// Members whose orders fall below fnul are left to the caller (nlast). Returns whether
// members remain for the expansion.
bool drop_top_members(cdouble z, double fnu, int kode, OneBased<cdouble> y, int& nz, int& nd,
                      int& nlast, double rs1, double fnul, double tol, double elim, double alim) {
  if (rs1 > 0.0) {
    nz = -1;
    return false;
  }
  y(nd) = 0.0;
  nz = nz + 1;
  nd = nd - 1;
  if (nd == 0) return false;
  int nuf = 0;
  cuoik(z, fnu, kode, 1, nd, y.at(1), nuf, tol, elim, alim);
  if (nuf < 0) {
    nz = -1;
    return false;
  }
  nd = nd - nuf;
  nz = nz + nuf;
  if (nd == 0) return false;
  if (fnu + (nd - 1) < fnul) {
    nlast = nd;
    return false;
  }
  return true;
}

}  // namespace

void cbuni(cdouble z, double fnu, int kode, int n, cdouble* y_values, int& nz, int nui, int& nlast,
           double fnul, double tol, double elim, double alim) {
  const OneBased<cdouble> y(y_values);
  const ScaleLevels& levels = scale_levels();
  nz = 0;
  const auto uniform_i = in_airy_sector(z) ? cuni2 : cuni1;

  if (nui == 0) {
    uniform_i(z, fnu, kode, n, y_values, nz, nlast, fnul, tol, elim, alim);
    return;
  }

  // Two members at the raised orders gnu, gnu + 1, then nui steps down to the top order.
  double fnui = nui;
  const double dfnu = fnu + (n - 1);
  const double gnu = dfnu + fnui;
  cdouble cy_values[2];
  const OneBased<cdouble> cy(cy_values);
  int nw = 0;
  uniform_i(z, gnu, kode, 2, cy_values, nw, nlast, fnul, tol, elim, alim);
  if (nw < 0) {
    nz = nw;  // overflow, -1
    return;
  }
  if (nw != 0) {
    nlast = n;
    return;
  }

  // Both carried on the level that the size of cy(1) calls for.
  int iflag = levels.level_of(std::abs(cy(1)));
  cdouble s1 = cy(2) * levels.css(iflag);
  cdouble s2 = cy(1) * levels.css(iflag);
  const cdouble rz = 2.0 / z;
  for (int i = 1; i <= nui; ++i) {
    const cdouble st = s2;
    s2 = (dfnu + fnui) * rz * s2 + s1;
    s1 = st;
    fnui = fnui - 1.0;
    bring_back(s1, s2, iflag, levels);
  }
  y(n) = s2 * levels.csr(iflag);
  // Members n-1 down to 1 from the two at orders fnu + n and fnu + n - 1.
  const cdouble top_values[2] = {s1, s2};
  recur_down(z, fnu, n + 1, y, OneBased<const cdouble>(top_values), iflag, levels);
}

void cuni1(cdouble z, double fnu, int kode, int n, cdouble* y_values, int& nz, int& nlast,
           double fnul, double tol, double elim, double alim) {
  const OneBased<cdouble> y(y_values);
  const ScaleLevels& levels = scale_levels();
  cdouble cy_values[2];
  const OneBased<cdouble> cy(cy_values);
  cdouble cwrk[cunik_work_size];
  cdouble phi, zeta1, zeta2, sum;
  int init = 0;

  nz = 0;
  int nd = n;
  nlast = 0;

  // The first member decides whether the whole sequence is off scale.
  const double fn_first = std::max(fnu, 1.0);
  cunik(z, fn_first, 1, 1, tol, init, phi, zeta1, zeta2, sum, cwrk);
  cdouble s1 = i_exponent(kode, fn_first, z, zeta1, zeta2);
  if (sequence_off_scale(s1, n, y, nz, elim)) return;

  int iflag = 2;
  double rs1 = 0.0;
  for (;;) {
    // The top two members from the expansion; a member off scale ends the pass.
    bool off_scale = false;
    const int nn = std::min(2, nd);
    for (int i = 1; i <= nn; ++i) {
      const double fn = fnu + (nd - i);
      init = 0;
      cunik(z, fn, 1, 0, tol, init, phi, zeta1, zeta2, sum, cwrk);
      s1 = i_exponent(kode, fn, z, zeta1, zeta2);
      if (kode == 2) s1 = s1 + cdouble(0.0, z.imag());
      rs1 = s1.real();
      const auto refine = [&phi](double r) { return refined_exponent(r, phi); };
      off_scale = !exponent_on_scale(rs1, refine, i == 1, iflag, elim, alim);
      if (off_scale) break;
      cdouble s2 = phi * sum;
      off_scale = !scaled_member(s1, s2, iflag, levels, tol);
      if (off_scale) break;
      cy(i) = s2;
      y(nd - i + 1) = s2 * levels.csr(iflag);
    }
    if (!off_scale) {
      if (nd > 2) recur_down(z, fnu, nd, y, OneBased<const cdouble>(cy_values), iflag, levels);
      return;
    }

    if (!drop_top_members(z, fnu, kode, y, nz, nd, nlast, rs1, fnul, tol, elim, alim)) return;
  }
}

void cuni2(cdouble z, double fnu, int kode, int n, cdouble* y_values, int& nz, int& nlast,
           double fnul, double tol, double elim, double alim) {
  const OneBased<cdouble> y(y_values);
  const ScaleLevels& levels = scale_levels();
  cdouble cy_values[2];
  const OneBased<cdouble> cy(cy_values);
  cdouble phi, arg, zeta1, zeta2, asum, bsum;

  // I(nu, z) = exp(i pi nu / 2) J(nu, zn) with zn = -i z, taken to the fourth quadrant by
  // conjugation when Im z <= 0.
  nz = 0;
  int nd = n;
  nlast = 0;
  const double yy = z.imag();
  cdouble zn(z.imag(), -z.real());
  cdouble zb = z;
  cdouble cid(0.0, -1.0);
  const int inu = static_cast<int>(fnu);
  const double ang = hpi * (fnu - inu);
  const cdouble zar(std::cos(ang), std::sin(ang));
  if (yy <= 0.0) {
    zn = std::conj(-zn);
    zb = std::conj(zb);
    cid = cdouble(0.0, 1.0);
  }

  // The first member decides whether the whole sequence is off scale.
  const double fn_first = std::max(fnu, 1.0);
  cunhj(zn, fn_first, 1, tol, phi, arg, zeta1, zeta2, asum, bsum);
  cdouble s1 = i_exponent(kode, fnu, zb, zeta1, zeta2);
  if (sequence_off_scale(s1, n, y, nz, elim)) return;

  int iflag = 2;
  double rs1 = 0.0;
  for (;;) {
    // The top two members from the expansion; a member off scale ends the pass. c2 is the
    // phase of the member.
    cdouble c2 = zar * i_power(inu + nd - 1);
    if (yy <= 0.0) c2 = std::conj(c2);
    bool off_scale = false;
    const int nn = std::min(2, nd);
    for (int i = 1; i <= nn; ++i) {
      const double fn = fnu + (nd - i);
      cunhj(zn, fn, 0, tol, phi, arg, zeta1, zeta2, asum, bsum);
      s1 = i_exponent(kode, fn, zb, zeta1, zeta2);
      if (kode == 2) s1 = s1 + cdouble(0.0, std::abs(yy));
      rs1 = s1.real();
      const auto refine = [&phi, &arg](double r) {
        return r + std::log(std::abs(phi)) - 0.25 * std::log(std::abs(arg)) - aic;
      };
      off_scale = !exponent_on_scale(rs1, refine, i == 1, iflag, elim, alim);
      if (off_scale) break;
      // kode 2 scales I by exp(-Re zb) (Re zb >= 0).
      const cdouble scaling = kode == 1 ? cdouble(0.0, 0.0) : cdouble(-zb.real(), 0.0);
      cdouble ai, dai;
      const cdouble exponent = airy_for_member(arg, s1, scaling, ai, dai);
      cdouble s2 = phi * (ai * asum + dai * bsum);
      off_scale = !scaled_member(exponent, s2, iflag, levels, tol);
      if (off_scale) break;
      if (yy <= 0.0) s2 = std::conj(s2);
      s2 = s2 * c2;
      cy(i) = s2;
      y(nd - i + 1) = s2 * levels.csr(iflag);
      c2 = c2 * cid;
    }
    if (!off_scale) {
      if (nd > 2) recur_down(z, fnu, nd, y, OneBased<const cdouble>(cy_values), iflag, levels);
      return;
    }

    if (!drop_top_members(z, fnu, kode, y, nz, nd, nlast, rs1, fnul, tol, elim, alim)) return;
  }
}

}  // namespace complexbessel::detail
