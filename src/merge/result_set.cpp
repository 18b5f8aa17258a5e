// Reading one run's result files for a merge. Each file is cut into records at CR LF (in
// the comma-separated files only outside double quotes, since a quoted message may hold
// anything) and its frames' records are found by the layout the run writes: the report's
// frame blocks start with an empty record and "Frame:<tab>n", the index-and-radius table
// and the summary have one row per frame, the ratios file one row per frame and ratio.
// A file whose last record lacks its CR LF, or that holds fewer frames than the run record
// says the run visited, was cut short and is refused.
#include "merge/result_set.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string_view>

#include "io/record_files.hpp"
#include "io/settings.hpp"
#include "textio/value_text.hpp"

namespace quolin::merge {

namespace {

constexpr std::string_view record_end = "\r\n";
constexpr std::string_view frame_block_start = " Frame:\t";
constexpr std::string_view frame_block_last = " S/J -- Wavenumber^2:";
// The statuses of frames that were not fitted: they have a summary row only.
const std::vector<std::string> not_fitted = {"too_few_modes", "duplicate_mode"};

// Keys a run record must hold, in any order. Further keys are accepted and kept, and
// check_consistent compares them between parts like the rest.
const std::vector<std::string> required_keys = {
    "version", "peak_list", "peak_list_fnv1a64", "k_s",        "k_c",        "guess_s", "guess_c", "r_min",
    "r_max",   "r_i",       "first_frame",       "last_frame", "frame_step", "frames"};

// Every refusal made here names the part and the file. It throws, so callers go on after a check
// knowing that it held; merge_command turns the exception into one line and exit status 2.
[[noreturn]] void refuse_file(const ResultNames& names, const std::filesystem::path& file, const std::string& what) {
  throw MergeRefusal("part '" + names.prefix + "': file '" + file.string() + "' " + what);
}

// The file's records, each with its CR LF. In comma-separated files (`quoted` true) a CR LF
// inside double quotes belongs to the record.
std::vector<std::string> records_of(const std::string& bytes, bool quoted, const ResultNames& names,
                                    const std::filesystem::path& file) {
  std::vector<std::string> records;
  // A doubled quote inside a quoted field flips this twice and leaves it as it was. A quote that
  // never closes keeps the rest of the file in one unfinished record, which is refused below as
  // cut short.
  bool in_quotes = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (quoted && bytes[i] == '"') in_quotes = !in_quotes;
    // A lone LF or CR stays inside its record. The test i > start makes the CR belong to the
    // current record, so "a", CR LF, CR LF gives the records "a" CR LF and a bare CR LF, the empty
    // record that the report layout relies on.
    if (!in_quotes && bytes[i] == '\n' && i > start && bytes[i - 1] == '\r') {
      records.push_back(bytes.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  if (start != bytes.size())
    refuse_file(names, file,
                "ends inside a record (no CR LF after its last " + std::to_string(bytes.size() - start) +
                    " bytes); it is cut short");
  // Callers depend on this to read records[0] without checking the size first.
  if (records.empty()) refuse_file(names, file, "is empty; it is cut short");
  return records;
}

// A record without its CR LF.
std::string_view text_of(const std::string& record) {
  // Records come from records_of and so hold at least the two bytes of CR LF, which keeps the
  // subtraction from wrapping. The result is a view into the record, which must outlive it.
  return std::string_view(record).substr(0, record.size() - record_end.size());
}

// Accepts only text that is a number from end to end: "12x", " 12", "+12", empty text and values
// beyond 64 bits all give false. After false, `value` may still have been changed, as "12x" stores
// 12 before the end test fails.
bool whole_integer(std::string_view text, std::int64_t& value) {
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size() && !text.empty();
}

// The same whole-text rule for reals. std::from_chars ignores the locale, so the decimal sign is a
// point wherever the merge runs, and exponents such as 1e-3 are accepted.
bool whole_real(std::string_view text, double& value) {
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size() && !text.empty();
}

// The fields of a comma-separated record, quotes kept.
std::vector<std::string_view> csv_fields(std::string_view text) {
  std::vector<std::string_view> fields;
  bool in_quotes = false;
  std::size_t start = 0;
  // The loop runs one step past the text so that the end closes the last field. Hence 1,"x,y",2
  // gives three fields, a trailing comma gives an empty last field, and empty text gives one empty
  // field.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] == '"') in_quotes = !in_quotes;
    if (i == text.size() || (!in_quotes && text[i] == ',')) {
      fields.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return fields;
}

// Shortens the list for messages: the first eight frames, then " ..." if there are more.
std::string frame_list_text(const std::vector<std::int64_t>& frames) {
  std::string text;
  for (std::size_t i = 0; i < frames.size() && i < 8; ++i) {
    if (i != 0) text += ' ';
    text += std::to_string(frames[i]);
  }
  if (frames.size() > 8) text += " ...";
  return frames.empty() ? "none" : text;
}

std::vector<std::int64_t> frames_of(const FrameFile& file) {
  std::vector<std::int64_t> frames;
  for (const auto& frame : file.frames) frames.push_back(frame.frame);
  return frames;
}

// Refuses a file whose frames are not the expected ones: cut short when they are the first
// of the expected, otherwise different.
void check_frames(const ResultNames& names, const std::filesystem::path& file, const FrameFile& contents,
                  const std::vector<std::int64_t>& expected, const std::string& what_expected) {
  const std::vector<std::int64_t> found = frames_of(contents);
  if (found == expected) return;
  // Order counts as well as content. With 1 2 3 expected, 1 2 (or nothing) is reported as cut
  // short, while 1 3 or 2 1 is reported as different frames. The size test comes first so that
  // std::equal does not run past the end of `expected`.
  if (found.size() < expected.size() && std::equal(found.begin(), found.end(), expected.begin()))
    refuse_file(names, file,
                "holds " + std::to_string(found.size()) + " of the " + std::to_string(expected.size()) + " " +
                    what_expected + "; it is cut short");
  refuse_file(names, file,
              "holds frames " + frame_list_text(found) + " but the run record lists " + what_expected + " " +
                  frame_list_text(expected));
}

FrameFile read_report(const ResultNames& names) {
  const auto path = names.report();
  const auto records = records_of(read_file_bytes(path, names.prefix), false, names, path);
  if (records.size() < 4)
    refuse_file(names, path, "holds " + std::to_string(records.size()) + " of its 4 heading records; it is cut short");
  if (records[1] != record_end) refuse_file(names, path, "is not a report: its second record is not empty");
  FrameFile report;
  for (std::size_t i = 0; i < 4; ++i) report.heading += records[i];
  // An empty record alone does not start a block; the frame line must follow it. Empty records
  // inside a block therefore stay part of that block.
  const auto starts_block = [&](std::size_t i) {
    return i + 1 < records.size() && records[i] == record_end && records[i + 1].starts_with(frame_block_start);
  };
  std::size_t i = 4;
  while (i < records.size()) {
    if (!starts_block(i))
      refuse_file(names, path, "has record " + std::to_string(i + 1) + " where a frame's block should start");
    FrameRecords block;
    const std::string_view number = text_of(records[i + 1]).substr(frame_block_start.size());
    if (!whole_integer(number, block.frame))
      refuse_file(names, path, "has no frame number in record " + std::to_string(i + 2));
    // The search starts after the two opening records, so end - 1 is at least the frame line. A
    // block of just those two records fails the test for the last record and is refused.
    std::size_t end = i + 2;
    while (end < records.size() && !starts_block(end)) ++end;
    if (!records[end - 1].starts_with(frame_block_last))
      refuse_file(names, path, "ends inside the block of frame " + std::to_string(block.frame) + "; it is cut short");
    // The opening empty record is kept in the block's bytes, so that merged_file can append blocks
    // one after another with nothing between them.
    for (std::size_t j = i; j < end; ++j) block.bytes += records[j];
    report.frames.push_back(std::move(block));
    i = end;
  }
  return report;
}

FrameFile read_table(const ResultNames& names) {
  const auto path = names.table();
  const auto records = records_of(read_file_bytes(path, names.prefix), false, names, path);
  FrameFile table;
  table.heading = records[0];
  const auto tabs = std::count(records[0].begin(), records[0].end(), '\t');
  for (std::size_t i = 1; i < records.size(); ++i) {
    const std::string_view text = text_of(records[i]);
    FrameRecords row;
    // A row starts with one space, then the number up to the first tab: in " 12", tab, the tab is
    // at 3 and substr(1, 2) is "12". The test for the space comes before substr, so a tab at
    // position 0 never reaches tab - 1.
    const std::size_t tab = text.find('\t');
    if (text.empty() || text[0] != ' ' || tab == std::string_view::npos ||
        !whole_integer(text.substr(1, tab - 1), row.frame))
      refuse_file(names, path, "has no frame number in record " + std::to_string(i + 1));
    if (std::count(text.begin(), text.end(), '\t') != tabs)
      refuse_file(names, path,
                  "has a row of another number of columns than its heading in record " + std::to_string(i + 1));
    row.bytes = records[i];
    table.frames.push_back(std::move(row));
  }
  return table;
}

// A comma-separated file with a "frame" column; consecutive rows of one frame are one entry.
// With `one_row_per_frame` every frame has exactly one row. The column named `extra` (when
// not empty) is returned per frame in `extra_values`.
FrameFile read_csv(const ResultNames& names, const std::filesystem::path& path, bool one_row_per_frame,
                   const std::string& extra, std::vector<std::string>& extra_values) {
  const auto records = records_of(read_file_bytes(path, names.prefix), true, names, path);
  FrameFile csv;
  csv.heading = records[0];
  const auto heading = csv_fields(text_of(records[0]));
  const auto column = [&](const std::string& name) {
    const auto found = std::find(heading.begin(), heading.end(), name);
    if (found == heading.end()) refuse_file(names, path, "has no column '" + name + "' in its heading");
    return static_cast<std::size_t>(found - heading.begin());
  };
  const std::size_t frame_column = column("frame");
  // The 0 is a placeholder and is not read when `extra` is empty.
  const std::size_t extra_column = extra.empty() ? 0 : column(extra);
  std::set<std::int64_t> seen;
  for (std::size_t i = 1; i < records.size(); ++i) {
    const auto fields = csv_fields(text_of(records[i]));
    if (fields.size() != heading.size())
      refuse_file(names, path,
                  "has " + std::to_string(fields.size()) + " fields in record " + std::to_string(i + 1) + " and " +
                      std::to_string(heading.size()) + " in its heading");
    std::int64_t frame = 0;
    if (!whole_integer(fields[frame_column], frame))
      refuse_file(names, path, "has no frame number in record " + std::to_string(i + 1));
    // With one row per frame, every row opens an entry, so a repeated frame is refused. Otherwise
    // a row opens an entry only when the frame changes: rows 1 1 2 2 give two entries, but 1 2 1
    // is refused, because the rows of a frame must stand together.
    if (one_row_per_frame || csv.frames.empty() || csv.frames.back().frame != frame) {
      if (!seen.insert(frame).second)
        refuse_file(names, path,
                    "holds frame " + std::to_string(frame) + " twice (record " + std::to_string(i + 1) + ")");
      csv.frames.push_back({frame, {}});
      // Added only together with a new entry, so extra_values[i] belongs to csv.frames[i] as long
      // as the caller passes an empty vector.
      if (!extra.empty()) extra_values.emplace_back(fields[extra_column]);
    }
    csv.frames.back().bytes += records[i];
    // read_result_set compares this row count with the size of the ratio grid.
    ++csv.frames.back().records;
  }
  return csv;
}

std::vector<RunRecordEntry> read_run_record(const ResultNames& names) {
  const auto path = names.run_record();
  const auto records = records_of(read_file_bytes(path, names.prefix), false, names, path);
  std::vector<RunRecordEntry> entries;
  std::set<std::string> keys;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string_view text = text_of(records[i]);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos)
      refuse_file(names, path, "has no 'key = value' in record " + std::to_string(i + 1));
    // Only the first '=' separates, so a value may contain more of them. When nothing but spaces
    // follows, find_first_not_of gives npos, and the minimum turns that into an empty value.
    const std::size_t value_start = std::min(text.find_first_not_of(' ', equals + 1), text.size());
    RunRecordEntry entry;
    // The head keeps the original spacing: "k_s = 3" gives head "k_s = ", key "k_s" and value "3".
    // merged_run_record writes head, value and CR LF, so entries it does not change come out byte
    // for byte.
    entry.head = std::string(text.substr(0, value_start));
    const std::string_view key = text.substr(0, equals);
    const std::size_t key_first = key.find_first_not_of(' ');
    const std::size_t key_last = key.find_last_not_of(' ');
    if (key_first == std::string_view::npos) refuse_file(names, path, "has no key in record " + std::to_string(i + 1));
    entry.key = std::string(key.substr(key_first, key_last + 1 - key_first));
    entry.value = std::string(text.substr(value_start));
    if (!keys.insert(entry.key).second) refuse_file(names, path, "holds the key '" + entry.key + "' twice");
    entries.push_back(std::move(entry));
  }
  for (const auto& key : required_keys)
    if (!keys.contains(key))
      refuse_file(names, path, "has no '" + key + "' record; it is cut short or not a run record");
  return entries;
}

// Throws when the entry is absent as well as when it is not a whole number.
std::int64_t integer_entry(const ResultSet& part, const std::string& key) {
  std::int64_t value = 0;
  if (!whole_integer(part.entry(key).value, value))
    refuse_file(part.names, part.names.run_record(),
                "has '" + key + " = " + part.entry(key).value + "', not a whole number");
  return value;
}

double real_entry(const ResultSet& part, const std::string& key) {
  double value = 0.0;
  if (!whole_real(part.entry(key).value, value))
    refuse_file(part.names, part.names.run_record(), "has '" + key + " = " + part.entry(key).value + "', not a number");
  return value;
}

}  // namespace

ResultNames::ResultNames(const std::string& given_prefix) : prefix(given_prefix), files(given_prefix) {
  const std::size_t slash = given_prefix.find_last_of('/');
  if (slash == std::string::npos) {
    name = given_prefix;
  } else {
    // The slash stays with the folder: "out/run1" gives folder "out/" and name "run1". A prefix
    // ending in a slash leaves the name empty, which merge_parts refuses for the merged prefix.
    folder = given_prefix.substr(0, slash + 1);
    name = given_prefix.substr(slash + 1);
  }
}

// Returns a reference into run_record, so it must not be kept longer than that record.
const RunRecordEntry& ResultSet::entry(const std::string& key) const {
  for (const auto& entry : run_record)
    if (entry.key == key) return entry;
  throw MergeRefusal("part '" + names.prefix + "': file '" + names.run_record().string() + "' has no '" + key +
                     "' record");
}

// check_consistent leaves these keys out of its comparison and merged_run_record recomputes their
// values, so a key added here needs a new value there too; otherwise the first part's value would
// be written unchecked.
bool is_frame_key(const std::string& key) {
  return key == "first_frame" || key == "last_frame" || key == "frame_step" || key == "frames";
}

std::string read_file_bytes(const std::filesystem::path& path, const std::string& part) {
  std::error_code error;
  // The error_code overload does not throw, so a missing path, a folder and a failed lookup all
  // end in this one refusal.
  if (!std::filesystem::is_regular_file(path, error))
    throw MergeRefusal("part '" + part + "' has no file '" + path.string() + "'");
  // Binary mode keeps the CR LF bytes as they are; the record splitting and the unchanged copying
  // both depend on them.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in || in.bad()) throw MergeRefusal("part '" + part + "': file '" + path.string() + "' cannot be read");
  return bytes.str();
}

ResultSet read_result_set(const std::string& prefix) {
  ResultSet part{ResultNames(prefix)};
  // While a journal stands beside the report, the part's files may be part old and part new.
  const std::string journal = replacement_journal(part.names.files.report);
  std::error_code error;
  if (std::filesystem::exists(std::filesystem::symlink_status(journal, error)))
    throw MergeRefusal("part '" + prefix + "': its files are being replaced, or their replacement was interrupted (" +
                       journal +
                       " stands beside its report), so they may be part old and part new; wait for the command "
                       "that writes them to end, or if it was stopped, run it again to finish it");
  part.run_record = read_run_record(part.names);

  std::istringstream frame_words(part.entry("frames").value);
  std::set<std::int64_t> distinct;
  for (std::string word; frame_words >> word;) {
    std::int64_t frame = 0;
    if (!whole_integer(word, frame))
      refuse_file(part.names, part.names.run_record(), "has '" + word + "' in its frames, not a whole number");
    if (!distinct.insert(frame).second)
      refuse_file(part.names, part.names.run_record(), "lists frame " + word + " twice");
    part.frames.push_back(frame);
  }
  if (part.frames.empty()) refuse_file(part.names, part.names.run_record(), "lists no frame");
  integer_entry(part, "first_frame");
  integer_entry(part, "last_frame");
  part.frame_step = integer_entry(part, "frame_step");
  if (part.frame_step == 0) refuse_file(part.names, part.names.run_record(), "has a frame step of 0");

  std::vector<std::string> statuses, unused;
  part.summary = read_csv(part.names, part.names.summary(), true, "status", statuses);
  check_frames(part.names, part.names.summary(), part.summary, part.frames, "frames of its run record");
  for (std::size_t i = 0; i < part.frames.size(); ++i)
    if (std::find(not_fitted.begin(), not_fitted.end(), statuses[i]) == not_fitted.end())
      part.fitted_frames.push_back(part.frames[i]);

  // The covariance file came after the others: a part written without it merges without it.
  part.has_covariance = std::filesystem::exists(part.names.covariance());
  if (part.has_covariance) {
    part.covariance = read_csv(part.names, part.names.covariance(), true, "", unused);
    check_frames(part.names, part.names.covariance(), part.covariance, part.frames, "frames of its run record");
  }

  part.report = read_report(part.names);
  check_frames(part.names, part.names.report(), part.report, part.fitted_frames, "fitted frames");
  part.table = read_table(part.names);
  check_frames(part.names, part.names.table(), part.table, part.fitted_frames, "fitted frames");

  // The ratios file: every fitted frame, each with one row per ratio of the grid.
  part.ratios = read_csv(part.names, part.names.ratios(), false, "", unused);
  const double ratios_per_frame =
      RatioGrid{real_entry(part, "r_min"), real_entry(part, "r_max"), real_entry(part, "r_i")}.count();
  std::size_t next = 0;
  for (const auto& frame : part.ratios.frames) {
    while (next < part.frames.size() && part.frames[next] != frame.frame) ++next;
    if (next == part.frames.size())
      refuse_file(part.names, part.names.ratios(),
                  "holds frame " + std::to_string(frame.frame) + ", which its run record does not list in that place");
    if (static_cast<double>(frame.records) != ratios_per_frame)
      refuse_file(part.names, part.names.ratios(),
                  "holds " + std::to_string(frame.records) + " rows of frame " + std::to_string(frame.frame) +
                      " for a grid of " + value_text(ratios_per_frame) + " ratios; it is cut short");
  }
  const std::vector<std::int64_t> with_rows = frames_of(part.ratios);
  for (const auto frame : part.fitted_frames)
    if (std::find(with_rows.begin(), with_rows.end(), frame) == with_rows.end())
      refuse_file(part.names, part.names.ratios(),
                  "has no row of fitted frame " + std::to_string(frame) + "; it is cut short");
  return part;
}

}  // namespace quolin::merge
