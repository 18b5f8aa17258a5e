// The methods behind the entry points, shared among the library's source files; private
// to the library (its public header is include/complexbessel.hpp).
// Arrays are written 1-based in the algorithms; OneBased gives that view of a pointer,
// so the index translation stands here and nowhere else.
//
// Routine -> method -> region of use -> reference. Each routine with numbered steps has
// its outline in a comment at its definition; its "Step N" comments refer to it.
// Reference: DLMF = NIST Digital Library of Mathematical Functions, https://dlmf.nist.gov.
//
//   routine  method                                     region of use            reference
//   -------  -----------------------------------------  -----------------------  --------------------
//   cbesj    J from I of -i z (i z when Im z < 0);      all z, fnu >= 0          DLMF 10.27.6,
//            real on the positive real axis                                      10.2(ii)
//   cbesy    Y from I and K of -i z in the right half   z != 0                   DLMF 10.27.11,
//            plane, conjugated back when Im z < 0;                               10.2(ii)
//            real on the positive real axis
//   cbesjy   cbesj and cbesy from one I sequence        as cbesj and cbesy       DLMF 10.27.6, 10.27.11
//   cbesi    I; left half plane by rotation             all z                    DLMF 10.34.1
//   cbesk    K; left half plane by continuation         z != 0                   DLMF 10.34.2
//   cbesh    H(1), H(2) from K of -i z, i z             z != 0                   DLMF 10.27.8
//   cairy    Maclaurin series; K of order 1/3, 2/3      |z| <= 1; |z| > 1        DLMF 9.4.1-2; 9.6.1-2
//   gamln    table; Stirling series after a shift       z > 0                    DLMF 5.5.1, 5.11.1
//   cbinu    chooses the I method below                 Re z >= 0                -
//   cseri    power series                               |z| <= 2 or |z|^2/4      DLMF 10.25.2
//                                                       <= fnu + 1
//   cmlri    Miller's backward recurrence, normalised   |z| < rl                 DLMF 3.6(iii), 10.29.1,
//            by the Neumann series of exp(z)                                     10.35.1; Gautschi,
//                                                                                SIAM Rev. 9 (1967) 24
//   casyi    large-|z| expansion of I                   |z| >= rl, 2|z| >= fnu^2 DLMF 10.40.5
//   cwrsk    ratios (crati) and the Wronskian with K    |z| > rl, below fnul     DLMF 10.28.2
//   crati    ratios I(nu+1)/I(nu) by backward           with cwrsk               DLMF 10.29.1; Olver &
//            recurrence from an Olver-Sookne index                               Sookne, Math. Comp. 26
//                                                                                (1972) 941
//   cuchk    underflow test of a scaled value           methods near underflow   -
//   cbknu    K: Temme's series; Temme's recurrence;     Re z >= 0                Temme, J. Comput. Phys.
//            closed form at orders +-1/2; forward                                19 (1975) 324; DLMF
//            recurrence in the order                                             10.39.2, 10.29.1
//   ckscl    K members carrying exp(z): keep those on   cbknu, cbesk near        DLMF 10.29.1
//            scale, recur on                            underflow
//   cacon    K continued to the left half plane         Re z < 0, fnu <= fnul    DLMF 10.34.2
//   cacai    the same for the Airy orders 1/3, 2/3      cairy, Re zeta < 0       DLMF 10.34.2
//   cs1s2    sum of the two continuation terms with     cacon, cacai, cunk1/2    -
//            an underflow test
//   cshch    sinh and cosh of complex z                 cacon, cacai             DLMF 4.35
//   cunik    Debye-form uniform expansion of I, K       large order, away from   DLMF 10.41.3-4,
//                                                       the Airy sector          10.41.10; Olver, Phil.
//                                                                                Trans. R. Soc. A 247
//                                                                                (1954) 328
//   cunhj    Airy-form uniform expansion of J, H        large order, near the    DLMF 10.20.2-6,
//                                                       turning point            10.20.10-11; Olver
//                                                                                (1954)
//   cuoik    over/underflow pre-test on the leading     before the I, K methods  DLMF 10.41.3-4,
//            factor of the uniform expansions                                    10.20.4
//   cbuni    I at order raised to fnul by the uniform   |z| > fnul, fnu < fnul   DLMF 10.29.1
//            expansions, then backward recurrence
//   cuni1    I by the Debye form                        large order, outside     DLMF 10.41.3
//                                                       the Airy sector
//   cuni2    I from J(nu, -+i z) by the Airy form;      large order, in the      DLMF 10.27.6, 10.20.4;
//            Ai unscaled where both its exponentials    Airy sector              9.7.9
//            count (airy_for_member)
//   cbunk    chooses cunk1 or cunk2                     fnu > fnul               -
//   cunk1    K by the Debye form, continued by I        large order, outside     DLMF 10.41.4, 10.34.2
//                                                       the Airy sector
//   cunk2    K from H(2)(nu, -i z) by the Airy form,    large order, in the      DLMF 10.27.8, 10.20.6,
//            continued by I                             Airy sector              10.34.2
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>

#include "complexbessel.hpp"

namespace complexbessel::detail {

template <class T>
class OneBased {
 public:
  explicit OneBased(T* first) : first_(first) {}
  T& operator()(int i) const { return first_[i - 1]; }
  T* at(int i) const { return first_ + (i - 1); }  // pointer to member i, for sub-sequences

 private:
  T* first_;
};

// Machine constants, each computed by its formula from the parameters of IEEE double.
struct MachineConstants {
  double tol;               // relative spacing of doubles, 2^-52
  double r1m5;              // log10(2)
  double elim;              // largest exponent x with e^x and e^-x on scale (with margin)
  double alim;              // elim less about one precision
  double dig;               // decimal digits of precision, at most 18
  double rl;                // lower bound of |z| for the large-|z| expansion of I
  double fnul;              // lower bound of the order for the uniform expansions
  double range_limit;       // beyond it nothing is computed (ierr 4)
  double range_sqrt;        // beyond it results have reduced precision (ierr 3)
  double airy_range_limit;  // range_limit^(2/3), the same limits for the argument of cairy
  double airy_range_sqrt;   // its square root
  double ufl;               // 1000 * smallest normal double
  double sqrt_ufl;          // its square root, below which the series of I and Ai drop z^2 terms
  double ascle;             // ufl / tol, the guard of the rotation and of scaled values
  double huge;              // largest finite double
  double miller_r2;         // cbknu: from this |z| on, the backward index of the Miller algorithm
                            // comes from the forward recurrence of the truncation error
  double gamln_wdtol;       // relative tolerance of the Stirling series of ln Gamma
  double gamln_zmin;        // ln Gamma shifts smaller arguments up to it first
};
const MachineConstants& machine_constants();

inline constexpr double pi = 3.14159265358979324;
inline constexpr double hpi = 1.57079632679489662;  // pi/2
inline constexpr double aic = 1.2655121234846454;   // ln(2 sqrt(pi))

// i^k and (-i)^k for k >= 0, from tables, so that their parts are exact.
inline constexpr cdouble i_powers[4] = {{1.0, 0.0}, {0.0, 1.0}, {-1.0, 0.0}, {0.0, -1.0}};
inline constexpr cdouble minus_i_powers[4] = {{1.0, 0.0}, {0.0, -1.0}, {-1.0, 0.0}, {0.0, 1.0}};
inline cdouble i_power(int k) { return i_powers[k % 4]; }
inline cdouble minus_i_power(int k) { return minus_i_powers[k % 4]; }

// The size that scale tests look at: max(|Re v|, |Im v|).
inline double max_part(cdouble v) { return std::max(std::abs(v.real()), std::abs(v.imag())); }

// Whether the large-order I methods and the overflow pre-test take the Airy form at z
// rather than the Debye form: |Im z| > sqrt(3) |Re z|.
inline bool in_airy_sector(cdouble z) {
  return std::abs(z.imag()) > 1.73205080756887 * std::abs(z.real());
}

// exp(Re s) * scale * (cos Im s + i sin Im s)
inline cdouble scaled_exp(cdouble s, double scale) {
  return std::exp(s.real()) * scale * cdouble(std::cos(s.imag()), std::sin(s.imag()));
}

// v * c, with v brought up by 1/tol first when both its parts are below ascle.
inline cdouble guarded_product(cdouble v, cdouble c, double ascle, double tol) {
  if (max_part(v) <= ascle) return ((v * (1.0 / tol)) * c) * tol;
  return v * c;
}

// The exponent xi = (2/3) w^(3/2) by which cairy scales Ai(w) and Ai'(w) for kode = 2,
// formed as cairy forms it: beyond |w| = 1 with Re xi <= 0 left of the imaginary axis and
// Re xi = 0 on the negative real axis (DLMF 9.6.1: Ai(w) from K(xi)).
inline cdouble airy_scale_exponent(cdouble w) {
  constexpr double tth = 0.6666666666666666;  // 2/3
  cdouble xi = w * std::sqrt(w) * tth;
  if (std::abs(w) <= 1.0) return xi;
  if (w.real() < 0.0) xi = cdouble(-std::abs(xi.real()), xi.imag());
  if (w.imag() == 0.0 && w.real() <= 0.0) xi = cdouble(0.0, xi.imag());
  return xi;
}

// Ai(arg) and Ai'(arg), both scaled (kode = 2), for the Airy form of the uniform expansions.
inline void scaled_airy(cdouble arg, cdouble& ai, cdouble& dai) {
  int nai = 0, ierr_ai = 0;
  cairy(arg, 0, 2, ai, nai, ierr_ai);
  cairy(arg, 1, 2, dai, nai, ierr_ai);
}

// Ai(arg) and Ai'(arg) for a member of the Airy form of I, and the exponent the member
// takes with them. s1 is the expansion's exponent (zeta2 - zeta1 + e, DLMF 10.20.3), e the
// part of it that the entry's scaling option contributes (0 for kode = 1).
// Where one exponential of Ai dominates (|Re xi| >= 1, xi = (2/3) arg^(3/2)) the Airy
// functions come scaled by exp(xi) and the member takes exp(s1): the rounding of zeta
// moves xi and Ai(arg) alike, and the two cancel. Near the negative real axis both
// exponentials of Ai count (DLMF 9.7.9) and that cancellation fails: zeta1 - zeta2 and
// xi, each of the size of |z|, differ by some |z| ulps, which would turn the whole
// member by exp(i delta) (an imaginary part where the function is real, a loss of |z|
// ulps at its extrema). There Ai and Ai' are of moderate size (|exp(xi)| < e), so they
// are taken unscaled and the member takes exp(e) alone; the rounding of arg is left as a
// shift of the oscillation, within the conditioning of the function.
inline cdouble airy_for_member(cdouble arg, cdouble s1, cdouble e, cdouble& ai, cdouble& dai) {
  if (std::abs(airy_scale_exponent(arg).real()) >= 1.0) {
    scaled_airy(arg, ai, dai);
    return s1;
  }
  int nai = 0, ierr_ai = 0;
  cairy(arg, 0, 1, ai, nai, ierr_ai);
  cairy(arg, 1, 1, dai, nai, ierr_ai);
  return e;
}

// A method's negative report as its caller passes it on: -2 (no convergence) stays -2,
// every other one is overflow, -1.
inline int negative_report(int nw) { return nw == -2 ? -2 : -1; }

// ---- I methods -------------------------------------------------------------------
void cbinu(cdouble z, double fnu, int kode, int n, cdouble* cy, int& nz, double rl, double fnul,
           double tol, double elim, double alim);
void cseri(cdouble z, double fnu, int kode, int n, cdouble* y, int& nz, double tol, double elim,
           double alim);
void cmlri(cdouble z, double fnu, int kode, int n, cdouble* y, int& nz, double tol);
void casyi(cdouble z, double fnu, int kode, int n, cdouble* y, int& nz, double rl, double tol,
           double elim, double alim);
void cwrsk(cdouble zr, double fnu, int kode, int n, cdouble* y, int& nz, cdouble* cw, double tol,
           double elim, double alim);
void crati(cdouble z, double fnu, int n, cdouble* cy, double tol);
void cuchk(cdouble y, int& nz, double ascle, double tol);

// ---- K methods -------------------------------------------------------------------
void cbknu(cdouble z, double fnu, int kode, int n, cdouble* y, int& nz, double tol, double elim,
           double alim);
void ckscl(cdouble zr, double fnu, int n, cdouble* y, int& nz, cdouble rz, double ascle, double tol,
           double elim);
void cacon(cdouble z, double fnu, int kode, int mr, int n, cdouble* y, int& nz, double rl,
           double fnul, double tol, double elim, double alim);
void cacai(cdouble z, double fnu, int kode, int mr, int n, cdouble* y, int& nz, double rl,
           double tol, double elim, double alim);
void cs1s2(cdouble zr, cdouble& s1, cdouble& s2, int& nz, double ascle, double alim, int& iuf);
void cshch(cdouble z, cdouble& csh, cdouble& cch);

// ---- Uniform asymptotic expansions for large order ---------------------------------
inline constexpr int cunik_work_size = 16;

// Exponent of the I member of order fn from the expansion parameters zeta1, zeta2 at zb,
// with exp(-zb) folded in for kode = 2.
inline cdouble i_exponent(int kode, double fn, cdouble zb, cdouble zeta1, cdouble zeta2) {
  return kode == 1 ? -zeta1 + zeta2 : -zeta1 + fn * (fn / (zb + zeta2));
}

// Exponent of the K member of order fn, with exp(zb) folded in for kode = 2.
inline cdouble k_exponent(int kode, double fn, cdouble zb, cdouble zeta1, cdouble zeta2) {
  return kode == 1 ? zeta1 - zeta2 : zeta1 - fn * (fn / (zb + zeta2));
}

// The real part rs1 of a member's exponent refined by the log of the modulus of its
// leading factor phi, as in the Debye form.
inline double refined_exponent(double rs1, cdouble phi) { return rs1 + std::log(std::abs(phi)); }
void cunik(cdouble zr, double fnu, int ikflg, int ipmtr, double tol, int& init, cdouble& phi,
           cdouble& zeta1, cdouble& zeta2, cdouble& total, cdouble* cwrk);
void cunhj(cdouble z, double fnu, int ipmtr, double tol, cdouble& phi, cdouble& arg, cdouble& zeta1,
           cdouble& zeta2, cdouble& asum, cdouble& bsum);
void cuoik(cdouble z, double fnu, int kode, int ikflg, int n, cdouble* y, int& nuf, double tol,
           double elim, double alim);

// ---- Large-order I sequences --------------------------------------------------------
void cbuni(cdouble z, double fnu, int kode, int n, cdouble* y, int& nz, int nui, int& nlast,
           double fnul, double tol, double elim, double alim);
void cuni1(cdouble z, double fnu, int kode, int n, cdouble* y, int& nz, int& nlast, double fnul,
           double tol, double elim, double alim);
void cuni2(cdouble z, double fnu, int kode, int n, cdouble* y, int& nz, int& nlast, double fnul,
           double tol, double elim, double alim);

// ---- Large-order K sequences ------------------------------------------------------
void cbunk(cdouble z, double fnu, int kode, int mr, int n, cdouble* y, int& nz, double tol,
           double elim, double alim);
void cunk1(cdouble z, double fnu, int kode, int mr, int n, cdouble* y, int& nz, double tol,
           double elim, double alim);
void cunk2(cdouble z, double fnu, int kode, int mr, int n, cdouble* y, int& nz, double tol,
           double elim, double alim);

}  // namespace complexbessel::detail
