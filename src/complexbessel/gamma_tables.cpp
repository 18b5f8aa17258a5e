// STUB: replaced by the generated ln Gamma, Stirling and Temme tables.
#include "tables.hpp"
namespace complexbessel::detail {
const double gln_table[100] = {};
const double stirling_cf[22] = {};
const double temme_cc[8] = {};
}  // namespace complexbessel::detail
