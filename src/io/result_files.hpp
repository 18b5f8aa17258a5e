// The result files of a run: the report, the index-and-radius table, the summary, the
// table of every ratio's fit, the run record and one S-versus-r file per fitted frame.
// A frame's records go to every file together (FrameRecords), the table row last: a
// frame is complete once its table row is there.
#pragma once

#include <span>
#include <string>

#include "fit/frame_fit.hpp"
#include "fit/verdict.hpp"
#include "io/peak_list.hpp"
#include "io/record_files.hpp"
#include "io/settings.hpp"

namespace quolin {

// The names of a run's result files, from its prefix: the report prefix.txt (cut to 100
// characters), the table prefix-IndexAndRadius.txt (cut to 115), and per frame
// Svsr-<frame>-<report name> in the report's folder (cut to 115).
// prefix-Summary.csv, prefix-Ratios.csv, prefix-Covariance.csv and prefix-Run.txt hold
// what those files cannot.
struct ResultFileNames {
  std::string report;
  std::string table;
  std::string summary;
  std::string ratios;
  std::string run_record;
  std::string covariance;

  explicit ResultFileNames(const std::string& prefix);
  std::string svsr(int_t frame) const;
};

// Creates (replacing) the table, the report, the summary, the ratio table and the
// covariance file with their headings.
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
