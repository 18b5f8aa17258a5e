// A whispering-gallery mode of a sphere: mode number n (the angular-momentum number of the
// vector spherical harmonic), mode order l (the radial order: l - 1 intensity maxima inside
// the sphere before the outermost one) and polarization.
#pragma once

#include "working_precision.hpp"

namespace quolin {

// TE: electric field tangential to the surface; TM: magnetic field tangential.
enum class Polarization { te, tm };

struct Mode {
  int_t number = 0;
  int_t order = 0;
  Polarization polarization = Polarization::te;
};

// The peak list's polarization column: 0 is TE, any other value TM.
inline Polarization polarization_of_column(int_t column) { return column == 0 ? Polarization::te : Polarization::tm; }

}  // namespace quolin
