// STUB: replaced by the homogeneous-sphere solver.
#include "sphere_modes.hpp"
namespace quolin {
void airyroots(AiryTable& airy) { airy.fill(0.0); }
complex_t mieres(int_t, real_t, real_t, int_t) { return {}; }
void newton(complex_t&, int_t, real_t, real_t) {}
}  // namespace quolin
