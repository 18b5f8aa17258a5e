// STUB: replaced by the K methods.
#include "internal.hpp"
namespace complexbessel::detail {
void cbknu(cdouble, double, int, int, cdouble*, int& nz, double, double, double) { nz = -2; }
void ckscl(cdouble, double, int, cdouble*, int& nz, cdouble, double, double, double) { nz = 0; }
void cacon(cdouble, double, int, int, int, cdouble*, int& nz, double, double, double, double, double) { nz = -2; }
void cacai(cdouble, double, int, int, int, cdouble*, int& nz, double, double, double, double) { nz = -2; }
void cs1s2(cdouble, cdouble&, cdouble&, int& nz, double, double, int&) { nz = 0; }
void cshch(cdouble, cdouble& csh, cdouble& cch) { csh = cch = 0.0; }
}  // namespace complexbessel::detail
