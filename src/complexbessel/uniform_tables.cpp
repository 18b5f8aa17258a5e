// STUB: replaced by the generated tables of the uniform asymptotic expansions.
#include "tables.hpp"
namespace complexbessel::detail {
const double debye_c[120] = {};
const double uniform_ar[14] = {};
const double uniform_br[14] = {};
const double uniform_gama[30] = {};
const double uniform_alfa[180] = {};
const double uniform_beta[210] = {};
}  // namespace complexbessel::detail
