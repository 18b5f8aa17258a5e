// Joining the results of runs over disjoint frame ranges. The parts must come from one
// peak list and one set of settings: every run-record entry but the four that say which
// frames were visited, and the heading records of every file, must be the same. The merged
// run visits the union of their frames in the direction of their frame step (lowest first
// for a positive step), which must be one arithmetic sequence, as the frames of a single
// run are; each file is then the parts' heading followed by every frame's records, taken
// unchanged from the part that holds the frame, in that order. The S-versus-r files are
// copied under the merged name into the merged prefix's folder (the parts' own stay).
#include "merge/merge_command.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "io/record_files.hpp"
#include "io/settings.hpp"
#include "merge/result_set.hpp"
#include "run_failure.hpp"

namespace quolin {

namespace {

using merge::FrameFile;
using merge::MergeRefusal;
using merge::ResultNames;
using merge::ResultSet;

constexpr std::string_view usage =
    "usage: quolin merge PREFIX PART_PREFIX...\r\n"
    "Joins the results of runs over disjoint frame ranges (each written with its own\r\n"
    "--prefix PART_PREFIX) into the files of PREFIX that one run over all their frames\r\n"
    "would have written: the report, -IndexAndRadius.txt, -Summary.csv, -Ratios.csv,\r\n"
    "-Covariance.csv and -Run.txt, and a copy of each frame's Svsr file under the name\r\n"
    "of PREFIX.\r\n";

std::string quoted(const std::string& prefix) { return "'" + prefix + "'"; }

// Refuses parts that are not pieces of one run: different settings or peak list (any
// run-record entry but the frame entries and the prefix), different headings, opposite
// frame steps.
void check_consistent(const ResultSet& first, const ResultSet& other) {
  const std::string pair = "parts " + quoted(first.names.prefix) + " and " + quoted(other.names.prefix);
  std::map<std::string, std::string> first_values, other_values;
  for (const auto& entry : first.run_record)
    if (!merge::is_frame_key(entry.key) && entry.key != "prefix") first_values[entry.key] = entry.value;
  for (const auto& entry : other.run_record)
    if (!merge::is_frame_key(entry.key) && entry.key != "prefix") other_values[entry.key] = entry.value;
  for (const auto& [key, value] : first_values) {
    const auto found = other_values.find(key);
    if (found == other_values.end())
      throw MergeRefusal(pair + " differ: only the first has '" + key + "' in its run record");
    if (found->second != value)
      throw MergeRefusal(pair + " differ in '" + key + "' (" + value + " and " + found->second +
                         "); they are not parts of one run");
  }
  for (const auto& [key, value] : other_values)
    if (!first_values.contains(key))
      throw MergeRefusal(pair + " differ: only the second has '" + key + "' in its run record");

  const struct {
    const FrameFile ResultSet::*file;
    const char* what;
  } files[] = {{&ResultSet::report, "report"},
               {&ResultSet::table, "index-and-radius table"},
               {&ResultSet::summary, "summary"},
               {&ResultSet::ratios, "ratios file"},
               {&ResultSet::covariance, "covariance file"}};
  if (first.has_covariance != other.has_covariance)
    throw MergeRefusal(pair + " differ: only one has a covariance file; they are not parts of one run");
  for (const auto& [file, what] : files)
    if ((first.*file).heading != (other.*file).heading)
      throw MergeRefusal(pair + " differ in the heading of their " + what + "; they are not parts of one run");
  if ((first.frame_step > 0) != (other.frame_step > 0))
    throw MergeRefusal(pair + " step through their frames in opposite directions (frame steps " +
                       std::to_string(first.frame_step) + " and " + std::to_string(other.frame_step) + ")");
}

// Where each frame's records are: the part and the position in each of its files.
struct FrameSource {
  std::size_t part = 0;
};

// The merged run's frames in run order, with the part holding each; refuses a frame held by
// two parts and frames that no single run visits (a gap, as when a part is missing).
std::vector<std::int64_t> merged_frames(const std::vector<ResultSet>& parts,
                                        std::map<std::int64_t, FrameSource>& owner) {
  std::vector<std::int64_t> frames;
  for (std::size_t p = 0; p < parts.size(); ++p)
    for (const auto frame : parts[p].frames) {
      const auto [place, inserted] = owner.emplace(frame, FrameSource{p});
      if (!inserted)
        throw MergeRefusal("parts " + quoted(parts[place->second.part].names.prefix) + " and " +
                           quoted(parts[p].names.prefix) + " both hold frame " + std::to_string(frame) +
                           "; the parts of a merge must hold disjoint frames");
      frames.push_back(frame);
    }
  std::sort(frames.begin(), frames.end());
  if (parts.front().frame_step < 0) std::reverse(frames.begin(), frames.end());
  for (std::size_t i = 2; i < frames.size(); ++i) {
    const std::int64_t step = frames[1] - frames[0];
    if (frames[i] - frames[i - 1] != step)
      throw MergeRefusal("the parts hold frames " + std::to_string(frames[i - 2]) + ", " +
                         std::to_string(frames[i - 1]) + " and " + std::to_string(frames[i]) +
                         ", which no single run visits in one frame step; is a part missing?");
  }
  return frames;
}

// The merged run record: the first part's records, with the merged prefix and the frame
// entries of the merged run (first frame from the part holding the first frame, last frame
// from the part holding the last, the step between consecutive frames, every frame in run
// order).
std::string merged_run_record(const std::string& prefix, const std::vector<ResultSet>& parts,
                              const std::vector<std::int64_t>& frames,
                              const std::map<std::int64_t, FrameSource>& owner) {
  const ResultSet& first_holder = parts[owner.at(frames.front()).part];
  const ResultSet& last_holder = parts[owner.at(frames.back()).part];
  std::string frame_list;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (i != 0) frame_list += ' ';
    frame_list += std::to_string(frames[i]);
  }
  const std::string step =
      frames.size() == 1 ? first_holder.entry("frame_step").value : std::to_string(frames[1] - frames[0]);
  std::string bytes;
  for (const auto& entry : parts.front().run_record) {
    if (entry.key == "prefix") {
      bytes += prefix_record_line(prefix) + "\r\n";
      continue;
    }
    std::string value = entry.value;
    if (entry.key == "first_frame") value = first_holder.entry("first_frame").value;
    if (entry.key == "last_frame") value = last_holder.entry("last_frame").value;
    if (entry.key == "frame_step") value = step;
    if (entry.key == "frames") value = frame_list;
    bytes += entry.head + value + "\r\n";
  }
  return bytes;
}

// A file of the merged run: the heading, then the records of each frame that the part
// holding it wrote to this file, in the merged run order.
std::string merged_file(const std::vector<ResultSet>& parts, const FrameFile ResultSet::*file,
                        const std::vector<std::int64_t>& frames, const std::map<std::int64_t, FrameSource>& owner) {
  std::vector<std::map<std::int64_t, const std::string*>> by_frame(parts.size());
  std::size_t size = (parts.front().*file).heading.size();
  for (std::size_t p = 0; p < parts.size(); ++p)
    for (const auto& records : (parts[p].*file).frames) {
      by_frame[p][records.frame] = &records.bytes;
      size += records.bytes.size();
    }
  std::string bytes;
  bytes.reserve(size);
  bytes += (parts.front().*file).heading;
  for (const auto frame : frames) {
    const auto& held = by_frame[owner.at(frame).part];
    const auto found = held.find(frame);
    if (found != held.end()) bytes += *found->second;
  }
  return bytes;
}

// Refuses merged files that would replace an input: a part's files (but those of a part
// whose prefix is the merged prefix, which the merged run replaces as a whole), the peak
// list a part's run record names, and parameters.in.
void check_outputs_spare_inputs(const ResultNames& merged, const std::vector<ResultSet>& parts,
                                const std::vector<std::string>& outputs) {
  std::vector<std::string> inputs = {parameters_file};
  for (const ResultSet& part : parts) {
    inputs.push_back(part.entry("peak_list").value);
    if (part.names.files.report == merged.files.report ||
        first_overlap({merged.files.report}, {part.names.files.report}))
      continue;
    for (const std::string& file : part.names.files.run_files()) inputs.push_back(file);
    for (const auto frame : part.fitted_frames) inputs.push_back(part.names.svsr(frame));
  }
  if (const auto overlap = first_overlap(outputs, inputs))
    throw MergeRefusal("the merged file '" + overlap->first + "' would replace the input file '" + overlap->second +
                       "'; choose another prefix for the merge");
}

int merge_parts(const std::vector<std::string>& args, std::ostream& out) {
  for (const std::string& prefix : args)
    if (const std::string problem = prefix_problem(prefix); !problem.empty()) throw MergeRefusal(problem);
  // Two parts whose names, cut to their lengths, reach one file cannot both be whole.
  for (std::size_t p = 1; p < args.size(); ++p)
    for (std::size_t q = p + 1; q < args.size(); ++q) {
      const auto shared = first_overlap(ResultFileNames(args[q]).run_files(), ResultFileNames(args[p]).run_files());
      if (shared && args[p] != args[q])  // the same part given twice is refused as such below
        throw MergeRefusal("parts " + quoted(args[p]) + " and " + quoted(args[q]) + " share the file '" +
                           shared->second +
                           "' (names are cut to 100 characters for the report and 115 for the others); they "
                           "cannot both be parts");
    }
  const ResultNames merged(args[0]);
  std::error_code error;
  if (!merged.folder.empty() && !std::filesystem::is_directory(merged.folder, error))
    throw MergeRefusal("the folder " + quoted(merged.folder.string()) + " of the prefix " + quoted(merged.prefix) +
                       " does not exist");

  // The lock keeps out every run and merge of the merged prefix. A prefix with a report, or
  // with what a killed command left beside its report (a journal, a lock file), is locked
  // before the parts are read (one of them may be this prefix, and what the killed command
  // left is finished or removed first); a new one only before the writing, so that a merge
  // killed while it reads leaves nothing behind.
  std::optional<ResultLock> lock;
  const auto take_lock = [&] {
    lock.emplace(merged.files.report,
                 std::vector<std::string>{"the results of the prefix " + quoted(merged.prefix) +
                                          " are locked: a run or merge of this prefix is writing them; wait for it "
                                          "to end or choose another prefix"});
    finish_interrupted_replacement(*lock, [&merged](const std::string& file) { return merged.files.names_file(file); });
  };
  const auto stands = [&error](const std::string& file) {
    return std::filesystem::exists(std::filesystem::symlink_status(file, error));
  };
  if (stands(merged.files.report) || stands(replacement_journal(merged.files.report)) ||
      stands(result_lock_file(merged.files.report)))
    take_lock();
  std::vector<ResultSet> parts;
  std::set<std::string> given;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!given.insert(args[i]).second) throw MergeRefusal("part " + quoted(args[i]) + " is given twice");
    parts.push_back(merge::read_result_set(args[i]));
  }
  for (std::size_t p = 1; p < parts.size(); ++p) check_consistent(parts.front(), parts[p]);
  std::map<std::int64_t, FrameSource> owner;
  const std::vector<std::int64_t> frames = merged_frames(parts, owner);

  struct SvsrCopy {
    std::int64_t frame;
    std::string source, destination;
  };
  std::vector<SvsrCopy> svsr_copies;  // of the fitted frames, from the part holding each
  for (const auto frame : frames) {
    const ResultSet& part = parts[owner.at(frame).part];
    if (std::find(part.fitted_frames.begin(), part.fitted_frames.end(), frame) != part.fitted_frames.end())
      svsr_copies.push_back({frame, part.names.svsr(frame), merged.svsr(frame).string()});
  }
  std::vector<std::string> outputs = merged.files.run_files();
  for (const SvsrCopy& copy : svsr_copies)
    if (!first_overlap({copy.destination}, {copy.source})) outputs.push_back(copy.destination);
  check_outputs_spare_inputs(merged, parts, outputs);

  if (!lock) take_lock();
  // Cut names can reach the files of another prefix's run: those are refused, not replaced.
  std::vector<int_t> svsr_frames;
  for (const SvsrCopy& copy : svsr_copies) svsr_frames.push_back(static_cast<int_t>(copy.frame));
  for (const auto& [frame, name] : merged.files.standing_svsr()) svsr_frames.push_back(frame);
  if (const std::string problem = foreign_results_problem(merged.prefix, svsr_frames); !problem.empty())
    throw MergeRefusal(problem);
  ReplacementSet files(*lock);
  std::set<std::int64_t> fitted;
  for (const SvsrCopy& copy : svsr_copies) {
    fitted.insert(copy.frame);
    if (!first_overlap({copy.destination}, {copy.source}))
      files.replace(copy.destination, merge::read_file_bytes(copy.source, parts[0].names.prefix));
  }
  // The merged run's S-versus-r files of frames it visits but does not fit are not its own.
  const std::set<std::int64_t> visited(frames.begin(), frames.end());
  for (const auto& [frame, name] : merged.files.standing_svsr())
    if (visited.contains(frame) && !fitted.contains(frame)) files.remove(name);
  files.replace(merged.ratios(), merged_file(parts, &ResultSet::ratios, frames, owner));
  files.replace(merged.summary(), merged_file(parts, &ResultSet::summary, frames, owner));
  // Parts of one run all have a covariance file or none has (checked above).
  if (parts.front().has_covariance)
    files.replace(merged.covariance(), merged_file(parts, &ResultSet::covariance, frames, owner));
  else
    files.remove(merged.covariance());
  files.replace(merged.report(), merged_file(parts, &ResultSet::report, frames, owner));
  files.replace(merged.table(), merged_file(parts, &ResultSet::table, frames, owner));
  files.replace(merged.run_record(), merged_run_record(merged.prefix, parts, frames, owner));
  files.commit();

  out << "Merged " << parts.size() << (parts.size() == 1 ? " part" : " parts") << " into " << merged.prefix << ": "
      << frames.size() << " frames (" << frames.front() << " to " << frames.back() << "), " << svsr_copies.size()
      << " fitted\r\n";
  return 0;
}

}  // namespace

int merge_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    out << usage;
    return 0;
  }
  if (args.size() < 2) {
    err << "Error in merge: give the prefix of the merged results and at least one part's prefix"
           " (quolin merge PREFIX PART_PREFIX...)\n";
    return 2;
  }
  // Merge takes no option but --help (or -h) alone.
  for (const std::string& arg : args)
    if (arg.starts_with("--") || arg == "-h") {
      const bool help = arg == "--help" || arg == "-h";
      err << "Error in merge: " << (help ? arg + " takes no other argument" : "unknown option '" + arg + "'") << "; "
          << usage.substr(0, usage.find("\r\n")) << '\n';
      return 2;
    }
  try {
    return merge_parts(args, out);
  } catch (const MergeRefusal& refusal) {
    err << "Error in merge: " << refusal.what() << '\n';
    return 2;
  } catch (const RunFailure& failure) {
    std::string lines;
    for (const std::string& line : failure.lines()) lines += (lines.empty() ? "" : ": ") + line;
    err << "Error in merge: " << lines << '\n';
    return failure.exit_status();
  } catch (const std::bad_alloc&) {
    err << "Error in merge: not enough memory to hold the parts\n";
    return 1;
  }
}

}  // namespace quolin
