// Parameters of Olver's uniform asymptotic expansions for large order, and the
// over/underflow pre-test built on their leading terms.
//
// cunik: Debye form, I(nu, nu t) and K(nu, nu t) = phi exp(+-(zeta2 - zeta1)) sum u_k/nu^k.
// cunhj: Airy form, C(nu, z) = phi (asum Ai(arg) + bsum Ai'(arg)), arg = nu^(2/3) zeta.
// cuoik: decides from the leading exponential factor whether a sequence is on scale.
#include <algorithm>
#include <cmath>

#include "internal.hpp"
#include "tables.hpp"

namespace complexbessel::detail {

namespace {

constexpr double thpi = 4.71238898038468986;
constexpr double ex1 = 1.0 / 3.0;
constexpr double ex2 = 2.0 / 3.0;
// 1/sqrt(2 pi) for I, sqrt(pi/2) for K.
constexpr double con_values[2] = {3.98942280401432678e-01, 1.25331413731550025e+00};

double abs_sum(cdouble v) { return std::abs(v.real()) + std::abs(v.imag()); }

// Tiny z/fnu: sets an exponent zeta2 - zeta1 far below -elim, instead of letting the
// expansion parameters overflow, with phi = 1, and returns true.
bool tiny_ratio(cdouble z, double fnu, cdouble& zeta1, cdouble& zeta2, cdouble& phi) {
  const double test = machine_constants().ufl;
  const double ac = fnu * test;
  if (std::abs(z.real()) <= ac && std::abs(z.imag()) <= ac) {
    zeta1 = 2.0 * std::abs(std::log(test)) + fnu;
    zeta2 = fnu;
    phi = 1.0;
    return true;
  }
  return false;
}

// first + coef(1) up(lr) + coef(2) up(lr - 1) + ... + coef(lr) up(1), added in that order.
cdouble convolution_sum(cdouble first, OneBased<cdouble> coef, OneBased<cdouble> up, int lr) {
  cdouble sum = first;
  for (int jr = 1; jr <= lr; ++jr) sum = sum + coef(jr) * up(lr + 1 - jr);
  return sum;
}

}  // namespace

void cunik(cdouble zr, double fnu, int ikflg, int ipmtr, double tol, int& init, cdouble& phi,
           cdouble& zeta1, cdouble& zeta2, cdouble& total, cdouble* cwrk_first) {
  const OneBased<cdouble> cwrk(cwrk_first);
  const OneBased<const double> c(debye_c);
  const OneBased<const double> con(con_values);

  if (init == 0) {
    const double rfn = 1.0 / fnu;
    if (tiny_ratio(zr, fnu, zeta1, zeta2, phi)) return;
    cdouble t = zr * rfn;
    cdouble s = 1.0 + t * t;
    cdouble sr = std::sqrt(s);
    zeta1 = fnu * std::log((1.0 + sr) / t);
    zeta2 = fnu * sr;
    t = 1.0 / sr;  // p
    sr = t * rfn;
    cwrk(16) = std::sqrt(sr);
    if (ipmtr == 1) {
      phi = cwrk(16) * con(ikflg);
      return;
    }

    // Terms u_(k-1)(p)/fnu^(k-1), u_k(p) = p^k P_k(p^2), until they fall below tol.
    const cdouble t2 = 1.0 / s;
    cwrk(1) = 1.0;
    cdouble crfn = 1.0;
    double ac = 1.0;
    int l = 1;
    int k = 2;
    for (; k <= 15; ++k) {
      s = 0.0;
      for (int j = 1; j <= k; ++j) {
        ++l;
        s = s * t2 + c(l);
      }
      crfn = crfn * sr;
      cwrk(k) = crfn * s;
      ac = ac * rfn;
      if (ac < tol && abs_sum(cwrk(k)) < tol) break;
    }
    init = (k > 15) ? 15 : k;
  }

  // Sum with the sign pattern of I (all +) or K (alternating).
  total = 0.0;
  if (ikflg == 1) {
    for (int i = 1; i <= init; ++i) total = total + cwrk(i);
  } else {
    cdouble tr = 1.0;
    for (int i = 1; i <= init; ++i) {
      total = total + tr * cwrk(i);
      tr = -tr;
    }
  }
  phi = cwrk(16) * con(ikflg);
}

void cunhj(cdouble z, double fnu, int ipmtr, double tol, cdouble& phi, cdouble& arg, cdouble& zeta1,
           cdouble& zeta2, cdouble& asum, cdouble& bsum) {
  const OneBased<const double> ar(uniform_ar);
  const OneBased<const double> br(uniform_br);
  const OneBased<const double> c(debye_c);
  const OneBased<const double> alfa(uniform_alfa);
  const OneBased<const double> beta(uniform_beta);
  const OneBased<const double> gama(uniform_gama);

  const double rfnu = 1.0 / fnu;
  if (tiny_ratio(z, fnu, zeta1, zeta2, phi)) {
    arg = 1.0;
    return;
  }
  const cdouble zb = z * rfnu;
  const double rfnu2 = rfnu * rfnu;
  const double fn13 = std::pow(fnu, ex1);
  const double fn23 = fn13 * fn13;
  const double rfn13 = 1.0 / fn13;
  // Complex minus complex, so that a real zb gives w2 a +0 imaginary part and
  // sqrt(w2) = +i|w| for zb > 1 (a real minuend would make it -0 and flip the root).
  const cdouble w2 = cdouble(1.0, 0.0) - zb * zb;
  const double aw2 = std::abs(w2);

  if (aw2 <= 0.25) {
    // Near the turning point: power series in w2.
    cdouble p_values[30];
    double ap_values[30];
    const OneBased<cdouble> p(p_values);
    const OneBased<double> ap(ap_values);
    p(1) = 1.0;
    cdouble suma = gama(1);
    ap(1) = 1.0;
    int kmax = 1;
    if (aw2 >= tol) {
      int k = 2;
      for (; k <= 30; ++k) {
        p(k) = p(k - 1) * w2;
        suma = suma + p(k) * gama(k);
        ap(k) = ap(k - 1) * aw2;
        if (ap(k) < tol) break;
      }
      kmax = (k > 30) ? 30 : k;
    }
    const cdouble zeta = w2 * suma;
    arg = zeta * fn23;
    const cdouble za = std::sqrt(suma);
    zeta2 = std::sqrt(w2) * fnu;
    zeta1 = zeta2 * (1.0 + zeta * za * ex2);
    phi = std::sqrt(za + za) * rfn13;
    if (ipmtr == 1) return;

    bsum = 0.0;
    for (int k = 1; k <= kmax; ++k) bsum = bsum + p(k) * beta(k);
    asum = 0.0;
    const double btol = tol * abs_sum(bsum);
    double atol = tol;
    double pp = 1.0;
    int ias = 0;
    int ibs = 0;
    int l1 = 0;
    int l2 = 30;
    if (rfnu2 >= tol) {
      for (int is = 2; is <= 7; ++is) {
        atol = atol / rfnu2;
        pp = pp * rfnu2;
        if (ias == 0) {
          suma = 0.0;
          for (int k = 1; k <= kmax; ++k) {
            suma = suma + p(k) * alfa(l1 + k);
            if (ap(k) < atol) break;
          }
          asum = asum + suma * pp;
          if (pp < tol) ias = 1;
        }
        if (ibs == 0) {
          cdouble sumb = 0.0;
          for (int k = 1; k <= kmax; ++k) {
            sumb = sumb + p(k) * beta(l2 + k);
            if (ap(k) < atol) break;
          }
          bsum = bsum + sumb * pp;
          if (pp < btol) ibs = 1;
        }
        if (ias == 1 && ibs == 1) break;
        l1 = l1 + 30;
        l2 = l2 + 30;
      }
    }
    asum = asum + 1.0;
    bsum = bsum * rfnu * rfn13;
    return;
  }

  // Away from the turning point: zeta from its closed form, kept in the fourth quadrant.
  cdouble w = std::sqrt(w2);
  if (w.real() < 0.0) w.real(0.0);
  if (w.imag() < 0.0) w.imag(0.0);
  cdouble za = (1.0 + w) / zb;
  cdouble zc = std::log(za);
  if (zc.imag() < 0.0) zc.imag(0.0);
  if (zc.imag() > hpi) zc.imag(hpi);
  if (zc.real() < 0.0) zc.real(0.0);
  const cdouble zth = 1.5 * (zc - w);  // zeta^(3/2)
  zeta1 = zc * fnu;
  zeta2 = w * fnu;
  const double azth = std::abs(zth);
  double ang = thpi;
  if (zth.real() < 0.0 || zth.imag() >= 0.0) {
    ang = hpi;
    if (zth.real() != 0.0) {
      ang = std::atan(zth.imag() / zth.real());
      if (zth.real() < 0.0) ang = ang + pi;
    }
  }
  double pp = std::pow(azth, ex2);
  ang = ang * ex2;
  const cdouble zeta(pp * std::cos(ang), std::max(0.0, pp * std::sin(ang)));
  arg = zeta * fn23;
  const cdouble rtzta = zth / zeta;
  za = rtzta / w;
  phi = std::sqrt(za + za) * rfn13;
  if (ipmtr == 1) return;

  // Sums of A_s and B_s from the Debye polynomials u_k(p), p = 1/w, and lambda_s, mu_s.
  cdouble up_values[14];
  cdouble cr_values[14];
  cdouble dr_values[14];
  const OneBased<cdouble> up(up_values);
  const OneBased<cdouble> cr(cr_values);
  const OneBased<cdouble> dr(dr_values);
  const cdouble tfn = rfnu / w;
  const cdouble rzth = rfnu / zth;
  zc = rzth * ar(2);
  const cdouble t2 = 1.0 / w2;
  up(2) = (t2 * c(2) + c(3)) * tfn;
  bsum = up(2) + zc;
  asum = 0.0;
  if (rfnu >= tol) {
    cdouble przth = rzth;
    cdouble ptfn = tfn;
    up(1) = 1.0;
    pp = 1.0;
    const double btol = tol * abs_sum(bsum);
    int ks = 0;
    int kp1 = 2;
    int l = 3;
    int ias = 0;
    int ibs = 0;
    for (int lr = 2; lr <= 12; lr += 2) {
      const int lrp1 = lr + 1;
      // The two new orders lr and lr + 1.
      for (int k = lr; k <= lrp1; ++k) {
        ++ks;
        ++kp1;
        ++l;
        za = c(l);
        for (int j = 2; j <= kp1; ++j) {
          ++l;
          za = za * t2 + c(l);
        }
        ptfn = ptfn * tfn;
        up(kp1) = ptfn * za;
        cr(ks) = przth * br(ks + 1);
        przth = przth * rzth;
        dr(ks) = przth * ar(ks + 2);
      }
      pp = pp * rfnu2;
      if (ias == 0) {
        asum = asum + convolution_sum(up(lrp1), cr, up, lr);
        if (pp < tol && abs_sum(asum) < tol) ias = 1;
      }
      if (ibs == 0) {
        bsum = bsum + convolution_sum(up(lr + 2) + up(lrp1) * zc, dr, up, lr);
        if (pp < btol && abs_sum(bsum) < tol) ibs = 1;
      }
      if (ias == 1 && ibs == 1) break;
    }
  }
  asum = asum + 1.0;
  bsum = -bsum * rfn13 / rtzta;
}

namespace {

// Leading-term parameters at order gnu in the chosen form; cz = zeta2 - zeta1.
void leading_terms(int iform, cdouble zr, cdouble zn, double gnu, int ikflg, double tol,
                   cdouble& phi, cdouble& arg, cdouble& cz) {
  cdouble zeta1;
  cdouble zeta2;
  if (iform == 1) {
    cdouble cwrk[cunik_work_size];
    cdouble total;
    int init = 0;
    cunik(zr, gnu, ikflg, 1, tol, init, phi, zeta1, zeta2, total, cwrk);
  } else {
    cdouble asum;
    cdouble bsum;
    cunhj(zn, gnu, 1, tol, phi, arg, zeta1, zeta2, asum, bsum);
  }
  cz = -zeta1 + zeta2;
}

// The exponent rcz refined by the log of the leading factor's modulus: phi, and in the Airy
// form the prefactor |arg|^(-1/4) / (2 sqrt(pi)) of Ai.
double refined_exponent_in_form(int iform, double rcz, cdouble phi, cdouble arg) {
  rcz = refined_exponent(rcz, phi);
  if (iform == 2) rcz = rcz - 0.25 * std::log(std::abs(arg)) - aic;
  return rcz;
}

// Whether a member whose exponent rcz lies in (-elim, -alim] still underflows, once the
// modulus and phase of the leading factor are taken in. Returns true for an underflow.
bool underflows_after_refinement(int iform, double rcz, cdouble cz, cdouble phi, cdouble arg,
                                 double tol, double elim) {
  rcz = refined_exponent_in_form(iform, rcz, phi, arg);
  if (rcz <= -elim) return true;
  cz = cz + std::log(phi);
  if (iform == 2) cz = cz - 0.25 * std::log(arg) - aic;
  cz = scaled_exp(cdouble(rcz, cz.imag()), 1.0 / tol);
  int nw = 0;
  cuchk(cz, nw, machine_constants().ascle, tol);
  return nw == 1;
}

}  // namespace

void cuoik(cdouble z, double fnu, int kode, int ikflg, int n, cdouble* y_first, int& nuf,
           double tol, double elim, double alim) {
  const OneBased<cdouble> y(y_first);
  nuf = 0;
  int nn = n;
  const double x = z.real();
  const cdouble zr = (x < 0.0) ? -z : z;
  const double yy = zr.imag();
  const int iform = in_airy_sector(zr) ? 2 : 1;
  // The Airy form works with the argument rotated into the fourth quadrant.
  const cdouble zn = (yy <= 0.0) ? std::conj(cdouble(0.0, 1.0) * zr) : cdouble(0.0, -1.0) * zr;

  double gnu = std::max(fnu, 1.0);
  if (ikflg != 1) {
    const double fnn = nn;
    gnu = std::max(fnu + fnn - 1.0, fnn);
  }
  cdouble phi;
  cdouble arg;
  cdouble cz;
  leading_terms(iform, zr, zn, gnu, ikflg, tol, phi, arg, cz);
  if (kode == 2) cz = cz - zr;
  if (ikflg == 2) cz = -cz;
  double rcz = cz.real();

  // Overflow test.
  if (rcz > elim) {
    nuf = -1;
    return;
  }
  if (rcz >= alim) {
    rcz = refined_exponent_in_form(iform, rcz, phi, arg);
    if (rcz > elim) {
      nuf = -1;
      return;
    }
  } else if (rcz <= -alim &&
             (rcz < -elim || underflows_after_refinement(iform, rcz, cz, phi, arg, tol, elim))) {
    // Underflow test: the whole sequence is set to zero.
    for (int i = 1; i <= nn; ++i) y(i) = 0.0;
    nuf = nn;
    return;
  }

  if (ikflg == 2 || n == 1) return;
  // I sequence: zero the top members as long as they underflow.
  while (true) {
    gnu = fnu + (nn - 1);
    leading_terms(iform, zr, zn, gnu, 1, tol, phi, arg, cz);
    if (kode == 2) cz = cz - zr;
    rcz = cz.real();
    if (rcz >= -elim) {
      if (rcz > -alim) return;
      if (!underflows_after_refinement(iform, rcz, cz, phi, arg, tol, elim)) return;
    }
    y(nn) = 0.0;
    nn = nn - 1;
    nuf = nuf + 1;
    if (nn == 0) return;
  }
}

}  // namespace complexbessel::detail
