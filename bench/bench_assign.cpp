// Mode assignment: the time of one frame on one thread, and the quality of the assignments
// on every stored generated frame (tests/data/assignment/, written by
// tools/gen_assign_spectra.py from mpmath Mie resonances), reported as counters.
//
//   build-bench/bench/bench_assign --benchmark_filter=Frame     one frame, one thread
//   build-bench/bench/bench_assign --benchmark_filter=Quality   all frames, all cores
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "assignment/assignment_search.hpp"
#include "assignment_spectra.hpp"

namespace {

using quolin::AssignmentResult;
using quolin::AssignmentSearch;
using quolin::Polarization;

// Built from the path the compiler recorded for this source, so the stored frames must still lie
// in the source tree when the benchmark runs.
const std::filesystem::path data_dir =
    std::filesystem::path(__FILE__).parent_path() / ".." / "tests" / "data" / "assignment";

using quolin::test::TruePeak;

const std::map<int, std::vector<TruePeak>>& frames() {
  // Read on the first call and kept until exit, so references into the map stay valid.
  // BM_AssignQuality makes that first call before its parallel loop, whose threads then only read.
  static const std::map<int, std::vector<TruePeak>> all = quolin::test::read_true_frames(data_dir);
  return all;
}

std::vector<double> wavelengths_of(const std::vector<TruePeak>& peaks, bool noisy) {
  std::vector<double> w;
  for (const auto& p : peaks) w.push_back(noisy ? p.noisy : p.clean);
  return w;
}

// Frames of 10 to 30 peaks, the first `count` of them.
std::vector<int> small_frames(std::size_t count) {
  std::vector<int> chosen;
  // The map runs in ascending frame number, so the choice is the same on every run. It may hold
  // fewer than `count` frames, or none.
  for (const auto& [f, peaks] : frames())
    if (peaks.size() >= 10 && peaks.size() <= 30 && chosen.size() < count) chosen.push_back(f);
  return chosen;
}

void BM_AssignFrame(benchmark::State& state) {
  const auto chosen = small_frames(8);
  if (chosen.empty()) {
    state.SkipWithError("no stored frame of 10-30 peaks");
    return;
  }
  // The index wraps when fewer than eight frames qualify: with five, argument 6 times chosen[1]
  // again. The empty check above keeps the modulus from being zero.
  const int f = chosen[static_cast<std::size_t>(state.range(0)) % chosen.size()];
  const auto w = wavelengths_of(frames().at(f), state.range(1) != 0);
  quolin::assign_frame(w, {}, AssignmentSearch{});  // the shared comb tables, built once
  for (auto _ : state) benchmark::DoNotOptimize(quolin::assign_frame(w, {}, AssignmentSearch{}));
  state.counters["peaks"] = static_cast<double>(w.size());
  state.counters["frame"] = f;
}
BENCHMARK(BM_AssignFrame)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_AssignQuality(benchmark::State& state) {
  const bool noisy = state.range(0) != 0;
  std::vector<int> ids;
  for (const auto& [f, peaks] : frames()) ids.push_back(f);
  std::vector<int> verdict(ids.size());  // 0 right, 1 right ambiguous, 2 wrong marked, 3 wrong unmarked, 4 none
  std::vector<double> seconds(ids.size());
  // char rather than bool, because vector<bool> packs its elements into shared words and threads
  // setting neighbouring frames would race.
  std::vector<char> exchanged(ids.size(), 0);
  for (auto _ : state) {
#pragma omp parallel for schedule(dynamic, 1)
    // Each pass writes only slot k of the three vectors, so the threads need no lock.
    for (std::size_t k = 0; k < ids.size(); ++k) {
      const auto& truth = frames().at(ids[k]);
      const auto start = std::chrono::steady_clock::now();
      const AssignmentResult r = quolin::assign_frame(wavelengths_of(truth, noisy), {}, AssignmentSearch{});
      // Wall time of one frame while other threads are working, with the building of its
      // wavelength list included.
      seconds[k] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      bool swapped = false;
      if (r.candidates.empty()) {
        verdict[k] = 4;
      } else if (quolin::test::fully_right(r, truth, noisy, 10e-6, &swapped)) {
        verdict[k] = r.ambiguous ? 1 : 0;
        // Set only for a right frame, so right_by_exchange counts a subset of the frames in
        // right_pct.
        exchanged[k] = swapped ? 1 : 0;
      } else {
        verdict[k] = r.ambiguous ? 2 : 3;
      }
    }
  }
  // The verdict is the index here. With 200 frames counted 150, 20, 10, 16 and 4, right_pct is 85
  // and wrong_unmarked_pct is 8, while right_ambiguous, wrong_marked and left_out stay plain
  // counts.
  double counts[5] = {0, 0, 0, 0, 0};
  for (int v : verdict) counts[v] += 1;
  const double n = static_cast<double>(ids.size());
  state.counters["frames"] = n;
  state.counters["right_pct"] = 100.0 * (counts[0] + counts[1]) / n;
  state.counters["right_ambiguous"] = counts[1];
  state.counters["wrong_marked"] = counts[2];
  state.counters["wrong_unmarked_pct"] = 100.0 * counts[3] / n;
  state.counters["left_out"] = counts[4];
  state.counters["right_by_exchange"] = static_cast<double>(std::count(exchanged.begin(), exchanged.end(), 1));
  // Sorting ends the match between seconds[k] and ids[k]. For an even count the median is the
  // upper middle value: of four times, the third smallest.
  std::sort(seconds.begin(), seconds.end());
  state.counters["frame_s_median"] = seconds.empty() ? 0.0 : seconds[seconds.size() / 2];
  state.counters["frame_s_max"] = seconds.empty() ? 0.0 : seconds.back();
}
// Argument 0 takes the clean wavelengths, 1 the noisy ones. One iteration already covers every
// frame, and another would overwrite the same slots.
BENCHMARK(BM_AssignQuality)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
