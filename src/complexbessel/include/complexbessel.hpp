// Bessel, Hankel and Airy functions of complex argument and real order >= 0.
//
// Each Bessel entry returns the n members of orders fnu, fnu+1, ..., fnu+n-1 in
// cy[0] .. cy[n-1], with nz the number of members set to zero by underflow and ierr:
//   0 normal; 1 input error (nothing computed); 2 overflow (cy not valid);
//   3 |z| or the top order beyond the square root of the range limit (computed, reduced
//   precision); 4 |z| or the top order beyond the range limit (nothing computed);
//   5 a method did not converge (cy not valid).
// kode = 1 returns the functions, kode = 2 the functions times the scaling factor:
//   J, Y: exp(-|Im z|); I: exp(-|Re z|); K: exp(z); H(1): exp(-iz); H(2): exp(iz);
//   Ai, Ai': exp(2/3 z^(3/2)).
// The functions keep no state between calls and may be called from any thread.
#pragma once

#include <complex>

namespace complexbessel {

using cdouble = std::complex<double>;

void cbesj(cdouble z, double fnu, int kode, int n, cdouble* cy, int& nz, int& ierr);
void cbesy(cdouble z, double fnu, int kode, int n, cdouble* cy, int& nz, int& ierr);
// J in cyj (with nzj, ierrj) and Y in cyy (with nzy, ierry) of the same z, orders and kode,
// as cbesj and cbesy give them, for the cost of one I sequence fewer: both are formed from
// it. (cbesy too forms Y from J's I sequence, conjugated when Im z < 0, so the results are
// the same to the bit.)
void cbesjy(cdouble z, double fnu, int kode, int n, cdouble* cyj, cdouble* cyy, int& nzj,
            int& ierrj, int& nzy, int& ierry);
void cbesi(cdouble z, double fnu, int kode, int n, cdouble* cy, int& nz, int& ierr);
void cbesk(cdouble z, double fnu, int kode, int n, cdouble* cy, int& nz, int& ierr);
// Hankel function of kind m (1 or 2).
void cbesh(cdouble z, double fnu, int kode, int m, int n, cdouble* cy, int& nz, int& ierr);
// Ai(z) for id = 0, Ai'(z) for id = 1.
void cairy(cdouble z, int id, int kode, cdouble& ai, int& nz, int& ierr);
// ln Gamma(z) for real z > 0.
double gamln(double z);

}  // namespace complexbessel
