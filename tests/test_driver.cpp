// The whole program run as a process in a temporary working folder: console output byte
// for byte, exit statuses, the frame loop, and the refusal of unusable input before any
// result file exists.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "settings_layout_line.hpp"
#include "working_folder.hpp"

namespace quolin {
namespace {

using test::peak_list;
using test::run_quolin;
using test::RunResult;
using test::SettingsFile;
using test::TempFolder;

// Both lines appear before parameters.in is opened, so even a run without that file prints them.
const std::string startup_lines =
    "Running Quolin\r\n"
    "Reading parameters.in...\r\n";

// The program prints this text after reading the settings and before opening the peak list, as
// MissingPeakList shows. core and shell are the whole formula lines, such as RICore = m0c.
std::string note_and_formulas(const std::string& peaks, const std::string& core, const std::string& shell) {
  return "\r\n"
         "Note that the formatting of " +
         peaks +
         " should be:\r\n"
         "[Frame number] [Resonance wavelength] [Mode number] [Mode order] [Polarization]\r\n"
         "Use 0 for TE modes and 1 for TM modes in the Polarization column\r\n"
         "\r\n" +
         core + "\r\n" + shell + "\r\n\r\n";
}

// The status line of a frame with too few modes and the verdict line that follows it.
std::string skipped(int frame, int of, int peaks, int unknowns = 3) {
  // The number after "of" is the last frame of the loop, not a count of frames: a run 10 1 -1
  // prints Frame: 10 of 1. Three unknowns are the outer radius and the constant index terms of
  // core and shell; each dispersion term adds one more.
  return "Frame: " + std::to_string(frame) + " of " + std::to_string(of) +
         " had too few modes for the chosen RI function.\r\n"
         "Frame " +
         std::to_string(frame) + " status: too_few_modes (" + std::to_string(peaks) + " peaks for " +
         std::to_string(unknowns) + " unknowns)\r\n";
}

// The run's last console line.
std::string run_end(int fitted, int not_ok, const std::string& prefix = "run1") {
  // Skipped frames count as not ok, so a run of four skipped frames ends with 0 fitted and 4 not
  // ok.
  return "Fitted " + std::to_string(fitted) + " frames, " + std::to_string(not_ok) + " not ok; verdicts in " + prefix +
         "-Summary.csv\r\n";
}

const std::set<std::string> result_files_of_run1 = {"run1.txt",        "run1-IndexAndRadius.txt", "run1-Summary.csv",
                                                    "run1-Ratios.csv", "run1-Covariance.csv",     "run1-Run.txt"};

std::set<std::string> with_inputs(std::set<std::string> files) {
  files.insert("parameters.in");
  files.insert("peaks.txt");
  return files;
}

// ---- Refusals: exit status 2, one message, no result file -----------------------------------

struct Refusal {
  const char* what;
  std::string parameters;
  std::string peaks;
  // Searched for as a part of the error output, so a case may leave out the file name or the end
  // of the text.
  const char* message;
};

TEST(DriverRefusal, UnusableInputIsRefusedBeforeAnyResultFile) {
  const SettingsFile base{.ratios = "0.5 0.9 0.1"};
  // The highest frame is 5 and frames 3 and 4 have no line; the messages still speak of frames 1
  // to 5.
  const std::string good_peaks = peak_list({{1, 3}, {2, 3}, {5, 3}});
  const Refusal cases[] = {
      {"frame step 0", base.text_with(&SettingsFile::frames, "1 -1 0"), good_peaks,
       "Error in file 'parameters.in', line 6: frame step is 0; the frame step must be a whole number other than 0"},
      {"first frame 0", base.text_with(&SettingsFile::frames, "0 -1 1"), good_peaks,
       "Error in file 'parameters.in': first frame is 0, so the run would visit frame 0; frames are numbered from 1; "
       "the peak list peaks.txt has frames 1 to 5"},
      {"last frame beyond the list", base.text_with(&SettingsFile::frames, "1 9 1"), good_peaks,
       "Error in file 'parameters.in': last frame is 9, so the run would visit frame 9; the peak list peaks.txt has "
       "frames 1 to 5 (last frame -1 means the last frame of the peak list)"},
      {"stepping beyond the list", base.text_with(&SettingsFile::frames, "3 12 4"), good_peaks,
       "last frame is 12, so the run would visit frame 11;"},
      {"backwards below 1", base.text_with(&SettingsFile::frames, "3 0 -1"), good_peaks,
       "last frame is 0, so the run would visit frame 0; frames are numbered from 1"},
      {"backwards from beyond the list", base.text_with(&SettingsFile::frames, "9 1 -2"), good_peaks,
       "first frame is 9, so the run would visit frame 9; the peak list peaks.txt has frames 1 to 5"},
      {"ratio step 0", base.text_with(&SettingsFile::ratios, "0.5 0.9 0"), good_peaks,
       "line 15: ratio step is 0; it must not be 0"},
      {"r_max on the wrong side", base.text_with(&SettingsFile::ratios, "0.9 0.5 0.1"), good_peaks,
       "line 15: first ratio 0.9, last ratio 0.5 and ratio step 0.1 give no ratio"},
      {"r_min not a number", base.text_with(&SettingsFile::ratios, "nan 0.9 0.1"), good_peaks,
       "line 15: first ratio is 'nan'; it must be a finite number"},
      {"guess_s infinite", base.text_with(&SettingsFile::guess_s, "Inf"), good_peaks,
       "line 12: starting shell index is 'inf'; it must be a finite number"},
      {"k_s above 5", base.text_with(&SettingsFile::k_s, "6"), good_peaks,
       "line 9: k_s (shell dispersion terms) is 6; the number of shell dispersion terms after the constant must be 0 "
       "to 5"},
      {"k_c below 0", base.text_with(&SettingsFile::k_c, "-1"), good_peaks,
       "line 10: k_c (core dispersion terms) is -1; the number of core dispersion terms after the constant must be 0 "
       "to 5"},
      {"empty peak list", base.text(), "\n\n", "Error in file 'peaks.txt': the peak list holds no data line"},
      {"lines out of frame order", base.text(), "2 0.6 30 1 0\n1 0.6 30 1 0\n",
       "Error in file 'peaks.txt', line 2: frame number 1 follows frame 2"},
      {"frame number below 1", base.text(), "0 0.6 30 1 0\n",
       "Error in file 'peaks.txt', line 1: frame number 0 is below 1; frames are numbered from 1"},
      {"wavelength not positive", base.text(), "1 0.6 30 1 0\n\n1 -0.6 30 1 0\n",
       "Error in file 'peaks.txt', line 3: wavelength -0.6 is not a finite positive number"},
      {"mode number below 20", base.text(), "1 0.6 19 1 0\n",
       "Error in file 'peaks.txt', line 1: mode number 19 is below 20, the smallest the resonance solver is verified "
       "for"},
      {"mode order beyond 10", base.text(), "1 0.6 30 11 0\n",
       "Error in file 'peaks.txt', line 1: mode order 11 is outside 1 to 10, the orders the resonance solver is "
       "verified for"},
      {"frames after the last one", base.text_with(&SettingsFile::frames, "5 2 1"), peak_list({{5, 1}}),
       "Error in file 'parameters.in': first frame 5, last frame 2 and frame step 1 select no frame"},
      {"backwards to a later frame", base.text_with(&SettingsFile::frames, "2 4 -1"), peak_list({{5, 1}}),
       "Error in file 'parameters.in': first frame 2, last frame 4 and frame step -1 select no frame"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    folder.write("parameters.in", c.parameters);
    folder.write("peaks.txt", c.peaks);
    const RunResult run = run_quolin(folder);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.files, (std::set<std::string>{"parameters.in", "peaks.txt"}));
    // rfind with position 0 can match only at the start, which makes this a prefix test; what the
    // program prints after these lines is not checked.
    EXPECT_EQ(run.out.rfind(startup_lines, 0), 0u) << run.out;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // One newline means one message on one line; a failed read gives two lines, as the next tests
    // show.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

TEST(DriverRefusal, MissingPeakList) {
  TempFolder folder;
  folder.write("parameters.in", SettingsFile{.guess_c = "1.3", .ratios = "0.5 0.9 0.1"}.text());
  const RunResult run = run_quolin(folder);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.files, std::set<std::string>{"parameters.in"});
  // The formulas are already out because they depend on the settings alone.
  EXPECT_EQ(run.out, startup_lines + note_and_formulas("peaks.txt", "RICore = m0c", "RIShell = m0s"));
  EXPECT_EQ(run.err,
            "Error in file 'peaks.txt'\nRun-time error: Cannot open file 'peaks.txt': No such file or directory\n");
}

TEST(DriverRefusal, MissingShortOrMalformedParametersFile) {
  const std::string full = SettingsFile{.guess_c = "1.3", .ratios = "0.5 0.9 0.1"}.text();
  const struct {
    const char* what;
    bool present;
    std::string content;
    std::string err;
  } cases[] = {
      {"missing", false, "",
       "Error in file 'parameters.in'\nRun-time error: Cannot open file 'parameters.in': No such file or directory\n"},
      {"too short", true, full.substr(0, full.find("Dispersion")),
       "Error in file 'parameters.in', line 7, item 1\nRun-time error: End of file\nparameters.in ends after line 6; "
       "line 7 should hold a heading line (any text, even none)\n" +
           test::settings_layout_line + "\n"},
      {"letters for a real", true,
       SettingsFile{.peaks = "p", .prefix = "r", .guess_c = "one", .ratios = "0.5 0.9 0.1"}.text(),
       "Error in file 'parameters.in', line 13, item 1\nRun-time error: Bad real number in item 1 of list input\nLine "
       "13 should hold the starting core index (a number such as 1.333); it holds 'one'\n" +
           test::settings_layout_line + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    if (c.present) folder.write("parameters.in", c.content);
    const RunResult run = run_quolin(folder);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, startup_lines);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.files.size(), c.present ? 1u : 0u);
  }
}

// ---- Runs in which every visited frame has too few modes --------------------------------------

struct LoopCase {
  const char* frames;
  std::string peaks;
  std::string status_lines;
};

// A last frame of -1 stands for the highest frame of the peak list, so 1 -1 1 visits 1 to 4, and
// frame 3, which has no line, counts as a frame with 0 peaks. With 10 -1 -3 the end becomes 10
// too, so only frame 10 is visited. The step need not hit the end: 3 12 4 stops at 11, and the 12
// still appears in the status lines.
TEST(DriverFrameLoop, PassesAndStatusLinesOfSkippedFrames) {
  // k_s = k_c = 0: three parameters, so frames of one or two lines are skipped.
  const LoopCase cases[] = {
      {"1 -1 1", peak_list({{1, 2}, {2, 1}, {4, 2}}),
       skipped(1, 4, 2) + skipped(2, 4, 1) + skipped(3, 4, 0) + skipped(4, 4, 2) + run_end(0, 4)},
      {"3 12 4", peak_list({{1, 1}, {11, 2}}),
       skipped(3, 12, 0) + skipped(7, 12, 0) + skipped(11, 12, 2) + run_end(0, 3)},
      {"10 1 -1", peak_list({{10, 1}}),
       [] {
         std::string lines;
         for (int f = 10; f >= 1; --f) lines += skipped(f, 1, f == 10 ? 1 : 0);
         return lines + run_end(0, 10);
       }()},
      {"10 -1 -3", peak_list({{10, 1}}), skipped(10, 10, 1) + run_end(0, 1)},
      {"10 1 -3", peak_list({{10, 1}}),
       skipped(10, 1, 1) + skipped(7, 1, 0) + skipped(4, 1, 0) + skipped(1, 1, 0) + run_end(0, 4)},
      {"4 4 1", peak_list({{1, 2}, {4, 1}}), skipped(4, 4, 1) + run_end(0, 1)},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.frames);
    TempFolder folder;
    folder.write("parameters.in", SettingsFile{.frames = c.frames, .guess_c = "1.3", .ratios = "0.5 0.9 0.1"}.text());
    folder.write("peaks.txt", c.peaks);
    const RunResult run = run_quolin(folder);
    // A run in which nothing could be fitted is still a success: status 0 and an empty error
    // output.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              startup_lines + note_and_formulas("peaks.txt", "RICore = m0c", "RIShell = m0s") + c.status_lines);
    // No Svsr file may appear, because no frame was fitted.
    EXPECT_EQ(run.files, with_inputs(result_files_of_run1));
  }
}

// ---- A fitted frame ------------------------------------------------------------------------------

TEST(DriverFit, FrameWithExactlyKModesIsFittedAndOneFewerIsSkipped) {
  TempFolder folder;
  // k_s = 1, k_c = 0: four parameters. Frame 1 has four lines, frame 2 three.
  folder.write("parameters.in", SettingsFile{.k_s = "1", .guess_s = "1.45", .ratios = "0.5 0.9 0.15"}.text());
  folder.write("peaks.txt", peak_list({{1, 4}, {2, 3}}));
  const RunResult run = run_quolin(folder);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Standard output is a file: one progress line as the frame begins, no carriage returns.
  const std::string head = startup_lines + note_and_formulas("peaks.txt", "RICore = m0c", "RIShell = m0s + m1s*v^2") +
                           "Fitting frame 1: 0 of 2 frames done (0.0 percent)\r\n";
  ASSERT_EQ(run.out.substr(0, head.size()), head);
  const std::string tail = run.out.substr(head.size());
  EXPECT_TRUE(std::regex_match(tail, std::regex("Frame: 1 of 2 was completed in [0-9]+\\.[0-9]{3} seconds\\. {14}\r\n"
                                                "(Frame 1 status: [a-z_]+ \\([^\r\n]*\\)\r\n)?" +
                                                std::regex_replace(skipped(2, 2, 3, 4), std::regex("[()]"), "\\$&") +
                                                "Fitted 1 frames, [12] not ok; verdicts in "
                                                "run1-Summary\\.csv\r\n")))
      << tail;
  std::set<std::string> files = with_inputs(result_files_of_run1);
  files.insert("Svsr-1-run1.txt");
  EXPECT_EQ(run.files, files);
}

TEST(DriverFit, SingleRatioGrid) {
  TempFolder folder;
  folder.write("parameters.in", SettingsFile{.prefix = "one", .frames = "1 1 1", .guess_s = "1.45"}.text());
  folder.write("peaks.txt", peak_list({{1, 3}}));
  const RunResult run = run_quolin(folder);
  EXPECT_EQ(run.status, 0) << run.err;
  // The progress line (standard output is a file), then the status line.
  const std::string head = startup_lines + note_and_formulas("peaks.txt", "RICore = m0c", "RIShell = m0s");
  ASSERT_EQ(run.out.substr(0, head.size()), head);
  EXPECT_TRUE(std::regex_match(run.out.substr(head.size()),
                               std::regex("Fitting frame 1: 0 of 1 frames done \\(0\\.0 percent\\)\r\n"
                                          "Frame: 1 of 1 was completed in [0-9]+\\.[0-9]{3} seconds\\. {14}\r\n"
                                          "(Frame 1 status: [a-z_]+ \\([^\r\n]*\\)\r\n)?"
                                          "Fitted 1 frames, [01] not ok; verdicts in one-Summary\\.csv\r\n")))
      << run.out;
  EXPECT_EQ(run.files.count("Svsr-1-one.txt"), 1u);
}

}  // namespace
}  // namespace quolin
