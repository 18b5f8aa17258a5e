// STUB: replaced by the settings reader and the formula texts.
#include "read_and_write.hpp"
#include <stdexcept>
namespace quolin {
void readinput(std::string&, std::string&, std::string&, int_t&, int_t&, int_t&, int_t&, int_t&, real_t&, real_t&, real_t&, real_t&, real_t&, std::ostream&) { throw std::logic_error("readinput not built yet"); }
void rifunctiontext(int_t, int_t, std::string&, std::string&) { throw std::logic_error("rifunctiontext not built yet"); }
void formatinput(const std::string&, Vector<real_t>&, Matrix<int_t>&, int_t&, Matrix<int_t>&) { throw std::logic_error("formatinput not built yet"); }
void writestatus(int_t, int_t, real_t, std::ostream&) { throw std::logic_error("writestatus not built yet"); }
}  // namespace quolin
