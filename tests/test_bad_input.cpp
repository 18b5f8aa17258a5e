// Bad input end to end: the program run as a process in a temporary working folder on
// broken settings, peak lists and result folders, and killed in the middle of a run.
// Every refusal is checked for its exit status and its report on standard error, and for
// leaving the result files of an earlier run with the same prefix byte for byte as they were.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "io/refusal.hpp"
#include "settings_layout_line.hpp"
#include "working_folder.hpp"

namespace quolin {
namespace {

namespace fs = std::filesystem;
using test::ChildSettings;
using test::file_bytes;
using test::run_quolin;
using test::SettingsFile;
using test::start_quolin;
using test::TempFolder;
using Outcome = test::RunResult;

bool setpriv_available() { return std::system("command -v setpriv >/dev/null 2>&1") == 0; }

// ---- Inputs ----------------------------------------------------------------------------------

// Three resonances per listed frame.
std::string peak_list(std::initializer_list<int> frames) {
  std::string text;
  for (const int frame : frames) text += test::peak_list({{frame, 3}});
  return text;
}

// Bytes that are no text: every byte value from a fixed sequence, in lines of 40.
std::string binary_garbage() {
  std::string bytes;
  for (int i = 1; i <= 800; ++i) bytes += i % 40 == 0 ? '\n' : static_cast<char>((i * 151 + 17) % 256);
  return bytes;
}

// The result files of an earlier, successful run with prefix run1 (frame 1 fitted),
// made once and laid into the folder of every case.
const std::map<std::string, std::string>& earlier_results() {
  static const std::map<std::string, std::string> files = [] {
    TempFolder folder;
    folder.write("parameters.in", SettingsFile{}.text());
    folder.write("peaks.txt", peak_list({1}));
    const Outcome run = run_quolin(folder.path());
    if (run.status != 0) std::abort();
    std::map<std::string, std::string> results;
    // The report, the table, the summary, the ratios' file, the covariance file, the run
    // record and frame 1's S-versus-r file: all the run wrote.
    for (const std::string& name : folder.files())
      if (name != "parameters.in" && name != "peaks.txt") results[name] = folder.read(name);
    if (results.size() != 7) std::abort();
    return results;
  }();
  return files;
}

void lay_earlier_results(const TempFolder& folder) {
  for (const auto& [name, bytes] : earlier_results()) folder.write(name, bytes);
}

// Every earlier result file is still there, unchanged, and nothing else has appeared
// beside the inputs.
void expect_earlier_results_kept(const TempFolder& folder, const std::set<std::string>& inputs) {
  std::set<std::string> expected = inputs;
  for (const auto& [name, bytes] : earlier_results()) {
    expected.insert(name);
    EXPECT_EQ(folder.read(name), bytes) << name << " was changed";
  }
  EXPECT_EQ(folder.files(), expected);
}

// ---- The table of refusals --------------------------------------------------------------------

struct BadInput {
  const char* what;
  std::optional<std::string> parameters;     // nullopt: no parameters.in
  std::map<std::string, std::string> files;  // other inputs in the folder
  std::string err;                           // the whole report on standard error
};

std::string refusal(const std::string& file, const std::string& where, const std::string& what) {
  return "Error in file '" + file + "'" + where + ": " + what + "\n";
}

std::string read_error(const std::string& file, int line, int item, const std::string& message) {
  return "Error in file '" + file + "', line " + std::to_string(line) + ", item " + std::to_string(item) +
         "\nRun-time error: " + message + "\n";
}

// The note of a peak-list line of fewer than five values.
std::string five_values_note(int line, int values) {
  return "Line " + std::to_string(line) + " holds " + std::to_string(values) +
         " values; each line holds the five values of one peak: frame number, wavelength, mode number, mode order "
         "and polarization (0 TE, 1 TM)\n";
}

// A read error of parameters.in, with the line that says what the first line out of place
// holds, and the layout.
std::string settings_read_error(int line, int item, const std::string& message, const std::string& note) {
  return read_error("parameters.in", line, item, message) + note + "\n" + test::settings_layout_line + "\n";
}

std::vector<BadInput> bad_inputs() {
  const std::string good_peaks = peak_list({1, 2, 3});
  const std::map<std::string, std::string> peaks = {{"peaks.txt", good_peaks}};
  const auto setting = [](std::string SettingsFile::*line, const char* value) {
    return SettingsFile{}.text_with(line, value);
  };
  const auto list = [](const std::string& text) { return std::map<std::string, std::string>{{"peaks.txt", text}}; };
  const std::string long_name(150, 'q'), cut_name(100, 'q');
  const std::string ten_lines = [] {
    std::istringstream full(SettingsFile{}.text());
    std::string text, line;
    for (int i = 0; i < 10 && std::getline(full, line); ++i) text += line + "\n";
    return text;
  }();
  const std::string pi = "parameters.in", pl = "peaks.txt";
  const std::string no_data_line =
      "the peak list holds no data line; each line needs a frame number, a wavelength, a mode number, a mode "
      "order and a polarization";
  return {
      // Settings the run cannot use.
      {"frame step 0", setting(&SettingsFile::frames, "1 -1 0"), peaks,
       refusal(pi, ", line 6", "frame step is 0; the frame step must be a whole number other than 0")},
      {"first frame below 1", setting(&SettingsFile::frames, "0 -1 1"), peaks,
       refusal(pi, "",
               "first frame is 0, so the run would visit frame 0; frames are numbered from 1; the peak list "
               "peaks.txt has frames 1 to 3")},
      {"last frame beyond the peak list", setting(&SettingsFile::frames, "1 4 1"), peaks,
       refusal(pi, "",
               "last frame is 4, so the run would visit frame 4; the peak list peaks.txt has frames 1 to 3 "
               "(last frame -1 means the last frame of the peak list)")},
      {"k_s above 5", setting(&SettingsFile::k_s, "6"), peaks,
       refusal(pi, ", line 9",
               "k_s (shell dispersion terms) is 6; the number of shell dispersion terms after the constant must be 0 "
               "to 5")},
      {"k_c below 0", setting(&SettingsFile::k_c, "-1"), peaks,
       refusal(
           pi, ", line 10",
           "k_c (core dispersion terms) is -1; the number of core dispersion terms after the constant must be 0 to 5")},
      {"guess_c not a number", setting(&SettingsFile::guess_c, "NaN"), peaks,
       refusal(pi, ", line 13", "starting core index is 'nan'; it must be a finite number")},
      // A start outside the indices the fit accepts would stay there, and a far one would
      // make every resonance a continuation of millions of steps.
      {"guess_s far above the accepted indices", setting(&SettingsFile::guess_s, "1e6"), peaks,
       refusal(pi, ", line 12",
               "starting shell index is 1e+06; it must lie between 1.2 and 2.5, the indices the fit accepts")},
      {"guess_c below the accepted indices", setting(&SettingsFile::guess_c, "1.19"), peaks,
       refusal(pi, ", line 13",
               "starting core index is 1.19; it must lie between 1.2 and 2.5, the indices the fit accepts")},
      {"guess_c just above the accepted indices", setting(&SettingsFile::guess_c, "2.51"), peaks,
       refusal(pi, ", line 13",
               "starting core index is 2.51; it must lie between 1.2 and 2.5, the indices the fit accepts")},
      // Both starts accepted, but a coated particle of that contrast is outside the optics
      // the resonance solver is verified for.
      {"guess_c and guess_s of a contrast above 0.5", setting(&SettingsFile::guess_c, "1.95"), peaks,
       refusal(pi, ", line 13",
               "starting core index 1.95 and starting shell index 1.4 differ by more than 0.5, the core-shell "
               "contrast the resonance solver is verified for")},
      {"r_max infinite", setting(&SettingsFile::ratios, "0.5 -Infinity 0.1"), peaks,
       refusal(pi, ", line 15", "last ratio is '-inf'; it must be a finite number")},
      {"ratio step 0: no ratio", setting(&SettingsFile::ratios, "0.5 0.9 0"), peaks,
       refusal(pi, ", line 15", "ratio step is 0; it must not be 0")},
      {"last ratio against the step: no ratio", setting(&SettingsFile::ratios, "0.9 0.5 0.1"), peaks,
       refusal(pi, ", line 15",
               "first ratio 0.9, last ratio 0.5 and ratio step 0.1 give no ratio; the last ratio must not lie half "
               "a step or more from the first against the sign of the step")},
      {"a ratio of 0 in the grid", setting(&SettingsFile::ratios, "0 0.4 0.2"), peaks,
       refusal(pi, ", line 15",
               "first ratio 0, last ratio 0.4 and ratio step 0.2 give the ratio 0; every ratio of core radius to "
               "outer radius must lie in (0, 1]")},
      {"a negative ratio in the grid", setting(&SettingsFile::ratios, "-0.2 0.4 0.2"), peaks,
       refusal(pi, ", line 15",
               "first ratio -0.2, last ratio 0.4 and ratio step 0.2 give the ratio -0.2; every ratio of core radius "
               "to outer radius must lie in (0, 1]")},
      {"a ratio above 1 in the grid", setting(&SettingsFile::ratios, "1 1.5 0.5"), peaks,
       refusal(pi, ", line 15",
               "first ratio 1, last ratio 1.5 and ratio step 0.5 give the ratio 1.5; every ratio of core radius "
               "to outer radius must lie in (0, 1]")},
      // Frame settings that select no frame: the earlier results must not be cut to their headings.
      {"last frame before the first, positive step", setting(&SettingsFile::frames, "3 2 1"), peaks,
       refusal(pi, "", "first frame 3, last frame 2 and frame step 1 select no frame")},
      {"last frame after the first, negative step", setting(&SettingsFile::frames, "1 3 -1"), peaks,
       refusal(pi, "", "first frame 1, last frame 3 and frame step -1 select no frame")},
      // A prefix whose report would be the peak list.
      {"prefix naming the peak list", setting(&SettingsFile::prefix, "peaks"), peaks,
       refusal(pi, "",
               "the prefix 'peaks' would write the result file 'peaks.txt' over the input file 'peaks.txt'; choose "
               "another prefix")},
      // Missing, short and malformed parameters.in.
      {"parameters.in missing", std::nullopt, peaks,
       "Error in file 'parameters.in'\nRun-time error: Cannot open file 'parameters.in': No such file or "
       "directory\n"},
      {"parameters.in of 10 lines", ten_lines, peaks,
       settings_read_error(
           11, 1, "End of file",
           "parameters.in ends after line 10; line 11 should hold a heading line (any text, even none)")},
      {"parameters.in of binary garbage", binary_garbage(), peaks,
       settings_read_error(6, 1, "Bad integer for item 1 in list input",
                           "Line 4 should hold the prefix of the result files; it holds '?;?i??.?\\?"
                           "?!?O?}??B'")},  // two pieces, or ??! reads as a trigraph
      {"letters for an integer", setting(&SettingsFile::frames, "1 last 1"), peaks,
       settings_read_error(6, 2, "Bad integer for item 2 in list input",
                           "Line 6 should hold the first frame, the last frame and the frame step (three whole "
                           "numbers, such as 1 -1 1); it holds '1 last 1'")},
      {"letters for a real", setting(&SettingsFile::guess_s, "1.4.0"), peaks,
       settings_read_error(12, 1, "Bad real number in item 1 of list input",
                           "Line 12 should hold the starting shell index (a number such as 1.333); it holds '1.4.0'")},
      {"peak-list name of 150 characters, cut to 100",
       setting(&SettingsFile::peaks, long_name.c_str()),
       {{long_name, good_peaks}},
       "Error in file '" + cut_name + "'\nRun-time error: Cannot open file '" + cut_name +
           "': No such file or directory\n"},
      // Missing, empty and malformed peak lists.
      {"peak list missing",
       SettingsFile{}.text(),
       {},
       "Error in file 'peaks.txt'\nRun-time error: Cannot open file 'peaks.txt': No such file or directory\n"},
      {"peak list empty", SettingsFile{}.text(), list(""), refusal(pl, "", no_data_line)},
      {"peak list of blank lines", SettingsFile{}.text(), list("\n \t\r\n\n"), refusal(pl, "", no_data_line)},
      {"peak list with a heading line", SettingsFile{}.text(), list("Frame Wavelength Mode Order Pol\n" + good_peaks),
       read_error(pl, 1, 1, "Bad real number in item 1 of list input") +
           "Line 1 holds 'Frame' as its frame number (item 1), which must be a number; the peak list has no heading "
           "line: remove it\n"},
      {"peak-list line of 4 values", SettingsFile{}.text(), list("1 0.60 30 1\n1 0.62 29 1 1\n"),
       read_error(pl, 3, 1, "End of file") + five_values_note(1, 4)},
      {"peak-list line of 4 values amid others", SettingsFile{}.text(),
       list(good_peaks + "3 0.60 30 1\n3 0.62 29 1 1\n3 0.63 28 1 1\n"),
       read_error(pl, 13, 1, "End of file") + five_values_note(10, 4)},
      {"peak list of binary garbage", SettingsFile{}.text(), list(binary_garbage()),
       read_error(pl, 1, 1, "Bad real number in item 1 of list input")},
      {"decimal point in a mode number", SettingsFile{}.text(), list("1 0.6 30.0 1 0\n"),
       read_error(pl, 1, 3, "Bad integer for item 3 in list input") +
           "Line 1 holds '30.0' as its mode number (item 3), which must be a whole number written without a decimal "
           "point, such as 30\n"},
      {"polarization written TE", SettingsFile{}.text(), list(good_peaks + "3 0.6 30 1 TE\n"),
       read_error(pl, 10, 5, "Bad integer for item 5 in list input") +
           "Line 10 holds 'TE' as its polarization (item 5); the polarization column takes numbers: 0 for TE and 1 "
           "for TM (any other number is read as TM)\n"},
      {"lines out of frame order", SettingsFile{}.text(), list(peak_list({1, 3}) + peak_list({2})),
       refusal(pl, ", line 7",
               "frame number 2 follows frame 3; the lines must be sorted by frame number, lowest first")},
      {"frame number below 1", SettingsFile{}.text(), list("0.5 0.6 30 1 0\n"),
       refusal(pl, ", line 1", "frame number 0.5 is below 1; frames are numbered from 1")},
      {"frame number of 1e400", SettingsFile{}.text(), list("1e400 0.6 30 1 0\n"),
       refusal(pl, ", line 1",
               "frame number inf is out of range; frame numbers are whole numbers from 1 to 2147483647")},
      {"wavelength of 1e400", SettingsFile{}.text(), list("1 1e400 30 1 0\n"),
       refusal(pl, ", line 1", "wavelength inf is not a finite positive number with a finite wavenumber")},
      {"wavelength 0", SettingsFile{}.text(), list(peak_list({1}) + "\n2 0 30 1 0\n"),
       refusal(pl, ", line 5", "wavelength 0 is not a finite positive number with a finite wavenumber")},
      {"wavelength negative", SettingsFile{}.text(), list("1 -0.6 30 1 0\n"),
       refusal(pl, ", line 1", "wavelength -0.6 is not a finite positive number with a finite wavenumber")},
      {"wavelength not a number", SettingsFile{}.text(), list("1 nan 30 1 0\n"),
       refusal(pl, ", line 1", "wavelength nan is not a finite positive number with a finite wavenumber")},
      {"subnormal wavelength: its wavenumber overflows", SettingsFile{}.text(), list("1 4e-320 30 1 0\n"),
       refusal(pl, ", line 1", "wavelength 4e-320 is not a finite positive number with a finite wavenumber")},
      {"mode number below 20", SettingsFile{}.text(), list("1 0.6 19 1 0\n"),
       refusal(pl, ", line 1", "mode number 19 is below 20, the smallest the resonance solver is verified for")},
      {"mode number above 1500", SettingsFile{}.text(), list(good_peaks + "3 0.6 1501 1 0\n"),
       refusal(pl, ", line 10", "mode number 1501 is beyond 1500, the largest the resonance solver is verified for")},
      {"mode order 0", SettingsFile{}.text(), list("1 0.6 30 0 0\n"),
       refusal(pl, ", line 1", "mode order 0 is outside 1 to 10, the orders the resonance solver is verified for")},
      {"mode order 11", SettingsFile{}.text(), list("1 0.6 300 11 0\n"),
       refusal(pl, ", line 1", "mode order 11 is outside 1 to 10, the orders the resonance solver is verified for")},
      {"mode order above 100", SettingsFile{}.text(), list("1 0.6 30 101 0\n"),
       refusal(pl, ", line 1", "mode order 101 is outside 1 to 10, the orders the resonance solver is verified for")},
      {"mode order above a quarter of the mode number", SettingsFile{}.text(), list("1 0.6 30 8 0\n"),
       refusal(pl, ", line 1",
               "mode order 8 is not small against mode number 30; the resonance solver is verified for orders up to "
               "a quarter of the mode number")},
      {"a line of 100 kB", SettingsFile{}.text(), list("1 0.6 30 1 0" + std::string(100000, ' ') + "\n"),
       refusal(pl, ", line 1", "the line is longer than 65536 characters; is this the right file?")},
  };
}

TEST(BadInput, IsRefusedAndEarlierResultsStayAsTheyWere) {
  for (const BadInput& c : bad_inputs()) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    lay_earlier_results(folder);
    std::set<std::string> inputs;
    if (c.parameters) {
      folder.write("parameters.in", *c.parameters);
      inputs.insert("parameters.in");
    }
    for (const auto& [name, bytes] : c.files) {
      folder.write(name, bytes);
      inputs.insert(name);
    }
    const Outcome run = run_quolin(folder.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.err);
    expect_earlier_results_kept(folder, inputs);
  }
}

// ---- Result files that cannot be written --------------------------------------------------------

TEST(BadInput, PrefixInAFolderThatDoesNotExist) {
  TempFolder folder;
  lay_earlier_results(folder);
  folder.write("parameters.in", SettingsFile{.prefix = "'nosuch/run1'"}.text());
  folder.write("peaks.txt", peak_list({1}));
  const Outcome run = run_quolin(folder.path());
  EXPECT_EQ(run.status, 2);
  // The report is opened (and locked) first, before anything is written.
  EXPECT_EQ(run.err, "Result file nosuch/run1.txt\nCannot open the file for writing: No such file or directory\n");
  expect_earlier_results_kept(folder, {"parameters.in", "peaks.txt"});
}

// A working folder the program may read but not write. Root writes regardless of
// permissions, so under root the program runs as user nobody (setpriv); the folder is
// then read-only for it, and its console files are inherited already open.
TEST(BadInput, ReadOnlyWorkingFolder) {
  const bool root = geteuid() == 0;
  if (root && !setpriv_available()) GTEST_SKIP() << "running as root without setpriv to become user nobody";
  TempFolder folder;
  lay_earlier_results(folder);
  folder.write("parameters.in", SettingsFile{}.text());
  folder.write("peaks.txt", peak_list({1}));
  using fs::perms;
  fs::permissions(folder.path(), perms::owner_read | perms::owner_exec | perms::group_read | perms::group_exec |
                                     perms::others_read | perms::others_exec);
  ChildSettings settings;
  settings.as_nobody = root;
  const Outcome run = run_quolin(folder.path(), settings);
  fs::permissions(folder.path(), perms::owner_all);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "Result file run1.txt\nCannot open the file for writing: Permission denied\n");
  expect_earlier_results_kept(folder, {"parameters.in", "peaks.txt"});
}

// A result file that cannot be written in the middle of a run (a folder stands in the way
// of frame 2's S-versus-r file, which stops root too): the results end with frame 1.
TEST(BadInput, ResultFileOfALaterFrameCannotBeWritten) {
  TempFolder folder;
  folder.write("parameters.in", SettingsFile{}.text());
  folder.write("peaks.txt", peak_list({1, 2, 3}));
  fs::create_directory(folder.path() / "Svsr-2-run1.txt");
  const Outcome run = run_quolin(folder.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "Result file Svsr-2-run1.txt\nCannot replace the file\n");
  EXPECT_EQ(folder.read("Svsr-1-run1.txt"), earlier_results().at("Svsr-1-run1.txt"));
  // Frame 2's S-versus-r file is written before its records, so none of frame 2 was
  // appended: every file ends with frame 1, as the run of frame 1 alone left them.
  for (const char* name :
       {"run1.txt", "run1-IndexAndRadius.txt", "run1-Summary.csv", "run1-Ratios.csv", "run1-Covariance.csv"})
    EXPECT_EQ(folder.read(name), earlier_results().at(name)) << name;
  EXPECT_EQ(folder.files(), (std::set<std::string>{"parameters.in", "peaks.txt", "run1.txt", "run1-IndexAndRadius.txt",
                                                   "run1-Summary.csv", "run1-Ratios.csv", "run1-Covariance.csv",
                                                   "run1-Run.txt", "Svsr-1-run1.txt", "Svsr-2-run1.txt"}));
  EXPECT_TRUE(fs::is_directory(folder.path() / "Svsr-2-run1.txt"));
}

// Inputs whose arrays exceed the memory the run may take (here 1 GB of address space):
// a last frame of 10^9 needs a frame index of 8 GB, a grid of 10^9 ratios in (0, 0.1] 24 GB of fit
// parameters. The run stops with status 1 and the memory message, and the result files
// of the earlier run stay as they were.
TEST(BadInput, ArraysBeyondTheMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  const SettingsFile huge_grid{.ratios = "1e-10 0.1 1e-10"};
  const struct {
    const char* what;
    std::string parameters, peaks;
  } cases[] = {
      {"frame index", SettingsFile{}.text(), "1000000000 0.6 30 1 0\n"},
      {"ratio grid", huge_grid.text(), peak_list({1})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    lay_earlier_results(folder);
    folder.write("parameters.in", c.parameters);
    folder.write("peaks.txt", c.peaks);
    ChildSettings settings;
    settings.address_space_limit = rlim_t{1} << 30;
    const Outcome run = run_quolin(folder.path(), settings);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Operating system error: Cannot allocate memory\nAllocation would exceed memory limit\n");
    expect_earlier_results_kept(folder, {"parameters.in", "peaks.txt"});
  }
}

// ---- Readable input that makes the fit degenerate --------------------------------------------

// Peak lists the run accepts although the fit can make nothing of them: the run still
// completes and writes the frame (the sanitizer build checks that no step of it is
// undefined: the largest mode number the solver is verified for stands beside modes of
// about 30). One line five times would make a singular system; the frame holds one mode
// five times, and is written as not fitted, with the status that says so.
TEST(BadInput, DegeneratePeakListsStillComplete) {
  const std::string duplicated = [] {
    std::string lines;
    for (int i = 0; i < 5; ++i) lines += "1 0.635169 56 1 0\n";
    return lines;
  }();
  const SettingsFile five_parameters{.k_s = "1", .k_c = "1", .ratios = "0.7 0.9 0.1"};
  const struct {
    const char* what;
    std::string parameters, peaks;
    std::string file, frame_record;  // the file that holds frame 1's record, and its start
  } cases[] = {
      {"one line five times", five_parameters.text(), duplicated, "run1-Summary.csv", "\r\n1,duplicate_mode,"},
      {"the largest verified mode number", SettingsFile{}.text(), "1 0.635169 1500 1 0\n" + peak_list({1}),
       "run1-IndexAndRadius.txt", "\r\n 1\t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    folder.write("parameters.in", c.parameters);
    folder.write("peaks.txt", c.peaks);
    const Outcome run = run_quolin(folder.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_NE(folder.read(c.file).find(c.frame_record), std::string::npos);
  }
}

// ---- A run killed during its second frame ------------------------------------------------------

// The records of a result file; every one must end with CR LF.
std::vector<std::string> records(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "the file ends inside a record";
  return lines;
}

std::vector<std::string> cells(const std::string& record) {
  std::vector<std::string> fields;
  std::istringstream in(record);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

// A number cell as the result files write it: the whole text reads as one finite double.
double number(const std::string& cell) {
  char* end = nullptr;
  const double value = std::strtod(cell.c_str(), &end);
  EXPECT_TRUE(!cell.empty() && *end == '\0' && std::isfinite(value)) << "not a number cell: [" << cell << "]";
  return value;
}

// The bundled example (four frames of 16 resonances, k_s = 0, k_c = 1) is killed as soon
// as its second frame is being fitted. The first frame's results are complete and parse.
TEST(BadInput, RunKilledDuringTheSecondFrameKeepsTheFirst) {
  TempFolder folder;
  for (const char* name : {"parameters.in", "peaks.txt"})
    folder.write(name, file_bytes(std::string(QUOLIN_EXAMPLES_DIR) + "/coated_droplet/" + name));
  TempFolder capture;
  // One thread, so that frames are fitted one after another. The console is handed on at
  // the progress line of each frame (standard output is a file), so frame 1's status line
  // shows once frame 2 is being fitted. Frame 2 then has its eleven ratios to go.
  const pid_t pid = start_quolin(folder.path(), capture, {.environment = {"OMP_NUM_THREADS=1"}});
  const auto started = std::chrono::steady_clock::now();
  bool second_frame = false;
  while (!second_frame && std::chrono::steady_clock::now() - started < std::chrono::minutes(5)) {
    const std::string out = capture.read("out");
    const auto first_done = out.find("Frame: 1 of 4 was completed");
    second_frame = first_done != std::string::npos && out.find("Fitting frame 2", first_done) != std::string::npos;
    if (!second_frame) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(pid, SIGKILL);
  const Outcome run = test::finish_quolin(pid, capture, folder.path());
  ASSERT_TRUE(second_frame) << run.out;
  EXPECT_EQ(run.signal, SIGKILL);
  EXPECT_EQ(folder.files(),
            (std::set<std::string>{"parameters.in", "peaks.txt", "droplet.txt", "droplet-IndexAndRadius.txt",
                                   "droplet-Summary.csv", "droplet-Ratios.csv", "droplet-Covariance.csv",
                                   "droplet-Run.txt", "Svsr-1-droplet.txt"}));

  // Index-and-radius file: the heading and frame 1's row of 11 cells.
  const auto table = records(folder.read("droplet-IndexAndRadius.txt"));
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(cells(table[0]).size(), 11u);
  const auto row = cells(table[1]);
  ASSERT_EQ(row.size(), 11u);
  EXPECT_EQ(row[0], " 1");
  for (std::size_t i = 1; i < row.size(); ++i) number(row[i]);
  EXPECT_NEAR(number(row[1]), 4.5, 0.01);

  // Report: the four opening lines and frame 1's block of 16 resonance rows, ending with
  // its error sums.
  const auto report = records(folder.read("droplet.txt"));
  ASSERT_EQ(report.size(), 4u + 11u + 16u);
  EXPECT_EQ(report[5], " Frame:\t1");
  for (std::size_t i = 12; i < 12 + 16; ++i) {
    const auto resonance = cells(report[i]);
    ASSERT_EQ(resonance.size(), 13u) << report[i];
    EXPECT_TRUE(resonance[2] == "TE" || resonance[2] == "TM");
    for (std::size_t j = 3; j < resonance.size(); ++j) number(resonance[j]);
    EXPECT_EQ(report[i].back(), '\t');
  }
  const auto sums = cells(report.back());
  ASSERT_EQ(sums.size(), 4u);
  EXPECT_EQ(sums[0], " S/J -- Wavenumber^2:");
  number(sums[1]);
  number(sums[3]);

  // Frame 1's S-versus-r file: the heading and a parsing row for each of the 11 ratios.
  const auto svsr = records(folder.read("Svsr-1-droplet.txt"));
  ASSERT_EQ(svsr.size(), 12u);
  for (std::size_t i = 1; i < svsr.size(); ++i) {
    const auto pair = cells(svsr[i]);
    ASSERT_EQ(pair.size(), 2u);
    number(trimmed_right(pair[0]));
    number(trimmed_right(pair[1]));  // an S of 1 or more is written in F form, padded
  }
}

}  // namespace
}  // namespace quolin
