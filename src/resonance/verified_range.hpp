// The modes the resonance solver is verified for against resonances computed independently
// from the Mie boundary conditions; the peak list refuses any other. The optics it is
// verified for are those of model/index_range.hpp.
#pragma once

#include "model/index_range.hpp"
#include "model/mode.hpp"

namespace quolin {

inline constexpr int_t min_verified_mode_number = 20;
inline constexpr int_t max_verified_mode_number = 1500;
inline constexpr int_t max_verified_mode_order = 10;
// The mode order must be small against the mode number: at most number / 4.
inline constexpr int_t mode_number_per_order = 4;

inline bool in_verified_range(const Mode& mode) {
  return mode.number >= min_verified_mode_number && mode.number <= max_verified_mode_number && mode.order >= 1 &&
         mode.order <= max_verified_mode_order && mode.order * mode_number_per_order <= mode.number;
}

}  // namespace quolin
