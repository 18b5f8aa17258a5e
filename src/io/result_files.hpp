// The result files of a run: the report, the index-and-radius table and one S-versus-r
// file per fitted frame. Every file is opened for one group of records and closed again,
// so a run that stops early keeps everything written for earlier frames.
#pragma once

#include <span>
#include <string>

#include "fit/frame_fit.hpp"
#include "io/peak_list.hpp"
#include "io/settings.hpp"

namespace quolin {

// The names of a run's result files, from its prefix: the report prefix.txt (cut to 100
// characters), the table prefix-IndexAndRadius.txt (cut to 115), and per frame
// Svsr-<frame>-<report name> in the report's folder (cut to 115).
struct ResultFileNames {
  std::string report;
  std::string table;

  explicit ResultFileNames(const std::string& prefix);
  std::string svsr(int_t frame) const;
};

// Creates (replacing) the table and the report with their headings.
void write_result_headings(const ResultFileNames& names, const Settings& settings);

// Appends the frame's row to the table and its block to the report, both for the best
// ratio of the fit.
void append_frame_results(const ResultFileNames& names, int_t frame, std::span<const Peak> peaks, const FrameFit& fit,
                          const DispersionModel& model);

// Creates (replacing) the frame's S-versus-r file: S/J for every ratio with a finite error.
void write_svsr_file(const ResultFileNames& names, int_t frame, const FrameFit& fit, std::size_t mode_count);

}  // namespace quolin
