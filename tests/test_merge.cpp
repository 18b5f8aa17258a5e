// quolin merge: the parts of a split run joined into the files of one run. The fixtures are
// result files written here in the documented layouts, each frame's records depending on its
// frame number only, so that a "single run" over all frames and its parts written by the
// same code must merge to the same bytes. The refusals are checked end to end: exit status,
// the one-line message, and the merged folder unchanged with no temporary file left. A last
// test splits a real run of the bundled example with --frames and --prefix.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "merge/merge_command.hpp"
#include "temp_folder.hpp"

namespace quolin {
namespace {

namespace fs = std::filesystem;
using test::file_bytes;
using test::files_in;
using test::TempFolder;

// ---------------------------------------------------------------------------------------
// Fixture result files

std::string number(double value) {
  // Seventeen significant digits are enough to give back the same double, so 0.7 is written as
  // 0.69999999999999996. The text depends on the value alone, which lets a whole run and its parts
  // print identical fields.
  std::ostringstream text;
  text.precision(17);
  text << value;
  return text.str();
}

// A run over `frames` (in run order), with the frame entries of its run record.
struct FixtureRun {
  std::vector<std::int64_t> frames;
  // These three go into the run record as they stand. last_frame need not be in `frames`: a run
  // from 1 to 9 by 3 visits 1, 4 and 7 but still records 9.
  std::int64_t first_frame = 0, last_frame = 0, frame_step = 1;
  std::set<std::int64_t> too_few_modes;                // frames not fitted
  // Two values act specially in write_run: the text "(none)" leaves the entry out of the record,
  // and a key that the standard list lacks is added after the last entry.
  std::map<std::string, std::string> changed_entries;  // run-record values replaced
  std::string core_heading = " RICore = m0c + m1c*v^2";
};

// Visits the frames from `first` towards `last`, both included where the step lands on them, so
// (6, 1, -1) gives 6, 5, 4, 3, 2, 1 and (1, 7, 3) gives 1, 4, 7. The step must not be zero, since
// the loop moves and picks its end test by it.
FixtureRun frames_run(std::int64_t first, std::int64_t last, std::int64_t step) {
  FixtureRun run{.frames = {},
                 .first_frame = first,
                 .last_frame = last,
                 .frame_step = step,
                 .too_few_modes = {},
                 .changed_entries = {}};
  for (std::int64_t frame = first; step > 0 ? frame <= last : frame >= last; frame += step) run.frames.push_back(frame);
  return run;
}

// One frame's block is 13 records ending in CR LF, blank lines included: the blank line and the
// frame line, the radii, two parameter lines and a blank, two mode headings, the TE and TM rows, a
// blank, and the two S lines. The cut-short test relies on this count, so a line added or removed
// here changes what dropping 3 or 13 records takes away.
std::string report_block(std::int64_t frame) {
  const double radius = 4.5 - 0.004 * static_cast<double>(frame);
  const std::string f = std::to_string(frame);
  std::string block = "\r\n Frame:\t" + f + "\r\n";
  block += " Outer radius, inner radius, and ratio:\t" + number(radius) + "\t" + number(0.8 * radius) +
           "\t0.79999999999999993\r\n";
  block += " Core parameters:\t1.46" + f + "\t3.6E-003\r\n Shell parameters:\t1.40" + f + "\r\n\r\n";
  block +=
      " Mode assignment\r\n Mode number\tMode order\tPolarization\tWavenumber (Obs.)\tWavenumber (Calc.)\t"
      "Error\tWavelength (Obs.)\tWavelength (Calc.)\tError\tCore RI\tShell RI\tLinewidth (wavenumber)\t"
      "Linewidth (wavelength)\r\n";
  for (const char* polarization : {"TE", "TM"})
    block += " 56\t1\t" + std::string(polarization) + "\t1.57" + f + "\t1.57\t4.8E-007\t0.635" + f +
             "\t0.635\t1.9E-007\t1.46\t1.40\t5.2E-007\t2.1E-007\t\r\n";
  block += "\r\n S -- Wavenumber^2:\t3." + f + "E-012\tWavelength^2:\t5." + f + "E-013\r\n";
  block += " S/J -- Wavenumber^2:\t2." + f + "E-013\tWavelength^2:\t3." + f + "E-014\r\n";
  return block;
}

// Uses the same radius formula as report_block. A row is exactly one CR LF record, so dropping one
// record from the table removes one whole frame.
std::string table_row(std::int64_t frame) {
  const double radius = 4.5 - 0.004 * static_cast<double>(frame);
  return " " + std::to_string(frame) + "\t" + number(radius) + "\t" + number(0.8 * radius) +
         "\t0.79999999999999993\t1.46\t3.6E-003\t1.40\t3.5E-012\t5.0E-013\t2.2E-013\t3.1E-014\r\n";
}

// Must agree with the r_min, r_max and r_i entries in write_run: from 0.7 to 0.9 by 0.1 is three
// ratios, the number of rows the merge expects for each fitted frame.
const std::vector<double> grid = {0.7, 0.8, 0.9};

// Gives a row for fitted and unfitted frames alike, since the summary covers the whole run. The
// remainder of the frame number by 3 picks the message, so any three consecutive fitted frames
// exercise all three kinds of quoting. For frame 5 the remainder is 2 and the row spans two
// physical lines, which a reader splitting at every CR LF would take for two rows.
std::string summary_row(std::int64_t frame, bool too_few) {
  const std::string f = std::to_string(frame);
  if (too_few)
    return f + ",too_few_modes,2,nan,nan,nan,nan,nan,nan,nan,nan,nan,nan,nan,nan,nan,nan,\"2 modes, 5 needed\"\r\n";
  // Messages with a comma, doubled quotes and a line end inside the quotes.
  const std::string message = frame % 3 == 0   ? "\"index reset, \"\"core\"\" held\""
                              : frame % 3 == 1 ? "\"\""
                                               : "\"first line\r\nsecond line\"";
  return f + (frame % 3 == 0 ? ",index_reset," : ",ok,") + "16,0.8,0.80" + f + ",1e-4," +
         number(4.5 - 0.004 * static_cast<double>(frame)) + ",2e-5,3.6,1.46,1e-4,0.0036,1e-5,1.4,1e-5,2e-7,4e-7," +
         message + "\r\n";
}

// One row per grid ratio, three for each frame. The exponent cycles with the frame number, so S is
// 1.5e-9 for frame 6 (6 % 9 + 3 = 9), and rows of neighbouring frames can be told apart.
std::string ratio_rows(std::int64_t frame) {
  std::string rows;
  for (double ratio : grid)
    rows += std::to_string(frame) + "," + number(ratio) + ",ok,1.5e-" + std::to_string(frame % 9 + 3) +
            ",4.5,1.46,0.0036,1.4,3\r\n";
  return rows;
}

// The values scale with the frame number, so a file copied under the wrong frame's name would fail
// the byte comparison.
std::string svsr_file(std::int64_t frame) {
  std::string text = " r\tS/J Wavenumber^2\r\n";
  for (double ratio : grid)
    text += "  " + number(ratio) + "      \t   " + number(ratio * static_cast<double>(frame)) + "E-006\r\n";
  return text;
}

// Keeps the order given and puts single spaces only between numbers, so {3, 2, 1} becomes "3 2 1"
// and an empty list becomes an empty text.
std::string frame_words(const std::vector<std::int64_t>& frames) {
  std::string words;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (i != 0) words += ' ';
    words += std::to_string(frames[i]);
  }
  return words;
}

// Writes the five result files and the S-versus-r files of `run` for `prefix` (a path).
void write_run(const fs::path& prefix, const FixtureRun& run) {
  fs::create_directories(prefix.parent_path());
  const fs::path folder = prefix.parent_path();
  // The last component of the prefix is part of every file name. A part called part-1 therefore
  // has Svsr-5-part-1.txt, which the merge must write as Svsr-5-droplet.txt for a prefix ending in
  // droplet.
  const std::string name = prefix.filename().string();
  std::string report = " Note: to change the RI function into one of wavelength replace v with 1/wavelength.\r\n\r\n" +
                       run.core_heading + "\r\n RIShell = m0s\r\n";
  std::string table =
      " Frame\tOuter Radius\tInner Radius\tr\tmc0\tmc1\tms0\tS wavenumber^2\tS wavelength^2\tS wavenumber^2/J\t"
      "S wavelength^2/J\r\n";
  std::string summary =
      "frame,status,modes,ratio,ratio_refined,ratio_sd,outer_radius,outer_radius_sd,inner_radius,mc0,mc0_sd,mc1,"
      "mc1_sd,ms0,ms0_sd,rms_residual_wavelength,max_residual_wavelength,message\r\n";
  std::string ratios = "frame,ratio,status,S,outer_radius,mc0,mc1,ms0,passes\r\n";
  for (const auto frame : run.frames) {
    const bool too_few = run.too_few_modes.contains(frame);
    summary += summary_row(frame, too_few);
    // A frame with too few modes has its summary row and its place in the record's frame list, but
    // no report block, table row, ratio rows or S-versus-r file. The checks for cut files
    // therefore count fitted frames in some files and all frames in others.
    if (too_few) continue;
    report += report_block(frame);
    table += table_row(frame);
    ratios += ratio_rows(frame);
    std::ofstream(folder / ("Svsr-" + std::to_string(frame) + "-" + name + ".txt"), std::ios::binary)
        << svsr_file(frame);
  }
  // A vector keeps the entries in file order, which a map would sort by key. "frames" stands last
  // on purpose of the cut-short test, which removes it by dropping one record.
  std::vector<std::pair<std::string, std::string>> entries = {{"version", "0.2.0"},
                                                              {"peak_list", "peaks.txt"},
                                                              {"peak_list_fnv1a64", "8c3b0e5f2a9d4471"},
                                                              {"k_s", "0"},
                                                              {"k_c", "1"},
                                                              {"guess_s", "1.38"},
                                                              {"guess_c", "1.47"},
                                                              {"r_min", "0.7"},
                                                              {"r_max", "0.9"},
                                                              {"r_i", "0.1"},
                                                              {"first_frame", std::to_string(run.first_frame)},
                                                              {"last_frame", std::to_string(run.last_frame)},
                                                              {"frame_step", std::to_string(run.frame_step)},
                                                              {"frames", frame_words(run.frames)}};
  // Adds the keys that are not among the standard entries, such as "threads" in the refusal test.
  // It has to come before the record is built below, because that loop only visits what is in
  // `entries`.
  for (const auto& [key, value] : run.changed_entries)
    if (std::none_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.first == key; }))
      entries.emplace_back(key, value);
  std::string record;
  for (auto& [key, value] : entries) {
    if (run.changed_entries.contains(key)) value = run.changed_entries.at(key);
    // The marker is compared after the replacement above, so a changed value of "(none)" drops the
    // whole line instead of writing an empty value.
    if (value != "(none)") record += key + " = " + value + "\r\n";
  }
  const auto write = [&](const std::string& suffix, const std::string& bytes) {
    std::ofstream(folder / (name + suffix), std::ios::binary) << bytes;
  };
  write(".txt", report);
  write("-IndexAndRadius.txt", table);
  write("-Summary.csv", summary);
  write("-Ratios.csv", ratios);
  write("-Run.txt", record);
}

// The status starts at -1, which differs from both statuses the tests expect, 0 for success and 2
// for a refusal.
struct MergeResult {
  int status = -1;
  std::string out, err;
};

// Calls the command inside the test process, so relative prefixes resolve against the test's own
// working folder. The first argument is the destination prefix and the rest are parts; neither the
// program name nor the word "merge" is passed.
MergeResult merge(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  MergeResult result;
  result.status = merge_command(args, out, err);
  result.out = out.str();
  result.err = err.str();
  return result;
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> folder_contents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  // A folder that does not exist compares equal to an empty one.
  if (!fs::exists(folder)) return contents;
  // Keyed by file name, so the order in which the directory is listed does not matter. Subfolders
  // are recorded with a marker only, which means a stray file or folder changes the map, while a
  // change inside a subfolder does not.
  for (const auto& entry : fs::directory_iterator(folder))
    contents[entry.path().filename()] = entry.is_regular_file() ? file_bytes(entry.path()) : "(folder)";
  return contents;
}

// ---------------------------------------------------------------------------------------
// Merges that succeed: the merged files equal the single run's, byte for byte.

struct SplitCase {
  // `whole` describes the expected result and `parts` the inputs. The frames of the parts together
  // must be those of `whole`, and too_few_modes must agree, or the two sides differ before the
  // merge has any say.
  const char* name;
  FixtureRun whole;
  std::vector<FixtureRun> parts;  // given to the merge in this order
};

// Takes the run by value and returns the altered copy, so calls can be nested inside the case
// tables. The frames stay in run.frames and lose only their fitted results.
FixtureRun with_too_few(FixtureRun run, std::set<std::int64_t> frames) {
  run.too_few_modes = std::move(frames);
  return run;
}

// Changes the recorded last frame only, not the visited ones: with_last(frames_run(1, 5, 2), 6)
// still visits 1, 3, 5 but records an end of 6.
FixtureRun with_last(FixtureRun run, std::int64_t last) {
  run.last_frame = last;
  return run;
}

TEST(Merge, PartsJoinIntoTheFilesOfOneRun) {
  // The merged run record has to be worked out from the parts, not copied from one of them. In the
  // interleaved case 1, 3, 5 and 2, 4, 6, both with step 2, must give 1 to 6 with step 1. With
  // step 3, the parts {1} and {4, 7} must give 1, 4, 7 and keep the last part's recorded end of 9.
  // With a negative step the frames must run downwards, so the part 6 to 4 comes before 3 to 1
  // although it is given second.
  const std::vector<SplitCase> cases = {
      {"two ranges, given last part first", frames_run(1, 6, 1), {frames_run(4, 6, 1), frames_run(1, 3, 1)}},
      {"three ranges of unequal length",
       frames_run(1, 7, 1),
       {frames_run(1, 1, 1), frames_run(2, 5, 1), frames_run(6, 7, 1)}},
      {"interleaved by a step of 2", frames_run(1, 6, 1), {with_last(frames_run(1, 5, 2), 6), frames_run(2, 6, 2)}},
      {"negative step", frames_run(6, 1, -1), {frames_run(3, 1, -1), frames_run(6, 4, -1)}},
      {"a frame with too few modes",
       with_too_few(frames_run(1, 5, 1), {2, 5}),
       {with_too_few(frames_run(1, 2, 1), {2}), with_too_few(frames_run(3, 5, 1), {5})}},
      {"step 3, last frame past the last visited",
       with_last(frames_run(1, 7, 3), 9),
       {frames_run(1, 1, 3), with_last(frames_run(4, 7, 3), 9)}},
      {"a single frame", frames_run(4, 4, 1), {frames_run(4, 4, 1)}},
      {"one part", frames_run(2, 5, 1), {frames_run(2, 5, 1)}},
  };
  for (const auto& split : cases) {
    SCOPED_TRACE(split.name);
    TempFolder folder;
    write_run(folder.path() / "single" / "droplet", split.whole);
    // The destination ends in the same name as the single run's prefix, because that name appears
    // in the S-versus-r file names that are compared below.
    std::vector<std::string> args = {(folder.path() / "merged" / "droplet").string()};
    for (std::size_t i = 0; i < split.parts.size(); ++i) {
      // Each part gets its own folder and its own name, so the merge cannot pass by copying files
      // under their old names.
      const fs::path prefix = folder.path() / ("task-" + std::to_string(i)) / ("part-" + std::to_string(i));
      write_run(prefix, split.parts[i]);
      args.push_back(prefix.string());
    }
    // The destination folder has to exist beforehand; a prefix in a folder that does not exist is
    // refused.
    fs::create_directory(folder.path() / "merged");

    const MergeResult result = merge(args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find(" frames ("), std::string::npos) << result.out;
    const auto single = folder_contents(folder.path() / "single");
    const auto merged = folder_contents(folder.path() / "merged");
    // Catches extra files, such as a temporary one left behind. The loop below goes over the
    // single run's names only and would not notice them.
    EXPECT_EQ(test::files_in(folder.path() / "merged"), test::files_in(folder.path() / "single"));
    for (const auto& [name, bytes] : single)
      EXPECT_EQ(merged.count(name) ? merged.at(name) : "(missing)", bytes) << name;
  }
}

TEST(Merge, PrefixInTheWorkingFolderAndPartsGivenRelative) {
  TempFolder folder;
  write_run(folder.path() / "single" / "run", frames_run(1, 4, 1));
  write_run(folder.path() / "a" / "run", frames_run(1, 2, 1));
  write_run(folder.path() / "b" / "run", frames_run(3, 4, 1));
  fs::create_directory(folder.path() / "merged");
  // The destination "run" has no folder part at all, so it names files in the current folder, and
  // the parts are reached from there through "..". All three depend on this working folder being
  // in effect during the merge.
  const test::WorkingFolder inside(folder.path() / "merged");
  const MergeResult result = merge({"run", "../a/run", "../b/run"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(folder_contents(folder.path() / "merged"), folder_contents(folder.path() / "single"));
}

TEST(Merge, MergingIntoAPartsOwnPrefixReplacesItWithTheWhole) {
  TempFolder folder;
  write_run(folder.path() / "single" / "run", frames_run(1, 4, 1));
  write_run(folder.path() / "work" / "run", frames_run(1, 2, 1));
  write_run(folder.path() / "other" / "run", frames_run(3, 4, 1));
  const std::string own = (folder.path() / "work" / "run").string();
  // The first `own` is the destination and the second a part, which does not count as giving a
  // part twice. The part's files are input and output at once, so its frames 1 and 2 must be read
  // before its files are replaced; the result must hold 1 to 4.
  const MergeResult result = merge({own, own, (folder.path() / "other" / "run").string()});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(folder_contents(folder.path() / "work"), folder_contents(folder.path() / "single"));
}

// ---------------------------------------------------------------------------------------
// Refusals: exit 2, one line naming the parts and what differs, nothing written.

struct RefusalCase {
  // The message parts are looked up separately, so they can surround the temporary folder's path,
  // which changes from run to run. Their order in the message is not checked.
  const char* name;
  std::vector<FixtureRun> parts;
  std::function<void(const std::vector<fs::path>& prefixes)> damage;  // applied after writing
  std::vector<std::string> message_parts;                             // all in the one line
  // Repeats the last argument, giving the same prefix twice rather than two parts with equal
  // contents.
  bool last_part_twice = false;
};

// The bytes are read before the stream is opened, because opening truncates the file. bytes_off
// may equal the file size, which leaves an empty file, but must not exceed it, or the unsigned
// subtraction wraps and nothing is cut.
void cut_file(const fs::path& path, std::size_t bytes_off) {
  const std::string bytes = file_bytes(path);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() - bytes_off);
}

// Removes the last `count` records (each ending with CR LF) of a file.
void drop_records(const fs::path& path, int count) {
  std::string bytes = file_bytes(path);
  std::size_t end = bytes.size();
  // The text before `end` closes with CR LF at end - 2, so the search starts one byte earlier to
  // find the line end before it. For "ab", CR LF, "cd", CR LF, `end` goes from 8 to 4 and the
  // first record remains. At least one record must be left over, since a search that finds nothing
  // would give a meaningless size. A blank line counts as a record.
  for (int i = 0; i < count; ++i) end = bytes.rfind("\r\n", end - 3) + 2;
  bytes.resize(end);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Appends to the last component and leaves any dot in it alone, as the result names are the prefix
// plus a suffix such as "-Run.txt".
fs::path with_suffix(const fs::path& prefix, const std::string& suffix) {
  return prefix.parent_path() / (prefix.filename().string() + suffix);
}

FixtureRun changed(FixtureRun run, const std::string& key, const std::string& value) {
  run.changed_entries[key] = value;
  return run;
}

TEST(Merge, RefusesPartsThatAreNotPiecesOfOneRun) {
  const auto none = [](const std::vector<fs::path>&) {};
  // The heading comes from the run's core_heading and not from a record entry, so the two run
  // records agree on every setting and only the report text can give the difference away.
  FixtureRun other_heading = frames_run(4, 6, 1);
  other_heading.core_heading = " RICore = m0c";
  // Apart from the last, each case has two parts, and most are sound by themselves, so the refusal
  // must come from comparing them. In the gap case the frames 1, 2, 5, 6 have differences 1, 3, 1,
  // and the message names the three frames around the first change of step.
  const std::vector<RefusalCase> cases = {
      {"overlapping frames",
       {frames_run(1, 3, 1), frames_run(3, 6, 1)},
       none,
       {"parts '", "part-0' and '", "part-1' both hold frame 3", "disjoint"}},
      {"different settings",
       {frames_run(1, 3, 1), changed(frames_run(4, 6, 1), "k_s", "1")},
       none,
       {"part-0' and '", "part-1' differ in 'k_s' (0 and 1)"}},
      {"different peak list",
       {frames_run(1, 3, 1), changed(frames_run(4, 6, 1), "peak_list_fnv1a64", "00000000000000ff")},
       none,
       {"differ in 'peak_list_fnv1a64' (8c3b0e5f2a9d4471 and 00000000000000ff)"}},
      {"different version",
       {frames_run(1, 3, 1), changed(frames_run(4, 6, 1), "version", "0.3.0")},
       none,
       {"differ in 'version'"}},
      {"a required run-record entry missing",
       {frames_run(1, 3, 1), changed(frames_run(4, 6, 1), "guess_c", "(none)")},
       none,
       {"part-1-Run.txt' has no 'guess_c' record"}},
      {"a run-record entry only one part has",
       {frames_run(1, 3, 1), changed(frames_run(4, 6, 1), "threads", "4")},
       none,
       {"part-0' and '", "part-1' differ: only the second has 'threads' in its run record"}},
      {"different report heading",
       {frames_run(1, 3, 1), other_heading},
       none,
       {"part-0' and '", "part-1' differ in the heading of their report"}},
      {"different summary heading",
       {frames_run(1, 3, 1), frames_run(4, 6, 1)},
       [](const std::vector<fs::path>& prefixes) {
         const fs::path path = with_suffix(prefixes[1], "-Summary.csv");
         std::string bytes = file_bytes(path);
         // 23 is the length of the column name being replaced. Its first occurrence is in the
         // heading, so the data rows stay as they were.
         bytes.replace(bytes.find("max_residual_wavelength"), 23, "max_residual");
         std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
       },
       {"part-0' and '", "part-1' differ in the heading of their summary"}},
      {"a summary without a frame column",
       {frames_run(1, 3, 1), frames_run(4, 6, 1)},
       [](const std::vector<fs::path>& prefixes) {
         const fs::path path = with_suffix(prefixes[1], "-Summary.csv");
         std::string bytes = file_bytes(path);
         // The first five bytes of the summary are the column name "frame". Changing only the case
         // of one letter shows that column names are matched exactly, and the message must report
         // the absent column rather than differing headings.
         bytes.replace(0, 5, "Frame");
         std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
       },
       {"part-1': file '", "part-1-Summary.csv' has no column 'frame'"}},
      {"a gap between the parts",
       {frames_run(1, 2, 1), frames_run(5, 6, 1)},
       none,
       {"frames 1, 2 and 5", "is a part missing?"}},
      {"opposite directions",
       {frames_run(1, 3, 1), frames_run(6, 4, -1)},
       none,
       {"opposite directions (frame steps 1 and -1)"}},
      {"the same part twice", {frames_run(1, 3, 1)}, none, {"part '", "part-0' is given twice"}, true},
  };
  for (const auto& refusal : cases) {
    SCOPED_TRACE(refusal.name);
    TempFolder folder;
    std::vector<fs::path> prefixes;
    std::vector<std::string> args = {(folder.path() / "merged" / "droplet").string()};
    for (std::size_t i = 0; i < refusal.parts.size(); ++i) {
      prefixes.push_back(folder.path() / ("task-" + std::to_string(i)) / ("part-" + std::to_string(i)));
      write_run(prefixes.back(), refusal.parts[i]);
      args.push_back(prefixes.back().string());
    }
    if (refusal.last_part_twice) args.push_back(args.back());
    // Runs once all parts are on disk, so a damage function may index any of the prefixes.
    refusal.damage(prefixes);
    // An earlier merge's results, which a refused merge must leave as they are.
    write_run(folder.path() / "merged" / "droplet", frames_run(1, 2, 1));
    const auto before = folder_contents(folder.path() / "merged");

    const MergeResult result = merge(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("Error in merge: ")) << result.err;
    // Exactly one line end means the whole refusal is a single line, with no second message after
    // it.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    for (const auto& part : refusal.message_parts) EXPECT_NE(result.err.find(part), std::string::npos) << result.err;
    // Compares names and bytes, so it fails for an overwritten result, a deleted one and a
    // leftover temporary file alike.
    EXPECT_EQ(folder_contents(folder.path() / "merged"), before);
  }
}

TEST(Merge, RefusesMissingAndCutShortPartFiles) {
  using Damage = std::function<void(const fs::path& second_part)>;
  // Each damage is applied to the second part, frames 4 to 6, all fitted. The counts follow from
  // the fixtures: dropping 13 report records removes the whole block of frame 6 and leaves 2 of 3,
  // while dropping 3 leaves that block begun but unfinished. Three ratio records are all the rows
  // of frame 6, one is its last ratio. Dropping one summary record removes a whole row only
  // because the message of frame 6 has no line end in it. The cuts of 7 and 30 bytes end within
  // the last line.
  const struct {
    const char* name;
    Damage damage;
    std::vector<std::string> message_parts;
  } cases[] = {
      {"no summary",
       [](const fs::path& p) { fs::remove(with_suffix(p, "-Summary.csv")); },
       {"part '", "part-1' has no file '", "part-1-Summary.csv'"}},
      {"no run record", [](const fs::path& p) { fs::remove(with_suffix(p, "-Run.txt")); }, {"part-1-Run.txt'"}},
      {"no S-versus-r file",
       [](const fs::path& p) { fs::remove(p.parent_path() / "Svsr-5-part-1.txt"); },
       {"has no file '", "Svsr-5-part-1.txt'"}},
      {"report cut inside a record",
       [](const fs::path& p) { cut_file(with_suffix(p, ".txt"), 7); },
       {"part-1.txt' ends inside a record", "cut short"}},
      {"report cut after a record of the last block",
       [](const fs::path& p) { drop_records(with_suffix(p, ".txt"), 3); },
       {"part-1.txt' ends inside the block of frame 6", "cut short"}},
      {"report without the last block",
       [](const fs::path& p) { drop_records(with_suffix(p, ".txt"), 13); },
       {"part-1.txt' holds 2 of the 3 fitted frames", "cut short"}},
      {"table without its last row",
       [](const fs::path& p) { drop_records(with_suffix(p, "-IndexAndRadius.txt"), 1); },
       {"part-1-IndexAndRadius.txt' holds 2 of the 3 fitted frames"}},
      {"table row cut",
       [](const fs::path& p) { cut_file(with_suffix(p, "-IndexAndRadius.txt"), 30); },
       {"part-1-IndexAndRadius.txt' ends inside a record"}},
      {"summary without its last row",
       [](const fs::path& p) { drop_records(with_suffix(p, "-Summary.csv"), 1); },
       {"part-1-Summary.csv' holds 2 of the 3 frames of its run record"}},
      {"ratios without the last ratio",
       [](const fs::path& p) { drop_records(with_suffix(p, "-Ratios.csv"), 1); },
       {"part-1-Ratios.csv' holds 2 rows of frame 6 for a grid of 3 ratios"}},
      {"ratios without the last frame",
       [](const fs::path& p) { drop_records(with_suffix(p, "-Ratios.csv"), 3); },
       {"part-1-Ratios.csv' has no row of fitted frame 6"}},
      {"run record without its frames",
       [](const fs::path& p) { drop_records(with_suffix(p, "-Run.txt"), 1); },
       {"part-1-Run.txt' has no 'frames' record"}},
      {"empty run record",
       [](const fs::path& p) { cut_file(with_suffix(p, "-Run.txt"), file_bytes(with_suffix(p, "-Run.txt")).size()); },
       {"part-1-Run.txt' is empty"}},
  };
  for (const auto& refusal : cases) {
    SCOPED_TRACE(refusal.name);
    TempFolder folder;
    const fs::path first = folder.path() / "a" / "part-0", second = folder.path() / "b" / "part-1";
    write_run(first, frames_run(1, 3, 1));
    write_run(second, frames_run(4, 6, 1));
    refusal.damage(second);
    write_run(folder.path() / "merged" / "droplet", frames_run(1, 2, 1));
    const auto before = folder_contents(folder.path() / "merged");
    // Taken after the damage, so the check at the end of the loop compares with the damaged state
    // and shows that the merge neither repairs nor alters its inputs.
    const auto parts_before = folder_contents(folder.path() / "b");

    const MergeResult result =
        merge({(folder.path() / "merged" / "droplet").string(), first.string(), second.string()});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    for (const auto& part : refusal.message_parts) EXPECT_NE(result.err.find(part), std::string::npos) << result.err;
    EXPECT_EQ(folder_contents(folder.path() / "merged"), before);
    EXPECT_EQ(folder_contents(folder.path() / "b"), parts_before);
  }
}

TEST(Merge, RefusesUnusableArgumentsAndDestinations) {
  TempFolder folder;
  const fs::path part = folder.path() / "a" / "part-0";
  write_run(part, frames_run(1, 3, 1));
  fs::create_directories(folder.path() / "merged" / "droplet.txt");  // a folder where the report goes
  const auto before = folder_contents(folder.path() / "merged");
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> message_parts;
  } cases[] = {
      {"no argument", {}, {"quolin merge PREFIX PART_PREFIX..."}},
      {"no part", {(folder.path() / "merged" / "droplet").string()}, {"at least one part"}},
      {"a missing folder",
       {(folder.path() / "nowhere" / "droplet").string(), part.string()},
       {"the folder '", "nowhere/' of the prefix", "does not exist"}},
      {"a prefix that names a folder",
       {(folder.path() / "merged").string() + "/", part.string()},
       {"names a folder, not result files"}},
      {"a destination that is a folder",
       {(folder.path() / "merged" / "droplet").string(), part.string()},
       {"droplet.txt: Cannot open the file for writing: Is a directory"}},
  };
  for (const auto& refusal : cases) {
    SCOPED_TRACE(refusal.name);
    const MergeResult result = merge(refusal.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    for (const auto& text : refusal.message_parts) EXPECT_NE(result.err.find(text), std::string::npos) << result.err;
    EXPECT_EQ(folder_contents(folder.path() / "merged"), before);
  }
  const MergeResult help = merge({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: quolin merge PREFIX PART_PREFIX...")) << help.out;
}

// ---------------------------------------------------------------------------------------
// A real run of the bundled example, split in two by --frames and --prefix and merged.

struct Command {
  int status = -1;
  std::string out, err;
};

// The shell changes folder in the child process only, so the test's own working folder is
// untouched, and "&&" keeps the program from running if that fails. The arguments are left
// unquoted for the shell to split; the paths are in single quotes and so must not contain one.
// Output is captured in a separate temporary folder, which keeps it out of the folders compared
// later.
Command run_in(const fs::path& folder, const std::string& arguments) {
  TempFolder capture;
  const std::string command = "cd '" + folder.string() + "' && '" QUOLIN_EXECUTABLE "' " + arguments + " > '" +
                              (capture.path() / "out").string() + "' 2> '" + (capture.path() / "err").string() +
                              "' < /dev/null";
  const int raw = std::system(command.c_str());
  // std::system returns a wait status, not the exit code, so it has to be unpacked; a child ended
  // by a signal gives -1. The captured files are read into the result before `capture` goes out of
  // scope.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, capture.read("out"), capture.read("err")};
}

TEST(Merge, SplitRunOfTheExampleEqualsTheWholeRun) {
  TempFolder folder;
  fs::copy(fs::path(QUOLIN_EXAMPLES_DIR) / "coated_droplet", folder.path() / "whole");
  fs::copy(fs::path(QUOLIN_EXAMPLES_DIR) / "coated_droplet", folder.path() / "split");
  ASSERT_EQ(run_in(folder.path() / "whole", "").status, 0);
  for (const char* task :
       {"--frames 1:1:1 --prefix parts/p1", "--frames 2:3:1 --prefix parts/p2", "--frames 4:4:1 --prefix parts/p3"}) {
    fs::create_directories(folder.path() / "split" / "parts");
    const Command run = run_in(folder.path() / "split", task);
    ASSERT_EQ(run.status, 0) << task << ": " << run.err;
  }
  fs::create_directories(folder.path() / "merged");
  const test::WorkingFolder inside(folder.path() / "split");
  const MergeResult result = merge({"../merged/droplet", "parts/p3", "parts/p1", "parts/p2"});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto whole = folder_contents(folder.path() / "whole");
  const auto merged = folder_contents(folder.path() / "merged");
  for (auto [name, bytes] : whole) {
    if (!name.starts_with("droplet") && !name.starts_with("Svsr-")) continue;
    // The run record names the prefix as each command was given it.
    if (name == "droplet-Run.txt") bytes.replace(bytes.find("prefix = droplet\r\n"), 16, "prefix = ../merged/droplet");
    EXPECT_EQ(merged.count(name) ? merged.at(name) : "(missing)", bytes) << name;
  }
  EXPECT_EQ(merged.size(), 4u + 6u);  // four S-versus-r files and the six result files
}

// A prefix so long that the run shortens its result-file names (the names depend on the
// prefix as given, folder included): the merge finds the parts' files and writes the merged
// ones under the names the run forms. (At 113 characters the ratios' and the run record's
// names would both be cut to the prefix and "-R": such prefixes are refused.)
TEST(Merge, LongPrefixesAreNamedAsTheRunNamesThem) {
  TempFolder folder;
  const std::string prefix = "m/" + std::string(105, 'p');
  for (const char* run : {"whole", "split"}) {
    fs::copy(fs::path(QUOLIN_EXAMPLES_DIR) / "coated_droplet", folder.path() / run);
    fs::create_directories(folder.path() / run / "m");
  }
  ASSERT_EQ(run_in(folder.path() / "whole", "--prefix " + prefix).status, 0);
  for (const std::string& task :
       {std::string("--frames 1:2:1 --prefix m/a"), std::string("--frames 3:4:1 --prefix m/b")}) {
    const Command run = run_in(folder.path() / "split", task + prefix.substr(2));
    ASSERT_EQ(run.status, 0) << task << ": " << run.err;
  }
  const test::WorkingFolder inside(folder.path() / "split");
  const MergeResult result = merge({prefix, "m/a" + prefix.substr(2), "m/b" + prefix.substr(2)});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto whole = folder_contents(folder.path() / "whole" / "m");
  const auto split = folder_contents(folder.path() / "split" / "m");
  std::size_t merged = 0;
  for (const auto& [file, bytes] : whole) {
    EXPECT_EQ(split.count(file) ? split.at(file) : "(missing)", bytes) << file;
    merged += split.count(file);
  }
  EXPECT_EQ(merged, 4u + 6u);  // four S-versus-r files and the six result files
}

}  // namespace
}  // namespace quolin
