// Writing result files safely: frames appended so that every file only ever holds complete
// frames; whole files replaced together, so that a failure or a kill leaves the old set or
// the new one; the advisory lock a command holds on the files it writes; and the check that
// an output is not one of the command's inputs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quolin {

// The first pair (output, input) of names that reach one existing file (the same device and
// inode, links followed: a link or a second hard link to an input is that input), if any.
// An output that does not exist yet overwrites no input.
std::optional<std::pair<std::string, std::string>> first_overlap(const std::vector<std::string>& outputs,
                                                                 const std::vector<std::string>& inputs);

// The exclusive advisory lock (flock) on `anchor`, the file that stands for a set of result
// files: the report of a prefix, or the output of assign. The system releases the lock when
// the process ends, however it ends. When another process holds it, the constructor throws a
// RunFailure with `busy_lines`. An anchor that stands is locked itself. A missing one is never
// created for the lock (a command killed before its files were complete would leave it empty):
// the lock is then held on the hidden file `F/.A.lock` beside it, until a new anchor takes the
// name (anchor_in_place) or the lock ends; a command that finds the anchor standing after it
// locked that file locks the anchor instead. A new anchor renamed into place is locked before
// (hold()), so the lock stays with the name; a lock taken on a file that was renamed away
// meanwhile is taken again on the name's file.
class ResultLock {
 public:
  ResultLock(std::string anchor, std::vector<std::string> busy_lines);
  ~ResultLock();  // removes the lock file it holds, then releases
  ResultLock(const ResultLock&) = delete;
  ResultLock& operator=(const ResultLock&) = delete;

  const std::string& anchor() const { return anchor_; }
  // Whether the lock is held on the anchor itself (it stood when the lock was taken, or a new
  // one has taken its name), not on the lock file of a missing anchor.
  bool holds_anchor() const { return lock_file_fd_ < 0; }
  // Locks the open file as well, until this lock ends.
  void hold(int fd);
  // The new anchor, held by hold(), has taken the name: the lock file is no longer needed.
  void anchor_in_place();

 private:
  std::string anchor_;
  std::vector<int> fds_;  // the anchor's files, held
  int lock_file_fd_ = -1;
};

// The journal of a set of files being replaced under the anchor `F/A`: `F/.A.commit`. While
// it stands, the files may be part old and part new.
std::string replacement_journal(const std::string& anchor);

// The file `F/.A.lock` that is locked while the anchor `F/A` is missing (see ResultLock).
std::string result_lock_file(const std::string& anchor);

// Completes what a command killed while it replaced the files of the lock's anchor left:
// the replacement it had begun is finished (its journal lists complete new files), and its
// temporary files are removed: the new files and old links beside the anchor, a lock file of
// the anchor left when it was missing, and the temporaries of earlier versions beside the
// files `owns` names (`F/.X.merge-XXXXXX` of merge, `F/X.partial` of the run and of assign,
// for a file F/X). Throws a RunFailure when a file cannot be renamed or removed.
void finish_interrupted_replacement(const ResultLock& lock, const std::function<bool(const std::string&)>& owns);

// Creates `destination` (replacing it) with the text: written in full to a new file of a
// unique name beside it, then renamed over it. Fails with a RunFailure naming it.
// The anchor names the new file (see ResultLock); its lock is held by the caller.
void replace_file(const std::string& destination, const std::string& text, const std::string& anchor);

// Files of one folder (the anchor's) replaced and removed together. Each new file is written
// in full and synced to a new file of a unique name (created exclusively) when it is given;
// commit() writes a journal of the renames and removals, syncs it, renames it into place
// (the point from which a kill is finished by finish_interrupted_replacement), keeps a link
// to every old file, makes the renames and removals, and then removes the journal and the
// old files. A rename or removal that fails undoes those made (the old files come back) and
// throws; where even that fails, the journal stays for the next command to finish.
class ReplacementSet {
 public:
  explicit ReplacementSet(ResultLock& lock);
  ~ReplacementSet();  // removes the new files of a set not committed
  ReplacementSet(const ReplacementSet&) = delete;
  ReplacementSet& operator=(const ReplacementSet&) = delete;

  // Writes the file's new text now; a RunFailure names it when it cannot be written.
  void replace(const std::string& destination, const std::string& text);
  // The file is removed at the commit (a name where no file stands is passed over).
  void remove(const std::string& destination);
  void commit();

 private:
  struct Change {
    std::string destination;
    std::string temporary;  // empty: a removal
    std::string backup;     // a link to the old file; empty when there was none
  };
  ResultLock& lock_;
  std::vector<Change> changes_;
  bool committed_ = false;
};

// The records of one frame, gathered per file and appended together.
class FrameRecords {
 public:
  // The text to append to the file (records with their line ends). Files are appended in
  // the order they were first named.
  void add(const std::string& file, const std::string& text);

  // Appends every file's text. On a failure every file is cut back to its size before
  // this call, and a RunFailure names the file that failed.
  void append();

 private:
  struct Part {
    std::string file;
    std::string text;
  };
  std::vector<Part> parts_;
};

}  // namespace quolin
