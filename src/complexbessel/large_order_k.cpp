// K sequences of large order from the uniform asymptotic expansions, for zr = z or -z in
// the right half plane: the Debye form (cunk1) away from the imaginary axis, the Airy
// form through H(2)(nu, -i zr) (cunk2) near it. With mr != 0 the sequence is continued
// to the left half plane by adding the I function of the same orders, formed from the
// same expansion parameters. Two members of each function come from the expansion, the
// rest from scaled recurrences.
#include <cmath>

#include "internal.hpp"
#include "scale_levels.hpp"

namespace complexbessel::detail {
namespace {

constexpr double airy_slope = 1.7321;  // |Im z| / |Re z| beyond which the Airy form is used
constexpr cdouble minus_i(0.0, -1.0);

// Parameters of the Airy form at one order.
struct AiryParameters {
  cdouble phi, arg, zeta1, zeta2, asum, bsum;
};

void airy_parameters(cdouble zn, double fn, int ipmtr, double tol, AiryParameters& p) {
  cunhj(zn, fn, ipmtr, tol, p.phi, p.arg, p.zeta1, p.zeta2, p.asum, p.bsum);
}

// The refinement of a member's exponent in the Airy form: rs1 + ln|phi| - ln|arg|/4 -
// ln(2 sqrt(pi)), phi times the prefactor of the Airy function's large-argument form.
auto airy_refined(const AiryParameters& p) {
  return [&p](double rs1) {
    return rs1 + (std::log(std::abs(p.phi)) - 0.25 * std::log(std::abs(p.arg)) - aic);
  };
}

// Parameters of the Debye form at one order, with the series terms in cwrk (init of them)
// from which the sum of the other function at the same order is re-formed.
struct DebyeParameters {
  cdouble phi, zeta1, zeta2, sum;
  int init = 0;
  cdouble cwrk[cunik_work_size];
};

void debye_parameters(cdouble zr, double fn, int ikflg, int ipmtr, double tol, DebyeParameters& p) {
  cunik(zr, fn, ikflg, ipmtr, tol, p.init, p.phi, p.zeta1, p.zeta2, p.sum, p.cwrk);
}

// The refinement of a member's exponent in the Debye form: rs1 + ln|phi|.
auto debye_refined(const DebyeParameters& p) {
  return [&p](double rs1) { return refined_exponent(rs1, p.phi); };
}

// The last member's exponent test before the forward recurrence: true when it is on scale.
// refine as for exponent_on_scale.
template <class Refine>
bool last_member_on_scale(double& rs1, Refine refine, double elim, double alim) {
  if (std::abs(rs1) > elim) return false;
  if (std::abs(rs1) < alim) return true;
  rs1 = refine(rs1);
  return std::abs(rs1) < elim;
}

// Members ib..n of K by forward recurrence from the scaled cy(1), cy(2); ck = fn*rz at the
// order fn of cy(2).
void recur_up(int ib, int n, OneBased<cdouble> y, OneBased<const cdouble> cy, cdouble ck,
              cdouble rz, int kflag, const ScaleLevels& levels) {
  cdouble s1 = cy(1);
  cdouble s2 = cy(2);
  for (int i = ib; i <= n; ++i) {
    const cdouble c2 = s2;
    s2 = ck * s2 + s1;
    s1 = c2;
    ck = ck + rz;
    y(i) = bring_back(s1, s2, kflag, levels);
  }
}

// The continuation K(z) = cspn K(zr) + csgn I(zr), formed member by member from the top
// order down: add(c2) adds the I term c2 to the K member y(kk) times cspn (for kode = 2
// through cs1s2, whose zeros count in nz), then moves to the member below, where cspn has
// the opposite sign.
struct Continuation {
  OneBased<cdouble> y;
  int kk;
  cdouble cspn;
  int kode;
  cdouble zr;
  double ascle;  // bry(1)
  double alim;
  int& nz;
  int iuf = 0;  // cs1s2's count of K terms brought back

  void add(cdouble c2) {
    cdouble c1 = y(kk);
    if (kode == 2) {
      int nw = 0;
      cs1s2(zr, c1, c2, nw, ascle, alim, iuf);
      nz = nz + nw;
    }
    y(kk) = c1 * cspn + c2;
    kk = kk - 1;
    cspn = -cspn;
  }
};

// The I members at kk, kk-1, ... (il of them) by backward recurrence from the scaled
// cy(1), cy(2), each added to the K member there.
void recur_down_and_add(int il, Continuation& cont, OneBased<const cdouble> cy, int inu, double fnf,
                        cdouble rz, int iflag, const ScaleLevels& levels) {
  cdouble s1 = cy(1);
  cdouble s2 = cy(2);
  double fn = inu + il;
  for (int i = 1; i <= il; ++i) {
    const cdouble c2 = s2;
    s2 = s1 + (fn + fnf) * rz * s2;
    s1 = c2;
    fn = fn - 1.0;
    cont.add(bring_back(s1, s2, iflag, levels));
  }
}

// Member i of K is off scale: with rs1 > 0 (overflow) or x < 0 (the I function to be added
// would overflow) the sequence fails; otherwise it is zeroed and counted, and so is a lone
// member just below it. Returns false on failure (nz = -1).
bool drop_k_member(int i, double rs1, double x, OneBased<cdouble> y, int& nz) {
  if (rs1 > 0.0 || x < 0.0) {
    nz = -1;
    return false;
  }
  y(i) = 0.0;
  nz = nz + 1;
  if (i > 1 && y(i - 1) != 0.0) {
    y(i - 1) = 0.0;
    nz = nz + 1;
  }
  return true;
}

// The last member is off scale with exponent rs1: overflow (nz = -1), or, without a
// continuation, every member underflows.
void last_member_off_scale(int n, double rs1, double x, OneBased<cdouble> y, int& nz) {
  if (rs1 > 0.0 || x < 0.0) {
    nz = -1;
    return;
  }
  nz = n;
  for (int i = 1; i <= n; ++i) y(i) = 0.0;
}

// The parameter set the I pass uses for member kk (order fnu + kk - 1): one the K pass
// left for that order (the two sets used alternately, switching j, or the third set of the
// last member), otherwise the third set, which the caller fills anew (fresh).
template <class Parameters>
Parameters& i_pass_set(int n, int kk, int ib, int ic, int& j, OneBased<Parameters> set,
                       bool& fresh) {
  const auto alternate = [&]() -> Parameters& {
    Parameters& saved = set(j);
    j = 3 - j;
    return saved;
  };
  fresh = false;
  if (n <= 2) return alternate();
  if (kk == n && ib < n) return set(3);
  if (kk == ib || kk == ic) return alternate();
  fresh = true;
  return set(3);
}

// cspn, the factor of the K terms in the continuation, for the top order ifn.
cdouble k_factor(double fnf, double sgn, int ifn) {
  const cdouble cspn(std::cos(fnf * sgn), std::sin(fnf * sgn));
  return ifn % 2 != 0 ? -cspn : cspn;
}

}  // namespace

void cbunk(cdouble z, double fnu, int kode, int mr, int n, cdouble* y, int& nz, double tol,
           double elim, double alim) {
  const double ax = std::abs(z.real()) * airy_slope;
  const double ay = std::abs(z.imag());
  if (ay > ax) {
    cunk2(z, fnu, kode, mr, n, y, nz, tol, elim, alim);
  } else {
    cunk1(z, fnu, kode, mr, n, y, nz, tol, elim, alim);
  }
}

void cunk1(cdouble z, double fnu, int kode, int mr, int n, cdouble* y_values, int& nz, double tol,
           double elim, double alim) {
  const OneBased<cdouble> y(y_values);
  const ScaleLevels& levels = scale_levels();
  cdouble cy_values[2];
  const OneBased<cdouble> cy(cy_values);
  // Two parameter sets used alternately for the K members, a third for the last member.
  DebyeParameters set_values[3];
  const OneBased<DebyeParameters> set(set_values);

  int kdflg = 1;
  nz = 0;
  const double x = z.real();
  const cdouble zr = x < 0.0 ? -z : z;

  // K members from the lowest order up, until two consecutive ones are on scale.
  int j = 2;
  int kflag = 2;
  double fn = fnu;
  int i = 1;
  for (; i <= n; ++i) {
    j = 3 - j;
    fn = fnu + (i - 1);
    DebyeParameters& p = set(j);
    p.init = 0;
    debye_parameters(zr, fn, 2, 0, tol, p);
    cdouble s1 = k_exponent(kode, fn, zr, p.zeta1, p.zeta2);
    double rs1 = s1.real();
    bool on_scale = exponent_on_scale(rs1, debye_refined(p), kdflg == 1, kflag, elim, alim);
    cdouble s2;
    if (on_scale) {
      s2 = p.phi * p.sum;
      on_scale = scaled_member(s1, s2, kflag, levels, tol);
    }
    if (!on_scale) {
      if (!drop_k_member(i, rs1, x, y, nz)) return;
      kdflg = 1;
      continue;
    }
    cy(kdflg) = s2;
    y(i) = s2 * levels.csr(kflag);
    if (kdflg == 2) break;
    kdflg = 2;
  }
  if (i > n) i = n;

  const cdouble rz = 2.0 / zr;
  const cdouble ck = fn * rz;
  int ib = i + 1;
  if (ib <= n) {
    // Test the last member before recurring up to it.
    fn = fnu + (n - 1);
    DebyeParameters& p = set(3);
    p.init = 0;
    debye_parameters(zr, fn, 2, mr == 0 ? 1 : 0, tol, p);
    double rs1 = k_exponent(kode, fn, zr, p.zeta1, p.zeta2).real();
    if (!last_member_on_scale(rs1, debye_refined(p), elim, alim)) {
      last_member_off_scale(n, rs1, x, y, nz);
      return;
    }
    recur_up(ib, n, y, OneBased<const cdouble>(cy_values), ck, rz, kflag, levels);
  }
  if (mr == 0) return;

  // Continuation: K(z) = cspn K(zr) + csgn I(zr), the I members from the top order down
  // until two consecutive ones are on scale.
  nz = 0;
  const double sgn = mr > 0 ? -pi : pi;
  const cdouble csgn(0.0, sgn);
  const int inu = static_cast<int>(fnu);
  const double fnf = fnu - inu;
  const int ifn = inu + n - 1;
  Continuation cont{y, n, k_factor(fnf, sgn, ifn), kode, zr, levels.bry(1), alim, nz};
  kdflg = 1;
  ib = ib - 1;
  const int ic = ib - 1;
  int iflag = 2;
  int k = 1;
  for (; k <= n; ++k) {
    fn = fnu + (cont.kk - 1);
    // Orders whose parameters the K pass left in a set re-form the I sum from its terms.
    bool fresh = false;
    DebyeParameters* p = &i_pass_set(n, cont.kk, ib, ic, j, set, fresh);
    if (fresh) p->init = 0;
    debye_parameters(zr, fn, 1, 0, tol, *p);
    cdouble s1 = i_exponent(kode, fn, zr, p->zeta1, p->zeta2);
    double rs1 = s1.real();
    cdouble s2 = 0.0;
    const bool on_scale = exponent_on_scale(rs1, debye_refined(*p), kdflg == 1, iflag, elim, alim);
    if (!on_scale && rs1 > 0.0) {
      nz = -1;
      return;
    }
    if (on_scale) {
      s2 = csgn * p->phi * p->sum;
      if (!scaled_member(s1, s2, iflag, levels, tol)) s2 = 0.0;
    }
    cy(kdflg) = s2;
    cont.add(s2 * levels.csr(iflag));
    if (s2 == 0.0) {
      kdflg = 1;
      continue;
    }
    if (kdflg == 2) break;
    kdflg = 2;
  }
  if (k > n) k = n;
  const int il = n - k;
  if (il == 0) return;
  recur_down_and_add(il, cont, OneBased<const cdouble>(cy_values), inu, fnf, rz, iflag, levels);
}

void cunk2(cdouble z, double fnu, int kode, int mr, int n, cdouble* y_values, int& nz, double tol,
           double elim, double alim) {
  const OneBased<cdouble> y(y_values);
  const ScaleLevels& levels = scale_levels();
  const cdouble cr1(1.0, 1.7320508075688772);
  const cdouble cr2(-0.5, -0.8660254037844386);
  cdouble cy_values[2];
  const OneBased<cdouble> cy(cy_values);
  // Two parameter sets used alternately for the K members, a third for the last member.
  AiryParameters set_values[3];
  const OneBased<AiryParameters> set(set_values);

  // K(nu, zr) from H(2)(nu, zn), zn = -i zr, for zr in the first quadrant; in the fourth
  // by conjugation. cs is the phase of the lowest member.
  int kdflg = 1;
  nz = 0;
  const double x = z.real();
  const cdouble zr = x < 0.0 ? -z : z;
  const double yy = zr.imag();
  cdouble zn(zr.imag(), -zr.real());
  cdouble zb = zr;
  const int inu = static_cast<int>(fnu);
  const double fnf = fnu - inu;
  const double ang = -hpi * fnf;
  const double car = std::cos(ang);
  const double sar = std::sin(ang);
  const double cpn = -hpi * car;
  const double spn = -hpi * sar;
  const cdouble c2(-spn, cpn);
  cdouble cs = cr1 * c2 * minus_i_power(inu);
  if (yy <= 0.0) {
    zn = std::conj(-zn);
    zb = std::conj(zb);
  }

  // K members from the lowest order up, until two consecutive ones are on scale.
  int j = 2;
  int kflag = 2;
  double fn = fnu;
  int i = 1;
  for (; i <= n; ++i) {
    j = 3 - j;
    fn = fnu + (i - 1);
    AiryParameters& p = set(j);
    airy_parameters(zn, fn, 0, tol, p);
    cdouble s1 = k_exponent(kode, fn, zb, p.zeta1, p.zeta2);
    double rs1 = s1.real();
    bool on_scale = exponent_on_scale(rs1, airy_refined(p), kdflg == 1, kflag, elim, alim);
    cdouble s2;
    if (on_scale) {
      cdouble ai, dai;
      scaled_airy(p.arg * cr2, ai, dai);
      s2 = cs * p.phi * (ai * p.asum + cr2 * dai * p.bsum);
      on_scale = scaled_member(s1, s2, kflag, levels, tol);
    }
    if (!on_scale) {
      if (!drop_k_member(i, rs1, x, y, nz)) return;
      kdflg = 1;
      cs = minus_i * cs;
      continue;
    }
    if (yy <= 0.0) s2 = std::conj(s2);
    cy(kdflg) = s2;
    y(i) = s2 * levels.csr(kflag);
    cs = minus_i * cs;
    if (kdflg == 2) break;
    kdflg = 2;
  }
  if (i > n) i = n;

  const cdouble rz = 2.0 / zr;
  const cdouble ck = fn * rz;
  int ib = i + 1;
  if (ib <= n) {
    // Test the last member before recurring up to it.
    fn = fnu + (n - 1);
    AiryParameters& p = set(3);
    airy_parameters(zn, fn, mr == 0 ? 1 : 0, tol, p);
    double rs1 = k_exponent(kode, fn, zb, p.zeta1, p.zeta2).real();
    if (!last_member_on_scale(rs1, airy_refined(p), elim, alim)) {
      last_member_off_scale(n, rs1, x, y, nz);
      return;
    }
    recur_up(ib, n, y, OneBased<const cdouble>(cy_values), ck, rz, kflag, levels);
  }
  if (mr == 0) return;

  // Continuation: K(z) = cspn K(zr) + csgn I(zr), the I members from the top order down
  // until two consecutive ones are on scale; cs turns the J expansion into csgn I.
  nz = 0;
  const double sgn = mr > 0 ? -pi : pi;
  cdouble csgn(0.0, sgn);
  if (yy <= 0.0) csgn = std::conj(csgn);
  const int ifn = inu + n - 1;
  Continuation cont{y, n, k_factor(fnf, sgn, ifn), kode, zr, levels.bry(1), alim, nz};
  cs = cdouble(car, -sar) * csgn * std::conj(minus_i_power(ifn));
  kdflg = 1;
  ib = ib - 1;
  const int ic = ib - 1;
  int iflag = 2;
  int k = 1;
  for (; k <= n; ++k) {
    fn = fnu + (cont.kk - 1);
    // Orders whose parameters the K pass left in a set reuse them.
    bool fresh = false;
    AiryParameters* p = &i_pass_set(n, cont.kk, ib, ic, j, set, fresh);
    if (fresh) airy_parameters(zn, fn, 0, tol, *p);
    cdouble s1 = i_exponent(kode, fn, zb, p->zeta1, p->zeta2);
    double rs1 = s1.real();
    cdouble s2 = 0.0;
    const bool on_scale = exponent_on_scale(rs1, airy_refined(*p), kdflg == 1, iflag, elim, alim);
    if (!on_scale && rs1 > 0.0) {
      nz = -1;
      return;
    }
    if (on_scale) {
      cdouble ai, dai;
      scaled_airy(p->arg, ai, dai);
      s2 = cs * p->phi * (ai * p->asum + dai * p->bsum);
      if (!scaled_member(s1, s2, iflag, levels, tol)) s2 = 0.0;
    }
    if (yy <= 0.0) s2 = std::conj(s2);
    cy(kdflg) = s2;
    cont.add(s2 * levels.csr(iflag));
    cs = minus_i * cs;
    if (s2 == 0.0) {
      kdflg = 1;
      continue;
    }
    if (kdflg == 2) break;
    kdflg = 2;
  }
  if (k > n) k = n;
  const int il = n - k;
  if (il == 0) return;
  recur_down_and_add(il, cont, OneBased<const cdouble>(cy_values), inu, fnf, rz, iflag, levels);
}

}  // namespace complexbessel::detail
