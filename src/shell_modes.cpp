// STUB: replaced by the core-shell solver.
#include "shell_modes.hpp"
namespace quolin {
void reseq(complex_t& ratio, complex_t& p, complex_t& q, int_t, int_t, complex_t, real_t, real_t, real_t, real_t, int_t) { ratio = p = q = 0.0; }
void reseqderri(complex_t& p, complex_t& q, int_t, int_t, complex_t, real_t, real_t, real_t, real_t) { p = q = 0.0; }
void nr_iteration_1d(int_t, int_t, complex_t&, complex_t& p1, complex_t& q1, real_t, real_t, real_t, real_t, int_t) { p1 = q1 = 0.0; }
void shres(complex_t& v1, complex_t& p1, complex_t& q1, int_t, int_t, int_t, real_t, real_t, real_t, real_t) { v1 = p1 = q1 = 0.0; }
void shresri(complex_t& v1, complex_t& p1, complex_t& q1, int_t, int_t, int_t, real_t, real_t, real_t, real_t) { v1 = p1 = q1 = 0.0; }
complex_t shresribackitup(int_t, int_t, complex_t, complex_t, real_t, real_t, real_t, real_t, real_t) { return {}; }
}  // namespace quolin
