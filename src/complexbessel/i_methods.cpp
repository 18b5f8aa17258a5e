// The I function in the right half plane: the method dispatcher and the power series,
// Miller, large-|z| asymptotic and Wronskian methods; the underflow check of scaled values.
#include <algorithm>
#include <cmath>

#include "internal.hpp"

namespace complexbessel::detail {
namespace {

// Members k down to 1 by the backward recurrence y(j) = (j + fnu) rz y(j+1) + y(j+2).
void recur_down_to_first(OneBased<cdouble> y, int k, double fnu, cdouble rz) {
  double ak = k;
  for (; k >= 1; --k) {
    y(k) = (ak + fnu) * rz * y(k + 1) + y(k + 2);
    ak -= 1.0;
  }
}

}  // namespace

// cbinu's outline:
//   1. All members zero.
//   2. Small |z| against the order: the power series (cseri).
//   3. |z| >= rl and the order small against |z|: the large-|z| expansion (casyi).
//   4. |z| < rl and order <= 1: the Miller algorithm (cmlri).
//   5. Underflow pre-test of the top members (cuoik).
//   6. Order or |z| above fnul: the uniform expansions (cbuni), which may leave the lowest
//      nlast members to step 7.
//   7. The Wronskian method above rl (cwrsk), the Miller algorithm below it (cmlri).
void cbinu(cdouble z, double fnu, int kode, int n, cdouble* cy, int& nz, double rl, double fnul,
           double tol, double elim, double alim) {
  OneBased<cdouble> y(cy);

  // Step 1 of cbinu's outline.
  nz = 0;
  for (int i = 1; i <= n; ++i) y(i) = 0.0;
  const double az = std::abs(z);
  int nn = n;
  double dfnu = fnu + (n - 1);
  int nw = 0;

  // Step 2 of cbinu's outline: power series.
  if (az <= 2.0 || az * az * 0.25 <= dfnu + 1.0) {
    cseri(z, fnu, kode, nn, cy, nw, tol, elim, alim);
    const int inw = std::abs(nw);
    nz += inw;
    nn -= inw;
    if (nn == 0 || nw >= 0) return;
    dfnu = fnu + (nn - 1);
  }

  if (az >= rl) {
    // Step 3 of cbinu's outline: asymptotic expansion for large |z|.
    if (dfnu <= 1.0 || az + az >= dfnu * dfnu) {
      casyi(z, fnu, kode, nn, cy, nw, rl, tol, elim, alim);
      if (nw < 0) nz = negative_report(nw);
      return;
    }
  } else if (dfnu <= 1.0) {
    // Step 4 of cbinu's outline: Miller algorithm for low orders.
    cmlri(z, fnu, kode, nn, cy, nw, tol);
    if (nw < 0) nz = negative_report(nw);
    return;
  }

  // Step 5 of cbinu's outline: underflow pre-test of the top members.
  cuoik(z, fnu, kode, 1, nn, cy, nw, tol, elim, alim);
  if (nw < 0) {
    nz = -1;
    return;
  }
  nz += nw;
  nn -= nw;
  if (nn == 0) return;
  dfnu = fnu + (nn - 1);

  // Step 6 of cbinu's outline: uniform expansions for large order or large |z|.
  if (dfnu > fnul || az > fnul) {
    const int nui = std::max(0, static_cast<int>(fnul - dfnu + 1.0));
    int nlast = 0;
    cbuni(z, fnu, kode, nn, cy, nw, nui, nlast, fnul, tol, elim, alim);
    if (nw < 0) {
      nz = nw;  // overflow, -1
      return;
    }
    nz += nw;
    if (nlast == 0) return;
    nn = nlast;
  }

  // Step 7 of cbinu's outline: Wronskian method above rl, Miller algorithm below.
  if (az > rl) {
    cdouble cw[2];
    cuoik(z, fnu, kode, 2, 2, cw, nw, tol, elim, alim);
    if (nw < 0) {
      nz = nn;
      for (int i = 1; i <= nn; ++i) y(i) = 0.0;
      return;
    }
    if (nw > 0) {
      nz = -1;
      return;
    }
    cwrsk(z, fnu, kode, nn, cy, nw, cw, tol, elim, alim);
  } else {
    cmlri(z, fnu, kode, nn, cy, nw, tol);
  }
  if (nw < 0) nz = negative_report(nw);
}

// cseri's outline:
//   1. |z| below the underflow limit: I(0, 0) = 1, every other member 0.
//   2. The scaling state (off until the top member's size asks for it).
//   3. z/2, (z/2)^2 (dropped below sqrt(ufl)) and log(z/2).
//   4. The exponent of the top member: fnu log(z/2) - ln Gamma(fnu + 1), less Re z for kode 2.
//   5. Its factor, scaled by 1/tol near the underflow limit.
//   6. The series (DLMF 10.25.2) for the top one or two members. A top member that
//      underflows is set to zero and steps 4 to 6 repeat with one member fewer.
//   7. The lower members by backward recurrence (DLMF 10.29.1).
//   8. On the scaled path, the recurrence on scaled values until they are back on scale.
void cseri(cdouble z, double fnu, int kode, int n, cdouble* y_first, int& nz, double tol,
           double elim, double alim) {
  OneBased<cdouble> y(y_first);
  const MachineConstants& mc = machine_constants();
  const double arm = mc.ufl;

  // Step 1 of cseri's outline: I(0, 0) = 1, all other members 0.
  nz = 0;
  const double az = std::abs(z);
  if (az < arm) {
    y(1) = (fnu == 0.0) ? 1.0 : 0.0;
    for (int i = 2; i <= n; ++i) y(i) = 0.0;
    if (az != 0.0) nz = (fnu == 0.0) ? n - 1 : n;
    return;
  }

  // Step 2 of cseri's outline.
  const double rtr1 = mc.sqrt_ufl;
  double crsc = 1.0;
  int iflag = 0;
  double ss = 0.0;
  double ascle = 0.0;

  // Step 3 of cseri's outline.
  const cdouble hz = z * 0.5;
  const cdouble cz = (az > rtr1) ? hz * hz : cdouble(0.0, 0.0);
  const double acz = std::abs(cz);
  int nn = n;
  const cdouble ck = std::log(hz);
  cdouble w[2];

  // Steps 4 to 6 of cseri's outline, repeated each time the top member underflows (at most n
  // times).
  for (;;) {
    // Step 4 of cseri's outline: the exponent of the top member.
    double dfnu = fnu + (nn - 1);
    double fnup = dfnu + 1.0;
    cdouble ak1 = ck * dfnu - gamln(fnup);
    if (kode == 2) ak1 -= z.real();
    const double rak1 = ak1.real();
    bool top_underflows = rak1 <= -elim;
    if (!top_underflows) {
      if (rak1 <= -alim) {
        iflag = 1;
        ss = 1.0 / tol;
        crsc = tol;
        ascle = arm * ss;
      }
      // Step 5 of cseri's outline.
      cdouble coef = scaled_exp(ak1, iflag == 1 ? ss : 1.0);
      const double atol = tol * acz / fnup;
      const int il = std::min(2, nn);

      // Step 6 of cseri's outline: the series for the top il members.
      for (int i = 1; i <= il && !top_underflows; ++i) {
        dfnu = fnu + (nn - i);
        fnup = dfnu + 1.0;
        cdouble s1(1.0, 0.0);
        if (acz >= tol * fnup) {
          cdouble term(1.0, 0.0);
          double ak = fnup + 2.0;
          double s = fnup;
          double aa_term = 2.0;
          do {
            const double rs = 1.0 / s;
            term = term * cz * rs;
            s1 += term;
            s += ak;
            ak += 2.0;
            aa_term = aa_term * acz * rs;
          } while (aa_term > atol);
        }
        const cdouble s2 = s1 * coef;
        w[i - 1] = s2;
        if (iflag == 1) {
          int nw = 0;
          cuchk(s2, nw, ascle, tol);
          top_underflows = nw != 0;
        }
        if (!top_underflows) {
          y(nn - i + 1) = s2 * crsc;
          if (i != il) coef = coef * dfnu / hz;
        }
      }
      if (!top_underflows) break;
    }
    // The top member underflows: zero it, and stop if the series cannot serve the rest.
    nz += 1;
    y(nn) = 0.0;
    if (acz > dfnu) {
      nz = -nz;
      return;
    }
    nn -= 1;
    if (nn == 0) return;
  }

  // Step 7 of cseri's outline: the lower members by backward recurrence.
  if (nn <= 2) return;
  int k = nn - 2;
  double ak = k;
  const cdouble rz = 2.0 / z;
  if (iflag == 0) {
    recur_down_to_first(y, k, fnu, rz);
    return;
  }

  // Step 8 of cseri's outline: recur on the scaled values until they are back on scale.
  cdouble s1 = w[0];
  cdouble s2 = w[1];
  for (int l = 3; l <= nn; ++l) {
    cdouble ckl = s2;
    s2 = s1 + (ak + fnu) * rz * s2;
    s1 = ckl;
    ckl = s2 * crsc;
    y(k) = ckl;
    ak -= 1.0;
    k -= 1;
    if (std::abs(ckl) > ascle) {
      recur_down_to_first(y, k, fnu, rz);
      return;
    }
  }
}

// cmlri's outline:
//   1. Constants; the integer parts of |z| and of the order.
//   2. Start index of the backward recurrence from the truncation error of the
//      normalising series.
//   3. For an order above |z|, a larger start index from the truncation error of the ratios.
//   4. Backward recurrence (DLMF 10.29.1, Miller's algorithm: DLMF 3.6(iii)) from that index,
//   5. accumulating the normalising Neumann series of exp(z) (DLMF 10.35.1 for integer
//      orders; W. Gautschi, SIAM Rev. 9 (1967) 24-82, for the method).
//   6. Normalise by exp(z) / (sum), without squaring a large value.
void cmlri(cdouble z, double fnu, int kode, int n, cdouble* y_first, int& nz, double tol) {
  OneBased<cdouble> y(y_first);

  // Step 1 of cmlri's outline.
  const double scle = machine_constants().ascle;
  nz = 0;
  const double az = std::abs(z);
  const double x = z.real();
  const int iaz = static_cast<int>(az);
  const int ifnu = static_cast<int>(fnu);
  const int inu = ifnu + n - 1;
  double at = iaz + 1.0;
  cdouble ck = at / z;
  const cdouble rz = 2.0 / z;
  cdouble p1(0.0, 0.0);
  cdouble p2(1.0, 0.0);
  double ack = (at + 1.0) / az;
  double rho = ack + std::sqrt(ack * ack - 1.0);
  const double rho2 = rho * rho;
  double tst = (rho2 + rho2) / ((rho2 - 1.0) * (rho - 1.0));
  tst = tst / tol;
  double ak = at;

  // Step 2 of cmlri's outline: start index from the truncation error of the Neumann series.
  int i = 1;
  bool found = false;
  for (; i <= 80; ++i) {
    const cdouble pt = p2;
    p2 = p1 - ck * p2;
    p1 = pt;
    ck = ck + rz;
    const double ap = std::abs(p2);
    if (ap > tst * ak * ak) {
      found = true;
      break;
    }
    ak += 1.0;
  }
  if (!found) {
    nz = -2;
    return;
  }
  i = i + 1;
  int k = 0;

  // Step 3 of cmlri's outline: start index from the truncation error of the ratios.
  if (inu >= iaz) {
    p1 = 0.0;
    p2 = 1.0;
    at = inu + 1.0;
    ck = at / z;
    ack = at / az;
    tst = std::sqrt(ack / tol);
    int itime = 1;
    found = false;
    for (k = 1; k <= 80; ++k) {
      const cdouble pt = p2;
      p2 = p1 - ck * p2;
      p1 = pt;
      ck = ck + rz;
      const double ap = std::abs(p2);
      if (ap < tst) continue;
      if (itime == 2) {
        found = true;
        break;
      }
      ack = std::abs(ck);
      const double flam = ack + std::sqrt(ack * ack - 1.0);
      const double fkap = ap / std::abs(p1);
      rho = std::min(flam, fkap);
      tst = tst * std::sqrt(rho / (rho * rho - 1.0));
      itime = 2;
    }
    if (!found) {
      nz = -2;
      return;
    }
  }

  // Step 4 of cmlri's outline: backward recurrence from index kk.
  k = k + 1;
  const int kk = std::max(i + iaz, k + inu);
  double fkk = kk;
  p1 = 0.0;
  p2 = scle;
  const double fnf = fnu - ifnu;
  const double tfnf = fnf + fnf;
  double bk = std::exp(gamln(fkk + tfnf + 1.0) - gamln(fkk + 1.0) - gamln(tfnf + 1.0));
  cdouble sum(0.0, 0.0);
  const int km = kk - inu;

  // Step 5 of cmlri's outline: the backward step, accumulating the Neumann sum.
  auto backward_step = [&]() {
    const cdouble pt = p2;
    p2 = p1 + (fkk + fnf) * rz * p2;
    p1 = pt;
    const double akk = 1.0 - tfnf / (fkk + tfnf);
    const double ackk = bk * akk;
    sum = sum + (ackk + bk) * p1;
    bk = ackk;
    fkk -= 1.0;
  };
  for (int step = 1; step <= km; ++step) backward_step();
  y(n) = p2;
  for (int m = 2; m <= n; ++m) {
    backward_step();
    y(n - m + 1) = p2;
  }
  for (int step = 1; step <= ifnu; ++step) backward_step();

  // Step 6 of cmlri's outline: normalise by exp(z) / (p2 + sum), without squaring a large |p2|.
  cdouble pt = z;
  if (kode == 2) pt -= x;
  pt = pt - fnf * std::log(rz) - gamln(1.0 + fnf);
  p2 = p2 + sum;
  const double ap = std::abs(p2);
  const cdouble cnorm = (std::exp(pt) / ap) * (std::conj(p2) / ap);
  for (int m = 1; m <= n; ++m) y(m) = y(m) * cnorm;
}

// casyi's outline:
//   1. Constants; the top two members are computed, at most.
//   2. The leading factor 1/sqrt(2 pi z) and the exponent z (i Im z for kode 2); overflow test.
//   3. exp(z) folded into the factor now, unless near the end of the range with more
//      than two members.
//   4. The coefficients of the expansion and the phase p1 of its exp(-z) part.
//   5. The two top members from the expansion (DLMF 10.40.5); exp(-2z) weights the
//      second series.
//   6. The lower members by backward recurrence (DLMF 10.29.1).
void casyi(cdouble z, double fnu, int kode, int n, cdouble* y_first, int& nz, double rl, double tol,
           double elim, double alim) {
  constexpr double rtpi = 0.15915494309189535;  // 1/(2 pi)
  OneBased<cdouble> y(y_first);

  // Step 1 of casyi's outline.
  nz = 0;
  const double az = std::abs(z);
  const double x = z.real();
  const double rtr1 = machine_constants().sqrt_ufl;
  const int il = std::min(2, n);
  const double dfnu = fnu + (n - il);

  // Step 2 of casyi's outline.
  cdouble ak1 = std::sqrt(rtpi / z);
  cdouble cz = z;
  if (kode == 2) cz = cdouble(0.0, z.imag());
  const double acz = cz.real();
  if (std::abs(acz) > elim) {
    nz = -1;
    return;
  }

  // Step 3 of casyi's outline.
  const double dnu2 = dfnu + dfnu;
  int koded = 1;
  if (!(std::abs(acz) > alim && n > 2)) {
    koded = 0;
    ak1 = ak1 * std::exp(cz);
  }

  // Step 4 of casyi's outline.
  double fdn = (dnu2 > rtr1) ? dnu2 * dnu2 : 0.0;
  const cdouble ez = z * 8.0;
  const double aez = 8.0 * az;
  const double s = tol / aez;
  const int jl = static_cast<int>(rl + rl + 2.0);
  cdouble p1(0.0, 0.0);
  if (z.imag() != 0.0) {
    int inu = static_cast<int>(fnu);
    const double arg = (fnu - inu) * pi;
    inu = inu + n - il;
    const double ak = -std::sin(arg);
    double bk = std::cos(arg);
    if (z.imag() < 0.0) bk = -bk;
    p1 = cdouble(ak, bk);
    if (inu % 2 == 1) p1 = -p1;
  }

  // Step 5 of casyi's outline: the two top members from the expansion; exp(-2z) weights the
  // second series
  // while 2 Re z < elim.
  const cdouble e2z = std::exp(-z - z);
  for (int k = 1; k <= il; ++k) {
    double sqk = fdn - 1.0;
    const double atol = s * std::abs(sqk);
    double sgn = 1.0;
    cdouble cs1(1.0, 0.0);
    cdouble cs2(1.0, 0.0);
    cdouble ck(1.0, 0.0);
    double ak = 0.0;
    double aa = 1.0;
    double bb = aez;
    cdouble dk = ez;
    bool converged = false;
    for (int j = 1; j <= jl; ++j) {
      ck = ck * sqk / dk;
      cs2 += ck;
      sgn = -sgn;
      cs1 += ck * sgn;
      dk += ez;
      aa = aa * std::abs(sqk) / bb;
      bb += aez;
      ak += 8.0;
      sqk -= ak;
      if (aa <= atol) {
        converged = true;
        break;
      }
    }
    if (!converged) {
      nz = -2;
      return;
    }
    cdouble s2 = cs1;
    if (x + x < elim) s2 += p1 * cs2 * e2z;
    fdn = fdn + 8.0 * dfnu + 4.0;
    p1 = -p1;
    y(n - il + k) = s2 * ak1;
  }

  // Step 6 of casyi's outline: the lower members by backward recurrence.
  if (n <= 2) return;
  recur_down_to_first(y, n - 2, fnu, 2.0 / z);
  if (koded == 0) return;
  const cdouble ck = std::exp(cz);
  for (int i = 1; i <= n; ++i) y(i) = y(i) * ck;
}

// cwrsk's outline:
//   1. K(fnu) and K(fnu + 1), from the caller.
//   2. The ratios I(fnu + i)/I(fnu + i - 1) (crati).
//   3. exp(i Im z) for kode 2.
//   4. The K values brought onto scale.
//   5. The lowest member from the Wronskian I(nu) K(nu+1) + I(nu+1) K(nu) = 1/z (DLMF 10.28.2).
//   6. The others from the ratios.
void cwrsk(cdouble zr, double fnu, int kode, int n, cdouble* y_first, int& nz, cdouble* cw_first,
           double tol, double elim, double alim) {
  OneBased<cdouble> y(y_first);
  OneBased<cdouble> cw(cw_first);

  // Step 1 of cwrsk's outline: K(fnu) and K(fnu + 1).
  nz = 0;
  int nw = 0;
  cbknu(zr, fnu, kode, 2, cw_first, nw, tol, elim, alim);
  if (nw != 0) {
    nz = negative_report(nw);
    return;
  }

  // Step 2 of cwrsk's outline: ratios I(fnu + i)/I(fnu + i - 1).
  crati(zr, fnu, n, y_first, tol);

  // Step 3 of cwrsk's outline.
  cdouble cinu(1.0, 0.0);
  if (kode == 2) cinu = cdouble(std::cos(zr.imag()), std::sin(zr.imag()));

  // Step 4 of cwrsk's outline: keep the K values on scale.
  const double acw = std::abs(cw(2));
  const double ascle = machine_constants().ascle;
  double cscl = 1.0;
  if (acw <= ascle) {
    cscl = 1.0 / tol;
  } else if (acw >= 1.0 / ascle) {
    cscl = tol;
  }

  // Step 5 of cwrsk's outline: the lowest member from the Wronskian.
  const cdouble c1 = cw(1) * cscl;
  const cdouble c2 = cw(2) * cscl;
  cdouble st = y(1);
  cdouble ct = zr * (c2 + st * c1);
  const double act = std::abs(ct);
  const double rct = 1.0 / act;
  ct = std::conj(ct) * rct;
  cinu = cinu * rct * ct;
  y(1) = cinu * cscl;

  // Step 6 of cwrsk's outline: the others from the ratios.
  for (int i = 2; i <= n; ++i) {
    cinu = st * cinu;
    st = y(i);
    y(i) = cinu * cscl;
  }
}

// crati's outline:
//   1. Start order max(|z| + 1, top order); the forward recurrence starts there.
//   2. The test value of the forward recurrence.
//   3. Forward recurrence (DLMF 10.29.1) until the start index of the backward recurrence
//      is reached (the test of F. W. J. Olver and D. J. Sookne, Math. Comp. 26 (1972) 941-947).
//   4. Backward recurrence from it for the top ratio (DLMF 3.6(iii)).
//   5. The lower ratios by the recurrence.
void crati(cdouble z, double fnu, int n, cdouble* cy_first, double tol) {
  OneBased<cdouble> cy(cy_first);

  // Step 1 of crati's outline.
  const double az = std::abs(z);
  const int inu = static_cast<int>(fnu);
  const int idnu = inu + n - 1;
  const int magz = static_cast<int>(az);
  const double fnup = std::max(magz + 1.0, static_cast<double>(idnu));
  const int id = std::min(idnu - magz - 1, 0);
  int itime = 1;
  int k = 1;
  const cdouble rz = 2.0 / z;
  cdouble t1 = fnup * rz;
  cdouble p2 = -t1;
  cdouble p1(1.0, 0.0);
  t1 = t1 + rz;
  double ap2 = std::abs(p2);
  double ap1 = std::abs(p1);

  // Step 2 of crati's outline.
  const double test1 = std::sqrt((ap2 + ap2) / (ap1 * tol));
  double test = test1;
  const double rap1 = 1.0 / ap1;
  p1 = p1 * rap1;
  p2 = p2 * rap1;
  ap2 = ap2 * rap1;

  // Step 3 of crati's outline: forward recurrence until the start index is reached (it grows
  // geometrically
  // once the order exceeds |z|, so the tests end the loop).
  for (;;) {
    k = k + 1;
    ap1 = ap2;
    const cdouble pt = p2;
    p2 = p1 - t1 * p2;
    p1 = pt;
    t1 = t1 + rz;
    ap2 = std::abs(p2);
    if (ap1 <= test) continue;
    if (itime == 2) break;
    const double ak = std::abs(t1) * 0.5;
    const double flam = ak + std::sqrt(ak * ak - 1.0);
    const double rho = std::min(ap2 / ap1, flam);
    test = test1 * std::sqrt(rho / (rho * rho - 1.0));
    itime = 2;
  }

  // Step 4 of crati's outline: backward recurrence for the top ratio.
  const int kk = k + 1 - id;
  const double ak = kk;
  const double dfnu = fnu + (n - 1);
  double t1r = ak;
  p1 = 1.0 / ap2;
  p2 = 0.0;
  for (int i = 1; i <= kk; ++i) {
    const cdouble pt = p1;
    p1 = rz * (dfnu + t1r) * p1 + p2;
    p2 = pt;
    t1r -= 1.0;
  }
  if (p1 == cdouble(0.0, 0.0)) p1 = cdouble(tol, tol);
  cy(n) = p2 / p1;

  // Step 5 of crati's outline: the lower ratios.
  double t1k = n - 1;
  const cdouble cdfnu = fnu * rz;
  for (int kr = n - 1; kr >= 1; --kr) {
    cdouble pt = cdfnu + t1k * rz + cy(kr + 1);
    if (pt == cdouble(0.0, 0.0)) pt = cdouble(tol, tol);
    cy(kr) = 1.0 / pt;
    t1k -= 1.0;
  }
}

void cuchk(cdouble y, int& nz, double ascle, double tol) {
  nz = 0;
  const double yr = std::abs(y.real());
  const double yi = std::abs(y.imag());
  const double st = std::min(yr, yi);
  if (st > ascle) return;
  const double ss = std::max(yr, yi);
  if (ss < st / tol) nz = 1;
}

}  // namespace complexbessel::detail
