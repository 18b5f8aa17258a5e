// STUB: replaced by the large-order I sequences; reports non-convergence (ierr 5).
#include "internal.hpp"
namespace complexbessel::detail {
void cbuni(cdouble, double, int, int, cdouble*, int& nz, int, int& nlast, double, double, double, double) { nz = -2; nlast = 0; }
void cuni1(cdouble, double, int, int, cdouble*, int& nz, int& nlast, double, double, double, double) { nz = -2; nlast = 0; }
void cuni2(cdouble, double, int, int, cdouble*, int& nz, int& nlast, double, double, double, double) { nz = -2; nlast = 0; }
}  // namespace complexbessel::detail
