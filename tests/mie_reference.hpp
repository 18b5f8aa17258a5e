// Reads the reference resonances in tests/data/mie/: whitespace-separated numbers, one
// case a line, '#' lines are comments. They are written by tools/gen_mie_refs.py.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace mie_reference {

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

}  // namespace mie_reference
