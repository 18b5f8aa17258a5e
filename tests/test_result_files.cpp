#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "failure_lines.hpp"
#include "fit/verdict.hpp"
#include "io/result_files.hpp"
#include "temp_folder.hpp"

namespace quolin {
namespace {

namespace fs = std::filesystem;

const real_t nan = std::numeric_limits<real_t>::quiet_NaN();
const real_t inf = std::numeric_limits<real_t>::infinity();

std::string read_file(const fs::path& path) {
  EXPECT_TRUE(std::ifstream(path, std::ios::binary)) << "missing file " << path;
  return test::file_bytes(path);
}

// Runs each test in a fresh empty working folder, as the program runs in its own.
class ResultFiles : public ::testing::Test {
 protected:
  // Compares a written file with its expected bytes under tests/data/results/<case_name>.
  static void expect_file(const std::string& case_name, const std::string& file_name) {
    const std::string expected = read_file(fs::path(QUOLIN_TEST_DATA_DIR) / "results" / case_name / file_name);
    EXPECT_EQ(read_file(file_name), expected) << file_name;
  }

  // Destroyed in reverse order: the working folder is given back before the folder goes.
  test::TempFolder folder_;
  test::WorkingFolder working_{folder_.path()};
};

// The frame's records as the driver adds and appends them.
void append_frame(const ResultFileNames& names, int_t frame, const std::vector<Peak>& peaks, const FrameFit& fit) {
  FrameRecords records;
  add_frame_results(records, names, frame, peaks, fit, judge_frame(peaks, fit, cauchy_model()), cauchy_model());
  records.append();
}

// The peaks and the fit of one frame as the driver hands them over; the formulas are
// those of tools/results_expected.f90, which wrote the expected files.
struct FrameResults {
  FrameResults(int_t core_terms, int_t shell_terms, int_t mode_count, int_t ratio_count)
      : peaks(static_cast<std::size_t>(mode_count)) {
    fit.ratios.resize(static_cast<std::size_t>(ratio_count));
    for (RatioFit& ratio : fit.ratios) {
      ratio.parameters = ParameterRow(core_terms, shell_terms);
      ratio.calculated_wavenumbers.resize(peaks.size());
      ratio.imaginary_parts.resize(peaks.size());
    }
  }

  void write(const ResultFileNames& names, int_t frame) const {
    append_frame(names, frame, peaks, fit);
    write_svsr_file(names, frame, fit, peaks.size());
  }

  // Ratio i and peak w, both from 1.
  RatioFit& ratio(int_t i) { return fit.ratios[static_cast<std::size_t>(i - 1)]; }
  Peak& peak(int_t w) { return peaks[static_cast<std::size_t>(w - 1)]; }
  real_t& calculated(int_t i, int_t w) { return ratio(i).calculated_wavenumbers[static_cast<std::size_t>(w - 1)]; }
  real_t& imaginary(int_t i, int_t w) { return ratio(i).imaginary_parts[static_cast<std::size_t>(w - 1)]; }
  void set_errors(std::vector<real_t> errors) {
    for (std::size_t i = 0; i < errors.size(); ++i) fit.ratios[i].error = errors[i];
  }

  std::vector<Peak> peaks;
  FrameFit fit;
};

// The settings the headings are written from: the dispersion terms after the constant.
Settings terms(int_t core_terms, int_t shell_terms) {
  Settings settings;
  settings.core_terms = core_terms;
  settings.shell_terms = shell_terms;
  return settings;
}

// Core terms 1, shell terms 2: six modes of both polarizations (and one with polarization
// column 2), five ratios.
FrameResults six_modes_five_ratios() {
  FrameResults f(1, 2, 6, 5);
  for (int_t i = 1; i <= 5; ++i) {
    RatioFit& ratio = f.ratio(i);
    ratio.ratio = (i - 1) * 0.15 + 0.5;
    ratio.parameters.outer_radius() = 20.0 + 1.5 * i;
    ratio.parameters.core()[0] = 1.59 - 0.01 * i;
    ratio.parameters.core()[1] = -2.1e-3 * i;
    ratio.parameters.shell()[0] = 1.45 + 0.001 * i;
    ratio.parameters.shell()[1] = 3.2e-3;
    ratio.parameters.shell()[2] = -1.5e-5 * i;
  }
  for (int_t w = 1; w <= 6; ++w) {
    f.peak(w).wavenumber = 1.6 + 0.0123 * w;
    f.peak(w).mode = {141 - 3 * w, (w + 1) / 2, polarization_of_column((w + 1) % 2)};
    for (int_t i = 1; i <= 5; ++i) {
      f.calculated(i, w) = f.peak(w).wavenumber + 1.0e-5 * (w - 3.5) * i;
      f.imaginary(i, w) = -2.0e-4 * w - 1.0e-5 * i;
    }
  }
  f.peak(6).mode.polarization = polarization_of_column(2);
  return f;
}

// A run over frames 3 and 5 with the prefix run1, into files left by an earlier run.
TEST_F(ResultFiles, WritesTheFilesOfARunByteForByte) {
  folder_.write("run1.txt", std::string(5000, 'x'));
  folder_.write("run1-IndexAndRadius.txt", std::string(5000, 'x'));
  folder_.write("Svsr-3-run1.txt", std::string(5000, 'x'));
  folder_.write("Svsr-4-run1.txt", "an earlier run's frame 4");
  const ResultFileNames names("run1");

  write_result_headings(names, terms(1, 2));
  FrameResults frame = six_modes_five_ratios();
  // Best ratio 3: the not-a-number is passed over; the largest double and the infinity
  // have no line in the S-versus-r file.
  frame.set_errors({nan, 4.0e-8, 1.0e-8, largest_real, inf});
  frame.write(names, 3);
  // No error is a number: ratio 1 is reported, and no ratio has an S-versus-r line.
  frame.set_errors({nan, nan, nan, nan, nan});
  frame.write(names, 5);

  for (const char* name : {"run1.txt", "run1-IndexAndRadius.txt", "Svsr-3-run1.txt", "Svsr-5-run1.txt"}) {
    expect_file("kc1_ks2", name);
  }
  EXPECT_EQ(read_file("Svsr-4-run1.txt"), "an earlier run's frame 4");
}

TEST_F(ResultFiles, WritesASingleCoefficientPerMaterial) {
  FrameResults frame(0, 0, 3, 1);
  RatioFit& ratio = frame.ratio(1);
  ratio.ratio = 0.5;
  ratio.error = 2.5e-9;
  ratio.parameters.outer_radius() = 12.75;
  ratio.parameters.core()[0] = 1.33;
  ratio.parameters.shell()[0] = 1.6;
  for (int_t w = 1; w <= 3; ++w) {
    frame.peak(w).wavenumber = 0.9 + 0.2 * (w - 1);
    frame.calculated(1, w) = frame.peak(w).wavenumber + 2.0e-6 * w;
    frame.imaginary(1, w) = -1.0e-3 * w;
    frame.peak(w).mode = {50 + 10 * w, w / 3 + 1, polarization_of_column(w % 2)};
  }
  const ResultFileNames names("run2");
  write_result_headings(names, terms(0, 0));
  frame.write(names, 7);

  for (const char* name : {"run2.txt", "run2-IndexAndRadius.txt", "Svsr-7-run2.txt"}) {
    expect_file("kc0_ks0", name);
  }
}

// The best ratio is the first smallest error, passing over values that are not numbers;
// it shows as the ratio column of the index-and-radius row.
TEST_F(ResultFiles, BestRatioIsTheFirstSmallestNumber) {
  struct Case {
    std::vector<real_t> s;
    std::string ratio;
  };
  const std::vector<Case> cases = {
      {{4.0, 2.0, 2.0, 3.0}, "2.0000000000000000"},
      {{nan, 5.0, 1.0}, "3.0000000000000000"},
      {{nan, nan, nan}, "1.0000000000000000"},
      {{inf, nan, 7.0, inf}, "3.0000000000000000"},
  };
  for (const Case& c : cases) {
    const int_t ratio_count = static_cast<int_t>(c.s.size());
    FrameResults frame(0, 0, 3, ratio_count);
    for (int_t i = 1; i <= ratio_count; ++i) {
      frame.ratio(i).ratio = i;
      frame.ratio(i).parameters.outer_radius() = 1.0;
      for (int_t w = 1; w <= 3; ++w) frame.calculated(i, w) = 1.0;
    }
    frame.set_errors(c.s);
    for (Peak& peak : frame.peaks) peak.wavenumber = 1.0;
    const ResultFileNames names("report");
    fs::remove(names.table);
    append_frame(names, 1, frame.peaks, frame.fit);
    std::istringstream row(read_file(names.table));
    std::string column;
    for (int column_number = 1; column_number <= 4; ++column_number) std::getline(row, column, '\t');
    EXPECT_EQ(column, c.ratio) << "first error " << c.s.front();
  }
}

// The S-versus-r name is "Svsr-", the frame, "-" and the report name, cut to 115
// characters. A prefix with
// a folder keeps the file in that folder, with the frame part before the file's own name.
TEST_F(ResultFiles, SvsrFileNameIsCutTo115Characters) {
  const std::string long_name = std::string(96, 'n') + ".txt";
  struct Case {
    int_t frame;
    std::string prefix;
    std::string file_name;
  };
  const std::vector<Case> cases = {
      {12, "run1", "Svsr-12-run1.txt"},
      {123456789, std::string(96, 'n'), "Svsr-123456789-" + long_name},
      {1234567890, std::string(96, 'n'), "Svsr-1234567890-" + long_name.substr(0, 99)},
      {7, "results/run1", "results/Svsr-7-run1.txt"},
      {8, "a/b/run1", "a/b/Svsr-8-run1.txt"},
  };
  fs::create_directories("results");
  fs::create_directories("a/b");
  FrameResults frame(0, 0, 1, 1);
  frame.ratio(1).ratio = 0.5;
  frame.ratio(1).error = 1.0;
  for (const Case& c : cases) {
    const ResultFileNames names(c.prefix);
    EXPECT_EQ(names.svsr(c.frame), c.file_name);
    write_svsr_file(names, c.frame, frame.fit, 1);
    EXPECT_TRUE(fs::exists(c.file_name)) << c.file_name;
  }
}

TEST_F(ResultFiles, AFileThatCannotBeCreatedEndsTheRun) {
  const auto expect_failure_naming = [](const auto& write, const std::string& file_name) {
    std::string lines;
    for (const std::string& line : test::failure_lines(write, "no failure for " + file_name)) lines += line + "\n";
    EXPECT_NE(lines.find(file_name), std::string::npos) << lines;
  };
  expect_failure_naming([] { write_result_headings(ResultFileNames("missing/run1"), terms(0, 0)); },
                        "missing/run1.txt");
  FrameResults frame(0, 0, 1, 1);
  frame.ratio(1).ratio = 0.5;
  frame.ratio(1).error = 1.0;
  expect_failure_naming([&] { write_svsr_file(ResultFileNames("missing/run1"), 3, frame.fit, 1); },
                        "missing/Svsr-3-run1.txt");
  // A device that takes no data: the lines cannot be written out. No prefix names it as
  // the report, so the names are set directly.
  if (fs::exists("/dev/full")) {
    ResultFileNames names("run1");
    names.report = "/dev/full";
    expect_failure_naming([&] { write_result_headings(names, terms(0, 0)); }, "/dev/full");
  }
}

}  // namespace
}  // namespace quolin
