// The settings file, the peak list, the status lines and the Cauchy dispersion model.
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <sstream>

#include "failure_lines.hpp"
#include "io/console.hpp"
#include "io/peak_list.hpp"
#include "io/result_files.hpp"
#include "io/settings.hpp"
#include "model/dispersion.hpp"
#include "settings_layout_line.hpp"
#include "working_folder.hpp"

namespace quolin {
namespace {

using test::failure_lines;
using test::SettingsFile;

// The settings read from a parameters.in, the result-file names of their prefix, and the
// console lines the driver prints around the read.
struct ReadResult {
  Settings settings;
  std::string report, table;
  std::string console;
};

// Reads a parameters.in with the given content in a fresh working folder, printing the
// start-up lines and the settings notes as the run does.
ReadResult read_settings_file(const std::string& content) {
  test::TempFolder folder;
  folder.write("parameters.in", content);
  test::WorkingFolder working(folder.path());
  ReadResult r;
  std::ostringstream console;
  print_start_up(console);
  r.settings = read_settings();
  print_settings_notes(console, r.settings);
  const ResultFileNames names(r.settings.prefix);
  r.report = names.report;
  r.table = names.table;
  r.console = console.str();
  EXPECT_EQ(folder.files(), std::set<std::string>{"parameters.in"});
  return r;
}

std::vector<int_t> integers_of(const Settings& s) {
  return {s.frames.first, s.frames.last, s.frames.step, s.shell_terms, s.core_terms};
}

TEST(ReadSettings, ReadsEveryValueAndPrintsTheStartUpLines) {
  const ReadResult r = read_settings_file(
      SettingsFile{.frames = "3 12 4", .k_s = "2", .guess_s = "1.45", .ratios = "0.5 0.9 0.15"}.text());
  const Settings& s = r.settings;
  EXPECT_EQ(s.peak_list, "peaks.txt");
  EXPECT_EQ(s.prefix, "run1");
  EXPECT_EQ(r.report, "run1.txt");
  EXPECT_EQ(r.table, "run1-IndexAndRadius.txt");
  EXPECT_EQ(integers_of(s), std::vector<int_t>({3, 12, 4, 2, 0}));
  EXPECT_EQ(
      std::vector<real_t>({s.start_shell_index, s.start_core_index, s.ratios.first, s.ratios.last, s.ratios.step}),
      std::vector<real_t>({1.45, 1.33, 0.5, 0.9, 0.15}));
  EXPECT_EQ(r.console,
            "Running Quolin\r\n"
            "Reading parameters.in...\r\n"
            "\r\n"
            "Note that the formatting of peaks.txt should be:\r\n"
            "[Frame number] [Resonance wavelength] [Mode number] [Mode order] [Polarization]\r\n"
            "Use 0 for TE modes and 1 for TM modes in the Polarization column\r\n"
            "\r\n"
            "RICore = m0c\r\n"
            "RIShell = m0s + m1s*v^2 + m2s*v^4\r\n"
            "\r\n");
}

TEST(ReadSettings, CommasTabsCrLfQuotesAndTrailingWords) {
  const std::string content =
      "\r\n\r\n'my peaks.txt' the peak list\r\n\"out dir/run 2\"\r\n\r\n1,-1,1\r\n\r\n\r\n\t1\t\r\n5 , ignored\r\n"
      "\r\n1.45D0\r\n1.33\r\n\r\n0.5;0.9 ; 0.1\r\n";
  const ReadResult r = read_settings_file(content);
  const Settings& s = r.settings;
  EXPECT_EQ(s.peak_list, "my peaks.txt");
  EXPECT_EQ(r.report, "out dir/run 2.txt");
  EXPECT_EQ(r.table, "out dir/run 2-IndexAndRadius.txt");
  EXPECT_EQ(integers_of(s), std::vector<int_t>({1, -1, 1, 1, 5}));
  EXPECT_EQ(std::vector<real_t>({s.ratios.first, s.ratios.last, s.ratios.step}), std::vector<real_t>({0.5, 0.9, 0.1}));
  EXPECT_NE(r.console.find("RICore = m0c + m1c*v^2 + m2c*v^4 + m3c*v^6 + m4c*v^8 + m5c*v^10\r\n"
                           "RIShell = m0s + m1s*v^2\r\n\r\n"),
            std::string::npos);
}

// The result-file names are cut to 100 (report) and 115 (table) characters; the names
// in parameters.in to 100 as they are read.
TEST(ReadSettings, LongPrefixIsCutToTheFieldLengths) {
  const std::string prefix(98, 'p');
  const ReadResult r =
      read_settings_file(SettingsFile{.prefix = prefix, .guess_c = "1.3", .ratios = "0.5 0.5 0.1"}.text());
  EXPECT_EQ(r.report, prefix + ".t");
  EXPECT_EQ(r.table, (prefix + "-IndexAndRadius.txt").substr(0, 115));
  const ReadResult long_names = read_settings_file(
      SettingsFile{.peaks = std::string(120, 'q'), .prefix = std::string(104, 'p'), .guess_c = "1.3"}.text());
  EXPECT_EQ(long_names.settings.peak_list, std::string(file_setting_length, 'q'));
  EXPECT_EQ(long_names.settings.prefix, std::string(file_setting_length, 'p'));
}

// The settings that the failure cases change.
const SettingsFile failure_base{.guess_c = "1.3", .ratios = "0.5 0.9 0.1"};

// The lines of the settings reader's failure on the content.
std::vector<std::string> read_settings_failure(const std::string& content) {
  return failure_lines([&] { read_settings_file(content); }, "read_settings accepted\n" + content);
}

TEST(ReadSettings, ShortFileEndsWithEndOfFile) {
  const std::string full = failure_base.text();
  const std::string cut = full.substr(0, full.rfind("0.5 0.9 0.1"));
  const auto lines = read_settings_failure(cut);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Error in file 'parameters.in', line 15, item 1");
  EXPECT_EQ(lines[1], "Run-time error: End of file");
  EXPECT_EQ(lines[2],
            "parameters.in ends after line 14; line 15 should hold the first ratio, the last ratio and the "
            "ratio step (three numbers, such as 1 1 0.01)");
}

TEST(ReadSettings, MalformedValueNamesLineAndItem) {
  EXPECT_EQ(read_settings_failure(failure_base.text_with(&SettingsFile::frames, "1 -1 1.5")),
            (std::vector<std::string>{"Error in file 'parameters.in', line 6, item 3",
                                      "Run-time error: Bad integer for item 3 in list input",
                                      "Line 6 should hold the first frame, the last frame and the frame step (three "
                                      "whole numbers, such as 1 -1 1); it holds '1 -1 1.5'",
                                      test::settings_layout_line}));
}

TEST(ReadSettings, RefusesSettingsTheRunCannotUse) {
  struct Case {
    std::string SettingsFile::*line;
    const char *value, *message;
  };
  const Case cases[] = {
      {&SettingsFile::frames, "1 -1 0", "line 6: frame step is 0; the frame step must be"},
      {&SettingsFile::k_s, "6", "line 9: k_s (shell dispersion terms) is 6; the number of shell dispersion terms"},
      {&SettingsFile::k_c, "-1", "line 10: k_c (core dispersion terms) is -1; the number of core dispersion terms"},
      {&SettingsFile::guess_s, "nan", "line 12: starting shell index is 'nan'; it must be a finite number"},
      {&SettingsFile::guess_c, "-inf", "line 13: starting core index is '-inf'; it must be a finite number"},
      {&SettingsFile::ratios, "NaN 0.9 0.1", "line 15: first ratio is 'nan'; it must be a finite number"},
      {&SettingsFile::ratios, "0.5 Infinity 0.1", "line 15: last ratio is 'inf'; it must be a finite number"},
      {&SettingsFile::ratios, "0.5 0.9 inf", "line 15: ratio step is 'inf'; it must be a finite number"},
      {&SettingsFile::ratios, "0.5 0.9 0", "line 15: ratio step is 0; it must not be 0"},
      {&SettingsFile::ratios, "0.5 0.3 0.2",
       "line 15: first ratio 0.5, last ratio 0.3 and ratio step 0.2 give no ratio"},
      {&SettingsFile::ratios, "0.5 0.9 -0.1",
       "line 15: first ratio 0.5, last ratio 0.9 and ratio step -0.1 give no ratio"},
      {&SettingsFile::ratios, "-0.1 0.5 0.1",
       "line 15: first ratio -0.1, last ratio 0.5 and ratio step 0.1 give the "
       "ratio -0.1; every ratio of core radius to outer radius must lie in (0, 1]"},
      {&SettingsFile::ratios, "0 0.5 0.1", "give the ratio 0; every ratio of core radius to outer radius must lie in"},
      {&SettingsFile::ratios, "0.9 1.1 0.1", "give the ratio 1.1"},
      {&SettingsFile::ratios, "0 1 1e-12", "give 1000000000001 ratios; the grid can hold at most"},
  };
  for (const Case& c : cases) {
    const auto lines = read_settings_failure(failure_base.text_with(c.line, c.value));
    ASSERT_EQ(lines.size(), 1u) << c.message;
    EXPECT_EQ(lines[0].rfind("Error in file 'parameters.in', ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
  }
}

TEST(ReadSettings, AcceptsGridEdges) {
  // r_max less than half a step from r_min against the step still gives the single ratio r_min.
  const ReadResult r = read_settings_file(
      SettingsFile{.peaks = "p.txt", .prefix = "r", .guess_c = "1.3", .ratios = "0.5 0.45 0.1"}.text());
  EXPECT_EQ(r.settings.ratios.last, 0.45);
  EXPECT_EQ(r.settings.ratios.count(), 1.0);
}

TEST(FormulaLines, FormulaTextsByCount) {
  const char* core[] = {"RICore = m0c",
                        "RICore = m0c + m1c*v^2",
                        "RICore = m0c + m1c*v^2 + m2c*v^4",
                        "RICore = m0c + m1c*v^2 + m2c*v^4 + m3c*v^6",
                        "RICore = m0c + m1c*v^2 + m2c*v^4 + m3c*v^6 + m4c*v^8",
                        "RICore = m0c + m1c*v^2 + m2c*v^4 + m3c*v^6 + m4c*v^8 + m5c*v^10"};
  const char* shell[] = {"RIShell = m0s",
                         "RIShell = m0s + m1s*v^2",
                         "RIShell = m0s + m1s*v^2 + m2s*v^4",
                         "RIShell = m0s + m1s*v^2 + m2s*v^4 + m3s*v^6",
                         "RIShell = m0s + m1s*v^2 + m2s*v^4 + m3s*v^6 + m4s*v^8",
                         "RIShell = m0s + m1s*v^2 + m2s*v^4 + m3s*v^6 + m4s*v^8 + m5s*v^10"};
  for (int_t count = 0; count <= 5; ++count) {
    Settings settings;
    settings.core_terms = count;
    settings.shell_terms = 5 - count;
    EXPECT_EQ(core_formula_line(settings), core[count]);
    EXPECT_EQ(shell_formula_line(settings), shell[5 - count]);
  }
}

// The Cauchy index with `terms` terms after the constant, coefficients t[0] .. t[terms].
real_t cauchy_ri(int_t terms, const real_t* t, real_t v) {
  return refractive_index(cauchy_model(), std::span<const real_t>(t, static_cast<std::size_t>(terms + 1)), v);
}

TEST(CauchyModel, EvenPolynomialInTheWavenumber) {
  const real_t t[] = {1.5, 2.0, 3.0, 0.0, 0.0, 1.0};
  EXPECT_EQ(cauchy_ri(2, t, 0.5), 1.5 + 2.0 * 0.25 + 3.0 * 0.0625);
  EXPECT_EQ(cauchy_ri(2, t, -0.5), cauchy_ri(2, t, 0.5));
  EXPECT_EQ(cauchy_ri(0, t, 123.0), 1.5);
  EXPECT_EQ(cauchy_ri(5, t, 0.0), 1.5);
  EXPECT_EQ(cauchy_ri(-1, t, 0.5), 0.0);
  // v^10 by square-and-multiply: v^2 times ((v^2)^2)^2, rounded step by step.
  const real_t only_v10[] = {0.0, 0.0, 0.0, 0.0, 0.0, 1.0};
  for (real_t v : {0.7310000000000001, 1.234567, 2.9e-3}) {
    const real_t v2 = v * v, v4 = v2 * v2, v8 = v4 * v4;
    EXPECT_EQ(cauchy_ri(5, only_v10, v), v2 * v8) << v;
  }
  // With v infinite, t(0) * v^0 stays t(0) while the higher terms are infinite.
  EXPECT_EQ(cauchy_ri(0, t, INFINITY), 1.5);
}

// The peak list read from a file with the given content.
PeakList read_peaks(const std::string& content) {
  test::TempFolder folder;
  folder.write("peaks.txt", content);
  return read_peak_list((folder.path() / "peaks.txt").string());
}

// The number of peaks of every frame 1 .. last.
std::vector<std::size_t> frame_sizes(const PeakList& list) {
  std::vector<std::size_t> sizes;
  for (int_t f = 1; f <= list.last_frame(); ++f) sizes.push_back(list.frame(f).size());
  return sizes;
}

// Mode number, order and polarization (0 TE, 1 TM) of a peak.
std::vector<int_t> mode_of(const Peak& peak) {
  return {peak.mode.number, peak.mode.order, peak.mode.polarization == Polarization::te ? 0 : 1};
}

TEST(ReadPeakList, GroupsThePeaksByFrameInFileOrder) {
  const PeakList list =
      read_peaks("1 500 32 1 0\n1 250 33 1 1\n1.0 400 34 2 0\n2 0.5 40 1 1\n2.7 1000 41 1 7\n4 800 50 3 0\n");
  EXPECT_EQ(list.last_frame(), 4);
  EXPECT_EQ(frame_sizes(list), (std::vector<std::size_t>{3, 2, 0, 1}));
  EXPECT_EQ(list.largest_frame(), 3u);
  EXPECT_EQ(list.frame(1)[0].wavenumber, 1.0 / 500);
  EXPECT_EQ(list.frame(1)[1].wavenumber, 1.0 / 250);
  EXPECT_EQ(list.frame(2)[0].wavenumber, 2.0);
  EXPECT_EQ(mode_of(list.frame(1)[0]), (std::vector<int_t>{32, 1, 0}));
  EXPECT_EQ(mode_of(list.frame(1)[2]), (std::vector<int_t>{34, 2, 0}));
  // Any polarization column other than 0 is TM.
  EXPECT_EQ(mode_of(list.frame(2)[1]), (std::vector<int_t>{41, 1, 1}));
  EXPECT_EQ(mode_of(list.frame(4)[0]), (std::vector<int_t>{50, 3, 0}));
  EXPECT_EQ(list.frame(4)[0].wavenumber, 1.0 / 800);
}

TEST(ReadPeakList, BlankLinesCrLfAndExtraValuesChangeNothing) {
  const PeakList list =
      read_peaks("\n\r\n3 500 32 1 0 extra words\r\n  \t\r\n\n3 600 33 1 1\r\n\r\n\n5\t700\t34\t1\t0");
  EXPECT_EQ(list.last_frame(), 5);
  EXPECT_EQ(frame_sizes(list), (std::vector<std::size_t>{0, 0, 2, 0, 1}));
  EXPECT_EQ(mode_of(list.frame(3)[0]), (std::vector<int_t>{32, 1, 0}));
  EXPECT_EQ(mode_of(list.frame(3)[1]), (std::vector<int_t>{33, 1, 1}));
  EXPECT_EQ(mode_of(list.frame(5)[0]), (std::vector<int_t>{34, 1, 0}));
}

std::vector<std::string> read_peaks_failure(const std::string& content) {
  return failure_lines([&] { read_peaks(content); }, "read_peak_list accepted\n" + content);
}

TEST(ReadPeakList, RefusesLinesTheFitCannotUse) {
  const struct {
    const char* content;
    const char* message;
  } cases[] = {
      {"", "the peak list holds no data line"},
      {"\n  \n\r\n", "the peak list holds no data line"},
      {"2 500 32 1 0\n\n1 500 32 1 0\n", "line 3: frame number 1 follows frame 2; the lines must be sorted"},
      {"0.5 500 32 1 0\n", "line 1: frame number 0.5 is below 1"},
      {"-3 500 32 1 0\n", "line 1: frame number -3 is below 1"},
      {"nan 500 32 1 0\n", "line 1: frame number nan is out of range"},
      {"3e9 500 32 1 0\n", "line 1: frame number 3e+09 is out of range"},
      {"1 0 32 1 0\n", "line 1: wavelength 0 is not a finite positive number"},
      {"1 500 32 1 0\n1 -500 32 1 0\n", "line 2: wavelength -500 is not a finite positive number"},
      {"1 inf 32 1 0\n", "line 1: wavelength inf is not"},
      {"1 NaN 32 1 0\n", "line 1: wavelength nan is not"},
      {"1 500 19 1 0\n", "line 1: mode number 19 is below 20, the smallest the resonance solver is verified for"},
      {"1 4e-320 32 1 0\n", "line 1: wavelength 4e-320 is not a finite positive number with a finite wavenumber"},
      {"1 500 1501 1 0\n", "line 1: mode number 1501 is beyond 1500, the largest the resonance solver is verified for"},
      {"1 500 32 0 0\n", "line 1: mode order 0 is outside 1 to 10, the orders the resonance solver is verified for"},
      {"1 500 120 11 0\n", "line 1: mode order 11 is outside 1 to 10"},
      {"1 500 32 101 0\n", "line 1: mode order 101 is outside 1 to 10"},
      {"1 500 32 9 0\n",
       "line 1: mode order 9 is not small against mode number 32; the resonance solver is verified "
       "for orders up to a quarter of the mode number"},
  };
  for (const auto& c : cases) {
    const auto lines = read_peaks_failure(c.content);
    ASSERT_EQ(lines.size(), 1u) << c.message;
    EXPECT_EQ(lines[0].rfind("Error in file '", 0), 0u);
    EXPECT_NE(lines[0].find("peaks.txt"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
  }
}

TEST(ReadPeakList, ReadErrorsOfTheRows) {
  // The reader's two lines, then what the line holds and what it should.
  const auto heading = read_peaks_failure("Frame Wavelength n l p\n1 500 32 1 0\n");
  ASSERT_EQ(heading.size(), 3u);
  EXPECT_EQ(heading[1], "Run-time error: Bad real number in item 1 of list input");
  const auto short_row = read_peaks_failure("1 500 32 1\n2 510 33 1 1\n");
  ASSERT_EQ(short_row.size(), 3u);
  EXPECT_EQ(short_row[1], "Run-time error: End of file");
  EXPECT_EQ(short_row[2].rfind("Line 1 holds 4 values; each line holds the five values of one peak", 0), 0u);
  const auto decimal_mode = read_peaks_failure("1 500 12.0 1 0\n");
  ASSERT_EQ(decimal_mode.size(), 3u);
  EXPECT_NE(decimal_mode[0].find("line 1, item 3"), std::string::npos);
  EXPECT_EQ(decimal_mode[1], "Run-time error: Bad integer for item 3 in list input");
}

TEST(ReadPeakList, MissingFileIsAFailure) {
  const auto lines = failure_lines([] { read_peak_list("/nonexistent/quolin/peaks.txt"); }, "read a missing peak list");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "Run-time error: Cannot open file '/nonexistent/quolin/peaks.txt': No such file or directory");
}

TEST(FrameStatusLines, CompletedAndSkippedFrames) {
  std::ostringstream console;
  write_frame_completed(console, 7, 40, 12.5);
  write_frame_completed(console, 3, 12, 0.0);
  write_frame_completed(console, -2, 12, 1234.5678);
  write_frame_skipped(console, 5, 40);
  EXPECT_EQ(console.str(),
            "Frame: 7 of 40 was completed in 12.500 seconds.              \r\n"
            "Frame: 3 of 12 was completed in 0.000 seconds.              \r\n"
            "Frame: -2 of 12 was completed in 1234.568 seconds.              \r\n"
            "Frame: 5 of 40 had too few modes for the chosen RI function.\r\n");
}

}  // namespace
}  // namespace quolin
