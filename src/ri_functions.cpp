// STUB: replaced by the dispersion model.
#include "ri_functions.hpp"
namespace quolin {
real_t cauchy_ri(int_t, const real_t*, real_t) { return 0.0; }
}  // namespace quolin
