// The result files of a run: the report, the index-and-radius table, the summary, the
// table of every ratio's fit, the run record and one S-versus-r file per fitted frame.
// A frame's records go to every file together (FrameRecords), the table row last: a
// frame is complete once its table row is there.
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

#include "fit/frame_fit.hpp"
#include "fit/verdict.hpp"
#include "io/peak_list.hpp"
#include "io/record_files.hpp"
#include "io/settings.hpp"

namespace quolin {

// The names of a run's result files, from its prefix: the report prefix.txt cut to 100
// characters, every other run-wide file (prefix-IndexAndRadius.txt, prefix-Summary.csv,
// prefix-Ratios.csv, prefix-Covariance.csv, prefix-Run.txt) cut to 115, and per frame
// Svsr-<frame>-<report name> in the report's folder, cut to 115. Trailing blanks that a cut
// leaves are dropped. The summary, the ratios, the covariance file and the run record hold
// what the report and the table cannot.
struct ResultFileNames {
  std::string report;
  std::string table;
  std::string summary;
  std::string ratios;
  std::string run_record;
  std::string covariance;

  explicit ResultFileNames(const std::string& prefix);
  std::string svsr(int_t frame) const;
  // The S-versus-r files of this prefix that stand in its folder now, by frame.
  std::map<int_t, std::string> standing_svsr() const;
  // The run-wide files, the report first.
  std::vector<std::string> run_files() const;
  // Whether `file` (folder and name, as these names are given) is one of these files: a
  // run-wide file or the S-versus-r file of some frame.
  bool names_file(const std::string& file) const;
};

// Why `prefix` cannot name result files, or empty when it can: it is empty; it holds a
// control character (a byte below 32, or 127); it names a folder (it ends with '/', its last
// component is "." or "..", or it is an existing folder); its folder part is so long that
// a cut name would end inside it or lose the frame number of an S-versus-r file; or two of
// its cut names are the same.
std::string prefix_problem(const std::string& prefix);

// Why the run or merge of `prefix` must not write its result files: one of them (the run-wide
// files, and the S-versus-r files of `svsr_frames`) stands now and belongs to a run of another
// prefix, as a run record in the prefix's folder says on its prefix line; cut names make
// that possible. Empty when none does. Result sets whose run record has no prefix line (of
// earlier versions) are taken as nobody's. Call it under the lock of the report.
std::string foreign_results_problem(const std::string& prefix, const std::vector<int_t>& svsr_frames);

// The prefix a run record names on its prefix line (the second), or empty when the file is
// not a run record or has no such line.
std::string recorded_prefix(const std::string& run_record);

// The run record's prefix line, without its line end.
std::string prefix_record_line(const std::string& prefix);

// The name as a message shows it: control characters as \xNN, so that a refused name cannot
// break or forge the lines of a message.
std::string printable_name(const std::string& name);

// Writes the table, the report, the summary, the ratio table and the covariance file with
// their headings into
// the set that replaces them.
void write_result_headings(ReplacementSet& files, const ResultFileNames& names, const Settings& settings);

// Replaces those files with their headings, as one set under the lock of the report.
void write_result_headings(const ResultFileNames& names, const Settings& settings);

// Adds the frame's block of the report, its summary row, its rows of the ratio table, its
// covariance row and its row of the index-and-radius table, in that order. The report and
// the table show the best ratio of the grid (the verdict's grid_parameters, not-a-number
// when every ratio failed); the summary and the covariance file the verdict's answer.
void add_frame_results(FrameRecords& records, const ResultFileNames& names, int_t frame, std::span<const Peak> peaks,
                       const FrameFit& fit, const FrameVerdict& verdict, const DispersionModel& model);

// Adds the summary row and the (empty) covariance row of a frame that was not fitted.
void add_skipped_frame(FrameRecords& records, const ResultFileNames& names, int_t frame, const FrameVerdict& verdict);

// Creates (replacing, once complete) the frame's S-versus-r file: S/J for every ratio with
// a finite error.
void write_svsr_file(const ResultFileNames& names, int_t frame, const FrameFit& fit, std::size_t mode_count);

}  // namespace quolin
