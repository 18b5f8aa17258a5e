// STUB: replaced by the parameters of the uniform asymptotic expansions.
#include "internal.hpp"
namespace complexbessel::detail {
void cunik(cdouble, double, int, int, double, int& init, cdouble& phi, cdouble& zeta1, cdouble& zeta2, cdouble& total, cdouble*) { init = 0; phi = zeta1 = zeta2 = total = 0.0; }
void cunhj(cdouble, double, int, double, cdouble& phi, cdouble& arg, cdouble& zeta1, cdouble& zeta2, cdouble& asum, cdouble& bsum) { phi = arg = zeta1 = zeta2 = asum = bsum = 0.0; }
void cuoik(cdouble, double, int, int, int, cdouble*, int& nuf, double, double, double) { nuf = 0; }
}  // namespace complexbessel::detail
