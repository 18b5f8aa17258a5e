// Reads the reference resonances in tests/data/mie/: whitespace-separated numbers, one
// case a line, '#' lines are comments. They are written by tools/gen_mie_refs.py.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "working_precision.hpp"

namespace mie_reference {

using quolin::complex_t;

inline std::vector<std::vector<double>> read_rows(const std::string& name, std::size_t columns) {
  const std::string path = std::string(QUOLIN_TEST_DATA_DIR) + "/mie/" + name;
  std::ifstream file(path);
  if (!file) throw std::runtime_error("cannot open " + path);
  std::vector<std::vector<double>> rows;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::vector<double> row;
    double value = 0.0;
    while (fields >> value) row.push_back(value);
    if (row.size() != columns) throw std::runtime_error("wrong column count in " + path + ": " + line);
    rows.push_back(row);
  }
  if (rows.empty()) throw std::runtime_error("no cases in " + path);
  return rows;
}

inline const char* polarization(int ptype) { return ptype == 0 ? "TE" : "TM"; }

// A row of homogeneous.txt: mode number, order, polarization (0 TE, 1 TM), index and the
// size parameter of the resonance.
struct HomogeneousCase {
  int n, l, ptype;
  double m;
  complex_t x;
};

inline HomogeneousCase homogeneous_case(const std::vector<double>& row) {
  return {static_cast<int>(row[0]), static_cast<int>(row[1]), static_cast<int>(row[2]), row[3],
          complex_t(row[4], row[5])};
}

// The first eight columns of a row of coated.txt or derivatives.txt: mode number, order,
// polarization, core fraction f0, core and shell index, and the outer size parameter.
struct CoatedCase {
  int n, l, ptype;
  double f0, m1, m2;
  complex_t v;
};

inline CoatedCase coated_case(const std::vector<double>& row) {
  return {static_cast<int>(row[0]), static_cast<int>(row[1]), static_cast<int>(row[2]), row[3], row[4], row[5],
          complex_t(row[6], row[7])};
}

}  // namespace mie_reference
