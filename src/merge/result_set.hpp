// The result files of one run, read for merging: each file cut into its heading and the
// records of each frame, kept as the bytes the run wrote, and checked to be complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "io/result_files.hpp"

namespace quolin::merge {

// Why a set of parts cannot be merged; its text is the one line the command prints.
class MergeRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file names a run writes for one prefix (which may include a folder: "results/run1").
struct ResultNames {
  std::string prefix;            // as given
  std::filesystem::path folder;  // the prefix's folder; empty for the working folder
  std::string name;              // the prefix's last component
  ResultFileNames files;         // the names the run wrote, as it forms them

  explicit ResultNames(const std::string& given_prefix);

  std::filesystem::path report() const { return files.report; }
  std::filesystem::path table() const { return files.table; }
  std::filesystem::path summary() const { return files.summary; }
  std::filesystem::path ratios() const { return files.ratios; }
  std::filesystem::path covariance() const { return files.covariance; }
  std::filesystem::path run_record() const { return files.run_record; }
  std::filesystem::path svsr(std::int64_t frame) const { return files.svsr(static_cast<int_t>(frame)); }
};

// One `key = value` record of the run record. `head` is the record's text up to the value
// (key, blanks and "="), kept so a rewritten record keeps the run's own layout.
struct RunRecordEntry {
  std::string head, key, value;
};

// The records of one frame in one file, as written (each ending with CR LF).
struct FrameRecords {
  std::int64_t frame = 0;
  std::string bytes;
  std::size_t records = 0;  // counted in the comma-separated files only
};

// A result file: its heading records and the frames' records that follow, in file order.
struct FrameFile {
  std::string heading;
  std::vector<FrameRecords> frames;
};

// Everything one run wrote, checked for completeness against its own run record.
struct ResultSet {
  explicit ResultSet(ResultNames result_names) : names(std::move(result_names)) {}

  ResultNames names;
  std::vector<RunRecordEntry> run_record;
  std::vector<std::int64_t> frames;         // visited, in run order
  std::vector<std::int64_t> fitted_frames;  // the visited frames not reported as too_few_modes
  std::int64_t frame_step = 0;
  FrameFile report, table, summary, ratios, covariance;
  bool has_covariance = false;

  const RunRecordEntry& entry(const std::string& key) const;
};

// The keys of the run record that describe which frames a run visited; every other key
// must agree between the parts of one run.
bool is_frame_key(const std::string& key);

// Reads and checks the five result files of the prefix; throws MergeRefusal naming the
// part, the file and what is missing or cut short.
ResultSet read_result_set(const std::string& prefix);

// A file's bytes; throws MergeRefusal when it cannot be read.
std::string read_file_bytes(const std::filesystem::path& path, const std::string& part);

}  // namespace quolin::merge
