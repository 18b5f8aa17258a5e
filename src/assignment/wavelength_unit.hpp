// The unit of a raw peak file's wavelengths: nanometres or micrometres, given or told from
// the values. The search works in micrometres.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "working_precision.hpp"

namespace quolin {

enum class WavelengthUnit { nanometre, micrometre };

// The wavelengths each unit takes: optical resonances from the near ultraviolet to the
// mid infrared (0.2 to 20 micrometres).
inline constexpr real_t shortest_wavelength_um = 0.2;
inline constexpr real_t longest_wavelength_um = 20.0;

// "nm" or "um" (also "µm"); none for any other text.
std::optional<WavelengthUnit> wavelength_unit_named(const std::string& name);
std::string unit_symbol(WavelengthUnit unit);
// Micrometres per unit.
real_t micrometres_per(WavelengthUnit unit);

struct UnitChoice {
  std::optional<WavelengthUnit> unit;
  std::string problem;  // when there is no unit: why, naming a wavelength that fits neither
};

// The unit of `wavelengths`: `given` when every value lies in its range, else the one unit
// whose range holds every value.
UnitChoice wavelength_unit_of(const std::vector<real_t>& wavelengths, std::optional<WavelengthUnit> given);

}  // namespace quolin
