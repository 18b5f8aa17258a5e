// STUB: replaced by the result files.
#include "read_and_write.hpp"
#include <stdexcept>
namespace quolin {
void writeheaders(const std::string&, const std::string&, int_t, int_t) { throw std::logic_error("writeheaders not built yet"); }
void writeoutput(const std::string&, const std::string&, int_t, int_t, int_t, const Matrix<int_t>&, const Vector<real_t>&, const Matrix<real_t>&, const Matrix<real_t>&, const Vector<real_t>&, const Vector<real_t>&, int_t, int_t, int_t, const Matrix<real_t>&) { throw std::logic_error("writeoutput not built yet"); }
void writesvsr(const std::string&, int_t, const Vector<real_t>&, const Vector<real_t>&, int_t, int_t) { throw std::logic_error("writesvsr not built yet"); }
}  // namespace quolin
