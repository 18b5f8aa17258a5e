// Mode assignment: the clearly-better rule, the search on synthetic spectra from the mpmath
// generator (tools/gen_assign_spectra.py, stored in tests/data/assignment/ and
// examples/assign_droplet/), the assign command end to end with its refusals, and the round
// trip raw peaks -> quolin assign -> the fit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <set>
#include <vector>

#include <sys/stat.h>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "assignment/assign_command.hpp"
#include "model/assignment_rule.hpp"
#include "assignment/assignment_search.hpp"
#include "resonance/homogeneous.hpp"
#include "assignment_spectra.hpp"
#include "temp_folder.hpp"
#include "textio/value_text.hpp"

namespace {

using quolin::AssignmentResult;
using quolin::AssignmentSearch;
using quolin::Polarization;
using quolin::test::TempFolder;

const std::filesystem::path example_dir = QUOLIN_EXAMPLES_DIR "/assign_droplet";
const std::filesystem::path data_dir = QUOLIN_TEST_DATA_DIR "/assignment";

// ---- The rule -------------------------------------------------------------------------

TEST(ClearlyBetter, TableOfCases) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double best, next;
    int resonances;
    bool expected;
  };
  const Case cases[] = {
      {1.0, 2.0, 16, false},                          // excess 1 < 25/16
      {1.0, 2.6, 16, true},                           // excess 1.6 > 25/16
      {1.0, 20.0, 1, false},                          // one resonance: excess must pass 25
      {1.0, 26.5, 1, true},   {1.0, 20.0, 0, false},  // no resonance counts as one
      {0.0, 0.0, 5, false},                           // two exact fits
      {0.0, 1e-300, 5, true}, {nan, 1.0, 5, false},  {1.0, nan, 5, false},
      {1.0, inf, 5, true},    {inf, inf, 5, false},  {2.0, 1.0, 5, false},  // the second is better
  };
  for (const Case& c : cases)
    EXPECT_EQ(quolin::clearly_better(c.best, c.next, c.resonances), c.expected)
        << c.best << " vs " << c.next << " on " << c.resonances;
}

// ---- The search on generated spectra ----------------------------------------------------

using quolin::test::fully_right;
using quolin::test::TruePeak;

// Frames of tests/data/assignment/truth.txt.
std::map<int, std::vector<TruePeak>> synthetic_frames() { return quolin::test::read_true_frames(data_dir); }

std::map<int, double> synthetic_radii() {
  std::ifstream in(data_dir / "frames.txt");
  std::map<int, double> radii;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    int f = 0;
    double a = 0;
    s >> f >> a;
    radii[f] = a;
  }
  return radii;
}

// The first eight generated droplets below 6 um (a test-sized share of the stored set; the
// benchmark runs them all), clean and with 2 pm of noise: no frame wrong without the mark.
TEST(AssignFrame, SyntheticSmallDroplets) {
  const auto frames = synthetic_frames();
  const auto radii = synthetic_radii();
  ASSERT_FALSE(frames.empty());
  int tried = 0, right = 0, wrong_unmarked = 0;
  for (const bool noisy : {false, true}) {
    int taken = 0;
    for (const auto& [frame, truth] : frames) {
      if (radii.at(frame) >= 6.0 || ++taken > 8) continue;
      std::vector<double> wavelengths;
      for (const TruePeak& p : truth) wavelengths.push_back(noisy ? p.noisy : p.clean);
      const AssignmentResult r = quolin::assign_frame(wavelengths, {}, AssignmentSearch{});
      ++tried;
      const bool ok = fully_right(r, truth, noisy, 10e-6);
      right += ok ? 1 : 0;
      if (!ok && !r.ambiguous) {
        ++wrong_unmarked;
        ADD_FAILURE() << "frame " << frame << (noisy ? " (noisy)" : " (clean)") << " wrong without the mark";
      }
    }
  }
  std::printf("small droplets: %d frames, %d fully right, %d wrong without the mark\n", tried, right, wrong_unmarked);
  ASSERT_EQ(tried, 16);
  EXPECT_GE(right, 15);
}

// Sparse frames (tests/data/assignment_sparse/: 6-8 neighbouring first-order lines of
// droplets of 3-50 um, rounded to 1 pm): the lines rarely pin the mode numbers, and no frame
// is assigned wrong without the mark, with the precision of the rounding given or without.
TEST(AssignFrame, SparseFramesNeverWrongWithoutTheMark) {
  const auto frames = quolin::test::read_true_frames(QUOLIN_TEST_DATA_DIR "/assignment_sparse");
  ASSERT_EQ(frames.size(), 24u);
  for (const double sd : {0.0, 1e-6 / std::sqrt(12.0)}) {
    AssignmentSearch search;
    search.radius_max = 60.0;
    search.wavelength_sd = sd;
    int right = 0, marked = 0;
    for (const auto& [frame, truth] : frames) {
      std::vector<double> wavelengths;
      for (const TruePeak& p : truth) wavelengths.push_back(p.noisy);
      const AssignmentResult r = quolin::assign_frame(wavelengths, {}, search);
      const bool ok = fully_right(r, truth, true, 0.0);
      right += ok ? 1 : 0;
      marked += r.ambiguous ? 1 : 0;
      EXPECT_TRUE(ok || r.ambiguous || r.candidates.empty()) << "frame " << frame << ", sd " << sd;
    }
    std::printf("sparse frames, sd %g: %d right, %d marked of %zu\n", sd, right, marked, frames.size());
  }
}

// Two droplets of the whole-window set of radii 2-60 um and orders 1-3
// (tests/data/assignment_large/): a 26.3 um droplet that the search once assigned one mode
// number off on every line (the comb moved by one fits its 318 lines nearly as well), and
// a 12.1 um droplet of index 1.33 whose search followed a candidate of index near 1 for
// minutes. Clean, each is fully right and unmarked; with 2 pm noise, every line is right
// but for pairs the noise may have reordered (lines within 6 pm, three noise widths), and a
// frame with such a pair is marked.
TEST(AssignFrame, LargeAndLowIndexDroplets) {
  const auto frames = quolin::test::read_true_frames(QUOLIN_TEST_DATA_DIR "/assignment_large");
  ASSERT_EQ(frames.size(), 2u);
  AssignmentSearch search;
  search.radius_max = 60.0;
  struct Case {
    int frame;
    bool noisy;
  };
  for (const Case c : {Case{8, true}, Case{29, false}, Case{29, true}}) {
    const auto& truth = frames.at(c.frame);
    std::vector<double> wavelengths;
    for (const TruePeak& p : truth) wavelengths.push_back(c.noisy ? p.noisy : p.clean);
    const AssignmentResult r = quolin::assign_frame(wavelengths, {}, search);
    ASSERT_FALSE(r.candidates.empty()) << "frame " << c.frame << ": " << r.problem;
    bool exchanged = false;
    EXPECT_TRUE(fully_right(r, truth, c.noisy, c.noisy ? 6e-6 : 0.0, &exchanged))
        << "frame " << c.frame << (c.noisy ? " (noisy)" : " (clean)");
    if (!c.noisy) {
      EXPECT_FALSE(r.ambiguous) << "frame " << c.frame << ": " << r.doubt;
    }
    if (exchanged) {
      EXPECT_TRUE(r.ambiguous) << "frame " << c.frame;
    }
  }
}

// Sparse frames whose exact lines (the clean column, mpmath's positions) the truth alone
// fits within a precision of 1 fm, but whose search kept only combs one mode number off
// (or of the other order): with the precision given, the moved combs of every candidate
// are tried, and the truth is assigned, unmarked.
TEST(AssignFrame, SparseFrameOnlyTheTruthWithinThePrecision) {
  const auto frames = quolin::test::read_true_frames(QUOLIN_TEST_DATA_DIR "/assignment_sparse");
  AssignmentSearch search;
  search.radius_max = 60.0;
  search.wavelength_sd = 1e-9;
  for (const int frame : {1, 7, 17}) {
    const auto& truth = frames.at(frame);
    std::vector<double> wavelengths;
    for (const TruePeak& p : truth) wavelengths.push_back(p.clean);
    const AssignmentResult r = quolin::assign_frame(wavelengths, {}, search);
    EXPECT_TRUE(fully_right(r, truth, false, 0.0)) << "frame " << frame;
    EXPECT_FALSE(r.ambiguous) << "frame " << frame << ": " << r.doubt;
    EXPECT_EQ(r.candidates_within_precision, 1) << "frame " << frame;
  }
}

// Known polarizations restrict each peak to its own series; a peak far from every mode is
// left unmatched and the rest still assigned.
TEST(AssignFrame, PolarizationsAndSpuriousPeak) {
  std::ifstream in(example_dir / "truth.txt");
  std::vector<double> wavelengths;
  std::vector<std::optional<Polarization>> pols;
  std::vector<quolin::Mode> truth;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    int f, n, l, p;
    double w;
    s >> f >> w >> n >> l >> p;
    if (f != 1) break;
    wavelengths.push_back(w);
    pols.push_back(p == 0 ? Polarization::te : Polarization::tm);
    truth.push_back({n, l, p == 0 ? Polarization::te : Polarization::tm});
  }
  // A spurious peak halfway between the first two.
  const double spurious = 0.5 * (wavelengths[0] + wavelengths[1]);
  wavelengths.insert(wavelengths.begin() + 1, spurious);
  pols.insert(pols.begin() + 1, std::nullopt);
  const AssignmentResult r = quolin::assign_frame(wavelengths, pols, AssignmentSearch{});
  ASSERT_FALSE(r.candidates.empty()) << r.problem;
  const auto& modes = r.candidates[0].modes;
  EXPECT_FALSE(modes[1].has_value()) << "the spurious peak is matched";
  for (std::size_t i = 0, k = 0; i < wavelengths.size(); ++i) {
    if (i == 1) continue;
    ASSERT_TRUE(modes[i].has_value()) << i;
    EXPECT_EQ(modes[i]->number, truth[k].number) << i;
    EXPECT_EQ(modes[i]->order, truth[k].order) << i;
    EXPECT_EQ(modes[i]->polarization, truth[k].polarization) << i;
    ++k;
  }
  EXPECT_NEAR(r.candidates[0].particle.radius, 7.0, 1e-6);
}

TEST(AssignFrame, TooFewPeaks) {
  const AssignmentResult r = quolin::assign_frame({0.6, 0.61}, {}, AssignmentSearch{});
  EXPECT_TRUE(r.candidates.empty());
  EXPECT_NE(r.problem.find("needs at least 4"), std::string::npos) << r.problem;
}

// ---- The command ----------------------------------------------------------------------

struct CommandRun {
  int status;
  std::string out, err;
};

CommandRun assign(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = quolin::assign_command(args, out, err);
  return {status, out.str(), err.str()};
}

using quolin::test::lines_of;

// The example end to end: the assigned list is the truth in RAW's order with the
// wavelengths as read, and the fit of the quolin executable on it returns the droplet: its
// radius and the index its modes see (the shell's; at the ratio 0.5 of parameters.in the
// core holds too little of the modes' field to fix its own coefficients as closely).
TEST(AssignCommand, RoundTripThroughTheFit) {
  TempFolder folder;
  std::filesystem::copy_file(example_dir / "raw_peaks.txt", folder.path() / "raw_peaks.txt");
  std::filesystem::copy_file(example_dir / "parameters.in", folder.path() / "parameters.in");
  const CommandRun run = assign({(folder.path() / "raw_peaks.txt").string(), (folder.path() / "peaks.txt").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  std::vector<std::string> expected;
  for (const std::string& line : lines_of(quolin::test::file_bytes(example_dir / "truth.txt")))
    if (!line.empty() && line[0] != '#') expected.push_back(line);
  EXPECT_EQ(lines_of(folder.read("peaks.txt")), expected);
  const auto table = lines_of(folder.read("peaks-candidates.csv"));
  ASSERT_GE(table.size(), 4u);
  EXPECT_EQ(table[0],
            "frame,rank,radius,m0,m1,rms_residual_wavelength,fit_error,matched,peaks,ambiguous,assignment,residual,"
            "radius_in_range");
  EXPECT_EQ(table[1].rfind("1,1,", 0), 0u) << table[1];

  const std::string command = "cd '" + folder.path().string() + "' && '" QUOLIN_EXECUTABLE "' > console.txt 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << folder.read("console.txt");
  // Columns: frame, outer radius, inner radius, ratio, mc0, mc1, ms0, ms1, ...
  const auto rows = lines_of(folder.read("droplet-IndexAndRadius.txt"));
  ASSERT_EQ(rows.size(), 4u);
  const double true_radius[] = {7.0, 6.998, 6.996};
  for (int f = 0; f < 3; ++f) {
    std::istringstream s(rows[static_cast<std::size_t>(f + 1)]);
    double frame, outer, inner, ratio, mc0, mc1, ms0, ms1;
    s >> frame >> outer >> inner >> ratio >> mc0 >> mc1 >> ms0 >> ms1;
    EXPECT_NEAR(outer / true_radius[f], 1.0, 1e-6) << "frame " << f + 1;
    const double v2 = 1.0 / (0.61 * 0.61);  // the middle of the window
    EXPECT_NEAR((ms0 + ms1 * v2) / (1.45 + 0.004 * v2), 1.0, 1e-6) << "frame " << f + 1;
    std::printf("frame %d: radius %.12g (true %.12g), shell index %.12g + %.6g v^2\n", f + 1, outer, true_radius[f],
                ms0, ms1);
  }
}

TEST(AssignCommand, SameFilesAtAnyThreadCount) {
#ifdef _OPENMP
  TempFolder folder;
  const std::string raw = (example_dir / "raw_peaks.txt").string();
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  const CommandRun one = assign({raw, (folder.path() / "one.txt").string(), "--dispersion", "1"});
  omp_set_num_threads(std::max(threads, 3));
  const CommandRun many = assign({raw, (folder.path() / "many.txt").string()});
  omp_set_num_threads(threads);
  ASSERT_EQ(one.status, 0);
  ASSERT_EQ(many.status, 0);
  EXPECT_EQ(folder.read("one.txt"), folder.read("many.txt"));
  EXPECT_EQ(folder.read("one-candidates.csv"), folder.read("many-candidates.csv"));
#else
  GTEST_SKIP() << "built without OpenMP";
#endif
}

// A frame without an acceptable candidate is left out with a note; the others are written.
TEST(AssignCommand, FrameLeftOut) {
  TempFolder folder;
  std::string raw = quolin::test::file_bytes(example_dir / "raw_peaks.txt");
  raw += "4 0.6\n4 0.61\n";
  folder.write("raw.txt", raw);
  const CommandRun run = assign({(folder.path() / "raw.txt").string(), (folder.path() / "out.txt").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Frame 4: no acceptable assignment, left out: "), std::string::npos) << run.out;
  const auto lines = lines_of(folder.read("out.txt"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("3 ", 0), 0u);
}

// A droplet small enough that its modes lie below the fit's verified mode numbers: its frame
// is left out of the peak list (the fit would refuse the whole list), with a note naming
// the mode; the candidates file still lists it.
TEST(AssignCommand, FrameOfModesOutsideTheVerifiedRangeLeftOut) {
  TempFolder folder;
  std::string raw;
  const double radius = 1.4, index = 1.45;
  for (quolin::int_t n = 8; n <= 30; ++n)
    for (const Polarization polarization : {Polarization::te, Polarization::tm}) {
      const quolin::complex_t x = quolin::homogeneous_resonance(quolin::Mode{n, 1, polarization}, index);
      const double wavelength = 2.0 * std::numbers::pi * radius / x.real();
      if (wavelength > 0.45 && wavelength < 0.8) raw += "1 " + quolin::value_text(wavelength) + "\n";
    }
  folder.write("raw.txt", raw);
  const CommandRun run = assign({(folder.path() / "raw.txt").string(), (folder.path() / "out.txt").string(), "--radius",
                                 "1:2", "--dispersion", "0"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Frame 1: left out, its best assignment has a mode the fit does not take: mode number "),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("is below 20, the smallest the resonance solver is verified for"), std::string::npos);
  EXPECT_EQ(folder.read("out.txt"), "");
  EXPECT_EQ(lines_of(folder.read("out-candidates.csv")).at(1).rfind("1,1,", 0), 0u);
}

// Refusals: exit status 2, the message, and no output file created or changed.
TEST(AssignCommand, Refusals) {
  struct Case {
    std::string raw;  // file bytes; "<none>": the file is missing
    std::vector<std::string> options;
    std::string message;
  };
  const Case cases[] = {
      {"<none>", {}, "Error in file '"},
      {"", {}, "holds no peak"},
      {"1 0.6\n1 abc\n", {}, "line 2, item 2"},
      {"1 0.6\n1 0.61 x\n", {}, "line 2, item 3"},
      {"1 0.6 1\n1 0.61 2\n", {}, "line 2: the third value is 2; the third column is the polarization, 0 (TE) or 1"},
      {"1 0.6 0\n1 0.61 1834.5\n", {}, "line 2: the third value is 1834.5; the third column is the polarization"},
      {"1 6e-7\n1 6.1e-7\n", {}, "the wavelengths run from 6e-07 to 6.1e-07, neither all within 0.2 to 20 um nor"},
      {"1 0.6\n1 610\n", {}, "neither all within 0.2 to 20 um nor all within 200 to 20000 nm"},
      {"1 0.6\n1 0.61\n", {"--unit", "nm"}, "the wavelength 0.6 lies outside 200 to 20000 nm"},
      {"1 0.6\n", {"--unit", "mm"}, "--unit is 'mm'; it needs nm or um"},
      {"1 0.6\n", {"--wavelength-sd", "0"}, "--wavelength-sd is '0'; it needs a number above 0"},
      {"1 0.6\n", {"--max-peaks", "0"}, "--max-peaks is '0'"},
      {"1 0.6\n", {"--index", "1.001:1.002"}, "--index is '1.001:1.002'; it needs MIN:MAX with 1.2 <= MIN"},
      {"1 0.6\n", {"--index", "1.3:12"}, "--index is '1.3:12'; the indices must be at most 2.5"},
      {"1 0.6\n1 0.61\n", {"--radius", "1:100000000"}, "reaches mode numbers near 1815840554 at the wavelength 0.6"},
      // Nothing assigned (two peaks are too few): no file written or changed.
      {"1 0.6\n1 0.61\n", {}, "no frame of '"},
      {"2 0.6\n1 0.61\n", {}, "line 2: frame number 1 follows frame 2"},
      {"0 0.6\n", {}, "line 1: frame number 0 is below 1"},
      {"1 0.6\n1 -0.61\n", {}, "line 2: wavelength -0.61 is not a finite positive number"},
      {"1 0.6\n1 4e-320\n", {}, "line 2: wavelength 4e-320 is not a finite positive number with a finite wavenumber"},
      {"1 0.6\n\n1\n", {}, "line 3: the line holds 1 values"},
      {"1 0.6\n", {"--radius", "5:1"}, "--radius is '5:1'"},
      {"1 0.6\n", {"--index", "0.9:1.5"}, "--index is '0.9:1.5'"},
      {"1 0.6\n", {"--orders", "0"}, "--orders is '0'"},
      {"1 0.6\n", {"--dispersion", "6"}, "--dispersion is '6'"},
      {"1 0.6\n", {"--colour", "red"}, "unknown option --colour"},
      {"1 0.6\n", {"--orders"}, "--orders needs a value"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    if (c.raw != "<none>") folder.write("raw.txt", c.raw);
    folder.write("out.txt", "old\n");
    std::vector<std::string> args = {(folder.path() / "raw.txt").string(), (folder.path() / "out.txt").string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CommandRun run = assign(args);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(folder.read("out.txt"), "old\n") << c.message;
    std::set<std::string> expected = {"out.txt"};
    if (c.raw != "<none>") expected.insert("raw.txt");
    EXPECT_EQ(folder.files(), expected) << c.message;
  }
  const CommandRun run = assign({"only-one"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("usage: quolin assign RAW OUT"), std::string::npos);
}

// The first `count` lines of frame `frame` of a raw file, as a raw file of frame 1.
std::string frame_lines(const std::string& raw, int frame, std::size_t count) {
  std::string text;
  std::size_t taken = 0;
  for (const std::string& line : lines_of(raw)) {
    std::istringstream s(line);
    int f = 0;
    std::string wavelength;
    if (!(s >> f >> wavelength) || f != frame || taken == count) continue;
    text += "1 " + wavelength + "\n";
    ++taken;
  }
  return text;
}

// `count` peaks spread at random (a fixed linear congruential sequence) over 0.5-0.6 um.
std::string noise_peaks(int frame, int count) {
  std::string text;
  std::uint64_t state = 12345;
  for (int i = 0; i < count; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const double u = static_cast<double>(state >> 11) / 9007199254740992.0;
    text += std::to_string(frame) + " " + quolin::value_text(0.5 + 0.1 * u) + "\n";
  }
  return text;
}

// Inputs that once made the search run without end or abort: each ends, with the frame
// assigned or with its reason, exit status 2 and no output written.
TEST(AssignCommand, BoundedWork) {
  const std::string clean = quolin::test::file_bytes(data_dir / "raw_clean.txt");
  std::string metres;
  for (const std::string& line : lines_of(quolin::test::file_bytes(example_dir / "raw_peaks.txt"))) {
    std::istringstream s(line);
    int f = 0;
    double w = 0;
    if (s >> f >> w) metres += std::to_string(f) + " " + quolin::value_text(w * 1e-6) + "\n";
  }
  struct Case {
    std::string what, raw;
    std::vector<std::string> options;
    int status;
    std::string message;  // on standard output for status 0, else on standard error
  };
  const Case cases[] = {
      {"16 peaks, ten orders, five dispersion terms",
       frame_lines(clean, 1, 16),
       {"--orders", "10", "--dispersion", "5"},
       0,
       "Assigned 1 of 1 frames (0 ambiguous)"},
      {"2000 noise peaks", noise_peaks(1, 2000), {}, 2, "Frame 1: 2000 peaks, more than the 1000 a frame may hold"},
      {"2000 noise peaks, all taken, ten orders",
       noise_peaks(1, 2000),
       {"--max-peaks", "5000", "--orders", "10"},
       2,
       "Frame 1: the search reached its work limit"},
      {"radii up to 1e8",
       frame_lines(clean, 1, 16),
       {"--radius", "1:100000000"},
       2,
       "the radius range 1:1e+08 reaches mode numbers near"},
      {"wavelengths in metres", metres, {}, 2, "neither all within 0.2 to 20 um nor all within 200 to 20000 nm"},
      {"indices next to the medium's",
       frame_lines(clean, 1, 16),
       {"--index", "1.001:1.002"},
       2,
       "--index is '1.001:1.002'"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    folder.write("raw.txt", c.raw);
    folder.write("out.txt", "old\n");
    std::vector<std::string> args = {(folder.path() / "raw.txt").string(), (folder.path() / "out.txt").string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CommandRun run = assign(args);
    EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
    const std::string& report = c.status == 0 ? run.out : run.err;
    EXPECT_NE(report.find(c.message), std::string::npos) << c.what << ": " << report;
    if (c.status == 0) {
      EXPECT_EQ(lines_of(folder.read("out.txt")).size(), 16u) << c.what;
      // The peak list, its candidates and the settings that fit it.
      EXPECT_EQ(folder.files(), (std::set<std::string>{"out.txt", "out-candidates.csv", "parameters.in", "raw.txt"}))
          << c.what;
    } else {
      EXPECT_EQ(folder.read("out.txt"), "old\n") << c.what;
      EXPECT_EQ(folder.files(), (std::set<std::string>{"out.txt", "raw.txt"})) << c.what;
    }
  }
}

// A frame given up at the work limit is left out with its reason; the others are written.
TEST(AssignCommand, FrameAtTheWorkLimitLeftOut) {
  TempFolder folder;
  folder.write("raw.txt", quolin::test::file_bytes(example_dir / "raw_peaks.txt") + noise_peaks(4, 2000));
  const CommandRun run = assign({(folder.path() / "raw.txt").string(), (folder.path() / "out.txt").string(),
                                 "--max-peaks", "5000", "--orders", "10"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Frame 4: no acceptable assignment, left out: the search reached its work limit"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Assigned 3 of 4 frames"), std::string::npos) << run.out;
  const auto lines = lines_of(folder.read("out.txt"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("3 ", 0), 0u);
}

// A raw file that is no regular file (here a FIFO nobody writes to) is refused at once.
TEST(AssignCommand, FifoRefused) {
  TempFolder folder;
  const std::string fifo = (folder.path() / "raw.txt").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const CommandRun run = assign({fifo, (folder.path() / "out.txt").string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("not a regular file"), std::string::npos) << run.err;
  EXPECT_EQ(folder.files(), std::set<std::string>{"raw.txt"});
}

// Line ends LF, CR LF and CR alone read alike: the same peak list and candidates.
TEST(AssignCommand, LineEnds) {
  const std::string lf = quolin::test::file_bytes(example_dir / "raw_peaks.txt");
  const auto with_ends = [&](const std::string& end) {
    std::string text;
    for (const std::string& line : lines_of(lf)) text += line + end;
    return text;
  };
  TempFolder folder;
  folder.write("lf.txt", lf);
  ASSERT_EQ(assign({(folder.path() / "lf.txt").string(), (folder.path() / "lf-out.txt").string()}).status, 0);
  for (const std::string end : {"\r\n", "\r"}) {
    folder.write("raw.txt", with_ends(end));
    const CommandRun run = assign({(folder.path() / "raw.txt").string(), (folder.path() / "out.txt").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Assigned 3 of 3 frames"), std::string::npos) << run.out;
    EXPECT_EQ(folder.read("out.txt"), folder.read("lf-out.txt"));
  }
}

// Wavelengths in nanometres, told from the values or named: the modes of the micrometre
// file, the wavelengths written as read, the radius in micrometres.
TEST(AssignCommand, NanometreWavelengths) {
  std::string nm;
  std::vector<std::string> expected;
  for (const std::string& line : lines_of(quolin::test::file_bytes(example_dir / "truth.txt"))) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    int f = 0, n = 0, l = 0, p = 0;
    double w = 0;
    s >> f >> w >> n >> l >> p;
    const std::string wavelength = quolin::value_text(w * 1000.0);
    nm += std::to_string(f) + " " + wavelength + " " + std::to_string(p) + "\n";
    expected.push_back(std::to_string(f) + " " + wavelength + " " + std::to_string(n) + " " + std::to_string(l) + " " +
                       std::to_string(p));
  }
  for (const std::vector<std::string>& unit : {std::vector<std::string>{}, std::vector<std::string>{"--unit", "nm"}}) {
    TempFolder folder;
    folder.write("raw.txt", nm);
    std::vector<std::string> args = {(folder.path() / "raw.txt").string(), (folder.path() / "out.txt").string()};
    args.insert(args.end(), unit.begin(), unit.end());
    const CommandRun run = assign(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lines_of(folder.read("out.txt")), expected);
    const auto table = lines_of(folder.read("out-candidates.csv"));
    ASSERT_GE(table.size(), 2u);
    EXPECT_EQ(table[1].rfind("1,1,6.99999", 0), 0u) << table[1];
  }
}

// The verdict against a given wavelength precision: clean lines pass a precision of 1 pm;
// lines moved by up to 2 pm do not pass 0.1 pm, and the frame is marked in the peak list
// and the candidates file, whose last columns give the residual in units of the precision.
TEST(AssignCommand, ResidualsAgainstThePrecision) {
  const std::string clean = quolin::test::file_bytes(example_dir / "raw_peaks.txt");
  std::string moved;
  int k = 0;
  for (const std::string& line : lines_of(clean)) {
    std::istringstream s(line);
    int f = 0, p = 0;
    double w = 0;
    if (!(s >> f >> w >> p)) continue;
    const double shift = 2e-6 * ((k++ % 5) - 2) / 2.0;  // -2, -1, 0, 1, 2 pm
    moved += std::to_string(f) + " " + quolin::value_text(w + shift) + " " + std::to_string(p) + "\n";
  }
  struct Case {
    std::string raw, sd;
    bool ambiguous;
  };
  for (const Case& c : {Case{clean, "1e-6", false}, Case{moved, "1e-7", true}}) {
    TempFolder folder;
    folder.write("raw.txt", c.raw);
    const CommandRun run =
        assign({(folder.path() / "raw.txt").string(), (folder.path() / "out.txt").string(), "--wavelength-sd", c.sd});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("ambiguous;") != std::string::npos, c.ambiguous) << run.out;
    if (c.ambiguous) {
      EXPECT_NE(run.out.find("Frame 1: ambiguous; the best assignment is doubtful: its residuals are more than the "
                             "wavelength precision allows (chi-square"),
                std::string::npos)
          << run.out;
    }
    for (const std::string& line : lines_of(folder.read("out.txt")))
      EXPECT_EQ(line.size() > 10 && line.substr(line.size() - 10) == " ambiguous", c.ambiguous) << line;
    const auto table = lines_of(folder.read("out-candidates.csv"));
    ASSERT_GE(table.size(), 2u);
    // rank 1 of frame 1: ...,ambiguous,"assignment",residual,radius_in_range
    const std::string& row = table[1];
    const std::size_t quote = row.rfind('"');
    const double residual = std::stod(row.substr(quote + 2, row.rfind(',') - quote - 2));
    EXPECT_EQ(row.substr(row.rfind(',') + 1), "yes");
    if (c.ambiguous) {
      EXPECT_GT(residual, 5.0) << row;
    } else {
      EXPECT_LT(residual, 0.1) << row;
    }
  }
}

// Droplets at the edges of the radius range (tests/data/assignment/edge_*.txt, mpmath):
// 7.000 um inside --radius 6.99:7.01 and 49.8 um inside the default 1:50 are assigned
// their true modes; 49.8 um just above --radius 1:49.5 is still found, and flagged.
TEST(AssignCommand, RadiusRangeEdges) {
  const std::string raw = quolin::test::file_bytes(data_dir / "edge_peaks.txt");
  const std::string truth = quolin::test::file_bytes(data_dir / "edge_truth.txt");
  const auto of_frame = [](const std::string& text, char frame) {
    std::string lines;
    for (const std::string& line : lines_of(text))
      if (!line.empty() && line[0] == frame) {
        lines += '1';
        lines.append(line, 1);
        lines += '\n';
      }
    return lines;
  };
  struct Case {
    char frame;
    std::string radius;
    bool in_range;
  };
  for (const Case& c : {Case{'1', "6.99:7.01", true}, Case{'2', "1:50", true}, Case{'2', "1:49.5", false}}) {
    TempFolder folder;
    folder.write("raw.txt", of_frame(raw, c.frame));
    const CommandRun run =
        assign({(folder.path() / "raw.txt").string(), (folder.path() / "out.txt").string(), "--radius", c.radius});
    ASSERT_EQ(run.status, 0) << c.radius << ": " << run.err;
    EXPECT_EQ(run.out.find("ambiguous;"), std::string::npos) << run.out;
    EXPECT_EQ(lines_of(folder.read("out.txt")), lines_of(of_frame(truth, c.frame))) << c.radius;
    const auto table = lines_of(folder.read("out-candidates.csv"));
    ASSERT_GE(table.size(), 2u);
    EXPECT_EQ(table[1].substr(table[1].rfind(',') + 1), c.in_range ? "yes" : "no") << table[1];
    EXPECT_EQ(run.out.find("lies just outside --radius") != std::string::npos, !c.in_range) << run.out;
  }
}

// An output that cannot be written fails with status 2 and leaves nothing behind.
TEST(AssignCommand, UnwritableOutput) {
  TempFolder folder;
  std::filesystem::copy_file(example_dir / "raw_peaks.txt", folder.path() / "raw.txt");
  const CommandRun run =
      assign({(folder.path() / "raw.txt").string(), (folder.path() / "missing" / "out.txt").string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("cannot be written"), std::string::npos) << run.err;
  EXPECT_EQ(folder.files(), std::set<std::string>{"raw.txt"});
}

}  // namespace
