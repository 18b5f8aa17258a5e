#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "failure_lines.hpp"
#include "read_and_write.hpp"
#include "temp_folder.hpp"

namespace quolin {
namespace {

namespace fs = std::filesystem;
using test::padded;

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
    const std::string expected =
        read_file(fs::path(QUOLIN_TEST_DATA_DIR) / "results" / case_name / file_name);
    EXPECT_EQ(read_file(file_name), expected) << file_name;
  }

  // Destroyed in reverse order: the working folder is given back before the folder goes.
  test::TempFolder folder_;
  test::WorkingFolder working_{folder_.path()};
};

// The arrays of one frame as the driver hands them over; the formulas are those of
// tools/results_expected.f90, which wrote the expected files.
struct FrameResults {
  FrameResults(int_t k_c_, int_t k_s_, int_t cmodes_, int_t r_steps_)
      : k_c(k_c_), k_s(k_s_), k(k_c_ + k_s_ + 3), cmodes(cmodes_), r_steps(r_steps_), r(r_steps),
        s(r_steps), rpar(r_steps, k), v_exp(cmodes), v_calc(r_steps, cmodes), y(r_steps, cmodes),
        modeset(cmodes, 3) {}

  void write(const std::string& outputname, const std::string& altoutputname, int_t cframe) const {
    writeoutput(outputname, altoutputname, cframe, cmodes, k, modeset, v_exp, v_calc, rpar, s, r,
                r_steps, k_s, k_c, y);
    writesvsr(outputname, cframe, s, r, r_steps, cmodes);
  }

  int_t k_c, k_s, k, cmodes, r_steps;
  Vector<real_t> r, s;
  Matrix<real_t> rpar;
  Vector<real_t> v_exp;
  Matrix<real_t> v_calc, y;
  Matrix<int_t> modeset;
};

// k_c = 1, k_s = 2: six modes of both polarizations (and one with polarization 2),
// five ratios.
FrameResults six_modes_five_ratios() {
  FrameResults f(1, 2, 6, 5);
  for (int_t i = 1; i <= 5; ++i) {
    f.r(i) = (i - 1) * 0.15 + 0.5;
    f.rpar(i, 1) = 20.0 + 1.5 * i;
    f.rpar(i, 2) = 1.59 - 0.01 * i;
    f.rpar(i, 3) = -2.1e-3 * i;
    f.rpar(i, 4) = 1.45 + 0.001 * i;
    f.rpar(i, 5) = 3.2e-3;
    f.rpar(i, 6) = -1.5e-5 * i;
  }
  for (int_t w = 1; w <= 6; ++w) {
    f.v_exp(w) = 1.6 + 0.0123 * w;
    f.modeset(w, 1) = 141 - 3 * w;
    f.modeset(w, 2) = (w + 1) / 2;
    f.modeset(w, 3) = (w + 1) % 2;
    for (int_t i = 1; i <= 5; ++i) {
      f.v_calc(i, w) = f.v_exp(w) + 1.0e-5 * (w - 3.5) * i;
      f.y(i, w) = -2.0e-4 * w - 1.0e-5 * i;
    }
  }
  f.modeset(6, 3) = 2;
  return f;
}

// A run over frames 3 and 5 with the prefix run1, into files left by an earlier run.
TEST_F(ResultFiles, WritesTheFilesOfARunByteForByte) {
  folder_.write("run1.txt", std::string(5000, 'x'));
  folder_.write("run1-IndexAndRadius.txt", std::string(5000, 'x'));
  folder_.write("Svsr-3-run1.txt", std::string(5000, 'x'));
  folder_.write("Svsr-4-run1.txt", "an earlier run's frame 4");
  const std::string outputname = padded("run1.txt", outputname_length);
  const std::string altoutputname = padded("run1-IndexAndRadius.txt", altoutputname_length);

  writeheaders(outputname, altoutputname, 2, 1);
  FrameResults frame = six_modes_five_ratios();
  // Best ratio 3: the not-a-number is passed over; the largest double and the infinity
  // have no line in the S-versus-r file.
  frame.s(1) = nan;
  frame.s(2) = 4.0e-8;
  frame.s(3) = 1.0e-8;
  frame.s(4) = largest_real;
  frame.s(5) = inf;
  frame.write(outputname, altoutputname, 3);
  // No error is a number: ratio 1 is reported, and no ratio has an S-versus-r line.
  frame.s.fill(nan);
  frame.write(outputname, altoutputname, 5);

  for (const char* name : {"run1.txt", "run1-IndexAndRadius.txt", "Svsr-3-run1.txt", "Svsr-5-run1.txt"}) {
    expect_file("kc1_ks2", name);
  }
  EXPECT_EQ(read_file("Svsr-4-run1.txt"), "an earlier run's frame 4");
}

TEST_F(ResultFiles, WritesASingleCoefficientPerMaterial) {
  FrameResults frame(0, 0, 3, 1);
  frame.r(1) = 0.5;
  frame.s(1) = 2.5e-9;
  frame.rpar(1, 1) = 12.75;
  frame.rpar(1, 2) = 1.33;
  frame.rpar(1, 3) = 1.6;
  for (int_t w = 1; w <= 3; ++w) {
    frame.v_exp(w) = 0.9 + 0.2 * (w - 1);
    frame.v_calc(1, w) = frame.v_exp(w) + 2.0e-6 * w;
    frame.y(1, w) = -1.0e-3 * w;
    frame.modeset(w, 1) = 50 + 10 * w;
    frame.modeset(w, 2) = w / 3 + 1;
    frame.modeset(w, 3) = w % 2;
  }
  writeheaders("run2.txt", "run2-IndexAndRadius.txt", 0, 0);
  frame.write("run2.txt", "run2-IndexAndRadius.txt", 7);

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
    const int_t r_steps = static_cast<int_t>(c.s.size());
    FrameResults frame(0, 0, 3, r_steps);
    for (int_t i = 1; i <= r_steps; ++i) {
      frame.r(i) = i;
      frame.s(i) = c.s[static_cast<std::size_t>(i - 1)];
      frame.rpar(i, 1) = 1.0;
    }
    frame.v_calc.fill(1.0);
    frame.v_exp.fill(1.0);
    fs::remove("table.txt");
    writeoutput("report.txt", "table.txt", 1, 3, 3, frame.modeset, frame.v_exp, frame.v_calc,
                frame.rpar, frame.s, frame.r, r_steps, 0, 0, frame.y);
    std::istringstream row(read_file("table.txt"));
    std::string column;
    for (int column_number = 1; column_number <= 4; ++column_number) std::getline(row, column, '\t');
    EXPECT_EQ(column, c.ratio) << "first error " << c.s.front();
  }
}

// The S-versus-r name is "Svsr-", the frame, "-" and the whole blank-padded report name,
// held in 115 characters; the trailing blanks are not part of the file name. A prefix with
// a folder keeps the file in that folder, with the frame part before the file's own name.
TEST_F(ResultFiles, SvsrFileNameIsCutTo115Characters) {
  const std::string long_name = std::string(96, 'n') + ".txt";
  struct Case {
    int_t cframe;
    std::string outputname;
    std::string file_name;
  };
  const std::vector<Case> cases = {
      {12, padded("run1.txt", outputname_length), "Svsr-12-run1.txt"},
      {123456789, long_name, "Svsr-123456789-" + long_name},
      {1234567890, long_name, "Svsr-1234567890-" + long_name.substr(0, 99)},
      {7, padded("results/run1.txt", outputname_length), "results/Svsr-7-run1.txt"},
      {8, padded("a/b/run1.txt", outputname_length), "a/b/Svsr-8-run1.txt"},
  };
  fs::create_directories("results");
  fs::create_directories("a/b");
  Vector<real_t> s(1, 1.0);
  Vector<real_t> r(1, 0.5);
  for (const Case& c : cases) {
    writesvsr(c.outputname, c.cframe, s, r, 1, 1);
    EXPECT_TRUE(fs::exists(c.file_name)) << c.file_name;
  }
}

TEST_F(ResultFiles, AFileThatCannotBeCreatedEndsTheRun) {
  const auto expect_failure_naming = [](const auto& write, const std::string& file_name) {
    std::string lines;
    for (const std::string& line : test::failure_lines(write, "no failure for " + file_name)) lines += line + "\n";
    EXPECT_NE(lines.find(file_name), std::string::npos) << lines;
  };
  expect_failure_naming([] { writeheaders("missing/run1.txt", "missing/run1-IndexAndRadius.txt", 0, 0); },
                        "missing/run1-IndexAndRadius.txt");
  Vector<real_t> s(1, 1.0);
  Vector<real_t> r(1, 0.5);
  expect_failure_naming([&] { writesvsr("missing/run1.txt", 3, s, r, 1, 1); }, "missing/Svsr-3-run1.txt");
  // A device that takes no data: the lines cannot be written out.
  if (fs::exists("/dev/full")) {
    expect_failure_naming([] { writeheaders("/dev/full", "run1-IndexAndRadius.txt", 0, 0); }, "/dev/full");
  }
}

}  // namespace
}  // namespace quolin
