// The whole program on peak lists of particles whose parameters are known: the
// index-and-radius file must return the radius, the ratio and the refractive indices the
// peak list was made from. Peak lists come from the program's own solver
// (synthetic_peaks) and, independently, from resonances found with mpmath from Mie theory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "mie_reference.hpp"
#include "model/dispersion.hpp"
#include "terminal_run.hpp"
#include "working_folder.hpp"
#include "working_precision.hpp"

namespace quolin {
namespace {

using test::file_bytes;
using test::run_quolin;
using test::SettingsFile;
using test::TempFolder;

struct Truth {
  std::vector<double> radii;  // one frame each
  double ratio;
  std::vector<double> core, shell;  // dispersion coefficients, constant term first
};

struct FittedFrame {
  double outer_radius, ratio;
  std::vector<double> core, shell;
};

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
  return parts;
}

// The rows of the index-and-radius file, with k_c + 1 core and k_s + 1 shell coefficients.
std::vector<FittedFrame> fitted_frames(const std::string& table, int k_c, int k_s) {
  std::vector<FittedFrame> frames;
  const auto lines = split(table, '\n');
  for (std::size_t line = 1; line < lines.size(); ++line) {
    const auto cells = split(lines[line], '\t');
    if (cells.size() < static_cast<std::size_t>(4 + k_c + k_s + 2)) continue;
    FittedFrame frame;
    frame.outer_radius = std::stod(cells[1]);
    frame.ratio = std::stod(cells[3]);
    for (int j = 0; j <= k_c; ++j) frame.core.push_back(std::stod(cells[4 + j]));
    for (int j = 0; j <= k_s; ++j) frame.shell.push_back(std::stod(cells[5 + k_c + j]));
    frames.push_back(frame);
  }
  return frames;
}

std::string joined(const std::vector<double>& values) {
  std::ostringstream text;
  text.precision(17);
  for (std::size_t i = 0; i < values.size(); ++i) text << (i ? "," : "") << values[i];
  return text.str();
}

// Peak list of the particle from the program's own solver, at full double precision.
std::string synthetic_peak_list(const Truth& truth, const std::string& modes, const TempFolder& folder) {
  const std::string command = "'" QUOLIN_SYNTHETIC_PEAKS "' --radii " + joined(truth.radii) + " --ratio " +
                              joined({truth.ratio}) + " --core " + joined(truth.core) + " --shell " +
                              joined(truth.shell) + " --modes " + modes + " > '" +
                              (folder.path() / "peaks.txt").string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return folder.read("peaks.txt");
}

// The fitted indices at the wavenumbers of the peak list must match the true ones.
void expect_indices_match(const std::vector<double>& fitted, const std::vector<double>& truth,
                          const std::vector<double>& wavenumbers, const char* material) {
  for (double v : wavenumbers) {
    const double fitted_index = refractive_index(cauchy_model(), fitted, v);
    const double true_index = refractive_index(cauchy_model(), truth, v);
    EXPECT_NEAR(fitted_index, true_index, 1e-6) << material << " index at wavenumber " << v;
  }
}

std::vector<double> wavenumbers_of(const std::string& peak_list) {
  std::vector<double> wavenumbers;
  std::istringstream lines(peak_list);
  for (double frame, wavelength; lines >> frame >> wavelength;) {
    wavenumbers.push_back(1.0 / wavelength);
    lines.ignore(1000, '\n');
  }
  return wavenumbers;
}

struct RecoveryCase {
  const char* name;
  Truth truth;
  std::string modes;
  int k_s, k_c;
  std::string guess_s, guess_c, ratios;
};

// Names the case in test logs, rather than dumping its bytes.
void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.name; }

class Recovery : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(Recovery, IndexAndRadiusFileReturnsTheTruth) {
  const RecoveryCase& c = GetParam();
  TempFolder folder;
  const std::string peaks = synthetic_peak_list(c.truth, c.modes, folder);
  folder.write("parameters.in", SettingsFile{.prefix = "run",
                                             .k_s = std::to_string(c.k_s),
                                             .k_c = std::to_string(c.k_c),
                                             .guess_s = c.guess_s,
                                             .guess_c = c.guess_c,
                                             .ratios = c.ratios}
                                    .text());
  const auto run = run_quolin(folder);
  ASSERT_EQ(run.status, 0) << run.err;

  const auto frames = fitted_frames(folder.read("run-IndexAndRadius.txt"), c.k_c, c.k_s);
  ASSERT_EQ(frames.size(), c.truth.radii.size());
  const auto wavenumbers = wavenumbers_of(peaks);
  for (std::size_t f = 0; f < frames.size(); ++f) {
    SCOPED_TRACE("frame " + std::to_string(f + 1));
    EXPECT_NEAR(frames[f].outer_radius / c.truth.radii[f], 1.0, 1e-6);
    EXPECT_NEAR(frames[f].ratio, c.truth.ratio, 1e-12);
    expect_indices_match(frames[f].core, c.truth.core, wavenumbers, "core");
    expect_indices_match(frames[f].shell, c.truth.shell, wavenumbers, "shell");
  }
}

const std::string first_order_modes = "52:1:0,52:1:1,53:1:0,53:1:1,54:1:0,54:1:1,55:1:0,55:1:1";
const std::string deeper_modes = "46:2:0,46:2:1,47:2:0,47:2:1,42:3:0,42:3:1";

INSTANTIATE_TEST_SUITE_P(
    WholeRun, Recovery,
    ::testing::Values(
        // A homogeneous droplet: core and shell of one material, fitted at a single ratio.
        RecoveryCase{"homogeneous",
                     {{5.0, 4.995}, 0.7, {1.36}, {1.36}},
                     first_order_modes + "," + deeper_modes,
                     0,
                     0,
                     "1.35",
                     "1.35",
                     "0.7 0.7 0.1"},
        // A coated particle whose ratio the grid must find.
        RecoveryCase{"core_shell_grid",
                     {{4.0, 3.99}, 0.75, {1.48}, {1.38}},
                     first_order_modes + "," + deeper_modes,
                     0,
                     0,
                     "1.37",
                     "1.47",
                     "0.60 0.90 0.05"},
        // One dispersion term fitted in the shell.
        RecoveryCase{"shell_dispersion",
                     {{4.5}, 0.8, {1.46}, {1.40, 0.004}},
                     first_order_modes + "," + deeper_modes,
                     1,
                     0,
                     "1.41",
                     "1.45",
                     "0.8 0.8 0.1"},
        // Mode numbers above 86 (the Bessel orders of the large-order expansions) in a
        // thin shell, which modes of order 1 to 3 of an 8 µm particle still see through.
        RecoveryCase{"large_modes",
                     {{8.0, 7.98}, 0.92, {1.45}, {1.40}},
                     "95:1:0,95:1:1,96:1:0,96:1:1,97:1:0,97:1:1,90:2:0,90:2:1,91:2:0,91:2:1,86:3:0,86:3:1,87:3:0,"
                     "87:3:1",
                     0,
                     0,
                     "1.39",
                     "1.44",
                     "0.90 0.94 0.02"}),
    [](const ::testing::TestParamInfo<RecoveryCase>& info) { return std::string(info.param.name); });

// Resonances of a homogeneous sphere found with mpmath from the poles of the Mie
// coefficients, turned into the peak list of a 4 µm droplet of index 1.4.
TEST(WholeRunIndependent, RecoversAHomogeneousDropletFromMieTheoryResonances) {
  const double radius = 4.0;
  const double index = 1.4;
  std::string peaks;
  std::vector<double> wavenumbers;
  std::ostringstream line;
  line.precision(17);
  for (const auto& row : mie_reference::read_rows("homogeneous.txt", 6)) {
    const mie_reference::HomogeneousCase c = mie_reference::homogeneous_case(row);
    if (c.m != index || c.n < 40) continue;  // the well-confined modes of one droplet
    const double wavelength = two_pi * radius / c.x.real();
    line.str("");
    line << "1 " << wavelength << " " << c.n << " " << c.l << " " << mie_reference::polarization_column(c.polarization)
         << "\n";
    peaks += line.str();
    wavenumbers.push_back(1.0 / wavelength);
  }
  ASSERT_GE(wavenumbers.size(), 8u);

  TempFolder folder;
  folder.write("peaks.txt", peaks);
  folder.write("parameters.in", SettingsFile{.prefix = "run", .guess_s = "1.39", .guess_c = "1.39"}.text());
  const auto run = run_quolin(folder);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto frames = fitted_frames(folder.read("run-IndexAndRadius.txt"), 0, 0);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_NEAR(frames[0].outer_radius / radius, 1.0, 1e-6);
  expect_indices_match(frames[0].core, {index}, wavenumbers, "core");
  expect_indices_match(frames[0].shell, {index}, wavenumbers, "shell");
}

// A small fixed case (three frames, the second skipped, three ratios, one core dispersion
// term): console output and every result file byte for byte as committed. The expected files
// come from tools/whole_run_expected.sh, which also has gfortran's runtime render every
// number in them again; each number the program wrote must be exactly that rendering.
// The expected files are the program's own output, so apart from that rendering check they
// only detect change, not correctness. console.txt was last written again (as the script
// writes it, OMP_NUM_THREADS=1) when frames not ok got their verdict line and the run its
// closing line; the result files were unchanged by that.
TEST(WholeRunGolden, OutputsMatchTheCommittedFilesByteForByte) {
  const std::filesystem::path data = QUOLIN_TEST_DATA_DIR "/whole_run";
  TempFolder folder;
  for (const char* name : {"parameters.in", "peaks.txt"})
    std::filesystem::copy_file(data / "case" / name, folder.path() / name);
  const auto run = run_quolin(folder);
  ASSERT_EQ(run.status, 0) << run.err;

  // The console as a terminal shows it, run again in a folder of its own; the seconds of
  // the status lines differ from run to run.
  TempFolder on_terminal;
  for (const char* name : {"parameters.in", "peaks.txt"})
    std::filesystem::copy_file(data / "case" / name, on_terminal.path() / name);
  int terminal_status = -1;
  EXPECT_EQ(test::without_processor_times(test::console_on_terminal(on_terminal.path(), terminal_status)),
            test::without_processor_times(file_bytes(data / "expected" / "console.txt")));
  EXPECT_EQ(terminal_status, 0);

  std::map<std::string, std::string> gfortran_rendering;
  std::istringstream pairs(file_bytes(data / "gfortran_numbers.txt"));
  for (std::string token, rendering; pairs >> token >> rendering;) gfortran_rendering[token] = rendering;

  const std::regex number("^-?[0-9][0-9.]*(E[-+][0-9]+)?$");
  for (const char* name : {"run.txt", "run-IndexAndRadius.txt", "Svsr-1-run.txt", "Svsr-3-run.txt"}) {
    SCOPED_TRACE(name);
    const std::string written = folder.read(name);
    EXPECT_EQ(written, file_bytes(data / "expected" / name));
    std::istringstream tokens(std::regex_replace(written, std::regex("[\t\r\n]"), " "));
    for (std::string token; tokens >> token;) {
      if (!std::regex_match(token, number)) continue;
      const auto found = gfortran_rendering.find(token);
      ASSERT_NE(found, gfortran_rendering.end()) << token << " has no gfortran rendering";
      EXPECT_EQ(token, found->second);
    }
  }
  EXPECT_FALSE(folder.files().count("Svsr-2-run.txt")) << "the skipped frame left a file";
}

}  // namespace
}  // namespace quolin
