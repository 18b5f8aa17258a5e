// STUB: replaced by the entry points (argument checks, constants, reductions).
#include "internal.hpp"
namespace complexbessel {
void cbesj(cdouble, double, int, int, cdouble*, int& nz, int& ierr) { nz = 0; ierr = 5; }
void cbesy(cdouble, double, int, int, cdouble*, int& nz, int& ierr) { nz = 0; ierr = 5; }
void cbesi(cdouble, double, int, int, cdouble*, int& nz, int& ierr) { nz = 0; ierr = 5; }
void cbesk(cdouble, double, int, int, cdouble*, int& nz, int& ierr) { nz = 0; ierr = 5; }
void cbesh(cdouble, double, int, int, int, cdouble*, int& nz, int& ierr) { nz = 0; ierr = 5; }
void cairy(cdouble, int, int, cdouble&, int& nz, int& ierr) { nz = 0; ierr = 5; }
double gamln(double) { return 0.0; }
}  // namespace complexbessel
namespace complexbessel::detail {
const MachineConstants& machine_constants() { static const MachineConstants c{}; return c; }
cdouble guarded_product(cdouble v, cdouble c, double, double) { return v * c; }
}  // namespace complexbessel::detail
