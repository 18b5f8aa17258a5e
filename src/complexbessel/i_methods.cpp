// STUB: replaced by the I methods.
#include "internal.hpp"
namespace complexbessel::detail {
void cbinu(cdouble, double, int, int, cdouble*, int& nz, double, double, double, double, double) { nz = -2; }
void cseri(cdouble, double, int, int, cdouble*, int& nz, double, double, double) { nz = -2; }
void cmlri(cdouble, double, int, int, cdouble*, int& nz, double) { nz = -2; }
void casyi(cdouble, double, int, int, cdouble*, int& nz, double, double, double, double) { nz = -2; }
void cwrsk(cdouble, double, int, int, cdouble*, int& nz, cdouble*, double, double, double) { nz = -2; }
void crati(cdouble, double, int, cdouble*, double) {}
void cuchk(cdouble, int& nz, double, double) { nz = 0; }
}  // namespace complexbessel::detail
