// A private temporary folder for tests of code that reads and writes files in the
// working folder; optionally made the working folder while the object lives.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace quolin::test {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quolin-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }

  std::string read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.insert(entry.path().filename());
    return names;
  }

 private:
  std::filesystem::path path_;
};

struct RunResult {
  int status = -1;
  std::string out, err;
  std::set<std::string> files;  // the working folder's files after the run
};

// Runs the program in `folder` with no arguments; its output goes to another folder.
inline RunResult run_quolin(const TempFolder& folder, const std::string& environment = "") {
  TempFolder capture;
  const std::string command = "cd '" + folder.path().string() + "' && " + environment + " '" QUOLIN_EXECUTABLE
                              "' >'" + (capture.path() / "out").string() + "' 2>'" +
                              (capture.path() / "err").string() + "' </dev/null";
  const int raw = std::system(command.c_str());
  RunResult run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = capture.read("out");
  run.err = capture.read("err");
  run.files = folder.files();
  return run;
}

// Makes a folder the working folder for as long as it lives.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingFolder() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

// parameters.in with the given value lines (peak list, prefix, frames, k_s, k_c,
// guess_s, guess_c, ratios) between its heading lines.
inline std::string parameters_file(const std::string& peaks, const std::string& prefix, const std::string& frames,
                                   const std::string& k_s, const std::string& k_c, const std::string& guess_s,
                                   const std::string& guess_c, const std::string& ratios) {
  return "Quolin settings\nPeak list file and output prefix:\n" + peaks + "\n" + prefix +
         "\nFirst frame, last frame (-1: all), frame step:\n" + frames +
         "\nDispersion terms after the constant\nShell, then core:\n" + k_s + "\n" + k_c +
         "\nStarting index of shell, then core:\n" + guess_s + "\n" + guess_c +
         "\nRatio grid: first, last, step:\n" + ratios + "\n";
}

}  // namespace quolin::test
