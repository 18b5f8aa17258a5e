// The frame's answer from the joint fit and the verdict's tests, end to end: the coated
// example (peaks of 1 pm resolution, rounding noise of sd 0.29 pm) changed in one way per
// case, and exact homogeneous peaks (tests/data/large_droplets, mpmath) fitted at one ratio
// after another with equal starts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "temp_folder.hpp"

namespace quolin {
namespace {

using test::TempFolder;

std::string example(const std::string& name) {
  return test::file_bytes(std::string(QUOLIN_EXAMPLES_DIR "/coated_droplet/") + name);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

struct Outcome {
  int status = -1;
  std::string out, err;
};

// The program in the folder with the arguments (quoted for the shell), on two threads.
Outcome run_in(const TempFolder& folder, const std::string& arguments) {
  const std::string command = "cd '" + folder.path().string() + "' && OMP_NUM_THREADS=2 '" QUOLIN_EXECUTABLE "' " +
                              arguments + " > console.out 2> console.err";
  const int status = std::system(command.c_str());
  Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, folder.read("console.out"), folder.read("console.err")};
  std::filesystem::remove(folder.path() / "console.out");
  std::filesystem::remove(folder.path() / "console.err");
  return outcome;
}

double number(const std::string& text) { return text.empty() ? NAN : std::strtod(text.c_str(), nullptr); }

// The example's peak list with every line of `frame` changed by `change`.
std::string peaks_with(int frame, const std::function<std::string(const std::string&, int)>& change) {
  std::istringstream lines(example("peaks.txt"));
  std::string text, line;
  for (int index = 0; std::getline(lines, line); ++index) {
    std::istringstream fields(line);
    int line_frame = 0;
    fields >> line_frame;
    text += (line_frame == frame ? change(line, index) : line) + "\n";
  }
  return text;
}

struct VerdictCase {
  const char* name;
  std::string arguments;
  std::string parameters;             // parameters.in
  std::string peaks;                  // the peak list
  std::vector<const char*> statuses;  // of frames 1 to 4
  const char* message;                // the beginning of each message of a frame not ok
  const char* run_record_line;        // the run record's line of the wavelength sd
};

std::vector<VerdictCase> verdict_cases() {
  const std::string parameters = example("parameters.in");
  const std::string peaks = example("peaks.txt");
  return {
      {"as_given", "", parameters, peaks, {"ok", "ok", "ok", "ok"}, "", "wavelength_sd = none"},
      {"precision_given",
       "--wavelength-sd 3e-7",
       parameters,
       peaks,
       {"ok", "ok", "ok", "ok"},
       "",
       "wavelength_sd = 3e-07"},
      // A precision 15 times finer than the peaks' rounding: every frame's residuals exceed it.
      {"precision_too_fine",
       "--wavelength-sd 2e-8",
       parameters,
       peaks,
       {"poor_fit", "poor_fit", "poor_fit", "poor_fit"},
       "the rms wavelength residual ",
       "wavelength_sd = 2e-08"},
      // The third line of frame 2 (n 57, l 1, TE) 30 pm too long: the outlier test names it.
      {"one_line_off",
       "",
       parameters,
       peaks_with(2,
                  [](const std::string& line, int index) {
                    if (index != 18) return line;
                    std::istringstream fields(line);
                    std::string frame, rest;
                    double wavelength = 0.0;
                    fields >> frame >> wavelength;
                    std::getline(fields, rest);
                    std::ostringstream changed;
                    changed.precision(9);
                    changed << frame << " " << wavelength + 3e-5 << rest;
                    return changed.str();
                  }),
       {"ok", "poor_fit", "ok", "ok"},
       "the line n 57 l 1 TE lies ",
       "wavelength_sd = none"},
      // The true ratio 0.80 below the grid.
      {"ratio_below_the_grid",
       "",
       replaced(parameters, "0.70 0.90 0.02", "0.84 0.90 0.02"),
       peaks,
       {"ratio_at_edge", "ratio_at_edge", "ratio_at_edge", "ratio_at_edge"},
       "the fitted ratio ",
       "wavelength_sd = none"},
      // Frame 3 as `quolin assign` writes an ambiguous frame.
      {"marked_ambiguous",
       "",
       parameters,
       peaks_with(3, [](const std::string& line, int) { return line + " ambiguous"; }),
       {"ok", "ok", "ambiguous_assignment", "ok"},
       "quolin assign marked",
       "wavelength_sd = none"},
  };
}

class Verdict : public testing::TestWithParam<std::size_t> {};

TEST_P(Verdict, StatusMessagesAndFilesOfEachFrame) {
  const VerdictCase c = verdict_cases()[GetParam()];
  SCOPED_TRACE(c.name);
  TempFolder folder;
  folder.write("parameters.in", c.parameters);
  folder.write("peaks.txt", c.peaks);
  const Outcome run = run_in(folder, c.arguments);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const auto summary = test::csv_rows(folder.read("droplet-Summary.csv"));
  const auto covariance = test::csv_rows(folder.read("droplet-Covariance.csv"));
  ASSERT_EQ(summary.size(), 4u);
  ASSERT_EQ(covariance.size(), 4u);
  for (std::size_t f = 0; f < 4; ++f) {
    SCOPED_TRACE("frame " + std::to_string(f + 1));
    const auto& row = summary[f];
    EXPECT_EQ(row.at("status"), c.statuses[f]) << row.at("message");
    if (row.at("status") != "ok") {
      EXPECT_EQ(row.at("message").rfind(c.message, 0), 0u) << row.at("message");
      EXPECT_NE(run.out.find("Frame " + std::to_string(f + 1) + " status: " + row.at("status") + " (" +
                             row.at("message") + ")\r\n"),
                std::string::npos);
    }
    // The particle the example was made of, whatever the verdict.
    EXPECT_NEAR(number(row.at("outer_radius")), 4.5, 0.02);
    // chi-square only with a precision given; the degrees of freedom: 16 peaks less 5
    // unknowns (radius, ratio, mc0, mc1, ms0).
    EXPECT_EQ(row.at("dof"), "11");
    EXPECT_EQ(row.at("chi2").empty(), c.arguments.empty());
    // The covariance's diagonal holds the summary's deviations.
    EXPECT_DOUBLE_EQ(std::sqrt(number(covariance[f].at("cov_outer_radius_outer_radius"))),
                     number(row.at("outer_radius_sd")));
    EXPECT_DOUBLE_EQ(std::sqrt(number(covariance[f].at("cov_ratio_ratio"))), number(row.at("ratio_sd")));
    EXPECT_DOUBLE_EQ(std::sqrt(number(covariance[f].at("cov_mc1_mc1"))), number(row.at("mc1_sd")));
  }
  EXPECT_NE(folder.read("droplet-Run.txt").find(std::string(c.run_record_line) + "\r\n"), std::string::npos)
      << folder.read("droplet-Run.txt");
}

INSTANTIATE_TEST_SUITE_P(CoatedExample, Verdict, testing::Range<std::size_t>(0, verdict_cases().size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           return std::string(verdict_cases()[info.param].name);
                         });

// A wavelength sd that is not a positive number is refused before any file is touched.
TEST(Verdict, WavelengthSdThatIsNotAPositiveNumberIsRefused) {
  for (const std::string value : {"0", "-0.001", "abc", "nan", "inf", "1e-3x", "''"}) {
    SCOPED_TRACE(value);
    TempFolder folder;
    folder.write("parameters.in", example("parameters.in"));
    folder.write("peaks.txt", example("peaks.txt"));
    folder.write("droplet-Summary.csv", "an earlier summary\n");
    const auto before = test::files_in(folder.path());
    const Outcome run = run_in(folder, "--wavelength-sd " + value);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("quolin: --wavelength-sd takes a positive number, the wavelengths' sd in their unit; ", 0),
              0u)
        << run.err;
    EXPECT_EQ(test::files_in(folder.path()), before);
    EXPECT_EQ(folder.read("droplet-Summary.csv"), "an earlier summary\n");
  }
  TempFolder folder;
  const Outcome run = run_in(folder, "--wavelength-sd");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err.rfind("quolin: --wavelength-sd needs a value\nusage: quolin ", 0), 0u) << run.err;
}

// Exact peaks of a homogeneous water droplet of 40 um (index 1.333) fitted with equal starts
// (1.305) at one ratio after another: the radius and the index to 1e-6, ok; at ratios where
// the core is out of the modes' reach its index is held and reported not determined (ms0
// holds the droplet's index), at ratio 1 the shell's (mc0 holds it).
TEST(HomogeneousDroplet, EveryRatioWithEqualStartsGivesTheDroplet) {
  const std::string data = QUOLIN_TEST_DATA_DIR "/large_droplets/water_40um/";
  for (const char* ratio : {"1", "0.95", "0.8", "0.5", "0.3"}) {
    SCOPED_TRACE(ratio);
    TempFolder folder;
    std::string parameters = test::file_bytes(data + "parameters.in");
    parameters = replaced(parameters, "1 1 1", std::string(ratio) + " " + ratio + " 1");
    folder.write("parameters.in", parameters);
    folder.write("peaks.txt", test::file_bytes(data + "peaks.txt"));
    const Outcome run = run_in(folder, "");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = test::csv_rows(folder.read("water_40um-Summary.csv"));
    ASSERT_EQ(rows.size(), 1u);
    const auto& row = rows[0];
    EXPECT_EQ(row.at("status"), "ok") << row.at("message");
    EXPECT_NEAR(number(row.at("outer_radius")), 40.0, 40e-6);
    const bool core_unseen = row.at("mc0_sd").empty();
    const bool shell_unseen = row.at("ms0_sd").empty();
    EXPECT_FALSE(core_unseen && shell_unseen);
    if (!core_unseen) {
      EXPECT_NEAR(number(row.at("mc0")), 1.333, 1e-6);
    }
    if (!shell_unseen) {
      EXPECT_NEAR(number(row.at("ms0")), 1.333, 1e-6);
    }
    EXPECT_EQ(shell_unseen, std::string(ratio) == "1");
    if (core_unseen || shell_unseen) {
      EXPECT_NE(row.at("message").find("not determined by the peaks, held at the start: "), std::string::npos);
    }
    // A grid of one ratio: the ratio is the user's, not fitted.
    EXPECT_EQ(row.at("ratio_sd"), "");
  }
}

// A sparse frame (tests/data/assignment_sparse/truth.txt, frame 1, mpmath: 8 neighbouring
// first-order lines of a 23.0 um droplet, wavelengths rounded to 1 pm) fits within any
// stated precision with every mode number one higher or lower, since radius and index
// absorb the shift; the same lines as third-order modes, as an assignment by a homogeneous
// sphere without dispersion found them, fit as well. None of these is ok, whatever the
// assignment given, and the droplet fitted at ratio 0.5 with equal starts is judged as at
// ratio 1: each names the alternative that fits as well. The given assignment is
// wrong in all but the first case.
struct SparseCase {
  const char* name;
  int number_shift;  // added to every true mode number
  int order;         // the order given to every line
  int core_terms;
  // The droplet at ratio 1, or at 0.5 with equal starts and its dispersion in both materials
  // (the lines do not reach the core there).
  bool at_half_ratio;
  const char* arguments;
  const char* message;  // the beginning of the summary's message
};

class SparseFrame : public testing::TestWithParam<SparseCase> {};

TEST_P(SparseFrame, IsAmbiguousWhenAnotherAssignmentFitsAsWell) {
  const SparseCase& c = GetParam();
  std::istringstream truth(test::file_bytes(QUOLIN_TEST_DATA_DIR "/assignment_sparse/truth.txt"));
  std::string peaks, line;
  while (std::getline(truth, line)) {
    std::istringstream fields(line);
    int frame = 0, number = 0, order = 0, polarization = 0;
    std::string clean, rounded;
    if (line.empty() || line[0] == '#' || !(fields >> frame >> clean >> rounded >> number >> order >> polarization) ||
        frame != 1)
      continue;
    peaks += "1 " + rounded + " " + std::to_string(number + c.number_shift) + " " + std::to_string(c.order) + " " +
             std::to_string(polarization) + "\n";
  }
  TempFolder folder;
  folder.write("peaks.txt", peaks);
  folder.write("parameters.in",
               "Sparse frame\nPeak list, prefix:\npeaks.txt\nrun\nFrames:\n1 -1 1\nTerms,\nshell, core:\n" +
                   std::to_string(c.at_half_ratio ? c.core_terms : 0) + "\n" + std::to_string(c.core_terms) +
                   "\nStarts:\n1.57\n1.57\nRatios:\n" + (c.at_half_ratio ? "0.5 0.5 1" : "1 1 1") + "\n");
  const Outcome run = run_in(folder, c.arguments);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const auto summary = test::csv_rows(folder.read("run-Summary.csv"));
  ASSERT_EQ(summary.size(), 1u);
  const std::string& message = summary[0].at("message");
  EXPECT_EQ(summary[0].at("status"), "ambiguous_assignment") << message;
  EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
  EXPECT_NE(message.find(": the peaks do not decide between the two assignments; give more peaks"), std::string::npos)
      << message;
  EXPECT_NE(run.out.find("Frame 1 status: ambiguous_assignment (" + message + ")\r\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Fitted 1 frames, 1 not ok"), std::string::npos) << run.out;
  // The other result files are written as for any frame fitted.
  for (const char* name : {"run.txt", "run-IndexAndRadius.txt", "run-Covariance.csv", "run-Run.txt", "Svsr-1-run.txt"})
    EXPECT_TRUE(std::filesystem::exists(folder.path() / name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Droplet23um, SparseFrame,
                         testing::Values(SparseCase{"right", 0, 1, 1, false, "--wavelength-sd 1e-6",
                                                    "mode numbers +1 fits about as well (chi-square "},
                                         SparseCase{"one_low", -1, 1, 1, false, "--wavelength-sd 1e-6",
                                                    "mode numbers +1 fits about as well (chi-square "},
                                         SparseCase{"one_high", 1, 1, 1, false, "--wavelength-sd 1e-6",
                                                    "mode numbers +1 fits about as well (chi-square "},
                                         SparseCase{"one_low_at_half_ratio", -1, 1, 1, true, "--wavelength-sd 1e-6",
                                                    "mode numbers +1 fits about as well (chi-square "},
                                         SparseCase{"one_high_without_precision", 1, 1, 1, false, "",
                                                    "mode numbers +1 fits about as well (rms wavelength residual "},
                                         SparseCase{"third_order", -7, 3, 0, false, "--wavelength-sd 1e-6",
                                                    "orders +1 mode numbers -5 fits about as well"},
                                         SparseCase{
                                             "third_order_without_precision", -7, 3, 0, false, "",
                                             "orders +1 mode numbers -5 fits about as well (rms wavelength residual "}),
                         [](const testing::TestParamInfo<SparseCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quolin
