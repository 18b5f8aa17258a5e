// The generated spectra of tests/data/assignment/ (tools/gen_assign_spectra.py, mpmath Mie
// resonances) and the measure of a right assignment, shared by the assignment tests and the
// assignment benchmark.
#pragma once

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "assignment/assignment_search.hpp"

namespace quolin::test {

// One generated peak: its clean and noisy wavelength and its true mode (p: 0 TE, 1 TM).
struct TruePeak {
  double clean, noisy;
  int n, l, p;
};

// The frames of truth.txt in `data_dir` (frame, clean and noisy wavelength, n, l, p).
inline std::map<int, std::vector<TruePeak>> read_true_frames(const std::filesystem::path& data_dir) {
  std::ifstream in(data_dir / "truth.txt");
  std::map<int, std::vector<TruePeak>> frames;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    int f = 0;
    TruePeak p{};
    s >> f >> p.clean >> p.noisy >> p.n >> p.l >> p.p;
    frames[f].push_back(p);
  }
  return frames;
}

// Whether the best candidate gives every peak its true mode. Where two peaks lie within
// `swap_tolerance` of each other, their modes may be exchanged: the noise cannot order them.
// `exchanged`, when given, tells whether any peak needed that second rule.
inline bool fully_right(const AssignmentResult& r, const std::vector<TruePeak>& truth, bool noisy,
                        double swap_tolerance, bool* exchanged = nullptr) {
  if (exchanged != nullptr) *exchanged = false;
  if (r.candidates.empty()) return false;
  const auto& modes = r.candidates[0].modes;
  for (std::size_t i = 0; i < truth.size(); ++i) {
    const auto& m = modes[i];
    if (!m) return false;
    const auto same = [&](const TruePeak& t) {
      return m->number == t.n && m->order == t.l && (m->polarization == Polarization::tm) == (t.p == 1);
    };
    if (same(truth[i])) continue;
    bool swapped = false;
    for (const TruePeak& t : truth)
      swapped = swapped || (same(t) && std::abs((noisy ? t.noisy : t.clean) -
                                                (noisy ? truth[i].noisy : truth[i].clean)) < swap_tolerance);
    if (!swapped) return false;
    if (exchanged != nullptr) *exchanged = true;
  }
  return true;
}

}  // namespace quolin::test
