// Every command that writes (the run, merge, assign) end to end as a process: outputs that
// would replace an input are refused; the lock of a prefix keeps out a second writer; a set
// of files replaced by merge or assign comes out old or new whole when the command is
// killed at any write, rename, link or removal (injected by strace), when one rename fails
// (EIO) and when the disk is full (a file size limit); a rerun removes the S-versus-r files
// it does not write; prefixes that cannot name result files are refused; the command line is
// parsed strictly. Every case checks the exit status, the message and the bytes of every file
// in the folder before and after.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "io/result_files.hpp"
#include "resonance/homogeneous.hpp"
#include "textio/value_text.hpp"
#include "working_folder.hpp"

namespace quolin {
namespace {

namespace fs = std::filesystem;
using test::file_bytes;
using test::TempFolder;

const fs::path examples = QUOLIN_EXAMPLES_DIR;

struct Outcome {
  int status = -1;  // exit status; -1 when a signal ended the program
  int signal = 0;
  std::string out, err;
};

struct Launch {
  std::vector<std::string> args;  // the program's arguments
  std::string inject;             // an strace fault injection, e.g. "rename:signal=KILL:when=3"; empty: none
  rlim_t file_size_limit = 0;     // bytes a file may grow to (writes beyond fail with EFBIG); 0: no limit
};

// The program started in `folder` as `launch` says, its console going to files of `capture`.
pid_t start_in(const fs::path& folder, const Launch& launch, const TempFolder& capture) {
  std::vector<std::string> words;
  if (!launch.inject.empty()) words = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "inject=" + launch.inject};
  words.push_back(QUOLIN_EXECUTABLE);
  words.insert(words.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string out = (capture.path() / "out").string(), err = (capture.path() / "err").string();
  const pid_t pid = fork();
  if (pid == 0) {
    const int in_fd = open("/dev/null", O_RDONLY);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0 || chdir(folder.c_str()) != 0) _exit(126);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    // One thread: nothing here depends on their number, and a team of threads waiting for
    // one another on a loaded machine would slow every case down.
    setenv("OMP_NUM_THREADS", "1", 1);
    // The leak check of a sanitizer build cannot run under strace's ptrace and would end
    // the program with a fatal error of its own.
    if (!launch.inject.empty()) setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    if (launch.file_size_limit != 0) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{launch.file_size_limit, launch.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

Outcome finish(pid_t pid, const TempFolder& capture) {
  int raw = 0;
  waitpid(pid, &raw, 0);
  Outcome outcome;
  if (WIFEXITED(raw)) outcome.status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) outcome.signal = WTERMSIG(raw);
  outcome.out = capture.read("out");
  outcome.err = capture.read("err");
  return outcome;
}

// The program started in `folder` as `launch` says, run to its end.
Outcome run_in(const fs::path& folder, const Launch& launch) {
  TempFolder capture;
  return finish(start_in(folder, launch, capture), capture);
}

Outcome run_in(const fs::path& folder, std::vector<std::string> args) { return run_in(folder, Launch{args, {}, 0}); }

// Every entry under the folder (hidden ones too) with its bytes; a folder is "(folder)", a
// symbolic link "-> target", anything else but a file "(not a file)".
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const fs::path& folder) {
  Snapshot entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().lexically_relative(folder).string();  // links not followed
    if (entry.is_symlink())
      entries[name] = "-> " + fs::read_symlink(entry.path()).string();
    else if (entry.is_directory())
      entries[name] = "(folder)";
    else if (!entry.is_regular_file())
      entries[name] = "(not a file)";  // a FIFO is not read: that would wait for a writer
    else
      entries[name] = file_bytes(entry.path());
  }
  return entries;
}

// The entries of the folder itself whose names start with `start` (hidden ones with ".start").
Snapshot files_starting(const Snapshot& all, const std::vector<std::string>& starts) {
  Snapshot chosen;
  for (const auto& [name, bytes] : all)
    for (const std::string& start : starts)
      if (name.find('/') == std::string::npos && (name.starts_with(start) || name.starts_with("." + start)))
        chosen[name] = bytes;
  return chosen;
}

bool has_hidden_entry(const Snapshot& all) {
  for (const auto& [name, bytes] : all)
    if (fs::path(name).filename().string().starts_with(".")) return true;
  return false;
}

// The names whose entries differ between two snapshots (the snapshots themselves are long).
std::string differing(const Snapshot& found, const Snapshot& expected) {
  std::string names;
  for (const auto& [name, bytes] : found)
    if (!expected.contains(name) || expected.at(name) != bytes) names += " " + name;
  for (const auto& [name, bytes] : expected)
    if (!found.contains(name)) names += " " + name + " (missing)";
  return "differing:" + names;
}

bool strace_available() { return std::system("strace -V >/dev/null 2>&1") == 0; }

void copy_folder(const fs::path& from, const fs::path& to) {
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// ---------------------------------------------------------------------------------------
// Merge: the bundled example run in two parts (frames 1-2 and 3-4, prefixes parts/a and
// parts/b). The merged prefix m holds the merge of part a alone (the old set); the merge of
// both parts writes the new set.

struct MergeFixture {
  TempFolder folder;
  Snapshot old_set, new_set;  // the files of m
};

const MergeFixture& merge_fixture() {
  static const MergeFixture* fixture = [] {
    auto* made = new MergeFixture;
    const fs::path base = made->folder.path() / "base";
    fs::create_directories(base / "parts");
    for (const char* name : {"parameters.in", "peaks.txt"})
      fs::copy_file(examples / "coated_droplet" / name, base / name);
    for (const auto& args : {std::vector<std::string>{"--frames", "1:2:1", "--prefix", "parts/a"},
                             std::vector<std::string>{"--frames", "3:4:1", "--prefix", "parts/b"},
                             std::vector<std::string>{"merge", "m", "parts/a"}})
      if (run_in(base, args).status != 0) std::abort();
    made->old_set = files_starting(snapshot(base), {"m", "Svsr-"});
    const fs::path whole = made->folder.path() / "whole";
    copy_folder(base, whole);
    if (run_in(whole, {"merge", "m", "parts/a", "parts/b"}).status != 0) std::abort();
    made->new_set = files_starting(snapshot(whole), {"m", "Svsr-"});
    if (made->old_set == made->new_set) std::abort();
    return made;
  }();
  return *fixture;
}

const std::vector<std::string> merge_both = {"merge", "m", "parts/a", "parts/b"};

// Killed at the n-th call of each file-changing system call, n = 1, 2, ... until the merge
// runs through: right after the kill the files of m are the old set or the new set, or a
// journal says a replacement was under way; the next command of the prefix (here a merge
// refused for a missing part) finishes it, and leaves the old or the new set whole with no
// temporary file. The parts and the inputs are never touched.
TEST(CommandSafety, MergeKilledAtAnyStepLeavesTheOldOrTheNewSet) {
  if (!strace_available()) GTEST_SKIP() << "strace is needed to inject the kills";
  const MergeFixture& fixture = merge_fixture();
  const Snapshot inputs_before =
      files_starting(snapshot(fixture.folder.path() / "base"), {"parameters.in", "peaks.txt"});
  std::map<std::string, int> outcomes;
  for (const char* call : {"write", "rename", "link", "unlink", "fsync"}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(call) + " " + std::to_string(n));
      ASSERT_LT(n, 200) << "the merge never ran through";
      TempFolder folder;
      copy_folder(fixture.folder.path() / "base", folder.path() / "f");
      const fs::path f = folder.path() / "f";
      const Snapshot parts_before = files_starting(snapshot(f), {"parts"});
      const Outcome killed =
          run_in(f, Launch{merge_both, std::string(call) + ":signal=KILL:when=" + std::to_string(n), 0});
      if (killed.status == 0) break;  // fewer than n such calls
      ASSERT_EQ(killed.signal, SIGKILL) << killed.err;
      const Snapshot after_kill = files_starting(snapshot(f), {"m", "Svsr-"});
      Snapshot visible;
      for (const auto& [name, bytes] : after_kill)
        if (!name.starts_with(".")) visible[name] = bytes;
      if (!after_kill.contains(".m.txt.commit")) {
        EXPECT_TRUE(visible == fixture.old_set || visible == fixture.new_set) << "a mixed set without a journal";
      }

      const Outcome next = run_in(f, {"merge", "m", "parts/a", "parts/none"});
      EXPECT_EQ(next.status, 2);
      EXPECT_EQ(next.err, "Error in merge: part 'parts/none' has no file 'parts/none-Run.txt'\n");
      const Snapshot after = snapshot(f);
      const Snapshot set = files_starting(after, {"m", "Svsr-"});
      EXPECT_FALSE(has_hidden_entry(after));
      const bool is_old = set == fixture.old_set, is_new = set == fixture.new_set;
      EXPECT_TRUE(is_old || is_new) << "a mixed set after the next command";
      ++outcomes[is_new ? "new" : is_old ? "old" : "mixed"];
      EXPECT_TRUE(files_starting(after, {"parts"}) == parts_before);
      EXPECT_TRUE(files_starting(after, {"parameters.in", "peaks.txt"}) == inputs_before);
    }
  }
  EXPECT_GT(outcomes["old"], 0);
  EXPECT_GT(outcomes["new"], 0);
  EXPECT_EQ(outcomes["mixed"], 0);
}

// A merge into a new prefix killed while it reads the parts leaves no file of that prefix
// (its report, made for the lock, is created only when the writing begins).
TEST(CommandSafety, MergeIntoANewPrefixKilledWhileReadingLeavesNothing) {
  if (!strace_available()) GTEST_SKIP() << "strace is needed to inject the kills";
  const MergeFixture& fixture = merge_fixture();
  for (const int n : {1, 4, 8, 16}) {
    SCOPED_TRACE(n);
    TempFolder folder;
    copy_folder(fixture.folder.path() / "base", folder.path() / "f");
    const fs::path f = folder.path() / "f";
    const Snapshot before = snapshot(f);
    const Outcome killed =
        run_in(f, Launch{{"merge", "new", "parts/a", "parts/b"}, "read:signal=KILL:when=" + std::to_string(n), 0});
    ASSERT_EQ(killed.signal, SIGKILL) << killed.err;
    EXPECT_TRUE(snapshot(f) == before) << differing(snapshot(f), before);
  }
}

// One rename that fails (EIO), at each rename in turn: the merge fails with status 2 and
// every file of m is as it was, with no temporary file.
TEST(CommandSafety, MergeWithAFailedRenameLeavesTheOldSet) {
  if (!strace_available()) GTEST_SKIP() << "strace is needed to inject the failures";
  const MergeFixture& fixture = merge_fixture();
  int failed = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    ASSERT_LT(n, 100);
    TempFolder folder;
    copy_folder(fixture.folder.path() / "base", folder.path() / "f");
    const fs::path f = folder.path() / "f";
    const Outcome merge = run_in(f, Launch{merge_both, "rename:error=EIO:when=" + std::to_string(n), 0});
    if (merge.status == 0) break;
    ++failed;
    EXPECT_EQ(merge.status, 2);
    EXPECT_TRUE(merge.err.starts_with("Error in merge: Result file ")) << merge.err;
    EXPECT_NE(merge.err.find("Input/output error"), std::string::npos) << merge.err;
    const Snapshot after = snapshot(f);
    EXPECT_TRUE(files_starting(after, {"m", "Svsr-"}) == fixture.old_set)
        << differing(files_starting(after, {"m", "Svsr-"}), fixture.old_set);
    EXPECT_FALSE(has_hidden_entry(after));
  }
  EXPECT_GE(failed, 9);  // the journal's rename and one per merged file (4 S-versus-r files, 5 run files)
}

// Every rename from the n-th on fails, so the renames made before cannot be undone either:
// the merge says the set is mixed and where the journal is, and the next command of the
// prefix finishes the replacement from it.
TEST(CommandSafety, MergeWhoseUndoFailsTooIsFinishedByTheNextCommand) {
  if (!strace_available()) GTEST_SKIP() << "strace is needed to inject the failures";
  const MergeFixture& fixture = merge_fixture();
  for (const int n : {3, 6, 10}) {
    SCOPED_TRACE(n);
    TempFolder folder;
    copy_folder(fixture.folder.path() / "base", folder.path() / "f");
    const fs::path f = folder.path() / "f";
    const Outcome merge = run_in(f, Launch{merge_both, "rename:error=EIO:when=" + std::to_string(n) + "+", 0});
    EXPECT_EQ(merge.status, 2);
    EXPECT_NE(merge.err.find("a mix of old and new: the journal .m.txt.commit lists them, and the next command of "
                             "these files finishes the set\n"),
              std::string::npos)
        << merge.err;
    const Outcome next = run_in(f, {"merge", "m", "parts/a", "parts/none"});
    EXPECT_EQ(next.status, 2);
    const Snapshot after = snapshot(f);
    EXPECT_TRUE(files_starting(after, {"m", "Svsr-"}) == fixture.new_set)
        << differing(files_starting(after, {"m", "Svsr-"}), fixture.new_set);
    EXPECT_FALSE(has_hidden_entry(after));
  }
}

// A full disk (files may grow to a limit only): the merge fails with status 2 naming the
// file, and every file of m is as it was, with no temporary file.
TEST(CommandSafety, MergeOnAFullDiskLeavesTheOldSet) {
  const MergeFixture& fixture = merge_fixture();
  for (const rlim_t limit : {rlim_t{300}, rlim_t{3000}, rlim_t{10000}}) {
    SCOPED_TRACE(limit);
    TempFolder folder;
    copy_folder(fixture.folder.path() / "base", folder.path() / "f");
    const fs::path f = folder.path() / "f";
    const Outcome merge = run_in(f, Launch{merge_both, {}, limit});
    EXPECT_EQ(merge.status, 2);
    EXPECT_TRUE(merge.err.starts_with("Error in merge: Result file ")) << merge.err;
    EXPECT_NE(merge.err.find(": Cannot write to the file: File too large\n"), std::string::npos) << merge.err;
    const Snapshot after = snapshot(f);
    EXPECT_TRUE(files_starting(after, {"m", "Svsr-"}) == fixture.old_set)
        << differing(files_starting(after, {"m", "Svsr-"}), fixture.old_set);
    EXPECT_FALSE(has_hidden_entry(after));
  }
}

// ---------------------------------------------------------------------------------------
// Assign: 14 peaks of frame 1 of the bundled raw peaks assigned to OUT peaks.txt are the new
// set (with its candidates file); the old set is a pair of other files standing there before.

struct AssignFixture {
  TempFolder folder;
  Snapshot old_set, new_set;  // peaks.txt and peaks-candidates.csv
};

const AssignFixture& assign_fixture() {
  static const AssignFixture* fixture = [] {
    auto* made = new AssignFixture;
    const fs::path base = made->folder.path() / "base";
    fs::create_directories(base);
    fs::copy_file(examples / "assign_droplet" / "raw_peaks.txt", base / "raw.txt");
    fs::copy_file(examples / "assign_droplet" / "parameters.in", base / "parameters.in");
    std::string first_peaks;  // 14 peaks of frame 1: a short search
    int peaks = 0;
    for (const std::string& line : test::lines_of(file_bytes(base / "raw.txt")))
      if (line.starts_with("1 ") && peaks++ < 14) first_peaks += line + "\n";
    std::ofstream(base / "one.txt") << first_peaks;
    std::ofstream(base / "peaks.txt") << "1 0.6 30 1 0\n";
    std::ofstream(base / "peaks-candidates.csv") << "frame,rank\n";
    made->old_set = files_starting(snapshot(base), {"peaks"});
    const fs::path whole = made->folder.path() / "whole";
    copy_folder(base, whole);
    if (run_in(whole, {"assign", "one.txt", "peaks.txt"}).status != 0) std::abort();
    made->new_set = files_starting(snapshot(whole), {"peaks"});
    if (made->old_set == made->new_set) std::abort();
    return made;
  }();
  return *fixture;
}

// Killed at each file-changing call in turn: peaks.txt and its candidates file are old or
// new together (a journal aside); the next assign finishes or removes what was left and
// writes the new pair with no temporary file; the inputs stay as they were.
TEST(CommandSafety, AssignKilledAtAnyStepLeavesTheOldOrTheNewPair) {
  if (!strace_available()) GTEST_SKIP() << "strace is needed to inject the kills";
  const AssignFixture& fixture = assign_fixture();
  const std::vector<std::string> assign_one = {"assign", "one.txt", "peaks.txt"};
  int killed_runs = 0;
  for (const char* call : {"write", "rename", "link", "unlink", "fsync"}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(call) + " " + std::to_string(n));
      ASSERT_LT(n, 200) << "the assign never ran through";
      TempFolder folder;
      copy_folder(fixture.folder.path() / "base", folder.path() / "f");
      const fs::path f = folder.path() / "f";
      const Snapshot inputs = files_starting(snapshot(f), {"raw.txt", "one.txt", "parameters.in"});
      const Outcome killed =
          run_in(f, Launch{assign_one, std::string(call) + ":signal=KILL:when=" + std::to_string(n), 0});
      if (killed.status == 0) break;
      ++killed_runs;
      ASSERT_EQ(killed.signal, SIGKILL) << killed.err;
      const Snapshot after_kill = files_starting(snapshot(f), {"peaks"});
      Snapshot visible;
      for (const auto& [name, bytes] : after_kill)
        if (!name.starts_with(".")) visible[name] = bytes;
      if (!after_kill.contains(".peaks.txt.commit")) {
        EXPECT_TRUE(visible == fixture.old_set || visible == fixture.new_set) << "a mixed pair without a journal";
      }

      const Outcome next = run_in(f, assign_one);
      ASSERT_EQ(next.status, 0) << next.err;
      const Snapshot after = snapshot(f);
      EXPECT_TRUE(files_starting(after, {"peaks"}) == fixture.new_set)
          << differing(files_starting(after, {"peaks"}), fixture.new_set);
      EXPECT_FALSE(has_hidden_entry(after));
      EXPECT_TRUE(files_starting(after, {"raw.txt", "one.txt", "parameters.in"}) == inputs);
    }
  }
  EXPECT_GT(killed_runs, 4);
}

// A failed rename, and a full disk: status 2, the file named, the old pair kept whole.
TEST(CommandSafety, AssignWithAFailedRenameOrAFullDiskKeepsTheOldPair) {
  const AssignFixture& fixture = assign_fixture();
  const std::vector<std::string> assign_one = {"assign", "one.txt", "peaks.txt"};
  std::vector<Launch> launches;
  for (const rlim_t limit : {rlim_t{300}, rlim_t{1000}}) launches.push_back(Launch{assign_one, {}, limit});
  if (strace_available())
    for (int n = 1; n <= 3; ++n)
      launches.push_back(Launch{assign_one, "rename:error=EIO:when=" + std::to_string(n), 0});
  for (const Launch& launch : launches) {
    SCOPED_TRACE(launch.inject + " limit " + std::to_string(launch.file_size_limit));
    TempFolder folder;
    copy_folder(fixture.folder.path() / "base", folder.path() / "f");
    const fs::path f = folder.path() / "f";
    const Outcome assign = run_in(f, launch);
    EXPECT_EQ(assign.status, 2);
    EXPECT_TRUE(assign.err.starts_with("Error in file '")) << assign.err;
    EXPECT_NE(assign.err.find("': it cannot be written: "), std::string::npos) << assign.err;
    EXPECT_NE(assign.err.find(launch.inject.empty() ? "File too large" : "Input/output error"), std::string::npos)
        << assign.err;
    const Snapshot after = snapshot(f);
    EXPECT_TRUE(files_starting(after, {"peaks"}) == fixture.old_set)
        << differing(files_starting(after, {"peaks"}), fixture.old_set);
    EXPECT_FALSE(has_hidden_entry(after));
  }
}

// ---------------------------------------------------------------------------------------
// Commands writing files where none stood: a merge into a new prefix, an assign to a new OUT.

struct NewFilesCase {
  const char* what;
  const fs::path* base;           // the fixture's folder holding "base"
  std::vector<std::string> args;  // the command, run to its end in "whole"
  std::vector<std::string> next;  // the next command of those files, refused
  std::string next_err;           // its message
  std::string journal;            // of the replacement, beside the report or OUT
  std::string folder = {};        // made in "base" first, where not empty
  // The calls killed at: by default every kind that changes a file.
  std::vector<std::string> calls = {"write", "rename", "unlink", "fsync"};
};

std::vector<NewFilesCase> new_files_cases() {
  return {
      {"merge into a new prefix",
       &merge_fixture().folder.path(),
       {"merge", "n", "parts/a", "parts/b"},
       {"merge", "n", "parts/a", "parts/none"},
       "Error in merge: part 'parts/none' has no file 'parts/none-Run.txt'\n",
       ".n.txt.commit"},
      {"assign to a new OUT",
       &assign_fixture().folder.path(),
       {"assign", "one.txt", "new.txt"},
       {"assign", "none.txt", "new.txt"},
       "Error in file 'none.txt'\r\nRun-time error: Cannot open file 'none.txt': No such file or directory\r\n",
       ".new.txt.commit"},
      {"assign to a new OUT in another folder (with the settings file there)",
       &assign_fixture().folder.path(),
       {"assign", "one.txt", "sub/new.txt"},
       {"assign", "none.txt", "sub/new.txt"},
       "Error in file 'none.txt'\r\nRun-time error: Cannot open file 'none.txt': No such file or directory\r\n",
       "sub/.new.txt.commit",
       "sub",
       {"rename", "unlink"}},  // what names the journal gives and the cleanup finds there
  };
}

// Killed at each file-changing call in turn: none of the command's files is visible, or all
// of them whole (a journal aside: the set is then being replaced), and never an empty one (the lock of a missing report
// or OUT is held on a hidden file beside it, not on the file itself); the next command of those files, even one refused
// for a missing input, finishes or removes what was left under the lock, and leaves the folder as it was before or as
// the whole command leaves it, with nothing hidden.
TEST(CommandSafety, CommandsWritingNewFilesKilledAtAnyStepLeaveNothingOrTheWholeSet) {
  if (!strace_available()) GTEST_SKIP() << "strace is needed to inject the kills";
  for (const NewFilesCase& c : new_files_cases()) {
    SCOPED_TRACE(c.what);
    TempFolder base;
    copy_folder(*c.base / "base", base.path() / "base");
    if (!c.folder.empty()) fs::create_directory(base.path() / "base" / c.folder);
    TempFolder reference;
    copy_folder(base.path() / "base", reference.path() / "whole");
    const Snapshot before = snapshot(base.path() / "base");
    const Outcome whole_run = run_in(reference.path() / "whole", c.args);
    ASSERT_EQ(whole_run.status, 0) << whole_run.err;
    const Snapshot whole = snapshot(reference.path() / "whole");
    std::map<std::string, int> outcomes;
    for (const std::string& call : c.calls) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(call + " " + std::to_string(n));
        ASSERT_LT(n, 200) << "the command never ran through";
        TempFolder folder;
        copy_folder(base.path() / "base", folder.path() / "f");
        const fs::path f = folder.path() / "f";
        const Outcome killed = run_in(f, Launch{c.args, call + ":signal=KILL:when=" + std::to_string(n), 0});
        if (killed.status == 0) break;
        ASSERT_EQ(killed.signal, SIGKILL) << killed.err;
        Snapshot visible;
        for (const auto& [name, bytes] : snapshot(f))
          if (!fs::path(name).filename().string().starts_with(".")) visible[name] = bytes;
        for (const auto& [name, bytes] : visible) EXPECT_FALSE(bytes.empty()) << name << " is empty";
        if (!fs::exists(f / c.journal)) {
          EXPECT_TRUE(visible == before || visible == whole) << "a mixed set without a journal";
        }

        const Outcome next = run_in(f, c.next);
        EXPECT_EQ(next.status, 2);
        EXPECT_EQ(next.err, c.next_err);
        const Snapshot after = snapshot(f);
        EXPECT_FALSE(has_hidden_entry(after)) << differing(after, before);
        const bool is_before = after == before, is_whole = after == whole;
        EXPECT_TRUE(is_before || is_whole) << differing(after, before);
        ++outcomes[is_whole ? "whole" : is_before ? "before" : "mixed"];
      }
    }
    EXPECT_GT(outcomes["before"], 0);
    EXPECT_GT(outcomes["whole"], 0);
  }
}

// The same commands on a full disk (files may grow to 300 bytes): status 2 naming the file
// that could not be written, and the folder as it was, with no lock file or other trace.
TEST(CommandSafety, CommandsWritingNewFilesOnAFullDiskLeaveNothing) {
  for (const NewFilesCase& c : new_files_cases()) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    copy_folder(*c.base / "base", folder.path() / "f");
    const fs::path f = folder.path() / "f";
    if (!c.folder.empty()) fs::create_directory(f / c.folder);
    const Snapshot before = snapshot(f);
    const Outcome outcome = run_in(f, Launch{c.args, {}, 300});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find("Cannot write to the file: File too large"), std::string::npos) << outcome.err;
    EXPECT_TRUE(snapshot(f) == before) << differing(snapshot(f), before);
  }
}

// The process holding an flock on the file, as /proc/locks says, or 0 when none does.
pid_t flock_holder(const fs::path& file) {
  struct stat status {};
  if (stat(file.c_str(), &status) != 0) return 0;
  std::ifstream locks("/proc/locks");
  const std::string inode = ":" + std::to_string(status.st_ino) + " ";
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, advisory, mode;
    pid_t pid = 0;
    if (line.find(inode) != std::string::npos && fields >> number >> kind >> advisory >> mode >> pid && kind == "FLOCK")
      return pid;
  }
  return 0;
}

bool flock_held(const fs::path& file) { return flock_holder(file) != 0; }

// Two assigns to one new OUT: the first, stopped while it searches, holds the lock of OUT
// (taken before the search); the second is refused at once, with status 2 and the message
// naming OUT, without a line on the console and with nothing touched; the first, let go,
// writes its files and leaves nothing hidden.
TEST(CommandSafety, SecondAssignToOneOutIsRefusedWhileTheFirstSearches) {
  const AssignFixture& fixture = assign_fixture();
  TempFolder folder;
  copy_folder(fixture.folder.path() / "base", folder.path() / "f");
  const fs::path f = folder.path() / "f";
  const std::vector<std::string> assign = {"assign", "raw.txt", "new.txt"};  // every frame: a long search
  TempFolder capture;
  const pid_t first = start_in(f, Launch{assign, {}, 0}, capture);
  const auto started = std::chrono::steady_clock::now();
  while (!flock_held(f / ".new.txt.lock") && std::chrono::steady_clock::now() - started < std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  kill(first, SIGSTOP);
  const bool searching = waitpid(first, nullptr, WNOHANG) == 0 && flock_held(f / ".new.txt.lock");
  const Snapshot before = snapshot(f);
  const Outcome second = run_in(f, assign);
  const Snapshot after = snapshot(f);
  kill(first, SIGCONT);
  const Outcome first_outcome = finish(first, capture);
  ASSERT_TRUE(searching) << "the first assign was not caught holding the lock; the check says nothing";
  EXPECT_EQ(second.status, 2);
  EXPECT_EQ(second.err,
            "Error in file 'new.txt': it is locked: another assign is writing it; wait for it to end or choose "
            "another OUT\r\n");
  EXPECT_EQ(second.out, "");
  EXPECT_TRUE(after == before) << differing(after, before);
  EXPECT_EQ(first_outcome.status, 0) << first_outcome.err;
  const Snapshot written = snapshot(f);
  EXPECT_TRUE(written.contains("new.txt") && written.contains("new-candidates.csv"));
  EXPECT_FALSE(has_hidden_entry(written));
}

// A command of a new prefix stopped before its files are replaced (at its first fsync, so
// it holds the lock file beside the missing report) keeps out every other command of those
// files: a run or a merge of the prefix, an assign whose OUT is its report. Each is refused
// with status 2 and the message, and changes nothing.
TEST(CommandSafety, CommandsOfANewPrefixExcludeEachOther) {
  if (!strace_available()) GTEST_SKIP() << "strace is needed to stop the first command";
  const MergeFixture& merged = merge_fixture();
  const std::string run_busy =
      "Result file fresh.txt is locked: another run is writing the results of this prefix; wait for it to end or "
      "choose another prefix\n";
  const std::string merge_busy =
      "Error in merge: the results of the prefix 'fresh' are locked: a run or merge of this prefix is writing them; "
      "wait for it to end or choose another prefix\n";
  const std::vector<std::string> run = {"--prefix", "fresh"}, merge = {"merge", "fresh", "parts/a", "parts/b"};
  const struct {
    std::vector<std::string> first, second;
    std::string err;
  } cases[] = {
      {run, merge, merge_busy},
      {merge, run, run_busy},
      {run, run, run_busy},
      {run,
       {"assign", "raw.txt", "fresh.txt"},
       "Error in file 'fresh.txt': it is locked: another assign is writing it; wait for it to end or choose another "
       "OUT\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first[0] + " then " + c.second[0]);
    TempFolder folder;
    copy_folder(merged.folder.path() / "base", folder.path() / "f");
    const fs::path f = folder.path() / "f";
    fs::copy_file(examples / "assign_droplet" / "raw_peaks.txt", f / "raw.txt");
    TempFolder capture;
    const pid_t tracer = start_in(f, Launch{c.first, "fsync:signal=STOP:when=1", 0}, capture);
    const auto started = std::chrono::steady_clock::now();
    pid_t holder = 0;
    while ((holder = flock_holder(f / ".fresh.txt.lock")) == 0 &&
           std::chrono::steady_clock::now() - started < std::chrono::seconds(60))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // until it has stopped at its fsync
    const Snapshot before = snapshot(f);
    const Outcome second = run_in(f, c.second);
    const Snapshot after = snapshot(f);
    if (holder != 0) kill(holder, SIGKILL);
    kill(tracer, SIGKILL);
    finish(tracer, capture);
    ASSERT_NE(holder, 0) << "the first command never held the lock file";
    EXPECT_EQ(second.status, 2);
    EXPECT_TRUE(second.err.ends_with(c.err)) << second.err;
    EXPECT_TRUE(after == before) << differing(after, before);
  }
}

// What a killed command of an earlier version left (merge's `.X.merge-XXXXXX`, the run's and
// assign's `X.partial`) and a lock file a killed command left beside a report that now stands
// are removed by the next command of those files, under its lock; names of other files,
// links planted under such names and a lock file's name holding text (never a lock file's)
// stay.
TEST(CommandSafety, TemporariesOfKilledCommandsAreRemovedByTheNextCommand) {
  const MergeFixture& merged = merge_fixture();
  const AssignFixture& assigned = assign_fixture();
  const struct {
    const char* what;
    const fs::path* base;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> left;  // removed
    std::vector<std::string> kept;  // not ours
  } cases[] = {
      {"merge",
       &merged.folder.path(),
       {"merge", "m", "parts/a", "parts/none"},
       2,
       {".m.txt.merge-Ab3dE9", ".m-Summary.csv.merge-zz0123", ".Svsr-2-m.txt.merge-QQQQQQ", "Svsr-3-m.txt.partial",
        ".m.txt.lock", ".m.txt.new-a1b2c3"},
       {".n.txt.merge-Ab3dE9", ".m.txt.merge-short", "m.txt.partial.txt", "Svsr-x-m.txt.partial",
        "parts/.a.txt.merge-Ab3dE9", ".m-Summary.csv.lock"}},
      {"run",
       &merged.folder.path(),
       {"--frames", "1:2:1", "--prefix", "parts/a"},
       0,
       {"parts/.a-Run.txt.merge-Ab3dE9", "parts/Svsr-7-a.txt.partial", "parts/.a.txt.lock"},
       {".m.txt.merge-Ab3dE9", "Svsr-1-a.txt.partial", "parts/.b.txt.merge-Ab3dE9"}},
      {"run of a new prefix, a file of the user's under the name of its lock file",
       &merged.folder.path(),
       {"--frames", "1:1:1", "--prefix", "fresh"},
       0,
       {},
       {".fresh.txt.lock"}},
      {"assign",
       &assigned.folder.path(),
       {"assign", "none.txt", "peaks.txt"},
       2,
       {"peaks.txt.partial", "peaks-candidates.csv.partial", ".peaks.txt.lock", ".peaks.txt.merge-Ab3dE9"},
       {"raw.txt.partial", ".peaks-candidates.csv.lock"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    copy_folder(*c.base / "base", folder.path() / "f");
    const fs::path f = folder.path() / "f";
    for (const std::string& name : c.left)  // a lock file is empty, the others hold something
      std::ofstream(f / name) << (name.ends_with(".lock") ? "" : "left by a killed command\n");
    for (const std::string& name : c.kept) std::ofstream(f / name) << "not ours\n";
    const std::map<std::string, std::string> links = {{".m-Ratios.csv.merge-link00", "parameters.in"},
                                                      {"parts/Svsr-1-a.txt.partial", "../parameters.in"}};
    fs::create_directories(f / "parts");
    for (const auto& [link, target] : links) fs::create_symlink(target, f / link);
    const Snapshot before = snapshot(f);
    const Outcome outcome = run_in(f, c.args);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    const Snapshot after = snapshot(f);
    for (const std::string& name : c.left) EXPECT_FALSE(after.contains(name)) << name;
    for (const std::string& name : c.kept) EXPECT_TRUE(after.contains(name) && after.at(name) == "not ours\n") << name;
    for (const auto& [link, target] : links)
      EXPECT_EQ(after.contains(link) ? after.at(link) : "(missing)", "-> " + target) << link;
    if (c.status == 2) {  // refused: apart from what was left, nothing changed
      Snapshot expected = before;
      for (const std::string& name : c.left) expected.erase(name);
      EXPECT_TRUE(after == expected) << differing(after, expected);
    }
  }
}

// Entries planted where a command reads or writes its own files, as a careless user or a
// hostile file leaves them: a FIFO or a folder under the name of a journal, a link under the
// name of a lock file, a FIFO for a result file or OUT, a part's standing journal, an input
// under the name of assign's settings file. Each command is refused at once (it waits on no
// FIFO) with status 2 and the message, and nothing changes.
TEST(CommandSafety, EntriesPlantedUnderTheCommandsNamesAreRefusedWithNothingTouched) {
  const MergeFixture& merged = merge_fixture();
  const AssignFixture& assigned = assign_fixture();
  enum class Planted { fifo, folder, link, journal, raw_copy };
  const struct {
    const char* what;
    const fs::path* base;
    const char* name;
    Planted planted;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"run, a FIFO for its journal",
       &merged.folder.path(),
       ".droplet.txt.commit",
       Planted::fifo,
       {},
       "Result file .droplet.txt.commit\nThe journal of an interrupted replacement is not a file; remove it after "
       "checking the result files\n"},
      {"merge, a FIFO for its journal", &merged.folder.path(), ".m.txt.commit", Planted::fifo, merge_both,
       "Error in merge: Result file .m.txt.commit: The journal of an interrupted replacement is not a file; remove "
       "it after checking the result files\n"},
      {"merge into a new prefix, a folder for its journal",
       &merged.folder.path(),
       ".n.txt.commit",
       Planted::folder,
       {"merge", "n", "parts/a", "parts/b"},
       "Error in merge: Result file .n.txt.commit: The journal of an interrupted replacement is not a file; remove "
       "it after checking the result files\n"},
      {"assign, a FIFO for its journal",
       &assigned.folder.path(),
       ".peaks.txt.commit",
       Planted::fifo,
       {"assign", "one.txt", "peaks.txt"},
       "Error in file '.peaks.txt.commit': it cannot be written: The journal of an interrupted replacement is not a "
       "file; remove it after checking the result files\r\n"},
      {"run, a link for its lock file",
       &merged.folder.path(),
       ".droplet.txt.lock",
       Planted::link,
       {},
       "Result file droplet.txt\nCannot lock the file: .droplet.txt.lock stands beside it and is not a file; "
       "remove it\n"},
      {"run, a FIFO for its report",
       &merged.folder.path(),
       "droplet.txt",
       Planted::fifo,
       {},
       "Result file droplet.txt\nCannot replace the file: it exists and is not a file\n"},
      {"merge, a FIFO for its summary", &merged.folder.path(), "m-Summary.csv", Planted::fifo, merge_both,
       "Error in merge: Result file m-Summary.csv: Cannot replace the file: it exists and is not a file\n"},
      {"assign, a FIFO for OUT",
       &assigned.folder.path(),
       "fifo.txt",
       Planted::fifo,
       {"assign", "one.txt", "fifo.txt"},
       "Error in file 'fifo.txt': it cannot be written: Cannot replace the file: it exists and is not a file\r\n"},
      {"merge of a part whose journal stands", &merged.folder.path(), "parts/.a.txt.commit", Planted::journal,
       merge_both,
       "Error in merge: part 'parts/a': its files are being replaced, or their replacement was interrupted "
       "(parts/.a.txt.commit stands beside its report), so they may be part old and part new; wait for the command "
       "that writes them to end, or if it was stopped, run it again to finish it\n"},
      {"assign, its settings file's name taken by RAW",
       &assigned.folder.path(),
       "x-parameters.in",
       Planted::raw_copy,
       {"assign", "x-parameters.in", "x.txt"},
       "Error in file 'x-parameters.in': assign would write its settings file there, over the input file "
       "'x-parameters.in' (or a link to it); choose another OUT\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    copy_folder(*c.base / "base", folder.path() / "f");
    const fs::path f = folder.path() / "f";
    const fs::path planted = f / c.name;
    fs::remove(planted);  // a file of the set standing there
    switch (c.planted) {
      case Planted::fifo:
        ASSERT_EQ(mkfifo(planted.c_str(), 0644), 0);
        break;
      case Planted::folder:
        fs::create_directory(planted);
        break;
      case Planted::link:
        fs::create_symlink("parameters.in", planted);
        break;
      case Planted::journal:
        std::ofstream(planted) << "replace\t.a.txt.new-AbCdEf\t-\ta.txt\n";
        break;
      case Planted::raw_copy:
        fs::copy_file(f / "one.txt", planted);
        break;
    }
    const Snapshot before = snapshot(f);
    const Outcome outcome = run_in(f, c.args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_TRUE(outcome.err.ends_with(c.err)) << outcome.err;
    EXPECT_TRUE(snapshot(f) == before) << differing(snapshot(f), before);
  }
}

// ---------------------------------------------------------------------------------------
// Outputs that would replace an input, and the lock.

struct Overlap {
  const char* what;
  std::vector<std::string> args;
  std::string err;
  void (*prepare)(const fs::path&) = nullptr;
};

// Each refused with status 2, its message, and every file of the folder as it was.
TEST(CommandSafety, OutputsOverAnInputAreRefusedWithNothingTouched) {
  const AssignFixture& assigned = assign_fixture();
  const MergeFixture& merged = merge_fixture();
  // Each case in a copy of `base`: refused with status 2 and its message, the folder as it was.
  const auto check_refused = [](const fs::path& base, const Overlap& c, bool quiet) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    copy_folder(base, folder.path() / "f");
    const fs::path f = folder.path() / "f";
    if (c.prepare) c.prepare(f);
    const Snapshot before = snapshot(f);
    const Outcome outcome = run_in(f, c.args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, c.err);
    if (quiet) {
      EXPECT_EQ(outcome.out, "");
    }
    EXPECT_TRUE(snapshot(f) == before) << differing(snapshot(f), before);
  };
  const Overlap cases[] = {
      {"assign OUT is RAW",
       {"assign", "raw.txt", "raw.txt"},
       "Error in file 'raw.txt': it is the input file 'raw.txt' (or a link to it); assign would replace it; choose "
       "another OUT\r\n"},
      {"assign OUT is parameters.in",
       {"assign", "raw.txt", "parameters.in"},
       "Error in file 'parameters.in': it is the input file 'parameters.in' (or a link to it); assign would replace "
       "it; choose another OUT\r\n"},
      {"assign candidates file is RAW",
       {"assign", "x-candidates.csv", "x.txt"},
       "Error in file 'x-candidates.csv': it is the input file 'x-candidates.csv' (or a link to it); assign would "
       "replace it; choose another OUT\r\n",
       [](const fs::path& f) { fs::copy_file(f / "raw.txt", f / "x-candidates.csv"); }},
      {"assign OUT a symbolic link to RAW",
       {"assign", "raw.txt", "link.txt"},
       "Error in file 'link.txt': it is the input file 'raw.txt' (or a link to it); assign would replace it; choose "
       "another OUT\r\n",
       [](const fs::path& f) { fs::create_symlink("raw.txt", f / "link.txt"); }},
      {"assign OUT a hard link to RAW",
       {"assign", "raw.txt", "hard.txt"},
       "Error in file 'hard.txt': it is the input file 'raw.txt' (or a link to it); assign would replace it; choose "
       "another OUT\r\n",
       [](const fs::path& f) { fs::create_hard_link(f / "raw.txt", f / "hard.txt"); }},
      {"assign OUT the run's report",
       {"assign", "raw.txt", "droplet.txt"},
       "Error in file 'droplet.txt': it is the input file 'droplet.txt' (or a link to it); assign would replace it; "
       "choose another OUT\r\n",
       [](const fs::path& f) { std::ofstream(f / "droplet.txt") << "a run's report\n"; }},
      {"assign OUT a folder",
       {"assign", "raw.txt", "out"},
       "Error in file 'out': it is a folder; OUT must name a file\r\n",
       [](const fs::path& f) { fs::create_directory(f / "out"); }},
      {"assign OUT with a line end",
       {"assign", "raw.txt", "a\nb.txt"},
       "Error in file 'a\\x0ab.txt': the name holds a control character (byte 10); output names must not\r\n"},
  };
  for (const Overlap& c : cases) check_refused(assigned.folder.path() / "base", c, true);
  const Overlap merge_cases[] = {
      {"merge over the peak list",
       {"merge", "peaks", "parts/a", "parts/b"},
       "Error in merge: the merged file 'peaks.txt' would replace the input file 'peaks.txt'; choose another prefix "
       "for the merge\n"},
      {"merge over a part's files",
       {"merge", "parts/Svsr-3-b", "parts/a", "parts/b"},
       "Error in merge: the merged file 'parts/Svsr-3-b.txt' would replace the input file 'parts/Svsr-3-b.txt'; "
       "choose another prefix for the merge\n"},
      {"merge over parameters.in through a link",
       {"merge", "settings", "parts/a", "parts/b"},
       "Error in merge: the merged file 'settings-Summary.csv' would replace the input file 'parameters.in'; choose "
       "another prefix for the merge\n",
       [](const fs::path& f) { fs::create_symlink("parameters.in", f / "settings-Summary.csv"); }},
      {"merge with an unknown option",
       {"merge", "m", "parts/a", "--force"},
       "Error in merge: unknown option '--force'; usage: quolin merge PREFIX PART_PREFIX...\n"},
      {"merge --help with a surplus argument",
       {"merge", "--help", "m"},
       "Error in merge: --help takes no other argument; usage: quolin merge PREFIX PART_PREFIX...\n"},
  };
  for (const Overlap& c : merge_cases) check_refused(merged.folder.path() / "base", c, false);
}

// A lock held on the prefix's report (as a run holds it while it writes) refuses a merge
// into that prefix, and a run of it; a lock on OUT refuses an assign to it. Nothing changes.
TEST(CommandSafety, ALockedPrefixOrOutputIsRefused) {
  const MergeFixture& merged = merge_fixture();
  const AssignFixture& assigned = assign_fixture();
  const struct {
    const fs::path* base;
    const char* locked;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {&merged.folder.path(), "m.txt", merge_both,
       "Error in merge: the results of the prefix 'm' are locked: a run or merge of this prefix is writing them; "
       "wait for it to end or choose another prefix\n"},
      {&merged.folder.path(),
       "parts/a.txt",
       {"--frames", "1:2:1", "--prefix", "parts/a"},
       "Result file parts/a.txt is locked: another run is writing the results of this prefix; wait for it to end or "
       "choose another prefix\n"},
      {&assigned.folder.path(),
       "peaks.txt",
       {"assign", "raw.txt", "peaks.txt"},
       "Error in file 'peaks.txt': it is locked: another assign is writing it; wait for it to end or choose another "
       "OUT\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locked);
    TempFolder folder;
    copy_folder(*c.base / "base", folder.path() / "f");
    const fs::path f = folder.path() / "f";
    const Snapshot before = snapshot(f);
    const int fd = open((f / c.locked).c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const Outcome outcome = run_in(f, c.args);
    close(fd);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_TRUE(snapshot(f) == before) << differing(snapshot(f), before);
  }
}

// A run holding its prefix's lock (stopped while it fits, after its result files were
// replaced by new ones, so the lock has passed to the new report) refuses a merge into that
// prefix; the run's files are not touched by the merge.
TEST(CommandSafety, MergeIntoThePrefixOfARunningRunIsRefused) {
  const MergeFixture& merged = merge_fixture();
  TempFolder folder;
  copy_folder(merged.folder.path() / "base", folder.path() / "f");
  const fs::path f = folder.path() / "f";
  std::string peaks;  // the example's four frames, repeated 50 times under new numbers
  const auto example_lines = test::lines_of(file_bytes(f / "peaks.txt"));
  for (int copy = 0; copy < 50; ++copy)
    for (const std::string& line : example_lines) {
      const std::size_t blank = line.find(' ');
      peaks += std::to_string(copy * 4 + std::stoi(line.substr(0, blank))) + line.substr(blank) + "\n";
    }
  std::ofstream(f / "long.txt") << peaks;
  std::string settings = file_bytes(f / "parameters.in");
  settings.replace(settings.find("peaks.txt"), 9, "long.txt");
  std::ofstream(f / "parameters.in") << settings;

  TempFolder capture;
  const pid_t run = start_in(f, Launch{{"--prefix", "m"}, {}, 0}, capture);
  const auto started = std::chrono::steady_clock::now();
  while (capture.read("out").find("Frame: 1 of 200 was completed") == std::string::npos &&
         std::chrono::steady_clock::now() - started < std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  kill(run, SIGSTOP);
  const Snapshot before = files_starting(snapshot(f), {"m", "Svsr-"});
  const Outcome merge = run_in(f, merge_both);
  const Snapshot after = files_starting(snapshot(f), {"m", "Svsr-"});
  const bool still_running = waitpid(run, nullptr, WNOHANG) == 0;
  kill(run, SIGKILL);
  finish(run, capture);
  ASSERT_TRUE(still_running) << "the run ended before the merge; the check says nothing";
  EXPECT_EQ(merge.status, 2);
  EXPECT_EQ(merge.err,
            "Error in merge: the results of the prefix 'm' are locked: a run or merge of this prefix is writing them; "
            "wait for it to end or choose another prefix\n");
  EXPECT_TRUE(after == before) << differing(after, before);
}

// ---------------------------------------------------------------------------------------
// The run's own files.

// Three peaks per listed frame, with k_s = k_c = 0 (three unknowns): fitted.
std::string three_peaks(std::initializer_list<std::pair<int, int>> frames_and_counts) {
  return test::peak_list(frames_and_counts);
}

// A rerun replaces the S-versus-r files of the frames it fits and removes those of the
// frames it visits without a fit; files of frames it does not visit stay.
TEST(CommandSafety, RerunLeavesNoStaleSvsrFileOfAVisitedFrame) {
  TempFolder folder;
  const fs::path f = folder.path();
  folder.write("parameters.in", test::SettingsFile{}.text());
  folder.write("peaks.txt", three_peaks({{1, 3}, {2, 3}, {3, 3}}));
  ASSERT_EQ(run_in(f, std::vector<std::string>{}).status, 0);
  folder.write("Svsr-7-run1.txt", "frame 7 of another run\n");
  const std::string frame_2 = folder.read("Svsr-2-run1.txt");
  folder.write("peaks.txt", three_peaks({{1, 3}, {2, 3}, {3, 2}}));  // frame 3: too few modes now
  const Outcome rerun = run_in(f, std::vector<std::string>{});
  ASSERT_EQ(rerun.status, 0) << rerun.err;
  EXPECT_NE(rerun.out.find("Frame: 3 of 3 had too few modes for the chosen RI function."), std::string::npos);
  EXPECT_FALSE(fs::exists(f / "Svsr-3-run1.txt"));
  EXPECT_EQ(folder.read("Svsr-2-run1.txt"), frame_2);
  EXPECT_EQ(folder.read("Svsr-7-run1.txt"), "frame 7 of another run\n");
  // A run of frames 1 and 2 only leaves frame 7's file (not visited) and writes no other.
  const Outcome part = run_in(f, {"--frames", "1:2:1"});
  ASSERT_EQ(part.status, 0) << part.err;
  EXPECT_EQ(folder.files(),
            (std::set<std::string>{"parameters.in", "peaks.txt", "run1.txt", "run1-IndexAndRadius.txt",
                                   "run1-Summary.csv", "run1-Ratios.csv", "run1-Covariance.csv", "run1-Run.txt",
                                   "Svsr-1-run1.txt", "Svsr-2-run1.txt", "Svsr-7-run1.txt"}));
}

// A run killed at each write, rename, link or removal of its start and first frames: the
// headings of the six run-wide files are all the earlier run's (k_c = 1: "mc1") or all its
// own (k_c = 0), unless a journal says the replacement was under way; the next run finishes
// it, runs through and leaves no temporary file.
TEST(CommandSafety, RunKilledWhileItReplacesItsFilesLeavesOneSetOfHeadings) {
  if (!strace_available()) GTEST_SKIP() << "strace is needed to inject the kills";
  TempFolder base;
  base.write("peaks.txt", three_peaks({{1, 4}, {2, 4}}));
  base.write("parameters.in", test::SettingsFile{.k_c = "1"}.text());
  ASSERT_EQ(run_in(base.path(), std::vector<std::string>{}).status, 0);
  base.write("parameters.in", test::SettingsFile{}.text());
  const std::vector<std::string> run_wide = {"run1.txt",        "run1-IndexAndRadius.txt", "run1-Summary.csv",
                                             "run1-Ratios.csv", "run1-Covariance.csv",     "run1-Run.txt"};
  // Whether every run-wide file has the earlier run's headings (true), every one the new
  // run's (false), or they are mixed (nullopt). The run record tells k_c, the others "mc1"
  // or "m1c" in their headings.
  const auto earlier_headings = [&](const fs::path& f) -> std::optional<bool> {
    std::set<bool> earlier;
    for (const std::string& name : run_wide) {
      const std::string bytes = file_bytes(f / name);
      earlier.insert(name == "run1-Run.txt"
                         ? bytes.find("k_c = 1") != std::string::npos
                         : bytes.find("mc1") != std::string::npos || bytes.find("m1c") != std::string::npos);
    }
    if (earlier.size() != 1) return std::nullopt;
    return *earlier.begin();
  };
  ASSERT_EQ(earlier_headings(base.path()), std::optional<bool>(true));
  // The console's lines are writes too: the first 30 reach past the headings.
  for (const auto& [call, calls] : {std::pair{"write", 30}, {"rename", 12}, {"link", 12}, {"unlink", 12}}) {
    for (int n = 1; n <= calls; ++n) {
      SCOPED_TRACE(std::string(call) + " " + std::to_string(n));
      TempFolder folder;
      copy_folder(base.path(), folder.path() / "f");
      const fs::path f = folder.path() / "f";
      const Outcome killed = run_in(f, Launch{{}, std::string(call) + ":signal=KILL:when=" + std::to_string(n), 0});
      if (killed.status == 0) break;
      ASSERT_EQ(killed.signal, SIGKILL) << killed.err;
      if (!fs::exists(f / ".run1.txt.commit")) {
        EXPECT_TRUE(earlier_headings(f).has_value()) << "mixed headings";
      }
      const Outcome next = run_in(f, std::vector<std::string>{});
      ASSERT_EQ(next.status, 0) << next.err;
      EXPECT_EQ(earlier_headings(f), std::optional<bool>(false));
      EXPECT_FALSE(has_hidden_entry(snapshot(f)));
    }
  }
}

// A disk full before the run has replaced its files (files may grow to 150 bytes, less than
// the report's headings): status 2, the file named, and the earlier run's files as they were.
TEST(CommandSafety, RunOnAFullDiskKeepsTheEarlierResults) {
  TempFolder folder;
  folder.write("parameters.in", test::SettingsFile{}.text());
  folder.write("peaks.txt", three_peaks({{1, 3}, {2, 3}}));
  ASSERT_EQ(run_in(folder.path(), std::vector<std::string>{}).status, 0);
  const Snapshot before = snapshot(folder.path());
  const Outcome run = run_in(folder.path(), Launch{{}, {}, 150});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.err.starts_with("Result file run1")) << run.err;
  EXPECT_TRUE(run.err.ends_with("\nCannot write to the file: File too large\n")) << run.err;
  EXPECT_TRUE(snapshot(folder.path()) == before) << differing(snapshot(folder.path()), before);
}

// A report that is a symbolic link to a missing file: the run is refused (the link is not
// followed to create a file elsewhere) and nothing changes.
TEST(CommandSafety, ReportLinkedToAMissingFileIsRefused) {
  TempFolder folder;
  folder.write("parameters.in", test::SettingsFile{}.text());
  folder.write("peaks.txt", three_peaks({{1, 3}}));
  fs::create_symlink("elsewhere/missing.txt", folder.path() / "run1.txt");
  const Snapshot before = snapshot(folder.path());
  const Outcome run = run_in(folder.path(), std::vector<std::string>{});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "Result file run1.txt\nCannot open the file for writing: it is a symbolic link to a file that does not "
            "exist\n");
  EXPECT_TRUE(snapshot(folder.path()) == before) << differing(snapshot(folder.path()), before);
}

// Links planted at the names that temporary files once had are never followed.
TEST(CommandSafety, LinksAtFixedTemporaryNamesAreNotFollowed) {
  TempFolder folder;
  const fs::path f = folder.path();
  folder.write("parameters.in", test::SettingsFile{}.text());
  folder.write("peaks.txt", three_peaks({{1, 3}}));
  folder.write("precious.txt", "keep me\n");
  fs::create_symlink("precious.txt", f / "Svsr-1-run1.txt.partial");
  ASSERT_EQ(run_in(f, std::vector<std::string>{}).status, 0);
  const AssignFixture& assigned = assign_fixture();
  fs::copy_file(assigned.folder.path() / "base" / "one.txt", f / "one.txt");
  fs::create_symlink("precious.txt", f / "out.txt.partial");
  fs::create_symlink("precious.txt", f / "out-candidates.csv.partial");
  ASSERT_EQ(run_in(f, {"assign", "one.txt", "out.txt"}).status, 0);
  EXPECT_EQ(folder.read("precious.txt"), "keep me\n");
  EXPECT_TRUE(fs::is_symlink(f / "Svsr-1-run1.txt.partial"));
  EXPECT_TRUE(fs::is_symlink(f / "out.txt.partial"));
}

// A frame-number typo: frames 1 and 10003 make the run visit 10001 frames without peaks in a
// row; it says so before any frame's line, and still writes every summary row. A stretch of
// 10000 gets no note.
TEST(CommandSafety, LongStretchOfFramesWithoutPeaksIsNoted) {
  for (const int last : {10003, 10002}) {
    SCOPED_TRACE(last);
    TempFolder folder;
    folder.write("parameters.in", test::SettingsFile{}.text());
    folder.write("peaks.txt", three_peaks({{1, 3}, {last, 3}}));
    const Outcome run = run_in(folder.path(), std::vector<std::string>{});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string note = "Note: the run visits " + std::to_string(last - 2) +
                             " frames in a row without peaks (frames 2 to " + std::to_string(last - 1) + "), " +
                             std::to_string(last - 2) + " of its " + std::to_string(last) +
                             " frames have none in peaks.txt; is a frame number mistyped? Each still gets its summary "
                             "row.\r\n";
    const auto at = run.out.find(note);
    if (last == 10003) {
      ASSERT_NE(at, std::string::npos) << run.out.substr(0, 2000);
      EXPECT_LT(at, run.out.find("Frame: 1 of"));
    } else {
      EXPECT_EQ(run.out.find("Note: the run visits"), std::string::npos);
    }
    EXPECT_EQ(test::lines_of(folder.read("run1-Summary.csv")).size(), static_cast<std::size_t>(last) + 1);
  }
}

// ---------------------------------------------------------------------------------------
// Prefixes and the names of a prefix's files.

// The names of every file of a prefix, cut alike: the report to 100 characters, every other
// name to 115, trailing blanks dropped, S-versus-r files in the prefix's folder.
TEST(CommandSafety, EveryNameOfAPrefixIsCutAlike) {
  const std::string p96(96, 'p'), p100(100, 'p'), p110 = "f/" + std::string(108, 'p');
  const struct {
    std::string prefix;
    std::vector<std::string> names;  // report, table, summary, ratios, covariance, run record, Svsr of frame 12
  } cases[] = {
      {"run1",
       {"run1.txt", "run1-IndexAndRadius.txt", "run1-Summary.csv", "run1-Ratios.csv", "run1-Covariance.csv",
        "run1-Run.txt", "Svsr-12-run1.txt"}},
      {"results/run1",
       {"results/run1.txt", "results/run1-IndexAndRadius.txt", "results/run1-Summary.csv", "results/run1-Ratios.csv",
        "results/run1-Covariance.csv", "results/run1-Run.txt", "results/Svsr-12-run1.txt"}},
      {p96,
       {p96 + ".txt", p96 + "-IndexAndRadius.txt", p96 + "-Summary.csv", p96 + "-Ratios.csv", p96 + "-Covariance.csv",
        p96 + "-Run.txt", "Svsr-12-" + p96 + ".txt"}},
      {p100,
       {p100, p100 + "-IndexAndRadius", p100 + "-Summary.csv", p100 + "-Ratios.csv", p100 + "-Covariance.csv",
        p100 + "-Run.txt", "Svsr-12-" + p100.substr(0, 107)}},
      {p110,
       {p110.substr(0, 100), p110 + "-Inde", p110 + "-Summ", p110 + "-Rati", p110 + "-Cova", p110 + "-Run.",
        "f/Svsr-12-" + p110.substr(2, 98)}},
      {"a b  ",
       {"a b  .txt", "a b  -IndexAndRadius.txt", "a b  -Summary.csv", "a b  -Ratios.csv", "a b  -Covariance.csv",
        "a b  -Run.txt", "Svsr-12-a b  .txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    const ResultFileNames names(c.prefix);
    std::vector<std::string> found = names.run_files();
    found.push_back(names.svsr(12));
    EXPECT_EQ(found, c.names);
    EXPECT_EQ(prefix_problem(c.prefix), "");
  }
}

// Prefixes that cannot name result files, refused with status 2 by the run (from
// parameters.in and from --prefix) and by merge, with the folder as it was.
TEST(CommandSafety, PrefixesThatCannotNameResultFilesAreRefusedEverywhere) {
  const std::string folder_part(99, 'f'), long_prefix(113, 'p');
  const struct {
    const char* what;
    std::string prefix;
    std::string problem;
  } cases[] = {
      {"a tab", "a\tb", "the prefix holds a control character (byte 9 at position 2); result file names must not"},
      {"a delete", "a\x7f",
       "the prefix holds a control character (byte 127 at position 2); result file names must not"},
      {"an escape", "\x1b[2J",
       "the prefix holds a control character (byte 27 at position 1); result file names must not"},
      {"a final slash", "results/",
       "the prefix 'results/' names a folder, not result files; give a name in it, such as 'results/run1'"},
      {"a final dot", "results/.",
       "the prefix 'results/.' names a folder, not result files; give a name in it, such as 'results/./run1'"},
      {"an existing folder", "results",
       "the prefix 'results' is an existing folder, not result files; give a name in it, such as 'results/run1'"},
      {"a folder part of 99 characters", folder_part + "/p",
       "the folder part of the prefix '" + folder_part +
           "/p' is 100 characters long; result file names are cut to 100 (the report) and 115 characters, so at "
           "most 98 may stand before the last '/'"},
      {"names cut into one", long_prefix,
       "the prefix '" + long_prefix +
           "' is so long that two of its result files, cut to 115 characters, are both "
           "named '" +
           long_prefix + "-R'; choose a shorter prefix"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const fs::path f = folder.path();
    fs::create_directory(f / "results");
    {
      const test::WorkingFolder inside(f);
      EXPECT_EQ(prefix_problem(c.prefix), c.problem);
    }
    folder.write("peaks.txt", three_peaks({{1, 3}}));
    folder.write("parameters.in", test::SettingsFile{}.text());
    const Snapshot before = snapshot(f);
    const Outcome option = run_in(f, {"--prefix", c.prefix});
    EXPECT_EQ(option.status, 2);
    EXPECT_EQ(option.err, "quolin: --prefix " + printable_name(c.prefix) + ": " + c.problem + "; see quolin --help\n");
    const Outcome merge = run_in(f, {"merge", c.prefix, "run1"});
    EXPECT_EQ(merge.status, 2);
    EXPECT_EQ(merge.err, "Error in merge: " + c.problem + "\n");
    EXPECT_TRUE(snapshot(f) == before) << differing(snapshot(f), before);
    // In parameters.in a tab separates list items, and a prefix is cut to 100 characters.
    if (c.prefix.find('\t') != std::string::npos || c.prefix.size() > 100) continue;
    folder.write("parameters.in", test::SettingsFile{.prefix = "'" + c.prefix + "'"}.text());
    const Snapshot with_settings = snapshot(f);
    const Outcome settings = run_in(f, std::vector<std::string>{});
    EXPECT_EQ(settings.status, 2);
    EXPECT_EQ(settings.err, "Error in file 'parameters.in': " + c.problem + "\n");
    EXPECT_TRUE(snapshot(f) == with_settings) << differing(snapshot(f), with_settings);
  }
  EXPECT_EQ(prefix_problem(std::string("a\0b", 3)),
            "the prefix holds a control character (byte 0 at position 2); result file names must not");
  EXPECT_EQ(prefix_problem(""), "the prefix is empty");
  EXPECT_EQ(printable_name(std::string("a\0b\n\x7f\xc3\xa9", 7)), "a\\x00b\\x0a\\x7f\xc3\xa9");
}

// Two prefixes that differ only beyond the cut share their report and S-versus-r files: a run
// or merge of one of them refuses the other's results (status 2, files as they were); a
// rerun of the same prefix, and results of earlier versions (no prefix line in the run
// record), are replaced as before.
TEST(CommandSafety, CutNamesNeverReplaceAnotherPrefixsResults) {
  TempFolder folder;
  const fs::path f = folder.path();
  fs::create_directory(f / "parts");
  folder.write("parameters.in", test::SettingsFile{}.text());
  folder.write("peaks.txt", three_peaks({{1, 3}, {2, 3}, {3, 3}, {4, 3}}));
  const std::string stem = "parts/" + std::string(94, 'p');
  const std::string first = stem + "-1", second = stem + "-2";
  ASSERT_EQ(run_in(f, {"--frames", "1:2:1", "--prefix", first}).status, 0);
  ASSERT_TRUE(fs::exists(f / stem));  // the report, cut to 100 characters
  EXPECT_EQ(test::lines_of(folder.read(first + "-Run.txt"))[1], "prefix = " + first);

  const auto refusal = [](const std::string& file, const std::string& prefix, const std::string& owner) {
    return "the result file '" + file + "' of the prefix '" + prefix + "' belongs to the results of the prefix '" +
           owner + "' (its run record '" + owner +
           "-Run.txt' says so; the report's name is cut to 100 characters, the others' to 115); choose another "
           "prefix, or remove those results first";
  };
  const Snapshot before = snapshot(f);
  const Outcome collide = run_in(f, {"--frames", "3:4:1", "--prefix", second});
  EXPECT_EQ(collide.status, 2);
  EXPECT_EQ(collide.err, "quolin: --prefix " + second + ": " + refusal(stem, second, first) + "; see quolin --help\n");
  EXPECT_TRUE(snapshot(f) == before) << differing(snapshot(f), before);
  // From parameters.in (which cuts a prefix to 100 characters) alike.
  const std::string settings_prefix = stem;
  folder.write("parameters.in", test::SettingsFile{.prefix = "'" + settings_prefix + "'"}.text());
  const Snapshot with_settings = snapshot(f);
  const Outcome from_settings = run_in(f, std::vector<std::string>{});
  EXPECT_EQ(from_settings.status, 2);
  EXPECT_EQ(from_settings.err, "Error in file 'parameters.in': " + refusal(stem, settings_prefix, first) + "\n");
  EXPECT_TRUE(snapshot(f) == with_settings) << differing(snapshot(f), with_settings);
  folder.write("parameters.in", test::SettingsFile{}.text());

  // A merge into the other prefix is refused alike.
  const Snapshot before_merge = snapshot(f);
  const Outcome merge = run_in(f, {"merge", second, first});
  EXPECT_EQ(merge.status, 2);
  EXPECT_EQ(merge.err, "Error in merge: " + refusal(stem, second, first) + "\n");
  EXPECT_TRUE(snapshot(f) == before_merge) << differing(snapshot(f), before_merge);

  // The same prefix again replaces its own results.
  const Outcome rerun = run_in(f, {"--frames", "2:2:1", "--prefix", first});
  EXPECT_EQ(rerun.status, 0) << rerun.err;
  EXPECT_EQ(test::lines_of(folder.read(first + "-Run.txt"))[14], "frames = 2");

  // Results without a prefix line (of an earlier version) belong to nobody: replaced as before.
  std::vector<std::string> record = test::lines_of(folder.read(first + "-Run.txt"));
  record.erase(record.begin() + 1);
  std::string old_record;
  for (const std::string& line : record) old_record += line + "\r\n";
  folder.write(first + "-Run.txt", old_record);
  const Outcome over_old = run_in(f, {"--frames", "3:4:1", "--prefix", second});
  EXPECT_EQ(over_old.status, 0) << over_old.err;
  EXPECT_EQ(test::lines_of(folder.read(second + "-Run.txt"))[1], "prefix = " + second);

  // Without any cut: the table of 'a' is the report of 'a-IndexAndRadius'. The report a.txt
  // that the refused run's lock created is gone again.
  ASSERT_EQ(run_in(f, {"--prefix", "a-IndexAndRadius"}).status, 0);
  const Snapshot before_table = snapshot(f);
  const Outcome table = run_in(f, {"--prefix", "a"});
  EXPECT_EQ(table.status, 2);
  EXPECT_EQ(table.err, "quolin: --prefix a: " + refusal("a-IndexAndRadius.txt", "a", "a-IndexAndRadius") +
                           "; see quolin --help\n");
  EXPECT_TRUE(snapshot(f) == before_table) << differing(snapshot(f), before_table);
}

// Parts with long prefixes (reports cut to 100 characters, the others to 115) merge into the
// bytes one run of the long merged prefix writes.
TEST(CommandSafety, LongPrefixedPartsMergeIntoOneRunsFiles) {
  TempFolder folder;
  const fs::path f = folder.path();
  fs::create_directory(f / "parts");
  fs::create_directory(f / "whole");
  folder.write("parameters.in", test::SettingsFile{}.text());
  folder.write("peaks.txt", three_peaks({{1, 3}, {2, 3}, {3, 2}, {4, 3}}));
  const std::string tail = "-of-a-long-series";
  const std::string stem = "parts/" + std::string(88, 'p');
  const std::string part1 = stem + "1" + tail, part2 = stem + "2" + tail, merged = stem + "0" + tail;
  const std::string whole = "whole/" + std::string(88, 'p') + "0" + tail;
  ASSERT_EQ(run_in(f, {"--frames", "1:2:1", "--prefix", part1}).status, 0);
  ASSERT_EQ(run_in(f, {"--frames", "3:4:1", "--prefix", part2}).status, 0);
  ASSERT_EQ(run_in(f, {"--frames", "1:4:1", "--prefix", whole}).status, 0);
  const Outcome merge = run_in(f, {"merge", merged, part1, part2});
  ASSERT_EQ(merge.status, 0) << merge.err;
  const ResultFileNames merged_names(merged), whole_names(whole);
  std::vector<std::string> merged_files = merged_names.run_files(), whole_files = whole_names.run_files();
  for (const int_t frame : {1, 2, 4}) {
    merged_files.push_back(merged_names.svsr(frame));
    whole_files.push_back(whole_names.svsr(frame));
  }
  for (std::size_t i = 0; i < merged_files.size(); ++i) {
    SCOPED_TRACE(merged_files[i]);
    std::string expected = folder.read(whole_files[i]);
    if (i == 5) {  // the run record names its own prefix
      const std::string line = "prefix = " + whole;
      expected.replace(expected.find(line), line.size(), "prefix = " + merged);
    }
    EXPECT_EQ(folder.read(merged_files[i]), expected);
  }
  EXPECT_FALSE(fs::exists(f / merged_names.svsr(3)));
}

// ---------------------------------------------------------------------------------------
// The command line and the counts.

// Unknown, surplus and misplaced arguments: status 2, the problem and the usage lines, and
// the results of an earlier run as they were. Refusals of --frames speak of the option.
TEST(CommandSafety, CommandLineIsParsedStrictly) {
  TempFolder folder;
  const fs::path f = folder.path();
  folder.write("parameters.in", test::SettingsFile{}.text());
  folder.write("peaks.txt", three_peaks({{1, 3}}));
  ASSERT_EQ(run_in(f, std::vector<std::string>{}).status, 0);
  const Snapshot before = snapshot(f);
  const std::string usage =
      "usage: quolin [--frames FIRST:LAST:STEP] [--prefix PREFIX] [--wavelength-sd SD]\n"
      "       quolin init                         (writes a parameters.in template)\n"
      "       quolin assign RAW OUT [options]     (quolin assign --help)\n"
      "       quolin merge PREFIX PART_PREFIX...  (quolin merge --help)\n"
      "       quolin plot PREFIX [options]        (quolin plot --help)\n"
      "       quolin --help | -h | --version\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--version", "extra"}, "quolin: --version takes no other argument\n" + usage},
      {{"--help", "--frames", "1:1:1"}, "quolin: --help takes no other argument\n" + usage},
      {{"--prefix", "--frames", "1:1:1"}, "quolin: --prefix needs a value, not the option '--frames'\n" + usage},
      {{"--frames", "--prefix", "x"}, "quolin: --frames needs a value, not the option '--prefix'\n" + usage},
      {{"--frames"}, "quolin: --frames needs a value\n" + usage},
      {{"--frames", "1:1:1", "--frames", "1:1:1"}, "quolin: --frames is given twice\n" + usage},
      {{"run1"}, "quolin: unknown argument 'run1'\n" + usage},
      {{"--frames", "1:5:1"},
       "quolin: --frames 1:5:1: last frame is 5, so the run would visit frame 5; the peak list peaks.txt has frames "
       "1 to 1 (last frame -1 means the last frame of the peak list); see quolin --help\n"},
      {{"--frames", "2:1:1"},
       "quolin: --frames 2:1:1: first frame 2, last frame 1 and frame step 1 select no frame; see quolin --help\n"},
      {{"--prefix", "peaks"},
       "quolin: --prefix peaks: the prefix 'peaks' would write the result file 'peaks.txt' over the input file "
       "'peaks.txt'; choose another prefix; see quolin --help\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    const Outcome outcome = run_in(f, c.args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_TRUE(snapshot(f) == before) << differing(snapshot(f), before);
  }
}

// "Assigned N of M frames" counts the frames written to OUT: a frame whose best assignment
// has a mode below the fit's verified range is left out of OUT and of N.
TEST(CommandSafety, AssignCountsTheFramesItWrote) {
  TempFolder folder;
  const fs::path f = folder.path();
  std::string raw;
  for (const std::string& line : test::lines_of(file_bytes(examples / "assign_droplet" / "raw_peaks.txt")))
    if (line.starts_with("1 ")) raw += line + "\n";
  for (int_t n = 8; n <= 30; ++n)  // frame 2: a droplet of radius 1.4, its modes below 20
    for (const Polarization polarization : {Polarization::te, Polarization::tm}) {
      const complex_t x = homogeneous_resonance(Mode{n, 1, polarization}, 1.45);
      const double wavelength = 2.0 * std::numbers::pi * 1.4 / x.real();
      if (wavelength > 0.45 && wavelength < 0.8) raw += "2 " + value_text(wavelength) + "\n";
    }
  folder.write("raw.txt", raw);
  const Outcome assign = run_in(f, {"assign", "raw.txt", "out.txt", "--radius", "1:8", "--dispersion", "0"});
  ASSERT_EQ(assign.status, 0) << assign.err;
  std::set<std::string> frames_written;
  for (const std::string& line : test::lines_of(folder.read("out.txt"))) frames_written.insert(line.substr(0, 2));
  EXPECT_EQ(frames_written, std::set<std::string>{"1 "});
  EXPECT_NE(assign.out.find("Assigned 1 of 2 frames ("), std::string::npos) << assign.out;
}

}  // namespace
}  // namespace quolin
