// The fit's progress on the console: on a terminal the progress messages with their
// carriage returns, overwritten by the status line, as ever; in a log file one line per
// fitted frame, without carriage returns, with the share done and the time left.
#include <gtest/gtest.h>

#include <regex>

#include "io/console.hpp"
#include "terminal_run.hpp"
#include "working_folder.hpp"

namespace quolin {
namespace {

using test::SettingsFile;
using test::TempFolder;

const std::string settings_lines =
    "Running Quolin\r\nReading parameters.in...\r\n\r\nNote that the formatting of peaks.txt should be:\r\n"
    "[Frame number] [Resonance wavelength] [Mode number] [Mode order] [Polarization]\r\n"
    "Use 0 for TE modes and 1 for TM modes in the Polarization column\r\n\r\n"
    "RICore = m0c\r\nRIShell = m0s + m1s*v^2\r\n\r\n";

// Frame 1 fitted over four ratios, frame 2 skipped, frames 3 and 4 fitted.
void write_run(const TempFolder& folder) {
  folder.write("parameters.in", SettingsFile{.k_s = "1", .guess_s = "1.45", .ratios = "0.5 0.9 0.15"}.text());
  folder.write("peaks.txt", test::peak_list({{1, 4}, {2, 3}, {3, 4}, {4, 4}}));
}

// Each fitted frame's status line, and the verdict line of one not ok.
const std::string completed =
    "was completed in [0-9]+\\.[0-9]{3} seconds\\. {14}\r\n(Frame [0-9] status: [^\r\n]*\r\n)?";

TEST(ConsoleProgress, TerminalGetsTheProgressMessagesAsEver) {
  TempFolder folder;
  write_run(folder);
  int status = -1;
  const std::string out = test::console_on_terminal(folder.path(), status);
  EXPECT_EQ(status, 0);
  const std::string ratios =
      "Fitting ratio 0\\.500000 of 0\\.950000,   0\\.0 percent complete\r"
      "Fitting ratio 0\\.650000 of 0\\.950000,  33\\.3 percent complete\r"
      "Fitting ratio 0\\.800000 of 0\\.950000,  66\\.7 percent complete\r"
      "Fitting ratio 0\\.950000 of 0\\.950000, 100\\.0 percent complete\r";
  ASSERT_EQ(out.substr(0, settings_lines.size()), settings_lines);
  EXPECT_TRUE(
      std::regex_match(out.substr(settings_lines.size()),
                       std::regex(ratios + "Frame: 1 of 4 " + completed +
                                  "Frame: 2 of 4 had too few modes for the chosen RI function\\.\r\n"
                                  "Frame 2 status: too_few_modes \\(3 peaks for 4 unknowns\\)\r\n" +
                                  ratios + "Frame: 3 of 4 " + completed + ratios + "Frame: 4 of 4 " + completed +
                                  "Fitted 3 frames, [1-4] not ok; verdicts in run1-Summary\\.csv\r\n")))
      << out;
}

TEST(ConsoleProgress, LogGetsOneLinePerFittedFrame) {
  TempFolder folder;
  write_run(folder);
  const test::RunResult run = test::run_quolin(folder, {.environment = {"OMP_NUM_THREADS=2"}});
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.out.substr(0, settings_lines.size()), settings_lines);
  EXPECT_TRUE(
      std::regex_match(run.out.substr(settings_lines.size()),
                       std::regex("Fitting frame 1: 0 of 4 frames done \\(0\\.0 percent\\)\r\n"
                                  "Frame: 1 of 4 " +
                                  completed +
                                  "Frame: 2 of 4 had too few modes for the chosen RI function\\.\r\n"
                                  "Frame 2 status: too_few_modes \\(3 peaks for 4 unknowns\\)\r\n"
                                  "Fitting frame 3: 2 of 4 frames done \\(50\\.0 percent\\), about [0-9]+ s left\r\n"
                                  "Frame: 3 of 4 " +
                                  completed +
                                  "Fitting frame 4: 3 of 4 frames done \\(75\\.0 percent\\), about [0-9]+ s left\r\n"
                                  "Frame: 4 of 4 " +
                                  completed + "Fitted 3 frames, [1-4] not ok; verdicts in run1-Summary\\.csv\r\n")))
      << run.out;
}

TEST(ConsoleProgress, TimeLeft) {
  const std::pair<double, const char*> cases[] = {
      {-3.0, "0 s"},           {0.0, "0 s"},          {59.4, "59 s"},        {59.6, "1 min 0 s"},
      {3599.0, "59 min 59 s"}, {3600.0, "1 h 0 min"}, {7300.0, "2 h 1 min"}, {90000.0, "25 h 0 min"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(time_left_text(seconds), text) << seconds;
}

}  // namespace
}  // namespace quolin
