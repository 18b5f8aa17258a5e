// Run safety end to end: inputs that are not regular files, a prefix reaching an input
// through a link, CR-only line ends, two runs of one prefix, a write failure in the middle
// of a run, and the verdicts of the summary file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <regex>
#include <utility>
#include <sstream>
#include <thread>
#include <vector>

#include "working_folder.hpp"

namespace quolin {
namespace {

namespace fs = std::filesystem;
using test::ChildSettings;
using test::file_bytes;
using test::RunResult;
using test::SettingsFile;
using test::TempFolder;

std::string example(const char* name) {
  return file_bytes(std::string(QUOLIN_EXAMPLES_DIR) + "/coated_droplet/" + name);
}

// The program in `folder`, ended with SIGKILL when it has not exited within `limit`.
RunResult run_with_timeout(const TempFolder& folder, std::chrono::seconds limit, bool* timed_out,
                           const ChildSettings& settings = {}) {
  TempFolder capture;
  const pid_t pid = test::start_quolin(folder.path(), capture, settings);
  const auto started = std::chrono::steady_clock::now();
  *timed_out = false;
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
    if (std::chrono::steady_clock::now() - started > limit) {
      *timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return test::finish_quolin(pid, capture, folder.path());
}

using quolin::test::lines_of;

// ---- Inputs that are not regular files ---------------------------------------------------------

// Either input (the peak list, parameters.in) as a FIFO or a folder: refused at once, with
// nothing written.
TEST(RunSafety, InputThatIsNotARegularFileIsRefusedWithoutBlocking) {
  const struct {
    const char* what;
    void (*make)(const fs::path&);
  } kinds[] = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
  };
  for (const char* input : {"peaks.txt", "parameters.in"}) {
    for (const auto& kind : kinds) {
      SCOPED_TRACE(std::string(input) + " is " + kind.what);
      TempFolder folder;
      const std::string input_name = input;
      if (input_name != "parameters.in") folder.write("parameters.in", SettingsFile{}.text());
      if (input_name != "peaks.txt") folder.write("peaks.txt", test::peak_list({{1, 3}}));
      kind.make(folder.path() / input);
      bool timed_out = false;
      const RunResult run = run_with_timeout(folder, std::chrono::seconds(20), &timed_out);
      EXPECT_FALSE(timed_out) << "the run blocked on " << input;
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.err, "Error in file '" + input_name + "'\nRun-time error: Cannot open file '" + input_name +
                             "': not a regular file\n");
      EXPECT_EQ(run.files, (std::set<std::string>{"parameters.in", "peaks.txt"}));
    }
  }
}

// ---- A prefix whose report is an input through a link -------------------------------------------

TEST(RunSafety, PrefixReachingAnInputThroughALinkIsRefused) {
  for (const char* input : {"peaks.txt", "parameters.in"}) {
    SCOPED_TRACE(input);
    TempFolder folder;
    const std::string peaks = test::peak_list({{1, 3}});
    const std::string settings = SettingsFile{.prefix = "link"}.text();
    folder.write("parameters.in", settings);
    folder.write("peaks.txt", peaks);
    fs::create_symlink(input, folder.path() / "link.txt");
    const RunResult run = test::run_quolin(folder);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "Error in file 'parameters.in': the prefix 'link' would write the result file 'link.txt' over "
              "the input file '" +
                  std::string(input) + "'; choose another prefix\n");
    EXPECT_EQ(folder.read("peaks.txt"), peaks);
    EXPECT_EQ(folder.read("parameters.in"), settings);
    EXPECT_TRUE(fs::is_symlink(folder.path() / "link.txt"));
    EXPECT_EQ(run.files, (std::set<std::string>{"parameters.in", "peaks.txt", "link.txt"}));
  }
}

// ---- CR alone ends a line ------------------------------------------------------------------------

// The example's first frame with CR-only line ends fits as with LF: same console lines
// (seconds aside) and the same table, report and summary.
TEST(RunSafety, CrOnlyLineEndsAreReadAsLines) {
  std::string cr_peaks = example("peaks.txt");
  for (char& c : cr_peaks)
    if (c == '\n') c = '\r';
  std::string parameters = example("parameters.in");
  parameters.replace(parameters.find("1 -1 1"), 6, "1 1 1");
  const auto run_on = [&](const std::string& peaks, TempFolder& folder) {
    folder.write("parameters.in", parameters);
    folder.write("peaks.txt", peaks);
    return test::run_quolin(folder);
  };
  TempFolder lf_folder, cr_folder;
  const RunResult lf = run_on(example("peaks.txt"), lf_folder);
  const RunResult cr = run_on(cr_peaks, cr_folder);
  ASSERT_EQ(lf.status, 0) << lf.err;
  ASSERT_EQ(cr.status, 0) << cr.err;
  EXPECT_EQ(test::without_processor_times(cr.out), test::without_processor_times(lf.out));
  for (const char* name : {"droplet.txt", "droplet-IndexAndRadius.txt", "droplet-Summary.csv", "Svsr-1-droplet.txt"})
    EXPECT_EQ(cr_folder.read(name), lf_folder.read(name)) << name;
  const auto rows = test::csv_rows(cr_folder.read("droplet-Summary.csv"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("modes"), "16");
}

// ---- Two runs of one prefix ----------------------------------------------------------------------

// The example's frames repeated `copies` times under new frame numbers (the example's own
// four frames take a few milliseconds on all cores: too short to be caught while running).
std::string repeated_example_peaks(int copies) {
  std::istringstream lines(example("peaks.txt"));
  std::vector<std::pair<int, std::string>> rows;
  int frames = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    int frame = 0;
    fields >> frame;
    std::string rest;
    std::getline(fields, rest);
    rows.emplace_back(frame, rest);
    frames = std::max(frames, frame);
  }
  std::string peaks;
  for (int copy = 0; copy < copies; ++copy)
    for (const auto& [frame, rest] : rows) peaks += std::to_string(copy * frames + frame) + rest + "\n";
  return peaks;
}

TEST(RunSafety, SecondRunOfALockedPrefixIsRefused) {
  TempFolder folder;
  folder.write("parameters.in", example("parameters.in"));
  folder.write("peaks.txt", repeated_example_peaks(500));
  TempFolder capture;
  const pid_t first = test::start_quolin(folder.path(), capture, {});
  const auto started = std::chrono::steady_clock::now();
  // The report is created just before it is locked and written only after: once it holds
  // text the lock is held.
  const auto report_written = [&] {
    std::error_code error;
    return fs::file_size(folder.path() / "droplet.txt", error) > 0 && !error;
  };
  while (!report_written() && std::chrono::steady_clock::now() - started < std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Held still while the second run tries the prefix (a stopped process keeps its lock).
  kill(first, SIGSTOP);
  const RunResult second = test::run_quolin(folder);
  const bool first_still_running = waitpid(first, nullptr, WNOHANG) == 0;
  kill(first, SIGKILL);
  test::finish_quolin(first, capture, folder.path());
  ASSERT_TRUE(first_still_running) << "the first run ended before the second started; the check says nothing";
  EXPECT_EQ(second.status, 2);
  EXPECT_EQ(second.err,
            "Result file droplet.txt is locked: another run is writing the results of this prefix; wait for it to end "
            "or choose another prefix\n");
}

// ---- A write failure in the middle of a run ------------------------------------------------------

std::size_t count_lines_starting(const std::string& text, const std::string& start) {
  std::size_t count = 0;
  for (const std::string& line : lines_of(text))
    if (line.rfind(start, 0) == 0) ++count;
  return count;
}

// Files may grow to a limit (RLIMIT_FSIZE, SIGXFSZ ignored): a write beyond it fails with
// EFBIG. Whichever file meets the limit first, every result file ends at the same complete
// frame: as many table rows as report blocks as summary rows.
TEST(RunSafety, WriteFailureLeavesEveryFileAtACompleteFrame) {
  for (const rlim_t limit : {rlim_t{2000}, rlim_t{5000}, rlim_t{9000}, rlim_t{14000}}) {
    SCOPED_TRACE(limit);
    TempFolder folder;
    folder.write("parameters.in", example("parameters.in"));
    folder.write("peaks.txt", example("peaks.txt"));
    ChildSettings settings;
    settings.file_size_limit = limit;
    const RunResult run = test::run_quolin(folder, settings);
    ASSERT_EQ(run.status, 2) << "the limit did not stop the run";
    EXPECT_NE(run.err.find("Cannot write to the file: File too large"), std::string::npos) << run.err;
    const std::string table = folder.read("droplet-IndexAndRadius.txt");
    const std::size_t table_rows = lines_of(table).empty() ? 0 : lines_of(table).size() - 1;
    const std::size_t report_blocks = count_lines_starting(folder.read("droplet.txt"), " Frame:\t");
    const std::size_t summary = test::csv_rows(folder.read("droplet-Summary.csv")).size();
    EXPECT_EQ(table_rows, report_blocks);
    EXPECT_EQ(summary, report_blocks);
    EXPECT_LT(report_blocks, 4u);
    for (const char* name :
         {"droplet.txt", "droplet-IndexAndRadius.txt", "droplet-Summary.csv", "droplet-Ratios.csv"}) {
      const std::string text = folder.read(name);
      EXPECT_TRUE(text.empty() || text.ends_with("\n")) << name << " ends inside a line";
    }
  }
}

// ---- Verdicts ------------------------------------------------------------------------------------

// Every frame of the bundled example fits: status ok and finite standard deviations.
TEST(RunSafety, EveryFrameOfTheExampleIsOk) {
  TempFolder folder;
  folder.write("parameters.in", example("parameters.in"));
  folder.write("peaks.txt", example("peaks.txt"));
  const RunResult run = test::run_quolin(folder);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Fitted 4 frames, 0 not ok; verdicts in droplet-Summary.csv\r\n"), std::string::npos);
  const auto rows = test::csv_rows(folder.read("droplet-Summary.csv"));
  ASSERT_EQ(rows.size(), 4u);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.at("frame"));
    EXPECT_EQ(row.at("status"), "ok");
    for (const char* name : {"outer_radius_sd", "mc0_sd", "mc1_sd", "ms0_sd"}) {
      ASSERT_TRUE(row.count(name)) << name;
      const double sd = std::strtod(row.at(name).c_str(), nullptr);
      EXPECT_TRUE(std::isfinite(sd) && sd >= 0.0) << name << " = " << row.at(name);
    }
    EXPECT_NEAR(std::strtod(row.at("outer_radius").c_str(), nullptr), 4.5, 0.02);
  }
}

// The example's droplet fitted as homogeneous from a start of 1.9 with every mode number
// 30 too high: no index in 1.2 to 2.5 fits those modes, the joint fit stops where the core
// index would leave the range, and the summary says so for every frame, with the advice.
// The bundled example fitted as a homogeneous droplet (no dispersion, both starts 1.9, the
// single ratio 1), every mode number moved by `shift`, written to `folder`.
void write_homogeneous_example(TempFolder& folder, int shift) {
  std::string parameters = example("parameters.in");
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"\n1\n", "\n0\n"}, {"1.38", "1.9"}, {"1.47", "1.9"}, {"0.70 0.90 0.02", "1 1 1"}}) {
    const auto at = parameters.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    parameters.replace(at, from.size(), to);
  }
  std::istringstream lines(example("peaks.txt"));
  std::string shifted;
  for (std::string frame, wavelength; lines >> frame >> wavelength;) {
    int number = 0, order = 0, polarization = 0;
    lines >> number >> order >> polarization;
    shifted += frame + " " + wavelength + " " + std::to_string(number + shift) + " " + std::to_string(order) + " " +
               std::to_string(polarization) + "\n";
  }
  folder.write("parameters.in", parameters);
  folder.write("peaks.txt", shifted);
}

TEST(RunSafety, SummaryMarksAnIndexThatWasReset) {
  TempFolder folder;
  write_homogeneous_example(folder, 30);
  const RunResult run = test::run_quolin(folder);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Frame 1 status: index_reset (the core index would leave 1.2 to 2.5 from a start of 1.9; "
                         "start nearer the particle's index or check the assignment"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Fitted 4 frames, 4 not ok; verdicts in droplet-Summary.csv\r\n"), std::string::npos);
  const auto rows = test::csv_rows(folder.read("droplet-Summary.csv"));
  ASSERT_EQ(rows.size(), 4u);
  for (const auto& row : rows) EXPECT_EQ(row.at("status"), "index_reset") << row.at("frame");
}

// A whole comb of wrong mode numbers leaves no line the others contradict, but residuals
// a large share of the mode spacing (about 10 nm here), which a right assignment does not
// leave: without a given precision the run still ends poor_fit.
TEST(RunSafety, SummaryMarksAWholeCombOfWrongModeNumbers) {
  for (const int shift : {15, 20, -15}) {
    SCOPED_TRACE(shift);
    TempFolder folder;
    write_homogeneous_example(folder, shift);
    const RunResult run = test::run_quolin(folder);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::regex verdict(
        "Frame 1 status: poor_fit \\(the rms wavelength residual [0-9.e-]+ is 0\\.[1-9][0-9]* of the "
        "mode spacing \\(a right assignment leaves below 0\\.015\\): check the assignment");
    EXPECT_TRUE(std::regex_search(run.out, verdict)) << run.out;
    EXPECT_NE(run.out.find("Fitted 4 frames, 4 not ok; verdicts in droplet-Summary.csv\r\n"), std::string::npos);
    const auto rows = test::csv_rows(folder.read("droplet-Summary.csv"));
    ASSERT_EQ(rows.size(), 4u);
    for (const auto& row : rows) {
      EXPECT_EQ(row.at("status"), "poor_fit") << row.at("frame");
      EXPECT_NE(row.at("message").find("of the mode spacing"), std::string::npos) << row.at("message");
    }
  }
}

}  // namespace
}  // namespace quolin
