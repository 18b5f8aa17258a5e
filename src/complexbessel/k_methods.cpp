// K in the right half plane (cbknu), its continuation to the left half plane (cacon, and
// cacai for the Airy function), and the small helpers they share: zeroing and rescaling of
// a K sequence near underflow (ckscl), the underflow test on a scaled sum of K and I terms
// (cs1s2), and the complex sinh and cosh (cshch).
#include <algorithm>
#include <cmath>

#include "internal.hpp"
#include "scale_levels.hpp"
#include "tables.hpp"

namespace complexbessel::detail {
namespace {

constexpr double rthpi = 1.25331413731550025;  // sqrt(pi/2)
constexpr double spi = 1.90985931710274403;    // 6/pi
constexpr double fpi = 1.89769999331517738;    // constant of the backward index estimate

// For a member s that carries the factor exp(zd), with alas = ln|s|: true when s with
// exp(zd) removed is on scale, and then value = exp(ln(s) - zd) / tol, which passes cuchk.
bool unscaled_on_scale(cdouble s, double alas, cdouble zd, double elim, double ascle, double tol,
                       cdouble& value) {
  if (alas - zd.real() < -elim) return false;
  const cdouble p = std::log(s) - zd;
  value = scaled_exp(p, 1.0 / tol);
  int nw;
  cuchk(value, nw, ascle, tol);
  return nw == 0;
}

// Once the recurrence values have grown beyond exp(elim/2) (alas = ln|s2|), takes the
// factor exp(-elim) out of them and into zd.
void take_out_elim(double alas, double elim, cdouble& s1, cdouble& s2, cdouble& zd) {
  if (alas < 0.5 * elim) return;
  const double celm = std::exp(-elim);
  s1 = s1 * celm;
  s2 = s2 * celm;
  zd = cdouble(zd.real() - elim, zd.imag());
}

// One step of the forward recurrence s1, s2 -> s2, ck s2 + s1 on values that carry
// exp(zd). Returns true when the new member with exp(zd) removed is on scale, with it in
// value; otherwise takes exp(-elim) out of the values if they have grown large.
bool unscaled_step(cdouble& s1, cdouble& s2, cdouble& ck, cdouble rz, cdouble& zd, double elim,
                   double ascle, double tol, cdouble& value) {
  const cdouble st = s2;
  s2 = ck * s2 + s1;
  s1 = st;
  ck = ck + rz;
  const double alas = std::log(std::abs(s2));
  if (unscaled_on_scale(s2, alas, zd, elim, ascle, tol, value)) return true;
  take_out_elim(alas, elim, s1, s2, zd);
  return false;
}

// The factors of the continuation: cspn = exp(-i pi mr fnu), formed from the fraction of fnu
// and the parity of its integer part, and csgn = -i pi mr of the I term (times exp(-i Im zn)
// when kode = 2).
void continuation_factors(cdouble zn, double fnu, int kode, int mr, cdouble& csgn, cdouble& cspn) {
  const double sgn = mr > 0 ? -pi : pi;
  csgn = cdouble(0.0, sgn);
  if (kode != 1) {
    const double yy = -zn.imag();
    csgn = csgn * cdouble(std::cos(yy), std::sin(yy));
  }
  const int inu = static_cast<int>(fnu);
  const double arg = (fnu - inu) * sgn;
  cspn = cdouble(std::cos(arg), std::sin(arg));
  if (inu % 2 == 1) cspn = -cspn;
}

}  // namespace

// cbknu's outline:
//   1. Constants; dnu = fnu - inu in [-1/2, 1/2].
//   2. |z| <= 2: K(dnu) and K(dnu + 1) by Temme's series (N. M. Temme, J. Comput. Phys. 19
//      (1975) 324-337).
//   3. |z| > 2: the factor sqrt(pi/(2z)) exp(-z); for orders +-1/2 it is K itself (DLMF 10.39.2).
//   4. |z| > 2 otherwise: the Miller-type backward recurrence of the same paper.
//   5. Forward recurrence (DLMF 10.29.1) from orders dnu, dnu + 1 up to fnu, fnu + 1.
//   6. When the values carry exp(z) to stay on scale: (a) recur until two consecutive
//      members are on scale without it, (b) go on with those, (c) or else remove it
//      member by member (ckscl), zeroing those that underflow.
//   7. The output members, brought back from their scaling level.
void cbknu(cdouble z, double fnu, int kode, int n, cdouble* y_first, int& nz, double tol,
           double elim, double alim) {
  const OneBased<cdouble> y(y_first);
  const ScaleLevels& scale = scale_levels();
  const OneBased<const double> cc(temme_cc);

  const double xx = z.real();
  const double yy = z.imag();
  const double caz = std::abs(z);
  nz = 0;
  int iflag = 0;
  const cdouble rz = 2.0 / z;
  int inu = static_cast<int>(fnu + 0.5);
  const double dnu = fnu - inu;
  const bool half_odd = std::abs(dnu) == 0.5;
  double dnu2 = 0.0;
  if (!half_odd && std::abs(dnu) > tol) dnu2 = dnu * dnu;

  cdouble s1, s2;     // K(dnu), K(dnu + 1), then the two latest members of the recurrence
  int kflag = 2;      // scaling level of s1, s2
  bool recur = true;  // false when s1 already is K(fnu) alone (inu = 0, n = 1)
  cdouble zd = z;     // z less the multiples of elim taken out on the iflag = 1 path

  if (!half_odd && caz <= 2.0) {
    // Step 2 of cbknu's outline: series for |z| <= 2.
    double fc = 1.0;
    cdouble smu = std::log(rz);
    const cdouble fmu = smu * dnu;
    cdouble csh, cch;
    cshch(fmu, csh, cch);
    if (dnu != 0.0) {
      fc = dnu * pi;
      fc = fc / std::sin(fc);
      smu = csh / dnu;
    }
    // Gamma(1-x) Gamma(1+x) = pi x / sin(pi x): t1 = 1/Gamma(1-dnu), t2 = 1/Gamma(1+dnu).
    double t2 = std::exp(-gamln(1.0 + dnu));
    double t1 = 1.0 / (t2 * fc);
    double g1;
    if (std::abs(dnu) <= 0.1) {
      // Power series in dnu where (t1 - t2)/(2 dnu) loses its digits.
      double s = cc(1);
      double ak = 1.0;
      for (int k = 2; k <= 8; ++k) {
        ak = ak * dnu2;
        const double tm = cc(k) * ak;
        s = s + tm;
        if (std::abs(tm) < tol) break;
      }
      g1 = -s;
    } else {
      g1 = (t1 - t2) / (dnu + dnu);
    }
    const double g2 = 0.5 * (t1 + t2) * fc;
    g1 = g1 * fc;
    cdouble f = g1 * cch + smu * g2;
    const cdouble pt = std::exp(fmu);
    cdouble p = (0.5 / t2) * pt;
    cdouble q = (0.5 / t1) / pt;
    s1 = f;
    s2 = p;
    double ak = 1.0;
    double a1 = 1.0;
    cdouble ck = 1.0;
    double bk = 1.0 - dnu2;
    const bool only_fnu = inu == 0 && n == 1;
    if (caz >= tol) {
      const cdouble cz = z * z * 0.25;
      t1 = 0.25 * caz * caz;
      do {
        f = (f * ak + p + q) / bk;
        p = p / (ak - dnu);
        q = q / (ak + dnu);
        const double rk = 1.0 / ak;
        ck = ck * cz * rk;
        s1 = s1 + ck * f;
        if (!only_fnu) s2 = s2 + ck * (p - f * ak);
        a1 = a1 * t1 * rk;
        bk = bk + ak + ak + 1.0;
        ak = ak + 1.0;
      } while (a1 > tol);
    }
    if (only_fnu) {
      y(1) = kode == 1 ? s1 : s1 * std::exp(z);
      return;
    }
    if ((fnu + 1.0) * std::abs(smu.real()) > alim) kflag = 3;
    s2 = s2 * scale.css(kflag) * rz;
    s1 = s1 * scale.css(kflag);
    if (kode != 1) {
      const cdouble ez = std::exp(z);
      s1 = s1 * ez;
      s2 = s2 * ez;
    }
  } else {
    // Step 3 of cbknu's outline: |z| > 2, and the closed form for half-odd-integer orders.
    cdouble coef = rthpi / std::sqrt(z);
    if (kode == 1) {
      if (xx > alim) {
        // exp(-z) would underflow: keep exp(z) in the values and remove it member by member.
        iflag = 1;
      } else {
        coef = coef * (std::exp(-xx) * cdouble(std::cos(yy), -std::sin(yy)));
      }
    }
    double ak = 0.0;
    double fhs = 0.0;
    bool closed_form = half_odd;
    if (!closed_form) {
      ak = std::abs(std::cos(pi * dnu));
      fhs = std::abs(0.25 - dnu2);
      closed_form = ak == 0.0 || fhs == 0.0;
    }
    if (closed_form) {
      // K of order +-1/2 is exactly sqrt(pi/(2z)) exp(-z).
      s1 = coef;
      s2 = coef;
    } else {
      // Step 4 of cbknu's outline: Miller algorithm for |z| > 2. r2 bounds the region of the
      // index estimate.
      const double r2 = machine_constants().miller_r2;
      const double theta = xx == 0.0 ? hpi : std::abs(std::atan(yy / xx));
      double fk;
      if (caz >= r2) {
        // Backward index from the forward recurrence of the truncation error.
        const double etest = ak / (pi * caz * tol);
        fk = 1.0;
        if (etest >= 1.0) {
          double fks = 2.0;
          double rk = caz + caz + 2.0;
          double a1 = 0.0;
          double a2 = 1.0;
          bool found = false;
          for (int i = 1; i <= 30; ++i) {
            ak = fhs / fks;
            const double bk = rk / (fk + 1.0);
            const double tm = a2;
            a2 = bk * a2 - ak * a1;
            a1 = tm;
            rk = rk + 2.0;
            fks = fks + fk + fk + 2.0;
            fhs = fhs + fk + fk;
            fk = fk + 1.0;
            if (std::abs(a2) * fk > etest) {
              found = true;
              break;
            }
          }
          if (!found) {
            nz = -2;
            return;
          }
          fk = fk + spi * theta * std::sqrt(r2 / caz);
          fhs = std::abs(0.25 - dnu2);
        }
      } else {
        // Backward index from its closed-form estimate.
        ak = fpi * ak / (tol * std::sqrt(std::sqrt(caz)));
        const double aa = 3.0 * theta / (1.0 + caz);
        const double bb = 14.7 * theta / (28.0 + caz);
        ak = (std::log(ak) + caz * std::cos(aa) / (1.0 + 0.008 * caz)) / std::cos(bb);
        fk = 0.12125 * ak * ak / caz + 1.5;
      }
      // Backward recurrence.
      const int k = static_cast<int>(fk);
      fk = k;
      double fks = fk * fk;
      cdouble p1 = 0.0;
      cdouble p2 = tol;
      cdouble cs = p2;
      for (int i = 1; i <= k; ++i) {
        const double a1 = fks - fk;
        const double a2 = (fks + fk) / (a1 + fhs);
        const double rk = 2.0 / (fk + 1.0);
        const double t1 = (fk + xx) * rk;
        const double t2 = yy * rk;
        const cdouble pt = p2;
        p2 = (p2 * cdouble(t1, t2) - p1) * a2;
        p1 = pt;
        cs = cs + p2;
        fks = a1 - fk + 1.0;
        fk = fk - 1.0;
      }
      // p2/cs formed as (p2/|cs|)(conj(cs)/|cs|) to keep it on scale.
      const double tm = std::abs(cs);
      s1 = coef * (p2 / tm) * (std::conj(cs) / tm);
      if (inu == 0 && n == 1) {
        recur = false;
      } else {
        const double ap2 = std::abs(p2);
        p1 = p1 / ap2;
        p2 = std::conj(p2) / ap2;
        const cdouble pt = p1 * p2;
        s2 = s1 * (1.0 + ((dnu + 0.5) - pt) / z);
      }
    }
  }

  cdouble ck = (dnu + 1.0) * rz;
  // One step of the forward recurrence at scaling level kflag. Returns the new member
  // brought back to scale.
  const auto forward_step = [&]() {
    const cdouble st = s2;
    s2 = ck * s2 + s1;
    s1 = st;
    ck = ck + rz;
    return bring_back(s1, s2, kflag, scale);
  };
  if (recur) {
    // Step 5 of cbknu's outline: forward recurrence from orders dnu, dnu + 1 up to fnu, fnu + 1.
    if (n == 1) inu = inu - 1;
    if (inu > 0) {
      int inub = 1;
      if (iflag == 1) {
        // Step 6a of cbknu's outline: the values carry exp(zd); look for two consecutive
        // members whose
        // unscaled values are on scale, taking exp(-elim) out when they grow large.
        const double ascle = scale.bry(1);
        int ic = -1;
        int j = 2;
        cdouble cy_store[2];
        const OneBased<cdouble> cy(cy_store);
        inub = inu + 1;  // no recurrence left unless two members come on scale
        for (int i = 1; i <= inu; ++i) {
          cdouble p1;
          if (!unscaled_step(s1, s2, ck, rz, zd, elim, ascle, tol, p1)) continue;
          j = 3 - j;
          cy(j) = p1;
          if (ic == i - 1) {
            // Step 6b of cbknu's outline: the values no longer carry exp(zd); go on with the
            // recurrence on
            // them at level 1.
            iflag = 0;
            kflag = 1;
            inub = i + 1;
            s2 = cy(j);
            s1 = cy(3 - j);
            break;
          }
          ic = i;
        }
      }
      for (int i = inub; i <= inu; ++i) forward_step();
    }
    if (n == 1) s1 = s2;
  }

  int kk = 3;  // first member left for the output recurrence
  if (iflag == 1) {
    // Step 6c of cbknu's outline: remove exp(zd) from the first members, zeroing those that
    // underflow.
    y(1) = s1;
    if (n > 1) y(2) = s2;
    ckscl(zd, fnu, n, y_first, nz, rz, scale.bry(1), tol, elim);
    const int left = n - nz;
    if (left <= 0) return;
    s1 = y(nz + 1);
    y(nz + 1) = s1 * scale.csr(1);
    if (left == 1) return;
    s2 = y(nz + 2);
    y(nz + 2) = s2 * scale.csr(1);
    if (left == 2) return;
    ck = (fnu + (nz + 1)) * rz;
    kflag = 1;
    kk = nz + 3;
  } else {
    // Step 7 of cbknu's outline: output.
    y(1) = s1 * scale.csr(kflag);
    if (n == 1) return;
    y(2) = s2 * scale.csr(kflag);
  }
  for (int i = kk; i <= n; ++i) y(i) = forward_step();
}

void ckscl(cdouble zr, double fnu, int n, cdouble* y_first, int& nz, cdouble rz, double ascle,
           double tol, double elim) {
  const OneBased<cdouble> y(y_first);
  cdouble cy_store[2];
  const OneBased<cdouble> cy(cy_store);
  nz = 0;
  int ic = 0;
  const int nn = std::min(2, n);
  for (int i = 1; i <= nn; ++i) {
    const cdouble s1 = y(i);
    cy(i) = s1;
    nz = nz + 1;
    y(i) = 0.0;
    cdouble cs;
    if (!unscaled_on_scale(s1, std::log(std::abs(s1)), zr, elim, ascle, tol, cs)) continue;
    y(i) = cs;
    nz = nz - 1;
    ic = i;
  }
  if (n == 1) return;
  if (ic <= 1) {
    y(1) = 0.0;
    nz = 2;
  }
  if (n == 2 || nz == 0) return;

  // Recur upward until two consecutive members are on scale, taking exp(-elim) out of the
  // recurrence when its values grow beyond exp(elim/2).
  cdouble ck = (fnu + 1.0) * rz;
  cdouble s1 = cy(1);
  cdouble s2 = cy(2);
  cdouble zd = zr;
  bool found = false;
  int kk = 0;
  for (int i = 3; i <= n; ++i) {
    kk = i;
    nz = nz + 1;
    y(i) = 0.0;
    cdouble c;
    if (!unscaled_step(s1, s2, ck, rz, zd, elim, ascle, tol, c)) continue;
    y(i) = c;
    nz = nz - 1;
    if (ic == kk - 1) {
      found = true;
      break;
    }
    ic = kk;
  }
  if (found) {
    nz = kk - 2;
  } else {
    nz = n;
    if (ic == n) nz = n - 1;
  }
  for (int k = 1; k <= nz; ++k) y(k) = 0.0;
}

void cacon(cdouble z, double fnu, int kode, int mr, int n, cdouble* y_first, int& nz, double rl,
           double fnul, double tol, double elim, double alim) {
  const OneBased<cdouble> y(y_first);
  nz = 0;
  const cdouble zn = -z;
  int nw;
  cbinu(zn, fnu, kode, n, y_first, nw, rl, fnul, tol, elim, alim);
  if (nw < 0) {
    nz = negative_report(nw);
    return;
  }
  // Continuation to the left half plane for the K function.
  cdouble cy_store[2];
  const OneBased<cdouble> cy(cy_store);
  const int nn = std::min(2, n);
  cbknu(zn, fnu, kode, nn, cy_store, nw, tol, elim, alim);
  if (nw != 0) {
    nz = negative_report(nw);
    return;
  }
  cdouble csgn, cspn;
  continuation_factors(zn, fnu, kode, mr, csgn, cspn);
  const ScaleLevels& scale = scale_levels();
  const double ascle = scale.bry(1);  // ufl/tol
  // iuf counts the K terms that cs1s2 has brought back since it last zeroed a member;
  // sc1, sc2 are the last two K terms it returned.
  int iuf = 0;
  cdouble c1, c2, sc1, sc2;
  for (int i = 1; i <= nn; ++i) {
    c1 = cy(i);
    c2 = y(i);
    if (kode != 1) {
      cs1s2(zn, c1, c2, nw, ascle, alim, iuf);
      nz = nz + nw;
      sc1 = sc2;
      sc2 = c1;
    }
    y(i) = cspn * c1 + csgn * c2;
    cspn = -cspn;
  }
  if (n <= 2) return;

  // Upward recurrence for K with the three-level scaling.
  cdouble s1 = cy(1);
  cdouble s2 = cy(2);
  const cdouble rz = 2.0 / zn;
  cdouble ck = (fnu + 1.0) * rz;
  int kflag = scale.level_of(std::abs(s2));
  double bscle = scale.bry(kflag);
  s1 = s1 * scale.css(kflag);
  s2 = s2 * scale.css(kflag);
  double cs = scale.csr(kflag);
  for (int i = 3; i <= n; ++i) {
    cdouble st = s2;
    s2 = ck * s2 + s1;
    s1 = st;
    c1 = s2 * cs;
    st = c1;
    c2 = y(i);
    if (kode != 1 && iuf >= 0) {
      cs1s2(zn, c1, c2, nw, ascle, alim, iuf);
      nz = nz + nw;
      sc1 = sc2;
      sc2 = c1;
      if (iuf == 3) {
        // Three K terms brought back: recur on the tested values, which carry exp(-zn)
        // already, and test no more.
        iuf = -4;
        s1 = sc1 * scale.css(kflag);
        s2 = sc2 * scale.css(kflag);
        st = sc2;
      }
    }
    y(i) = cspn * c1 + csgn * c2;
    ck = ck + rz;
    cspn = -cspn;
    if (kflag >= 3) continue;
    if (max_part(c1) <= bscle) continue;
    kflag = kflag + 1;
    bscle = scale.bry(kflag);
    s1 = s1 * cs;
    s2 = st;
    s1 = s1 * scale.css(kflag);
    s2 = s2 * scale.css(kflag);
    cs = scale.csr(kflag);
  }
}

void cacai(cdouble z, double fnu, int kode, int mr, int n, cdouble* y_first, int& nz, double rl,
           double tol, double elim, double alim) {
  const OneBased<cdouble> y(y_first);
  nz = 0;
  const cdouble zn = -z;
  const double az = std::abs(z);
  const double dfnu = fnu + (n - 1);
  int nw;
  if (az <= 2.0 || az * az * 0.25 <= dfnu + 1.0) {
    // Power series for the I function.
    cseri(zn, fnu, kode, n, y_first, nw, tol, elim, alim);
  } else {
    if (az >= rl) {
      // Asymptotic expansion for large |z|.
      casyi(zn, fnu, kode, n, y_first, nw, rl, tol, elim, alim);
    } else {
      // Miller algorithm normalised by the Neumann series.
      cmlri(zn, fnu, kode, n, y_first, nw, tol);
    }
    if (nw < 0) {
      nz = negative_report(nw);
      return;
    }
  }
  // Continuation to the left half plane for the K function.
  cdouble cy;
  cbknu(zn, fnu, kode, 1, &cy, nw, tol, elim, alim);
  if (nw != 0) {
    nz = negative_report(nw);
    return;
  }
  cdouble csgn, cspn;
  continuation_factors(zn, fnu, kode, mr, csgn, cspn);
  cdouble c1 = cy;
  cdouble c2 = y(1);
  if (kode != 1) {
    int iuf = 0;
    const double ascle = machine_constants().ascle;
    cs1s2(zn, c1, c2, nw, ascle, alim, iuf);
    nz = nz + nw;
  }
  y(1) = cspn * c1 + csgn * c2;
}

void cs1s2(cdouble zr, cdouble& s1, cdouble& s2, int& nz, double ascle, double alim, int& iuf) {
  nz = 0;
  double as1 = std::abs(s1);
  const double as2 = std::abs(s2);
  if (as1 != 0.0) {
    // s1 arrives as K(zr) exp(zr); exp(-2 zr) turns it into K(zr) exp(-zr), or drops it
    // when that is below exp(-alim).
    const double aln = -zr.real() - zr.real() + std::log(as1);
    const cdouble s1d = s1;
    s1 = 0.0;
    as1 = 0.0;
    if (aln >= -alim) {
      s1 = std::exp(std::log(s1d) - zr - zr);
      as1 = std::abs(s1);
      iuf = iuf + 1;
    }
  }
  if (std::max(as1, as2) > ascle) return;
  s1 = 0.0;
  s2 = 0.0;
  nz = 1;
  iuf = 0;
}

void cshch(cdouble z, cdouble& csh, cdouble& cch) {
  const double x = z.real();
  const double y = z.imag();
  const double sh = std::sinh(x);
  const double ch = std::cosh(x);
  const double sn = std::sin(y);
  const double cn = std::cos(y);
  csh = cdouble(sh * cn, ch * sn);
  cch = cdouble(ch * cn, sh * sn);
}

}  // namespace complexbessel::detail
