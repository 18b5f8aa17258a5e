// STUB: replaced by the large-order K sequences; reports non-convergence (ierr 5).
#include "internal.hpp"
namespace complexbessel::detail {
void cbunk(cdouble, double, int, int, int, cdouble*, int& nz, double, double, double) { nz = -2; }
void cunk1(cdouble, double, int, int, int, cdouble*, int& nz, double, double, double) { nz = -2; }
void cunk2(cdouble, double, int, int, int, cdouble*, int& nz, double, double, double) { nz = -2; }
}  // namespace complexbessel::detail
