#include "assignment/wavelength_unit.hpp"

#include <algorithm>

#include "textio/value_text.hpp"

namespace quolin {

std::optional<WavelengthUnit> wavelength_unit_named(const std::string& name) {
  if (name == "nm") return WavelengthUnit::nanometre;
  if (name == "um" || name == "\u00b5m") return WavelengthUnit::micrometre;
  return std::nullopt;
}

std::string unit_symbol(WavelengthUnit unit) { return unit == WavelengthUnit::nanometre ? "nm" : "um"; }

real_t micrometres_per(WavelengthUnit unit) { return unit == WavelengthUnit::nanometre ? 1e-3 : 1.0; }

UnitChoice wavelength_unit_of(const std::vector<real_t>& wavelengths, std::optional<WavelengthUnit> given) {
  if (wavelengths.empty()) return {given.value_or(WavelengthUnit::micrometre), ""};
  // The shortest and longest wavelength (named iterators, which the lambdas below capture).
  const auto extremes = std::minmax_element(wavelengths.begin(), wavelengths.end());
  const auto lo = extremes.first, hi = extremes.second;
  const auto fits = [&](WavelengthUnit unit) {
    const real_t scale = micrometres_per(unit);
    return *lo * scale >= shortest_wavelength_um && *hi * scale <= longest_wavelength_um;
  };
  const auto range_text = [](WavelengthUnit unit) {
    const real_t scale = micrometres_per(unit);
    return value_text(shortest_wavelength_um / scale) + " to " + value_text(longest_wavelength_um / scale) + " " +
           unit_symbol(unit);
  };
  const auto outside = [&](WavelengthUnit unit) {
    const real_t scale = micrometres_per(unit);
    return *lo * scale < shortest_wavelength_um ? *lo : *hi;
  };
  if (given) {
    if (fits(*given)) return {given, ""};
    return {std::nullopt, "the wavelength " + value_text(outside(*given)) + " lies outside " + range_text(*given) +
                              ", the wavelengths --unit " + unit_symbol(*given) + " takes"};
  }
  for (WavelengthUnit unit : {WavelengthUnit::micrometre, WavelengthUnit::nanometre})
    if (fits(unit)) return {unit, ""};
  return {std::nullopt, "the wavelengths run from " + value_text(*lo) + " to " + value_text(*hi) +
                            ", neither all within " + range_text(WavelengthUnit::micrometre) + " nor all within " +
                            range_text(WavelengthUnit::nanometre) +
                            "; give them in micrometres or nanometres (and --unit um or --unit nm)"};
}

}  // namespace quolin
