// Reads a reference table of tests/data/: whitespace-separated numbers, one case a line,
// '#' lines are comments. The tables are written by the generators in tools/.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quolin::test {

// The rows of QUOLIN_TEST_DATA_DIR/<name>; a missing or empty table is an error.
inline std::vector<std::vector<double>> read_reference_table(const std::string& name) {
  const std::string path = std::string(QUOLIN_TEST_DATA_DIR) + "/" + name;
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
    rows.push_back(row);
  }
  if (rows.empty()) throw std::runtime_error("no cases in " + path);
  return rows;
}

}  // namespace quolin::test
