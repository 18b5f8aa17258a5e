// Reads the reference resonances in tests/data/mie/: whitespace-separated numbers, one
// case a line, '#' lines are comments. They are written by tools/gen_mie_refs.py.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/mode.hpp"
#include "reference_table.hpp"
#include "resonance/resonance.hpp"
#include "working_precision.hpp"

namespace mie_reference {

using quolin::complex_t;

inline std::vector<std::vector<double>> read_rows(const std::string& name, std::size_t columns) {
  std::vector<std::vector<double>> rows = quolin::test::read_reference_table("mie/" + name);
  for (const auto& row : rows)
    if (row.size() != columns) throw std::runtime_error("wrong column count in mie/" + name);
  return rows;
}

// The data files' polarization column: 0 TE, 1 TM.
inline quolin::Polarization polarization_of(double column) {
  return quolin::polarization_of_column(static_cast<quolin::int_t>(column));
}
inline int polarization_column(quolin::Polarization polarization) {
  return polarization == quolin::Polarization::te ? 0 : 1;
}
inline const char* polarization_name(quolin::Polarization polarization) {
  return polarization == quolin::Polarization::te ? "TE" : "TM";
}

// A row of homogeneous.txt: mode number, order, polarization (0 TE, 1 TM), index and the
// size parameter of the resonance.
struct HomogeneousCase {
  int n, l;
  quolin::Polarization polarization;
  double m;
  complex_t x;
  quolin::Mode mode() const { return {n, l, polarization}; }
};

inline HomogeneousCase homogeneous_case(const std::vector<double>& row) {
  return {static_cast<int>(row[0]), static_cast<int>(row[1]), polarization_of(row[2]), row[3],
          complex_t(row[4], row[5])};
}

// The first eight columns of a row of coated.txt or derivatives.txt: mode number, order,
// polarization, core fraction f0, core and shell index, and the outer size parameter.
struct CoatedCase {
  int n, l;
  quolin::Polarization polarization;
  double f0, m1, m2;
  complex_t v;
  quolin::Mode mode() const { return {n, l, polarization}; }
  // The particle in a medium of index 1: the ratio is the core fraction f0.
  quolin::SphereOptics optics() const {
    return {.ratio = f0, .core_index = m1, .shell_index = m2, .medium_index = 1.0};
  }
};

inline CoatedCase coated_case(const std::vector<double>& row) {
  return {static_cast<int>(row[0]), static_cast<int>(row[1]), polarization_of(row[2]), row[3], row[4], row[5],
          complex_t(row[6], row[7])};
}

}  // namespace mie_reference
