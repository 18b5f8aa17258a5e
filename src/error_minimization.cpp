// STUB: replaced by the fit.
#include "error_minimization.hpp"
#include <stdexcept>
namespace quolin {
void calc_ad(Matrix<real_t>&, Vector<real_t>&, int_t, const Vector<real_t>&, const Vector<real_t>&, const Vector<real_t>&, const Vector<real_t>&, int_t, int_t, int_t) { throw std::logic_error("calc_ad not built yet"); }
void lu_decomposition(Matrix<real_t>&, const Vector<real_t>&, real_t*, int_t) { throw std::logic_error("lu_decomposition not built yet"); }
void find_pars(Matrix<real_t>&, int_t, const Vector<real_t>&, Matrix<real_t>&, int_t, const Vector<real_t>&, Vector<real_t>&, int_t, real_t, real_t, int_t, int_t, const Matrix<int_t>&, Matrix<real_t>&, std::ostream&) { throw std::logic_error("find_pars not built yet"); }
}  // namespace quolin
