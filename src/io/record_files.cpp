// Result files with POSIX calls. Appends: one write() per file and frame (repeated only for
// what a short write left), and truncate() to undo a frame that could not be written whole.
// Replacements: new files created exclusively under unique names (mkstemp) beside their
// destinations, synced, and renamed over them; a set of them is committed through a journal
// so that rename(2)'s atomicity per file extends to the set.
//
// The names beside an anchor `F/A` (the report of a prefix, or the output of assign):
//   F/.A.new-XXXXXX   a new file not renamed into place yet
//   F/.A.old-XXXXXX   a link to a file being replaced, kept until the set is committed
//   F/.A.commit       the journal of a set being committed
//   F/.A.lock         what is locked while the anchor is missing (never an empty anchor)
#include "io/record_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "run_failure.hpp"

namespace quolin {
namespace {

[[noreturn]] void fail(const std::string& file, const std::string& what, int error) {
  throw RunFailure({"Result file " + file, what + ": " + std::strerror(error)});
}

// Writes all of text to the open file; returns 0 or the errno of the failure.
int write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(written);
  }
  return 0;
}

std::string folder_of(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);  // with its '/'
}

std::string base_of(const std::string& name) { return name.substr(name.find_last_of('/') + 1); }

// The names kept beside the anchor: `kind` is "new-XXXXXX", "old-XXXXXX", "commit" or "lock".
std::string beside(const std::string& anchor, const char* kind) {
  std::string name = folder_of(anchor);
  name += '.';
  name += base_of(anchor);
  name += '.';
  name += kind;
  return name;
}

// The permissions a newly created result file gets (0666 less the umask), as files opened
// with open(2) get them; mkstemp creates its file readable by the owner only.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Makes the folder's entries (renames, removals) durable; a file system that cannot sync a
// folder (EINVAL) syncs them with the files.
void sync_folder(const std::string& anchor) {
  const std::string folder = folder_of(anchor).empty() ? "." : folder_of(anchor);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

bool exists(const std::string& name) {
  struct stat status {};
  return ::lstat(name.c_str(), &status) == 0;
}

// Writes the text to a new file of a unique name beside the anchor, synced when `sync`;
// returns its name. With a `holder`, the new file is locked by it before it is closed. On a
// failure the file is removed and a RunFailure names `destination`.
std::string write_new_file(const std::string& destination, const std::string& text, const std::string& anchor,
                           bool sync, ResultLock* holder) {
  std::string name = folder_of(destination) + base_of(beside(anchor, "new-XXXXXX"));
  const int fd = ::mkstemp(name.data());
  if (fd < 0) fail(destination, "Cannot open the file for writing", errno);
  int error = write_all(fd, text);
  if (error == 0 && ::fchmod(fd, new_file_mode()) != 0) error = errno;
  if (error == 0 && sync && ::fsync(fd) != 0) error = errno;
  if (error == 0 && holder != nullptr) {
    const int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (kept < 0)
      error = errno;
    else
      holder->hold(kept);
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(name.c_str());
    fail(destination, "Cannot write to the file", error);
  }
  return name;
}

// A link to the existing file `name` under a new unique name beside the anchor.
std::string keep_old_file(const std::string& name, const std::string& anchor) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string backup = folder_of(name) + base_of(beside(anchor, "old-XXXXXX"));
    const int fd = ::mkstemp(backup.data());  // only to draw a free name
    if (fd < 0) fail(name, "Cannot keep the old file", errno);
    ::close(fd);
    ::unlink(backup.c_str());
    if (::link(name.c_str(), backup.c_str()) == 0) return backup;
    if (errno != EEXIST) fail(name, "Cannot keep the old file while it is replaced", errno);
  }
  fail(name, "Cannot keep the old file while it is replaced", EEXIST);
}

// One line of the journal per change, names relative to the anchor's folder:
// "replace TAB new TAB old TAB destination" or "remove TAB old TAB destination"; an old file
// that did not exist is "-". Names hold no control characters (prefixes and outputs with
// them are refused), so tabs and line ends separate them.
struct JournalEntry {
  std::string temporary, backup, destination;
};

std::vector<JournalEntry> read_journal(const std::string& journal) {
  std::vector<JournalEntry> entries;
  // Opened without waiting and read only when it is a file: a FIFO or a folder planted under
  // the journal's name is refused, not waited on.
  const int fd = ::open(journal.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno != ELOOP) fail(journal, "Cannot read the journal of an interrupted replacement", errno);
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    if (fd >= 0) ::close(fd);
    throw RunFailure({"Result file " + journal,
                      "The journal of an interrupted replacement is not a file; remove it "
                      "after checking the result files"});
  }
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      fail(journal, "Cannot read the journal of an interrupted replacement", error);
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    const std::string folder = folder_of(journal);
    const auto name = [&](const std::string& field) { return field == "-" ? std::string() : folder + field; };
    if (fields.size() == 4 && fields[0] == "replace")
      entries.push_back({name(fields[1]), name(fields[2]), name(fields[3])});
    else if (fields.size() == 3 && fields[0] == "remove")
      entries.push_back({std::string(), name(fields[1]), name(fields[2])});
    else
      throw RunFailure({"Result file " + journal, "The journal of an interrupted replacement is not readable: '" +
                                                      line + "'; remove it after checking the result files"});
  }
  return entries;
}

// Removes the files a command killed beside the anchor left: new files and old links, the
// lock file of a missing anchor when the anchor itself is locked now, and the temporaries of
// earlier versions beside the files `owns` names.
void remove_left_temporaries(const ResultLock& lock, const std::function<bool(const std::string&)>& owns) {
  const std::string& anchor = lock.anchor();
  const std::string folder = folder_of(anchor).empty() ? "." : folder_of(anchor);
  std::string start = ".";  // appended piece by piece (a chain of + trips a false GCC 12 warning)
  start += base_of(anchor);
  start += '.';
  const auto is_unique_name = [](const std::string& name, std::size_t at, const char* kind) {
    const std::size_t kind_length = std::strlen(kind);
    return name.size() == at + kind_length + 6 && name.compare(at, kind_length, kind) == 0;  // six characters
  };
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;  // nothing can be left where nothing can be listed
  std::vector<std::string> left;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    bool ours = false;
    if (name.starts_with(start))
      ours = is_unique_name(name, start.size(), "new-") || is_unique_name(name, start.size(), "old-") ||
             (lock.holds_anchor() && name == start + "lock");
    // Earlier versions: merge wrote `.X.merge-XXXXXX`, the run and assign `X.partial`.
    const std::size_t merge_tail = std::string(".merge-XXXXXX").size();
    if (!ours && name.starts_with('.') && name.size() > 1 + merge_tail &&
        is_unique_name(name, name.size() - merge_tail, ".merge-"))
      ours = owns(folder_of(anchor) + name.substr(1, name.size() - 1 - merge_tail));
    if (!ours && name.ends_with(".partial")) ours = owns(folder_of(anchor) + name.substr(0, name.size() - 8));
    if (ours) left.push_back(folder_of(anchor) + name);
  }
  ::closedir(listing);
  // Only files: whatever else stands under such a name (a link planted there) was never ours,
  // and neither was a lock file with something in it.
  for (const std::string& name : left) {
    struct stat status {};
    if (::lstat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        (name != result_lock_file(anchor) || status.st_size == 0))
      ::unlink(name.c_str());
  }
}

}  // namespace

std::optional<std::pair<std::string, std::string>> first_overlap(const std::vector<std::string>& outputs,
                                                                 const std::vector<std::string>& inputs) {
  std::map<std::pair<dev_t, ino_t>, std::string> input_files;
  for (const std::string& input : inputs) {
    struct stat status {};
    if (::stat(input.c_str(), &status) == 0) input_files.emplace(std::pair{status.st_dev, status.st_ino}, input);
  }
  for (const std::string& output : outputs) {
    struct stat status {};
    if (::stat(output.c_str(), &status) != 0) continue;
    const auto found = input_files.find({status.st_dev, status.st_ino});
    if (found != input_files.end()) return std::pair{output, found->second};
  }
  return std::nullopt;
}

namespace {

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the open file is the one `name` stands for now (links not followed).
bool names_open_file(const std::string& name, int fd) {
  struct stat opened {
  }, named{};
  return ::fstat(fd, &opened) == 0 && ::lstat(name.c_str(), &named) == 0 && same_file(opened, named);
}

// Removes the lock file held open as `fd`, if the name still stands for it and it is empty
// as every lock file is (a file of the user's under that name is left alone).
void remove_lock_file(const std::string& lock_file, int fd) {
  struct stat opened {};
  if (names_open_file(lock_file, fd) && ::fstat(fd, &opened) == 0 && opened.st_size == 0) ::unlink(lock_file.c_str());
}

}  // namespace

ResultLock::ResultLock(std::string anchor, std::vector<std::string> busy_lines) : anchor_(std::move(anchor)) {
  const std::string lock_file = result_lock_file(anchor_);
  for (;;) {
    struct stat status {};
    if (::lstat(anchor_.c_str(), &status) == 0) {
      struct stat target {};
      if (S_ISLNK(status.st_mode) && ::stat(anchor_.c_str(), &target) != 0 && errno == ENOENT)
        throw RunFailure({"Result file " + anchor_,
                          "Cannot open the file for writing: it is a symbolic link to a file that does not exist"});
      const int fd = ::open(anchor_.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) continue;  // removed meanwhile
      if (fd < 0) fail(anchor_, "Cannot open the file for writing", errno);
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        throw RunFailure(std::move(busy_lines));
      }
      struct stat locked {
      }, named{};
      if (::fstat(fd, &locked) == 0 && ::stat(anchor_.c_str(), &named) == 0 && same_file(locked, named)) {
        fds_.push_back(fd);
        return;
      }
      ::close(fd);  // the name was given a new file by the holder that just ended
      continue;
    }
    if (errno != ENOENT) fail(anchor_, "Cannot open the file for writing", errno);
    // A failure here is the anchor's: it could not be created in this folder either.
    const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != ELOOP) fail(anchor_, "Cannot open the file for writing", errno);
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      if (fd >= 0) ::close(fd);
      throw RunFailure({"Result file " + anchor_,
                        "Cannot lock the file: " + lock_file + " stands beside it and is not a file; remove it"});
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      throw RunFailure(std::move(busy_lines));
    }
    if (!names_open_file(lock_file, fd)) {
      ::close(fd);  // removed by the holder that just ended
      continue;
    }
    if (::lstat(anchor_.c_str(), &status) == 0) {  // a command that just ended wrote the anchor
      remove_lock_file(lock_file, fd);
      ::close(fd);
      continue;
    }
    lock_file_fd_ = fd;
    return;
  }
}

ResultLock::~ResultLock() {
  for (const int fd : fds_) ::close(fd);
  if (lock_file_fd_ >= 0) {  // no new anchor took the name
    const std::string lock_file = result_lock_file(anchor_);
    remove_lock_file(lock_file, lock_file_fd_);
    ::close(lock_file_fd_);
  }
}

void ResultLock::hold(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    fail(anchor_, "Cannot lock the new file", error);
  }
  fds_.push_back(fd);
}

void ResultLock::anchor_in_place() {
  if (lock_file_fd_ < 0 || fds_.empty() || !names_open_file(anchor_, fds_.back())) return;
  const std::string lock_file = result_lock_file(anchor_);
  remove_lock_file(lock_file, lock_file_fd_);
  ::close(lock_file_fd_);
  lock_file_fd_ = -1;
}

std::string replacement_journal(const std::string& anchor) { return beside(anchor, "commit"); }

std::string result_lock_file(const std::string& anchor) { return beside(anchor, "lock"); }

void finish_interrupted_replacement(const ResultLock& lock, const std::function<bool(const std::string&)>& owns) {
  const std::string& anchor = lock.anchor();
  const std::string journal = beside(anchor, "commit");
  if (exists(journal)) {
    const std::vector<JournalEntry> entries = read_journal(journal);
    for (const JournalEntry& entry : entries) {
      if (entry.temporary.empty()) {
        if (::unlink(entry.destination.c_str()) != 0 && errno != ENOENT)
          fail(entry.destination, "Cannot finish the interrupted replacement of the file", errno);
      } else if (exists(entry.temporary) && ::rename(entry.temporary.c_str(), entry.destination.c_str()) != 0) {
        fail(entry.destination, "Cannot finish the interrupted replacement of the file", errno);
      }
    }
    sync_folder(anchor);
    ::unlink(journal.c_str());
  }
  remove_left_temporaries(lock, owns);
}

void replace_file(const std::string& destination, const std::string& text, const std::string& anchor) {
  const std::string temporary = write_new_file(destination, text, anchor, false, nullptr);
  if (::rename(temporary.c_str(), destination.c_str()) != 0) {
    ::unlink(temporary.c_str());
    throw RunFailure({"Result file " + destination, "Cannot replace the file"});
  }
}

ReplacementSet::ReplacementSet(ResultLock& lock) : lock_(lock) {}

ReplacementSet::~ReplacementSet() {
  if (committed_) return;  // renamed into place, or left for the journal
  for (const Change& change : changes_) {
    if (!change.temporary.empty()) ::unlink(change.temporary.c_str());
    if (!change.backup.empty()) ::unlink(change.backup.c_str());
  }
}

void ReplacementSet::replace(const std::string& destination, const std::string& text) {
  struct stat status {};
  if (::stat(destination.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
    throw RunFailure({"Result file " + destination, "Cannot replace the file: it exists and is not a file"});
  // The new anchor is locked before it takes the name, so the lock never leaves the name.
  ResultLock* holder = destination == lock_.anchor() ? &lock_ : nullptr;
  changes_.push_back({destination, write_new_file(destination, text, lock_.anchor(), true, holder), std::string()});
}

void ReplacementSet::remove(const std::string& destination) {
  struct stat status {};
  if (::lstat(destination.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return;
  changes_.push_back({destination, std::string(), std::string()});
}

void ReplacementSet::commit() {
  // The old files are kept (linked) until the new set stands, so a failed rename can be undone.
  for (Change& change : changes_)
    if (exists(change.destination)) change.backup = keep_old_file(change.destination, lock_.anchor());
  std::string journal_text;
  const auto field = [](const std::string& name) { return name.empty() ? std::string("-") : base_of(name); };
  for (const Change& change : changes_)
    journal_text += change.temporary.empty()
                        ? "remove\t" + field(change.backup) + "\t" + base_of(change.destination) + "\n"
                        : "replace\t" + field(change.temporary) + "\t" + field(change.backup) + "\t" +
                              base_of(change.destination) + "\n";
  const std::string journal = beside(lock_.anchor(), "commit");
  const std::string journal_temporary = write_new_file(journal, journal_text, lock_.anchor(), true, nullptr);
  if (::rename(journal_temporary.c_str(), journal.c_str()) != 0) {
    const int error = errno;
    ::unlink(journal_temporary.c_str());
    fail(journal, "Cannot write the journal of the replacement", error);
  }
  sync_folder(lock_.anchor());

  std::size_t done = 0;
  int error = 0;
  for (; done < changes_.size(); ++done) {
    const Change& change = changes_[done];
    const int result = change.temporary.empty() ? ::unlink(change.destination.c_str())
                                                : ::rename(change.temporary.c_str(), change.destination.c_str());
    if (result != 0) {
      error = errno;
      break;
    }
  }
  if (error != 0) {
    // Undone in reverse: each old file back in place, each new file back under its new name
    // (linked there before its old file returns), so that an undo that fails part way leaves
    // every new file for the journal to finish the set with.
    bool undone = true;
    for (std::size_t i = done; i-- > 0 && undone;) {
      const Change& change = changes_[i];
      if (change.temporary.empty())
        undone = ::rename(change.backup.c_str(), change.destination.c_str()) == 0;
      else if (change.backup.empty())
        undone = ::rename(change.destination.c_str(), change.temporary.c_str()) == 0;
      else
        undone = ::link(change.destination.c_str(), change.temporary.c_str()) == 0 &&
                 ::rename(change.backup.c_str(), change.destination.c_str()) == 0;
    }
    const std::string failed = changes_[done].destination;
    if (!undone) {
      committed_ = true;  // the new files and the old links are the journal's now
      throw RunFailure({"Result file " + failed,
                        std::string("Cannot replace the file: ") + std::strerror(error) +
                            "; undoing the files replaced before it failed too, so the result files are a mix of "
                            "old and new: the journal " +
                            journal + " lists them, and the next command of these files finishes the set"});
    }
    sync_folder(lock_.anchor());
    ::unlink(journal.c_str());
    fail(failed, "Cannot replace the file (every file of the set was left as it was)", error);
  }
  sync_folder(lock_.anchor());
  ::unlink(journal.c_str());
  committed_ = true;
  lock_.anchor_in_place();
  for (const Change& change : changes_)
    if (!change.backup.empty()) ::unlink(change.backup.c_str());
}

void FrameRecords::add(const std::string& file, const std::string& text) {
  for (Part& part : parts_)
    if (part.file == file) {
      part.text += text;
      return;
    }
  parts_.push_back({file, text});
}

void FrameRecords::append() {
  std::vector<off_t> sizes;  // of the files appended so far, before their append
  const auto undo = [&] {
    for (std::size_t i = 0; i < sizes.size(); ++i) (void)::truncate(parts_[i].file.c_str(), sizes[i]);
  };
  for (const Part& part : parts_) {
    const int fd = ::open(part.file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      const int error = errno;
      undo();
      fail(part.file, "Cannot open the file for writing", error);
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
      const int error = errno;
      ::close(fd);
      undo();
      fail(part.file, "Cannot write to the file", error);
    }
    sizes.push_back(status.st_size);
    int error = write_all(fd, part.text);
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
      undo();
      fail(part.file, "Cannot write to the file", error);
    }
  }
  parts_.clear();
}

}  // namespace quolin
